#!/usr/bin/env python3
"""A small forward proxy for the updater's tests: CONNECT tunnels (https)
and absolute-form GET (http). Every request line is appended to --log as
JSON {"method", "target"}; --ready gets {"port": N} once it listens.
"""

import argparse
import json
import os
import pathlib
import signal
import socket
import socketserver
import sys
import threading
import urllib.parse


def pipe(a, b):
    try:
        while True:
            data = a.recv(65536)
            if not data:
                break
            b.sendall(data)
    except OSError:
        pass
    finally:
        for s in (a, b):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        line = self.rfile.readline(65537).decode("latin-1").rstrip("\r\n")
        headers = []
        while True:
            h = self.rfile.readline(65537)
            if h in (b"\r\n", b"\n", b""):
                break
            headers.append(h)
        try:
            method, target, version = line.split(" ", 2)
        except ValueError:
            return
        with self.server.log_lock, open(self.server.log_path, "a") as log:
            log.write(json.dumps({"method": method, "target": target}) + "\n")
        if method == "CONNECT":
            host, _, port = target.rpartition(":")
            upstream = socket.create_connection((host, int(port)))
            self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
            self.wfile.flush()
        else:
            url = urllib.parse.urlsplit(target)
            upstream = socket.create_connection((url.hostname, url.port or 80))
            path = url.path + ("?" + url.query if url.query else "")
            upstream.sendall(f"{method} {path} {version}\r\n".encode("latin-1") + b"".join(headers) + b"\r\n")
        forward = threading.Thread(target=pipe, args=(self.connection, upstream), daemon=True)
        forward.start()
        pipe(upstream, self.connection)
        forward.join()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--log", required=True)
    parser.add_argument("--ready", required=True)
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    server = socketserver.ThreadingTCPServer((args.bind, 0), Handler)
    server.daemon_threads = True
    server.log_path = args.log
    server.log_lock = threading.Lock()
    pathlib.Path(args.log).touch()
    ready = pathlib.Path(args.ready)
    ready.with_suffix(".tmp").write_text(json.dumps({"port": server.server_address[1]}))
    ready.with_suffix(".tmp").rename(ready)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
