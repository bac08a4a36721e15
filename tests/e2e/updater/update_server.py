#!/usr/bin/env python3
"""HTTPS (or plain HTTP) server for the updater's tests, run inside
tools/sandbox/enter.sh.

Usage: update_server.py --routes FILE --log FILE --ready FILE
                        [--bind ADDR] [--port N] [--plain] [--cert PEM --key PEM]

Routes are read from --routes (JSON) on every request, so a test changes
them between cases by rewriting the file:
  {"/path": {"status": 200, "reason": "OK",       (reason: optional)
             "body": "text" | "file": "/abs/path",
             "headers": {"Name": "value"},
             "chunked": false,                     (no Content-Length)
             "endless": false,                     (chunks for ever)
             "trickle": 0.25,                      (seconds between single bytes)
             "rate": 100000000,                    (bytes per second, paced)
             "stall": "before-head" | "mid-body",
             "cut": false}}                        (the connection closes half-way
                                                    through the body)
The query string is not part of the route key. Unknown paths: 404.

Every request is appended to --log as one JSON line when it arrives:
  {"method", "path" (with query), "headers" (names lower case)}.
--ready gets {"port": N} once the server listens.
"""

import argparse
import json
import os
import pathlib
import signal
import socketserver
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STALL_SECONDS = 3600
CHUNK = 1 << 20
PACED_CHUNK = 64 << 10


class TokenBucket:
    """Paces a sender at `rate` bytes per second: a piece goes out once the
    bucket holds its size, and the bucket holds at most one piece, so the
    sender never bursts beyond the link it plays."""

    def __init__(self, rate, burst):
        self.rate = float(rate)
        self.burst = burst
        self.tokens = float(burst)
        self.last = time.monotonic()

    def take(self, n):
        while True:
            now = time.monotonic()
            self.tokens = min(self.burst, self.tokens + (now - self.last) * self.rate)
            self.last = now
            if self.tokens >= n:
                self.tokens -= n
                return
            time.sleep((n - self.tokens) / self.rate)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):  # quiet
        pass

    def do_GET(self):
        server = self.server
        with server.log_lock:
            with open(server.log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps({"method": "GET", "path": self.path,
                                      "headers": {k.lower(): v for k, v in self.headers.items()}}) + "\n")
        try:
            routes = json.loads(pathlib.Path(server.routes_path).read_text() or "{}")
        except (OSError, ValueError):
            routes = {}
        path = self.path
        # Servers must take the absolute form too (some clients send it
        # through a proxy tunnel).
        if path.startswith(("http://", "https://")):
            path = "/" + path.split("://", 1)[1].partition("/")[2]
        route = routes.get(path.split("?", 1)[0])
        if route is None:
            route = {"status": 404, "body": "not found"}
        try:
            self.answer(route)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass
        self.close_connection = True

    def answer(self, route):
        if route.get("stall") == "before-head":
            time.sleep(STALL_SECONDS)
            return
        if "file" in route:
            size = os.path.getsize(route["file"])
            source = open(route["file"], "rb")
        else:
            data = route.get("body", "").encode()
            size = len(data)
            source = None
        chunked = route.get("chunked", False) or route.get("endless", False)
        if "reason" in route:
            self.send_response_only(route.get("status", 200), route["reason"])
            self.send_header("Date", self.date_time_string())
        else:
            self.send_response(route.get("status", 200))
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(size))
        self.send_header("Connection", "close")
        self.end_headers()
        if route.get("status", 200) == 204:
            return

        def send(piece):
            if not piece:
                return
            if chunked:
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            else:
                self.wfile.write(piece)
            self.wfile.flush()

        if route.get("endless"):
            piece = b"x" * 65536
            while True:
                send(piece)
        trickle = route.get("trickle")
        rate = route.get("rate")
        bucket = TokenBucket(rate, PACED_CHUNK) if rate else None
        sent = 0
        while True:
            if route.get("stall") == "mid-body" and sent >= size // 2:
                time.sleep(STALL_SECONDS)
                return
            if route.get("cut") and sent >= size // 2:
                return
            want = 1 if trickle else PACED_CHUNK if bucket else CHUNK
            if route.get("stall") == "mid-body" or route.get("cut"):
                want = max(1, min(want, size // 2 - sent))
            piece = source.read(want) if source else data[sent:sent + want]
            if not piece:
                break
            if bucket:
                bucket.take(len(piece))
            send(piece)
            sent += len(piece)
            if trickle:
                time.sleep(trickle)
        if chunked:
            self.wfile.write(b"0\r\n\r\n")
        if source:
            source.close()


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def server_bind(self):
        # HTTPServer would look up the bound address's name, which waits for
        # a resolver time-out in the sandbox.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bind", default="0.0.0.0")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--plain", action="store_true")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--ready", required=True)
    args = parser.parse_args()

    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    server = Server((args.bind, args.port), Handler)
    server.routes_path = args.routes
    server.log_path = args.log
    server.log_lock = threading.Lock()
    pathlib.Path(args.log).touch()
    if not args.plain:
        ca_dir = pathlib.Path(os.environ.get("TAVRIN_SANDBOX_CA_DIR", "."))
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert or ca_dir / "server.pem", args.key or ca_dir / "server.key")
        server.socket = context.wrap_socket(server.socket, server_side=True)
    ready = pathlib.Path(args.ready)
    ready.with_suffix(".tmp").write_text(json.dumps({"port": server.server_address[1]}))
    ready.with_suffix(".tmp").rename(ready)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
