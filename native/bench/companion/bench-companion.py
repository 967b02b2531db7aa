#!/usr/bin/env python3
"""Figures of the companion's HTTP side, from one client on loopback:

  reused      median time of a GET /metrics on a kept-alive connection
  browser     CPU the companion spends on a request with a browser's headers
              (Accept-Encoding: gzip, deflate, br), as a multiple of a plain one
  poll        CPU of one poll a second over a connection the client keeps
              alive, as a share of one core, in the HTTP threads (the sensor
              sampler left out); beside it the same with a new connection for
              each poll, which shows how busy the machine is
  crowded     time of a normal GET while 8 clients trickle their headers and
              100 connections stay idle
  besieged    a fresh client's GET (median and worst of 20) while 1000 idle
              connections, 1000 stalled half lines and 100 clients dribbling a
              byte every 0.5 s are held open (each reopened when the companion
              closes it), and the companion's resident memory meanwhile
  flooded     the companion's resident memory after 64 MB of header lines sent
              over four connections at once, against before
  kept poll   a client polling once a second over one kept connection while
              5000 fresh connections are opened and left idle beside it: the
              times its connection was closed
  full        on a companion of its own for each count, 1 and 4 processes
              holding 4095 answered connections between them beside a client
              polling once a second over a kept one, so that the table is full;
              each asks again over each of its connections every 2 s, spread
              evenly, and opens one again at once when the companion closes
              it. Then 300 times two fresh clients connect one right after the
              other and both ask at once: the share of them left unanswered,
              and the times the poller lost its connection
  flood       on a companion of its own, a client polling once a second over
              a kept connection (answered twice before) while 8 processes each
              keep their last 512 connections, each asked once and answered,
              and open new ones as fast as they can: the times the poller lost
              its connection in 15 polls, the new connections a second, and
              the share of them left unanswered
  burst       on a companion of its own, a table full of answered connections
              (neither asked again nor opened again when closed) and then 5000
              fresh connections opened and left idle: the companion's CPU per
              accept
  fielded     on a companion of its own, 1500 connections that each send a
              head of 4000 empty header lines (16 KB, under the head's bound)
              with "Content-Length: 100" and then dribble the body a byte every
              0.5 s (each reopened when the companion closes it): the
              companion's resident memory at the peak per connection, its
              growth 5 s after they left, and a fresh client's GET beside them
              (median and worst of 20); then the same with heads of 90 lines of
              170 bytes

Prints each figure beside its goal and the ratio figure / goal (at most 1
meets the goal), and beside it the figure of an earlier companion (BEFORE,
which says which); asserts nothing. Binds ports on 127.0.0.1: run it inside a
private network namespace, for example
  unshare -n bash -c 'ip link set lo up && native/bench/companion/bench-companion.py'

Usage: bench-companion.py [companion]   (default: the build's program in
build/native/native/app/host/resources)
"""

import multiprocessing
import os
import resource
import selectors
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
PROGRAM = ROOT / "build/native/native/app/host/resources/RirerozoRezoduvAduriva"
FIXTURES = ROOT / "native/companion/tests/fixtures/desktop"
GOALS = {
    "reused_ms": 5.0,
    "browser_cpu": 1.5,
    "poll_core_pct": 0.065,
    "crowded_ms": 100.0,
    "besieged_median_ms": 50.0,
    "besieged_worst_ms": 250.0,
    "besieged_rss_mib": 64.0,
    "flooded_rss_growth_mib": 2.0,
    "fielded_rss_kib_per_connection": 24.0,
    "fielded_rss_left_mib": 16.0,
    "fielded_median_ms": 50.0,
    "fielded_worst_ms": 250.0,
    "kept_poll_losses": 0,
    "full_failed_pct": 0.0,
    "full_poll_losses": 0,
    "flood_poll_losses": 0,
    "flood_failed_pct": 0.0,
    "burst_cpu_us_per_accept": 40.0,
}
# Measured on the same 8-core machine with this script: the first eight on the
# companion built on cpp-httplib with its own connection loop (32 workers), the
# others up to the long lines' on the one event loop before it bounded a head's
# lines and spared answered clients when it made room, the full table's and the
# burst's on a 16-core machine with the companion before it spared the
# connections it had just accepted, the flood's on the 8-core machine busy with
# other work with the companion before it spared those answered more than once
# over those answered once.
BEFORE = {
    "reused_ms": "0.066 ms",
    "browser_cpu": "1.133 x",
    "poll_core_pct": "0.032 % core here, 0.065 % core measured earlier",
    "crowded_ms": "0.479 ms",
    "besieged_median_ms": "no answer within 5 s",
    "besieged_worst_ms": "no answer within 5 s",
    "besieged_rss_mib": "9.6 MiB",
    "flooded_rss_growth_mib": "1092 MiB",
    "fielded_rss_kib_per_connection": "331 KiB",
    "fielded_rss_left_mib": "481 MiB",
    "fielded_median_ms": "1.3 ms",
    "fielded_worst_ms": "1976 ms",
    "kept_poll_losses": "1 time",
    "long_lines_rss_kib_per_connection": "40 KiB",
    "long_lines_rss_left_mib": "58.5 MiB",
    "long_lines_median_ms": "0.72 ms",
    "long_lines_worst_ms": "127 ms",
    "full_1_failed_pct": "56.5 %",
    "full_1_poll_losses": "0 times",
    "full_4_failed_pct": "56.3 %",
    "full_4_poll_losses": "0 times",
    "burst_cpu_us_per_accept": "25.2 us",
    "flood_poll_losses": "14 or 15 times (six runs)",
    "flood_failed_pct": "0.001 % or none (six runs)",
}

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


def thread_cpu(pid):
    """CPU seconds of each thread, to the nanosecond (clock ticks are too coarse)."""
    times = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            times[task.name] = int((task / "schedstat").read_text().split()[0]) / 1e9
        except (OSError, ValueError):
            pass
    return times


class HttpCpu:
    """CPU of the companion's HTTP threads: all but the sensor sampler, which is
    the one thread that works while no request comes."""

    def __init__(self, pid, idle_seconds):
        self.pid = pid
        before = thread_cpu(pid)
        time.sleep(idle_seconds)
        after = thread_cpu(pid)
        spent = {tid: after[tid] - before.get(tid, 0.0) for tid in after}
        self.sampler = max(spent, key=spent.get)
        self.idle_rate = sum(v for tid, v in spent.items() if tid != self.sampler) / idle_seconds

    def seconds(self):
        return sum(v for tid, v in thread_cpu(self.pid).items() if tid != self.sampler)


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


def start(program, folder):
    # A copy under another name: a host that quits anywhere on the machine ends
    # every process with the companion's name.
    copy = Path(folder) / "bench-companion"
    shutil.copy2(program, copy)
    port = free_port()
    env = dict(os.environ, VELTRAMONDE_SENSOR_ROOT=str(FIXTURES))
    child = subprocess.Popen([str(copy), "--port", str(port)], env=env,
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


def cpu_per_request_ms(cpu, port, template, count=2000):
    connection = Connection(port)
    before = cpu.seconds()
    for _ in range(count):
        connection.request(template)
    spent = cpu.seconds() - before
    connection.close()
    return spent / count * 1000


def poll_core_pct(cpu, port, seconds, fresh=False):
    connection = Connection(port)
    before, begin = cpu.seconds(), time.perf_counter()
    for tick in range(seconds):
        if fresh:
            connection.close()
            connection.sock = None
        connection.request(BROWSER)
        time.sleep(max(0.0, begin + tick + 1 - time.perf_counter()))
    spent = cpu.seconds() - before
    connection.close()
    return spent / (time.perf_counter() - begin) * 100, connection.reconnects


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


def line(name, figure, unit, goal, note="", before=None):
    if goal:
        ratio = figure / goal
    else:  # a goal of none at all: met only by none
        ratio = 0.0 if figure == 0 else float("inf")
    was = f"  (before: {before})" if before is not None else ""
    print(f"{name:<44} {figure:10.3f} {unit:<8} goal {goal:g} {unit:<8} ratio {ratio:8.2f}{note}{was}")


def resident_mib(pid):
    for text in Path(f"/proc/{pid}/status").read_text().splitlines():
        if text.startswith("VmRSS:"):
            return int(text.split()[1]) / 1024
    return float("nan")


def timed_get_ms(port, timeout):
    """A fresh connection's GET, or inf when no answer came within the timeout."""
    begin = time.perf_counter()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
            sock.sendall(PLAIN.replace(b"{port}", str(port).encode()))
            buffer = b""
            while b"\r\n\r\n" not in buffer:
                chunk = sock.recv(65536)
                if not chunk:
                    return float("inf")
                buffer += chunk
        return (time.perf_counter() - begin) * 1000
    except OSError:
        return float("inf")


class Siege:
    """Holds idle connections, stalled half lines and dribbling clients open,
    each opened again when the companion closes it, as a client that means
    to lock the page out would."""

    HALF_LINE = b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad"
    DRIBBLED = ("dribbling", "fielded")

    def __init__(self, port, idle=1000, stalled=1000, dribbling=100, fielded=0, head=b""):
        self.port = port
        self.first = {"idle": b"", "stalled": self.HALF_LINE, "dribbling": b"G", "fielded": head}
        self.kinds = (["idle"] * idle + ["stalled"] * stalled + ["dribbling"] * dribbling
                      + ["fielded"] * fielded)
        self.selector = selectors.DefaultSelector()
        self.done = threading.Event()
        self.reopened = 0
        for kind in self.kinds:
            self._open(kind)
        self.thread = threading.Thread(target=self._hold)
        self.thread.start()

    def _open(self, kind):
        try:
            sock = socket.create_connection(("127.0.0.1", self.port), timeout=5)
        except OSError:
            return
        try:
            sock.sendall(self.first[kind])
        except OSError:
            pass
        sock.setblocking(False)
        self.selector.register(sock, selectors.EVENT_READ, kind)

    def _hold(self):
        next_byte = time.monotonic() + 0.5
        while not self.done.is_set():
            for key, _ in self.selector.select(timeout=0.05):
                try:
                    if key.fileobj.recv(65536):
                        continue
                except BlockingIOError:
                    continue
                except OSError:
                    pass
                self.selector.unregister(key.fileobj)
                key.fileobj.close()
                self.reopened += 1
                self._open(key.data)
            if time.monotonic() >= next_byte:
                next_byte += 0.5
                for key in list(self.selector.get_map().values()):
                    if key.data in self.DRIBBLED:
                        try:
                            key.fileobj.send(b"x")
                        except OSError:
                            pass

    def close(self):
        self.done.set()
        self.thread.join()
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()
        self.selector.close()


def gets_beside(pid, port, tries):
    """Fresh clients' GETs, 0.1 s apart, and the peak resident memory meanwhile."""
    times, peak = [], resident_mib(pid)
    for _ in range(tries):
        times.append(timed_get_ms(port, timeout=5))
        peak = max(peak, resident_mib(pid))
        time.sleep(0.1)
    return times, peak


def besieged(pid, port, tries=20):
    siege = Siege(port)
    time.sleep(1.0)
    times, peak = gets_beside(pid, port, tries)
    reopened = siege.reopened
    siege.close()
    return statistics.median(times), max(times), peak, reopened


def flooded_growth_mib(pid, port, senders=4, size=64 << 20):
    """Resident memory after the floods, less before; each sender's head of
    header lines never ends."""
    time.sleep(0.5)
    before = resident_mib(pid)
    unit = b"X-Padding: 0123456789abcdef0123456789abcdef\r\n"
    chunk = unit * ((1 << 20) // len(unit))

    def flood():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=30) as sock:
                sock.sendall(b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                for _ in range(size // len(chunk)):
                    sock.sendall(chunk)
        except OSError:
            pass

    floods = [threading.Thread(target=flood) for _ in range(senders)]
    for thread in floods:
        thread.start()
    for thread in floods:
        thread.join()
    time.sleep(1.0)
    return resident_mib(pid) - before


# Heads under the head's 16 KiB, each with a body to come: 4000 empty header
# lines, and 90 lines of 170 bytes.
EMPTY_LINES = b"X:\r\n" * 4000
LONG_LINES = (b"X-Padding: " + b"p" * 157 + b"\r\n") * 90


def fielded(pid, port, lines, connections=1500, tries=20):
    """Connections with heads of many header lines and bodies that dribble:
    the peak resident memory per connection, what is left of it 5 s after
    they went, and a fresh client's GET meanwhile."""
    head = (b"POST /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n"
            + lines + b"\r\n")
    time.sleep(1.0)
    before = resident_mib(pid)
    siege = Siege(port, idle=0, stalled=0, dribbling=0, fielded=connections, head=head)
    times, peak = gets_beside(pid, port, tries)
    reopened = siege.reopened
    siege.close()
    time.sleep(5.0)
    left = resident_mib(pid) - before
    per_connection_kib = (peak - before) * 1024 / connections
    return per_connection_kib, left, statistics.median(times), max(times), reopened


def kept_poll_losses(port, idle=5000, polls=12):
    """How often a client polling once a second over a kept connection loses
    it while fresh connections are opened beside it and left idle."""
    poller = Connection(port)
    poller.request(BROWSER)
    opened = []
    opener = threading.Thread(target=lambda: open_idle(port, idle, opened))
    begin = time.perf_counter()
    for tick in range(polls):
        if tick == 1:
            opener.start()
        poller.request(BROWSER)
        time.sleep(max(0.0, begin + tick + 1 - time.perf_counter()))
    opener.join()
    for sock in opened:
        sock.close()
    poller.close()
    return poller.reconnects, len(opened)


def open_idle(port, count, opened):
    for _ in range(count):
        try:
            opened.append(socket.create_connection(("127.0.0.1", port), timeout=5))
        except OSError:
            pass


TABLE_SIZE = 4096  # the companion's connections at once


def hold_answered(port, count, renewing, ready, stop):
    """In a process of its own: `count` kept connections, each answered; when
    `renewing`, each is asked again every 2 s, at times spread evenly over
    those 2 s, and opened and asked again at once when the companion closes
    it."""
    held = selectors.DefaultSelector()
    due = {}

    def ask(connection, again):
        try:
            connection.request(PLAIN)
        except (OSError, RuntimeError):
            connection.close()
            return
        held.register(connection.sock, selectors.EVENT_READ, connection)
        due[connection] = again

    connections = [Connection(port) for _ in range(count)]
    for connection in connections:
        ask(connection, 0.0)
    begin = time.monotonic()
    for number, connection in enumerate(connections):
        due[connection] = begin + 2.0 * number / count
    ready.set()
    while not stop.is_set():
        for key, _ in held.select(timeout=0.05):
            held.unregister(key.fileobj)
            key.data.close()
            key.data.sock = None
            if renewing:
                ask(key.data, time.monotonic() + 2.0)
        if not renewing:
            continue
        for key in list(held.get_map().values()):
            if time.monotonic() >= due[key.data]:
                held.unregister(key.fileobj)
                ask(key.data, time.monotonic() + 2.0)
    for key in list(held.get_map().values()):
        key.data.close()


class AnsweredHolders:
    """Processes that together hold `count` answered connections."""

    def __init__(self, port, processes, count, renewing=True):
        context = multiprocessing.get_context("fork")
        self.stop = context.Event()
        readies = [context.Event() for _ in range(processes)]
        shares = [count // processes + (i < count % processes) for i in range(processes)]
        self.processes = [
            context.Process(target=hold_answered,
                            args=(port, share, renewing, ready, self.stop))
            for share, ready in zip(shares, readies)]
        for process in self.processes:
            process.start()
        for ready in readies:
            ready.wait(60)

    def close(self):
        self.stop.set()
        for process in self.processes:
            process.join(10)


def answered(sock):
    """Whether a whole answer head comes on the socket before it closes."""
    buffer = b""
    try:
        while b"\r\n\r\n" not in buffer:
            chunk = sock.recv(65536)
            if not chunk:
                return False
            buffer += chunk
    except OSError:
        return False
    return buffer.startswith(b"HTTP/1.1 200 ")


def pair_unanswered(port):
    """Two fresh clients connect, one right after the other, and both ask at
    once: how many of them got no answer."""
    request = PLAIN.replace(b"{port}", str(port).encode())
    clients = []
    for _ in range(2):
        try:
            clients.append(socket.create_connection(("127.0.0.1", port), timeout=5))
        except OSError:
            pass
    unanswered = 2 - len(clients)
    for sock in clients:
        try:
            sock.sendall(request)
        except OSError:
            pass
    for sock in clients:
        unanswered += not answered(sock)
        sock.close()
    return unanswered


def full_of_answered(port, processes, tries=300):
    """Fresh clients, two at a time, beside processes whose answered
    connections fill the table and a client that polls over a kept one: the
    share of them unanswered and the times the poller lost its connection."""
    poller = Connection(port)
    poller.request(BROWSER)
    polling = threading.Event()

    def poll():
        while not polling.wait(1.0):
            poller.request(BROWSER)

    polls = threading.Thread(target=poll)
    polls.start()
    holders = AnsweredHolders(port, processes, TABLE_SIZE - 1)
    # Until the holders have asked again over all they hold: till then those
    # they opened after the poller's last answer fill the table, and it is
    # the one that has waited longest.
    time.sleep(2.2)
    unanswered = 0
    for _ in range(tries):
        unanswered += pair_unanswered(port)
        time.sleep(0.01)
    polling.set()
    polls.join()
    poller.close()
    holders.close()
    return unanswered / (2 * tries) * 100, poller.reconnects


def flood_answered_once(port, keep, ready, stop, counts):
    """In a process of its own: opens connections one after another, asks once
    over each and keeps the last `keep` of them; counts into `counts` those
    opened and those left unanswered."""
    request = PLAIN.replace(b"{port}", str(port).encode())
    held = []
    opened = unanswered = 0
    ready.set()
    while not stop.is_set():
        try:
            sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        except OSError:
            opened += 1
            unanswered += 1
            continue
        try:
            sock.sendall(request)
        except OSError:
            pass
        opened += 1
        unanswered += not answered(sock)
        held.append(sock)
        if len(held) > keep:
            held.pop(0).close()
    for sock in held:
        sock.close()
    with counts.get_lock():
        counts[0] += opened
        counts[1] += unanswered


def poll_beside_flood(port, processes=8, keep=512, polls=15):
    """A client polling once a second over a kept connection while processes
    flood the companion with connections answered once: the times it lost its
    connection, the new connections a second, and the share of them left
    unanswered."""
    poller = Connection(port)
    for _ in range(2):
        poller.request(BROWSER)
    context = multiprocessing.get_context("fork")
    stop = context.Event()
    counts = context.Array("q", 2)
    readies = [context.Event() for _ in range(processes)]
    flooders = [context.Process(target=flood_answered_once,
                                args=(port, keep, ready, stop, counts))
                for ready in readies]
    for flooder in flooders:
        flooder.start()
    for ready in readies:
        ready.wait(60)
    begin = time.perf_counter()
    for tick in range(polls):
        time.sleep(max(0.0, begin + tick + 1 - time.perf_counter()))
        poller.request(BROWSER)
    seconds = time.perf_counter() - begin
    stop.set()
    for flooder in flooders:
        flooder.join(30)
    poller.close()
    opened, unanswered = counts[0], counts[1]
    return poller.reconnects, opened / seconds, unanswered, opened


def burst_cpu_us_per_accept(pid, port, idle=5000):
    """The companion's CPU per accept while fresh connections are opened and
    left idle beside a table full of answered ones."""
    cpu = HttpCpu(pid, 2)
    holders = AnsweredHolders(port, 1, TABLE_SIZE, renewing=False)
    opened = []
    before = cpu.seconds()
    open_idle(port, idle, opened)
    time.sleep(0.5)
    spent = cpu.seconds() - before
    for sock in opened:
        sock.close()
    holders.close()
    return spent / idle * 1e6


def main():
    program = Path(sys.argv[1]) if len(sys.argv) > 1 else PROGRAM
    # The siege holds more than two thousand sockets.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    poll_seconds = int(os.environ.get("BENCH_POLL_SECONDS", "20"))
    folder = tempfile.TemporaryDirectory()
    child, port = start(program, folder.name)
    try:
        pid = child.pid
        # The sampler's own cost is left out: the figures are the HTTP side's.
        print(f"companion: {program}")
        cpu = HttpCpu(pid, 5)
        median, reconnects = reused_median_ms(port)
        line("reused connection, median", median, "ms", GOALS["reused_ms"],
             f"  ({reconnects} reconnects in 200)", BEFORE.get("reused_ms"))
        plain = cpu_per_request_ms(cpu, port, PLAIN)
        browser = cpu_per_request_ms(cpu, port, BROWSER)
        print(f"{'CPU per request: plain / browser-like':<44} {plain:10.3f} / {browser:.3f} ms")
        line("browser-like / plain CPU", browser / plain if plain else float("inf"), "x",
             GOALS["browser_cpu"], before=BEFORE.get("browser_cpu"))
        share, reconnects = poll_core_pct(cpu, port, poll_seconds)
        line("one poll a second, kept alive", share, "% core", GOALS["poll_core_pct"],
             f"  ({reconnects} reconnects in {poll_seconds}; HTTP threads idle "
             f"{cpu.idle_rate * 100:.3f} % core)", BEFORE.get("poll_core_pct"))
        fresh, _ = poll_core_pct(cpu, port, poll_seconds, fresh=True)
        print(f"{'  for reference: a new connection each poll':<44} {fresh:10.3f} % core")
        line("normal request, 8 slow + 100 idle clients", crowded_ms(port), "ms",
             GOALS["crowded_ms"], before=BEFORE.get("crowded_ms"))
        median, worst, peak, reopened = besieged(pid, port)
        line("fresh GET under siege, median of 20", median, "ms", GOALS["besieged_median_ms"],
             f"  ({reopened} siege connections reopened)", BEFORE.get("besieged_median_ms"))
        line("fresh GET under siege, worst of 20", worst, "ms", GOALS["besieged_worst_ms"],
             before=BEFORE.get("besieged_worst_ms"))
        line("resident memory under siege, peak", peak, "MiB", GOALS["besieged_rss_mib"],
             before=BEFORE.get("besieged_rss_mib"))
        line("resident memory after 4 x 64 MB heads, growth", flooded_growth_mib(pid, port),
             "MiB", GOALS["flooded_rss_growth_mib"], before=BEFORE.get("flooded_rss_growth_mib"))
        losses, opened = kept_poll_losses(port)
        line("kept poll beside 5000 fresh idle, lost", losses, "times", GOALS["kept_poll_losses"],
             f"  ({opened} opened)", BEFORE.get("kept_poll_losses"))
    finally:
        child.kill()
        child.wait()
        folder.cleanup()
    # Each on a companion of its own: the table is full from the start.
    for processes in (1, 4):
        failed, losses = on_fresh_companion(
            program, lambda pid, port, processes=processes: full_of_answered(port, processes))
        line(f"full of answered ({processes} proc.), fresh GETs failed", failed, "%",
             GOALS["full_failed_pct"], before=BEFORE.get(f"full_{processes}_failed_pct"))
        line("  kept poll beside them, lost", losses, "times", GOALS["full_poll_losses"],
             before=BEFORE.get(f"full_{processes}_poll_losses"))
    losses, rate, unanswered, opened = on_fresh_companion(
        program, lambda pid, port: poll_beside_flood(port))
    line("kept poll beside 8 proc. flooding answered once, lost", losses, "times",
         GOALS["flood_poll_losses"], f"  (in 15 polls; {rate:.0f} new connections/s)",
         BEFORE.get("flood_poll_losses"))
    line("  the flood's connections unanswered", unanswered / max(opened, 1) * 100, "%",
         GOALS["flood_failed_pct"], f"  ({unanswered} of {opened})",
         BEFORE.get("flood_failed_pct"))
    line("5000 fresh idle beside a full table, CPU/accept",
         on_fresh_companion(program, burst_cpu_us_per_accept), "us",
         GOALS["burst_cpu_us_per_accept"], before=BEFORE.get("burst_cpu_us_per_accept"))
    # Each on a companion of its own: what an earlier figure left free in the
    # heap would take the place of memory these need.
    for label, lines, was in (("4000 empty lines", EMPTY_LINES, "fielded"),
                              ("90 long lines", LONG_LINES, "long_lines")):
        per_connection, left, median, worst, reopened = on_fresh_companion(
            program, lambda pid, port, lines=lines: fielded(pid, port, lines))
        line(f"1500 heads of {label}, peak/conn.", per_connection, "KiB",
             GOALS["fielded_rss_kib_per_connection"], f"  ({reopened} reopened)",
             BEFORE.get(f"{was}_rss_kib_per_connection"))
        line("  resident memory left 5 s after they went", left, "MiB",
             GOALS["fielded_rss_left_mib"], before=BEFORE.get(f"{was}_rss_left_mib"))
        line("  fresh GET beside them, median of 20", median, "ms", GOALS["fielded_median_ms"],
             before=BEFORE.get(f"{was}_median_ms"))
        line("  fresh GET beside them, worst of 20", worst, "ms", GOALS["fielded_worst_ms"],
             before=BEFORE.get(f"{was}_worst_ms"))


def on_fresh_companion(program, measure):
    with tempfile.TemporaryDirectory() as folder:
        child, port = start(program, folder)
        try:
            return measure(child.pid, port)
        finally:
            child.kill()
            child.wait()


if __name__ == "__main__":
    main()
