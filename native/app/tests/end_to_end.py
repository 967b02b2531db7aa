#!/usr/bin/env python3
"""End-to-end test of the desktop host, started as a user would start it.

Usage: end_to_end.py <path of the veltramonde executable>

The host runs under a private Xvfb display with a private home, runtime folder
and resource folder. It is driven through its test hooks (VELTRAMONDE_TEST_HOOKS:
"hook: ..." lines on standard output, commands on standard input) and looked
at through the web engine's remote debugging (the HTTP endpoint /json and the
page's DevTools socket, spoken to by the small WebSocket client below).
Python's standard library only.
"""

import base64
import http.server
import json
import os
import queue
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

HOST = None  # path of the executable, from the command line

CSP = ("default-src 'self'; connect-src 'self' http://localhost:7117 "
       "http://127.0.0.1:7117")
ORIGIN = "app://localhost/"  # the front end may change the path with its router
# Bounds on waits, so that a broken host fails the test instead of hanging it;
# they are not speed requirements.
START_LIMIT = 90
STEP_LIMIT = 20


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class WebSocket:
    """Just enough of RFC 6455 for the DevTools protocol: text frames."""

    def __init__(self, url):
        assert url.startswith("ws://")
        address, path = url[5:].split("/", 1)
        host, port = address.split(":")
        self.sock = socket.create_connection((host, int(port)), timeout=STEP_LIMIT)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET /{path} HTTP/1.1\r\nHost: {address}\r\n"
                           "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                           f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
                          .encode())
        response = b""
        while b"\r\n\r\n" not in response:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("the DevTools socket closed during the handshake")
            response += chunk
        head, self.pending = response.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise ConnectionError(head.decode(errors="replace"))

    def _read(self, count):
        while len(self.pending) < count:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("the DevTools socket closed")
            self.pending += chunk
        data, self.pending = self.pending[:count], self.pending[count:]
        return data

    def send(self, text):
        payload = text.encode()
        header = bytes([0x81])
        if len(payload) < 126:
            header += bytes([0x80 | len(payload)])
        elif len(payload) < 65536:
            header += bytes([0x80 | 126]) + len(payload).to_bytes(2, "big")
        else:
            header += bytes([0x80 | 127]) + len(payload).to_bytes(8, "big")
        mask = os.urandom(4)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(header + mask + masked)

    def receive(self):
        message = b""
        while True:
            first, second = self._read(2)
            length = second & 0x7F
            if length == 126:
                length = int.from_bytes(self._read(2), "big")
            elif length == 127:
                length = int.from_bytes(self._read(8), "big")
            payload = self._read(length)
            opcode = first & 0x0F
            if opcode == 0x8:
                raise ConnectionError("the DevTools socket was closed")
            if opcode in (0x9, 0xA):  # ping, pong: not used by DevTools
                continue
            message += payload
            if first & 0x80:
                return message.decode()

    def close(self):
        self.sock.close()


class DevTools:
    def __init__(self, port):
        self.port = port
        self.socket = None
        self.next_id = 1

    def pages(self):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/json", timeout=5) as answer:
            return [target for target in json.load(answer) if target.get("type") == "page"]

    def connect(self):
        page = next(p for p in self.pages() if p["url"].startswith(ORIGIN))
        self.socket = WebSocket(page["webSocketDebuggerUrl"])

    def evaluate(self, expression, gesture=False):
        """The value of an expression in the page; a Promise is awaited.
        Answers ("ok", value) or ("error", text of the rejection)."""
        call_id = self.next_id
        self.next_id += 1
        wrapped = ("(async () => { try { return {ok: await (" + expression + ")}; }"
                   " catch (e) { return {error: String(e && e.message !== undefined ? e.message : e)}; } })()")
        self.socket.send(json.dumps({"id": call_id, "method": "Runtime.evaluate", "params": {
            "expression": wrapped, "awaitPromise": True, "returnByValue": True,
            "userGesture": gesture}}))
        while True:
            message = json.loads(self.socket.receive())
            if message.get("id") == call_id:
                break
        result = message["result"]["result"].get("value", {})
        if "error" in result:
            return ("error", result["error"])
        return ("ok", result.get("ok"))

    def close(self):
        if self.socket:
            self.socket.close()
            self.socket = None


class Host:
    """One run of the host with the test hooks on."""

    def __init__(self, env, args=()):
        self.process = subprocess.Popen([HOST, *args], env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.lines = queue.Queue()
        self.seen = []
        self.stderr = []
        threading.Thread(target=self._pump, args=(self.process.stdout, self.lines),
                         daemon=True).start()
        threading.Thread(target=self._drain, daemon=True).start()

    @staticmethod
    def _pump(stream, into):
        for raw in stream:
            into.put(raw.decode(errors="replace").rstrip("\n"))

    def _drain(self):
        for raw in self.process.stderr:
            self.stderr.append(raw.decode(errors="replace").rstrip("\n"))

    def wait_line(self, predicate, limit=STEP_LIMIT):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=0.2)
            except queue.Empty:
                if self.process.poll() is not None and self.lines.empty():
                    break
                continue
            self.seen.append(line)
            if predicate(line):
                return line
        raise AssertionError("line not seen; output so far:\n" + "\n".join(self.seen) +
                             "\nstandard error (last lines):\n" + "\n".join(self.stderr[-20:]))

    def wait_hook(self, text, limit=STEP_LIMIT):
        return self.wait_line(lambda line: line.startswith("hook: " + text), limit)

    def command(self, line):
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()

    def wait_exit(self, limit=STEP_LIMIT):
        return self.process.wait(timeout=limit)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class CompanionStandIn(http.server.BaseHTTPRequestHandler):
    """Answers /metrics on the companion's port the way the companion does."""

    def do_GET(self):
        origin = self.headers.get("Origin", "")
        self.send_response(200)
        self.send_header("Access-Control-Allow-Origin", origin)
        self.send_header("Content-Type", "application/json")
        self.end_headers()
        self.wfile.write(json.dumps({"origin": origin}).encode())

    def log_message(self, *args):
        pass


class HostEndToEndTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="veltramonde-e2e-")
        cls.display_server = subprocess.Popen(
            ["Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", "1920x1080x24"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        display = cls.display_server.stdout.readline().decode().strip()
        runtime = os.path.join(cls.root, "runtime")
        os.makedirs(runtime, mode=0o700)
        bin_dir = os.path.join(cls.root, "bin")
        os.makedirs(bin_dir)
        cls.opened = os.path.join(cls.root, "opened.txt")
        # Stands in for the desktop's URL handler and records what it was given.
        fake_open = os.path.join(bin_dir, "xdg-open")
        with open(fake_open, "w") as script:
            script.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{cls.opened}"\n')
        os.chmod(fake_open, 0o755)
        cls.port = free_port()
        cls.env = {
            "PATH": bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.path.join(cls.root, "home"),
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(cls.root, "config"),
            "XDG_DATA_HOME": os.path.join(cls.root, "data"),
            "DISPLAY": ":" + display,
            "VELTRAMONDE_TEST_HOOKS": "1",
            "VELTRAMONDE_REMOTE_DEBUG_PORT": str(cls.port),
            "VELTRAMONDE_RESOURCE_DIR": os.path.join(cls.root, "resources"),
            "LANG": "C.UTF-8",
        }
        cls.host = None
        cls.devtools = DevTools(cls.port)

    @classmethod
    def tearDownClass(cls):
        cls.devtools.close()
        if cls.host:
            cls.host.kill()
        cls.display_server.terminate()
        cls.display_server.wait()
        shutil.rmtree(cls.root, ignore_errors=True)

    # --- helpers ------------------------------------------------------------

    def start_host(self):
        self.devtools.close()
        host = Host(self.env)
        host.wait_hook("ready", START_LIMIT)
        self.wait_for_page()
        self.devtools.connect()
        # The page is listed as soon as it starts loading: wait until it has loaded.
        deadline = time.monotonic() + START_LIMIT
        while self.devtools.evaluate(
                "document.readyState === 'complete' && typeof window.__native") != ("ok", "object"):
            self.assertLess(time.monotonic(), deadline, "the page never finished loading")
            time.sleep(0.2)
        self.assertEqual(self.devtools.evaluate("window.__native.invoke('plugin:app|version')"),
                         ("ok", "2.4.9"))
        type(self).host = host
        return host

    def wait_for_page(self):
        deadline = time.monotonic() + START_LIMIT
        while time.monotonic() < deadline:
            try:
                if any(p["url"].startswith(ORIGIN) for p in self.devtools.pages()):
                    return
            except OSError:
                pass
            time.sleep(0.2)
        self.fail("no page of " + ORIGIN + " appeared")

    def state(self, host):
        host.command("state main")
        return host.wait_hook("window main ")

    def second_start(self, *args):
        return subprocess.run([HOST, *args], env=self.env, capture_output=True,
                              timeout=STEP_LIMIT)

    @staticmethod
    def xhr(path):
        # Qt 6.4 does not let fetch() reach a custom scheme; XMLHttpRequest does.
        return ("new Promise((done, failed) => { const r = new XMLHttpRequest();"
                f" r.open('GET', {json.dumps(path)});"
                " r.onload = () => done({status: r.status, text: r.responseText});"
                " r.onerror = () => failed('failed'); r.send(); })")

    def opened_urls(self):
        try:
            with open(self.opened) as record:
                return record.read().split()
        except FileNotFoundError:
            return []

    # --- the journey, in order ----------------------------------------------

    def test_journey(self):
        host = self.start_host()
        with self.subTest("window and page"):
            self.assertEqual(self.state(host), "hook: window main visible=1 taskbar=1")
            self.assertTrue(self.devtools.pages()[0]["title"])
            self.assertEqual(self.devtools.evaluate("[window.innerWidth, window.innerHeight]"),
                             ("ok", [1450, 850]))

        with self.subTest("bridge answers"):
            self.assertEqual(self.devtools.evaluate("window.__native.invoke('no_such_command', {})"),
                             ("error", "Command no_such_command not found"))
            self.assertEqual(self.devtools.evaluate("window.__native.invoke('plugin:shell|execute')"),
                             ("error", "Command plugin:shell|execute not allowed"))
            self.assertEqual(self.devtools.evaluate(
                "Promise.all([1,2,3].map(i => window.__native.invoke('plugin:app|version')))"),
                ("ok", ["2.4.9", "2.4.9", "2.4.9"]))
            self.assertEqual(self.devtools.evaluate(
                "window.__native.invoke('log_from_frontend', {level: 'error', message: 'e2e-mark'})"),
                ("ok", None))
            log_file = os.path.join(self.env["VELTRAMONDE_RESOURCE_DIR"], "resources", "logs",
                                    "app.log")
            with open(log_file, encoding="utf-8") as log:
                self.assertIn("[ERROR] [frontend] e2e-mark", log.read())

        with self.subTest("content security policy"):
            self.assertEqual(self.devtools.evaluate(
                "document.head.firstElementChild.getAttribute('content')"), ("ok", CSP))
            self.assertEqual(self.devtools.evaluate(
                self.xhr("/index.html") + ".then(r => r.text.includes(" + json.dumps(CSP) + "))"),
                ("ok", True))
            blocked = self.devtools.evaluate(
                "new Promise(done => { document.addEventListener('securitypolicyviolation',"
                " e => done(e.blockedURI), {once: true});"
                " fetch('http://example.invalid:7117/x').catch(() => {}); })")
            self.assertEqual(blocked, ("ok", "http://example.invalid:7117/x"))
            self.assertEqual(self.devtools.evaluate(self.xhr("/no/such/asset.js")),
                             ("error", "failed"), "an unknown path is not found")

        with self.subTest("the companion's port is reachable, by name and by address"):
            try:
                companion = http.server.ThreadingHTTPServer(("127.0.0.1", 7117), CompanionStandIn)
            except OSError:
                self.skipTest("port 7117 is in use")
            threading.Thread(target=companion.serve_forever, daemon=True).start()
            try:
                for base in ("http://127.0.0.1:7117", "http://localhost:7117"):
                    self.assertEqual(self.devtools.evaluate(
                        f"fetch('{base}/metrics').then(r => r.json())"),
                        ("ok", {"origin": "app://localhost"}))
            finally:
                companion.shutdown()
                companion.server_close()

        with self.subTest("local storage"):
            self.assertEqual(self.devtools.evaluate(
                "(localStorage.setItem('e2e', 'kept'), localStorage.getItem('e2e'))"),
                ("ok", "kept"))

        with self.subTest("links"):
            click = ("(() => {{ const a = document.createElement('a'); a.href = {href};"
                     " a.target = {target}; document.body.appendChild(a); a.click(); a.remove();"
                     " }})()")
            for href, target in (("https://example.com/blank", "_blank"),
                                 ("mailto:a@example.com", "_blank"),
                                 ("tel:+4930123", ""),
                                 ("file:///etc/passwd", "_blank"),
                                 ("https://example.com/same-window", "")):
                self.devtools.evaluate(click.format(href=json.dumps(href), target=json.dumps(target)),
                                       gesture=True)
            self.devtools.evaluate("window.open('file:///etc/hostname') && null", gesture=True)
            expected = ["https://example.com/blank", "mailto:a@example.com", "tel:+4930123",
                        "https://example.com/same-window"]
            deadline = time.monotonic() + STEP_LIMIT
            while len(self.opened_urls()) < len(expected) and time.monotonic() < deadline:
                time.sleep(0.2)
            time.sleep(1)  # give a wrongly opened file: address the chance to show up
            self.assertEqual(sorted(self.opened_urls()), sorted(expected))
            pages = self.devtools.pages()
            self.assertEqual(len(pages), 1, "no second window")
            self.assertTrue(pages[0]["url"].startswith(ORIGIN), pages[0]["url"])

        with self.subTest("close hides to the tray, a second start brings it back"):
            host.command("close main")
            host.wait_hook("window main hidden")
            self.assertEqual(self.state(host), "hook: window main visible=0 taskbar=0")
            second = self.second_start("--from-second-start")
            self.assertEqual(second.returncode, 0, second.stderr.decode(errors="replace"))
            hand_over = host.wait_hook("second-instance ")
            self.assertIn('"--from-second-start"', hand_over)
            host.wait_hook("window main shown")
            self.assertEqual(self.state(host), "hook: window main visible=1 taskbar=1")
            self.assertEqual(self.devtools.evaluate("window.__native.invoke('plugin:app|version')"),
                             ("ok", "2.4.9"), "the page lives on while hidden")

        with self.subTest("tray menu"):
            host.command("menu")
            self.assertEqual(host.wait_hook("tray menu "), "hook: tray menu Show Window|Exit")
            host.command("close main")
            host.wait_hook("window main hidden")
            host.command("tray showWindows")
            host.wait_hook("window main shown")
            self.assertEqual(self.state(host), "hook: window main visible=1 taskbar=1")
            host.command("tray noSuchItem")
            host.wait_line(lambda line: line == "执行菜单 noSuchItem 没有得到处理")

        with self.subTest("exit from the tray"):
            host.command("tray quit")
            host.wait_hook("exit-requested 0")
            self.assertEqual(host.wait_exit(), 0)

        with self.subTest("local storage survives the exit"):
            host = self.start_host()
            self.assertEqual(self.devtools.evaluate("localStorage.getItem('e2e')"), ("ok", "kept"))

        with self.subTest("a crash leaves a socket behind; the next start takes over"):
            host.process.send_signal(signal.SIGKILL)
            host.process.wait()
            host = self.start_host()
            second = self.second_start()
            self.assertEqual(second.returncode, 0)
            host.wait_hook("second-instance ")
            host.command("tray quit")
            self.assertEqual(host.wait_exit(), 0)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: end_to_end.py <veltramonde executable>")
    HOST = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
