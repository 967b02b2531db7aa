#!/usr/bin/env python3
"""Figures of the companion's HTTP side, from one client on loopback:

  reused      median time of a GET /metrics on a kept-alive connection
  browser     CPU the companion spends on a request with a browser's headers
              (Accept-Encoding: gzip, deflate, br), as a multiple of a plain one
  poll        CPU of one poll a second over a connection the client keeps
              alive, as a share of one core, beyond the companion's idle cost
  crowded     time of a normal GET while 8 clients trickle their headers and
              100 connections stay idle

Prints each figure beside its goal and the ratio figure / goal (at most 1
meets the goal); asserts nothing. Binds ports on 127.0.0.1: run it inside a
private network namespace, for example
  unshare -n bash -c 'ip link set lo up && native/bench/companion/bench-companion.py'

Usage: bench-companion.py [companion]   (default: the build's program in
build/native/native/app/host/resources)
"""

import os
import socket
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
PROGRAM = ROOT / "build/native/native/app/host/resources/RirerozoRezoduvAduriva"
FIXTURES = ROOT / "native/companion/tests/fixtures/desktop"
GOALS = {"reused_ms": 5.0, "browser_cpu": 1.5, "poll_core_pct": 0.1, "crowded_ms": 100.0}

PLAIN = b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n"
BROWSER = (
    b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: keep-alive\r\n"
    b"User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    b"QtWebEngine/6.4.2 Chrome/102.0.5005.177 Safari/537.36\r\n"
    b"Accept: */*\r\nOrigin: app://localhost\r\nSec-Fetch-Site: cross-site\r\n"
    b"Sec-Fetch-Mode: cors\r\nSec-Fetch-Dest: empty\r\n"
    b"Accept-Encoding: gzip, deflate, br\r\nAccept-Language: en-US,en;q=0.9\r\n\r\n"
)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def cpu_seconds(pid):
    """CPU time of all the process's threads, to the nanosecond (clock ticks are too coarse)."""
    total = 0
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            total += int((task / "schedstat").read_text().split()[0])
        except (OSError, ValueError):
            pass
    return total / 1e9


class Connection:
    """A client connection that reconnects when the server has closed it."""

    def __init__(self, port):
        self.port = port
        self.sock = None
        self.reconnects = -1

    def request(self, template):
        data = template.replace(b"{port}", str(self.port).encode())
        for _ in range(2):
            if self.sock is None:
                self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=10)
                self.reconnects += 1
            try:
                self.sock.sendall(data)
                answer = self._answer()
                if answer is not None:
                    return answer
            except OSError:
                pass
            self.sock.close()
            self.sock = None
        raise RuntimeError("no answer")

    def _answer(self):
        buffer = b""
        while b"\r\n\r\n" not in buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                return None
            buffer += chunk
        head, body = buffer.split(b"\r\n\r\n", 1)
        headers = {}
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            headers[name.strip().lower()] = value.strip()
        length = int(headers.get(b"content-length", b"0"))
        while len(body) < length:
            chunk = self.sock.recv(65536)
            if not chunk:
                return None
            body += chunk
        if headers.get(b"connection") == b"close":
            self.sock.close()
            self.sock = None
        return head.split(b"\r\n", 1)[0], body

    def close(self):
        if self.sock:
            self.sock.close()


def start(program):
    port = free_port()
    env = dict(os.environ, VELTRAMONDE_SENSOR_ROOT=str(FIXTURES))
    child = subprocess.Popen([str(program), "--port", str(port)], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(200):
        try:
            Connection(port).request(PLAIN)
            return child, port
        except (OSError, RuntimeError):
            time.sleep(0.05)
    child.kill()
    raise SystemExit(f"{program} did not answer")


def reused_median_ms(port, count=200):
    connection = Connection(port)
    connection.request(PLAIN)
    times = []
    for _ in range(count):
        begin = time.perf_counter()
        connection.request(BROWSER)
        times.append((time.perf_counter() - begin) * 1000)
    connection.close()
    return statistics.median(times), connection.reconnects


def idle_cpu_rate(pid, seconds):
    before = cpu_seconds(pid)
    time.sleep(seconds)
    return (cpu_seconds(pid) - before) / seconds


def cpu_per_request_ms(pid, port, template, idle_rate, count=400):
    connection = Connection(port)
    before, begin = cpu_seconds(pid), time.perf_counter()
    for _ in range(count):
        connection.request(template)
    spent = cpu_seconds(pid) - before - idle_rate * (time.perf_counter() - begin)
    connection.close()
    return max(spent, 0.0) / count * 1000


def poll_core_pct(pid, port, idle_rate, seconds):
    connection = Connection(port)
    before, begin = cpu_seconds(pid), time.perf_counter()
    for tick in range(seconds):
        connection.request(BROWSER)
        time.sleep(max(0.0, begin + tick + 1 - time.perf_counter()))
    spent = cpu_seconds(pid) - before - idle_rate * (time.perf_counter() - begin)
    connection.close()
    return max(spent, 0.0) / seconds * 100, connection.reconnects


def crowded_ms(port, tries=5):
    idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(100)]
    slow = [socket.create_connection(("127.0.0.1", port)) for _ in range(8)]
    head = b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: "
    done = threading.Event()

    def trickle():
        sent = 0
        while not done.is_set():
            byte = head[sent:sent + 1] or b"x"
            for client in slow:
                try:
                    client.send(byte)
                except OSError:
                    pass
            sent += 1
            done.wait(0.1)

    trickler = threading.Thread(target=trickle)
    trickler.start()
    time.sleep(0.3)
    times = []
    for _ in range(tries):
        begin = time.perf_counter()
        try:
            Connection(port).request(PLAIN)
            times.append((time.perf_counter() - begin) * 1000)
        except (OSError, RuntimeError):
            times.append(float("inf"))
    done.set()
    trickler.join()
    for client in idle + slow:
        client.close()
    return statistics.median(times)


def line(name, figure, unit, goal, note=""):
    ratio = figure / goal if goal else float("nan")
    print(f"{name:<44} {figure:10.3f} {unit:<8} goal {goal:g} {unit:<8} ratio {ratio:8.2f}{note}")


def main():
    program = Path(sys.argv[1]) if len(sys.argv) > 1 else PROGRAM
    poll_seconds = int(os.environ.get("BENCH_POLL_SECONDS", "20"))
    child, port = start(program)
    try:
        pid = child.pid
        print(f"companion: {program}")
        idle_rate = idle_cpu_rate(pid, poll_seconds)
        median, reconnects = reused_median_ms(port)
        line("reused connection, median", median, "ms", GOALS["reused_ms"],
             f"  ({reconnects} reconnects in 200)")
        plain = cpu_per_request_ms(pid, port, PLAIN, idle_rate)
        browser = cpu_per_request_ms(pid, port, BROWSER, idle_rate)
        print(f"{'CPU per request: plain / browser-like':<44} {plain:10.3f} / {browser:.3f} ms")
        line("browser-like / plain CPU", browser / plain if plain else float("inf"), "x",
             GOALS["browser_cpu"])
        share, reconnects = poll_core_pct(pid, port, idle_rate, poll_seconds)
        line("one poll a second, kept alive", share, "% core", GOALS["poll_core_pct"],
             f"  ({reconnects} reconnects in {poll_seconds}; idle {idle_rate * 100:.3f} % core)")
        line("normal request, 8 slow + 100 idle clients", crowded_ms(port), "ms",
             GOALS["crowded_ms"])
    finally:
        child.kill()
        child.wait()


if __name__ == "__main__":
    main()
