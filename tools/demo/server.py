#!/usr/bin/env python3
"""HTTPS server of the demo workspace, for use inside tools/sandbox/enter.sh.

Routes (every other path: 404; every request, answered or not, is logged):
  /app                      the workspace page (pages/workspace.html)
  /help                     a second page of the workspace
  /api/mail/connect/<name>  stand-in for the mail-connect start page
  /downloads/latest.json    update manifest (static form; see --announce)
  /downloads/<package>      the release package given with --package
  /demo/loaded              beacon the pages fetch after their load event (204)
  /demo/report              anything a page wants a script to see (GET/POST, 204)
  /demo/set-cookie?name=N&value=V   answers 204 with a persistent Set-Cookie
  /demo/echo                the request's headers as JSON
  /favicon.ico              the 32 px app icon
--route and --docroot add or replace routes for tests; --hold keeps a path's
requests unanswered until the server stops (a navigation that never ends);
--status answers a path with an HTTP error of the service's own (a small
HTML page naming the status).

Log: one JSON object per line and request, written when the answer is sent
(a held request: when it arrives, with "status": null):
  {"time": <unix seconds>, "method", "path" (with query), "headers" (names in
   lower case), "status", "local": "<addr>:<port>", "body" (POST only)}

Pages may contain @ORIGIN@, replaced by --origin when served.
"""

import argparse
import base64
import datetime
import json
import mimetypes
import os
import pathlib
import signal
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parent.parent
PLATFORM_KEYS = ("windows-x86_64-nsis", "windows-x86_64", "linux-x86_64")
MAX_BODY = 64 * 1024


class RequestLog:
    """Appends JSON lines; safe to call from the handler threads."""

    def __init__(self, path):
        self._lock = threading.Lock()
        self._file = open(path, "a", encoding="utf-8") if path else None

    def write(self, entry):
        if self._file is None:
            return
        line = json.dumps(entry, ensure_ascii=False, sort_keys=True)
        with self._lock:
            self._file.write(line + "\n")
            self._file.flush()


class Site:
    """Everything the handlers answer with, fixed at start."""

    def __init__(self, args):
        self.origin = args.origin.rstrip("/")
        self.routes = {
            "/app": HERE / "pages" / "workspace.html",
            "/help": HERE / "pages" / "help.html",
            "/favicon.ico": REPO / "icons" / "32x32.png",
        }
        for spec in args.route:
            path, sep, file = spec.partition("=")
            if not sep or not path.startswith("/"):
                raise SystemExit(f"server.py: --route wants /PATH=FILE, got {spec!r}")
            self.routes[path] = pathlib.Path(file)
        for file in self.routes.values():
            if not file.is_file():
                raise SystemExit(f"server.py: no such file: {file}")
        self.docroot = args.docroot.resolve() if args.docroot else None
        self.held = set(args.hold)
        self.statuses = {}
        for spec in args.status:
            path, sep, code = spec.partition("=")
            if not sep or not path.startswith("/") or not code.isdigit():
                raise SystemExit(f"server.py: --status wants /PATH=CODE, got {spec!r}")
            self.statuses[path] = int(code)
        # Set when the server stops: the held requests end, unanswered.
        self.release = threading.Event()
        self.package = args.package
        self.manifest = json.dumps(self._manifest(args), indent=2).encode()

    def _manifest(self, args):
        """The static-form manifest: one entry per platform key, all naming one package."""
        version = args.announce or args.running_version
        if self.package:
            name = self.package.name
            sig_file = self.package.with_name(self.package.name + ".minisig")
            signature = base64.b64encode(sig_file.read_bytes()).decode()
        else:
            # Nothing to download: the entries exist (a manifest without one for
            # the client's platform fails the check) but name no real package.
            name = f"tavrin-desktop_{version}_x64-setup.exe"
            signature = ""
        entry = {"url": f"{self.origin}/downloads/{urllib.parse.quote(name)}",
                 "signature": signature}
        published = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        return {
            "version": version,
            "notes": args.notes,
            "pub_date": published.isoformat().replace("+00:00", "Z"),
            "platforms": {key: dict(entry) for key in PLATFORM_KEYS},
        }

    def page(self, file):
        data = file.read_bytes()
        kind = mimetypes.guess_type(file.name)[0] or "application/octet-stream"
        if kind.startswith("text/") or kind in ("application/javascript", "application/json"):
            data = data.replace(b"@ORIGIN@", self.origin.encode())
            kind += "; charset=utf-8"
        return kind, data

    def docroot_file(self, path):
        if self.docroot is None:
            return None
        candidate = (self.docroot / urllib.parse.unquote(path).lstrip("/")).resolve()
        if candidate.is_relative_to(self.docroot) and candidate.is_file():
            return candidate
        return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TavrinDemo/1"
    site: Site = None
    log: RequestLog = None

    def do_GET(self):
        self._handle(send_body=True)

    def do_HEAD(self):
        self._handle(send_body=False)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self._body = self.rfile.read(min(length, MAX_BODY)) if length else b""
        if length > MAX_BODY:
            self.close_connection = True
        self._handle(send_body=True)

    def _handle(self, send_body):
        url = urllib.parse.urlsplit(self.path)
        if url.path in self.site.held:
            self._log(None)
            self.close_connection = True
            self.site.release.wait()
            return
        query = urllib.parse.parse_qs(url.query)
        status, headers, body = self._route(url.path, query)
        self.send_response(status)
        if status != 204:  # a 204 carries neither body nor length
            headers.setdefault("Content-Type", "text/plain; charset=utf-8")
            headers["Content-Length"] = str(len(body))
        headers["Cache-Control"] = "no-store"  # every visit shows up in the log
        for name, value in headers.items():
            for v in value if isinstance(value, list) else [value]:
                self.send_header(name, v)
        self.end_headers()
        if send_body:
            self.wfile.write(body)
        self._log(status)

    def _route(self, path, query):
        site = self.site
        if path in site.statuses:
            code = site.statuses[path]
            page = (f"<!doctype html><meta charset=utf-8><title>Workspace error {code}</title>"
                    f"<h1>The workspace answered {code}</h1>").encode()
            return code, {"Content-Type": "text/html; charset=utf-8"}, page
        if path in site.routes:
            kind, data = site.page(site.routes[path])
            return 200, {"Content-Type": kind}, data
        if path == "/downloads/latest.json":
            return 200, {"Content-Type": "application/json"}, site.manifest
        if site.package and path == "/downloads/" + urllib.parse.quote(site.package.name):
            return 200, {"Content-Type": "application/octet-stream"}, site.package.read_bytes()
        if path.startswith("/api/mail/connect/"):
            provider = path.rsplit("/", 1)[1] or "mail"
            return 200, {"Content-Type": "text/html; charset=utf-8"}, mail_connect_page(provider)
        if path in ("/demo/loaded", "/demo/report"):
            return 204, {}, b""
        if path == "/demo/set-cookie":
            name = query.get("name", ["tavrin_demo"])[0]
            value = query.get("value", ["1"])[0]
            cookie = (f"{name}={value}; Path=/; Max-Age=31536000; Secure; HttpOnly; SameSite=Lax")
            return 204, {"Set-Cookie": cookie}, b""
        if path == "/demo/echo":
            body = json.dumps({k.lower(): v for k, v in self.headers.items()}, indent=2).encode()
            return 200, {"Content-Type": "application/json"}, body
        found = site.docroot_file(path)
        if found:
            kind, data = site.page(found)
            return 200, {"Content-Type": kind}, data
        return 404, {}, b"not found\n"

    def _log(self, status):
        headers = {}
        for name, value in self.headers.items():
            key = name.lower()
            headers[key] = f"{headers[key]}, {value}" if key in headers else value
        addr, port = self.connection.getsockname()[:2]
        entry = {"time": time.time(), "method": self.command, "path": self.path,
                 "headers": headers, "status": status, "local": f"{addr}:{port}"}
        if self.command == "POST":
            entry["body"] = getattr(self, "_body", b"").decode("utf-8", "replace")
        self.log.write(entry)

    def log_message(self, fmt, *args):
        if self.server.verbose:
            super().log_message(fmt, *args)


def mail_connect_page(provider):
    name = "".join(c for c in provider if c.isalnum() or c in "-_")[:40]
    return (f"<!doctype html><meta charset=utf-8><title>Connect {name} mail</title>"
            f"<h1>Connect {name} mail (demo)</h1><p>This page would start the sign-in "
            f"with the mail provider.</p>").encode()


class TlsServer(ThreadingHTTPServer):
    """Threaded HTTPS server; the TLS handshake runs in the request's own thread."""

    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, context, verbose):
        self.context = context
        self.verbose = verbose
        family = socket.AF_INET6 if ":" in address[0] else socket.AF_INET
        self.address_family = family
        super().__init__(address, Handler)

    def finish_request(self, request, client_address):
        request.settimeout(30)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as e:
            if self.verbose:
                print(f"server.py: TLS handshake with {client_address[0]} failed: {e}", file=sys.stderr)
            return
        try:
            super().finish_request(tls, client_address)
        finally:
            try:
                tls.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        if self.verbose:
            super().handle_error(request, client_address)


def parse_args(argv):
    ca_dir = pathlib.Path(os.environ.get("TAVRIN_SANDBOX_CA_DIR", REPO / "build" / "sandbox-ca"))
    p = argparse.ArgumentParser(description="Demo workspace HTTPS server (run it inside tools/sandbox/enter.sh)")
    p.add_argument("--bind", action="append", default=[],
                   help="address to listen on (repeatable; default 127.0.0.2)")
    p.add_argument("--port", type=int, default=443, help="port (0: any free port per address)")
    p.add_argument("--cert", type=pathlib.Path, default=ca_dir / "server.pem")
    p.add_argument("--key", type=pathlib.Path, default=ca_dir / "server.key")
    p.add_argument("--log", type=pathlib.Path, help="request log (JSON lines) to append to")
    p.add_argument("--ready-file", type=pathlib.Path,
                   help="written once every address listens: {\"listening\": [[addr, port], ...]}")
    p.add_argument("--origin", default="https://workspace.tavrin.test",
                   help="origin the pages and the manifest name")
    p.add_argument("--route", action="append", default=[], metavar="/PATH=FILE",
                   help="serve FILE at /PATH (repeatable; replaces a built-in page)")
    p.add_argument("--docroot", type=pathlib.Path, help="serve files below this folder when no route matches")
    p.add_argument("--hold", action="append", default=[], metavar="/PATH",
                   help="answer no request for /PATH until the server stops (repeatable)")
    p.add_argument("--status", action="append", default=[], metavar="/PATH=CODE",
                   help="answer /PATH with HTTP status CODE and a page of the service's (repeatable)")
    p.add_argument("--running-version", default="1.4.0", help="the shell's version")
    p.add_argument("--announce", help="version the manifest announces (default: the running one, i.e. no update)")
    p.add_argument("--package", type=pathlib.Path,
                   help="release package to offer; PACKAGE.minisig beside it holds its signature")
    p.add_argument("--notes", default="Demo release.", help="release notes in the manifest")
    p.add_argument("--verbose", action="store_true", help="print each request and TLS failure")
    args = p.parse_args(argv)
    args.bind = args.bind or ["127.0.0.2"]
    if args.package and not args.package.with_name(args.package.name + ".minisig").is_file():
        p.error(f"--package {args.package}: no {args.package.name}.minisig beside it")
    return args


def main(argv):
    args = parse_args(argv)
    Handler.site = Site(args)
    Handler.log = RequestLog(args.log)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)

    servers = [TlsServer((addr, args.port), context, args.verbose) for addr in args.bind]
    stop = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda *_: stop.set())
    threads = [threading.Thread(target=s.serve_forever, daemon=True) for s in servers]
    for t in threads:
        t.start()
    listening = [list(s.server_address[:2]) for s in servers]
    if args.ready_file:
        tmp = args.ready_file.with_name(args.ready_file.name + ".tmp")
        tmp.write_text(json.dumps({"listening": listening, "pid": os.getpid()}))
        tmp.replace(args.ready_file)
    print(f"server.py: listening on {', '.join(f'{a}:{p}' for a, p in listening)}", file=sys.stderr, flush=True)
    while not stop.wait(1.0):
        pass
    Handler.site.release.set()
    for s in servers:
        s.shutdown()
        s.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
