#!/usr/bin/env python3
"""The Windows build's update client (WinHTTP) under Wine, against a release
served over HTTPS on loopback: run inside tools/sandbox/enter.sh, whose test
CA is in the host's certificate bundle, which Wine's certificate store takes
as its trusted roots.

Each case serves a manifest and a minisign-signed package and runs
release_check.exe, the update client of the Windows build, in one Wine
prefix shared by the cases.
"""

import argparse
import base64
import json
import pathlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

A = None
HOST = "updates.tavrin.test"
RUNNING = "1.4.0"
NEXT = "1.5.0"
KEY = "windows-x86_64"


def start_and_wait_ready(args, ready, what):
    process = subprocess.Popen(args)
    deadline = time.monotonic() + 30
    while not ready.exists() and time.monotonic() < deadline:
        time.sleep(0.1)
    if not ready.exists():
        process.kill()
        process.wait()
        raise RuntimeError(f"{what} did not start")
    return process, json.loads(ready.read_text())["port"]


class UpdateClientUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sys.path.insert(0, A.wine_tests)
        from wine_session import WineSession
        cls.dir = pathlib.Path(tempfile.mkdtemp(prefix="tavrin-wine-update-"))
        cls.children = []
        cls.wine = None
        try:
            cls.set_up()
            cls.wine = WineSession().__enter__()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def set_up(cls):
        d = cls.dir
        subprocess.run(["minisign", "-G", "-W", "-p", d / "key.pub", "-s", d / "key.sec"],
                       check=True, capture_output=True, input=b"")
        # An installer-like package: what the client fetches is opaque bytes.
        cls.package = d / "tavrin-desktop_1.5.0_x64-setup.exe"
        cls.package.write_bytes(b"MZ" + os.urandom(3 * 1024 * 1024))
        # The manifest carries the signature file, base64-encoded.
        cls.signature = cls.sign(cls.package, NEXT)
        cls.routes = d / "routes.json"
        cls.routes.write_text("{}")
        cls.log = d / "server.log"
        server, cls.port = start_and_wait_ready(
            [sys.executable, A.server, "--bind", "127.0.0.2", "--routes", str(cls.routes),
             "--log", str(cls.log), "--ready", str(d / "server.ready")],
            d / "server.ready", "the update server")
        cls.children.append(server)
        cls.proxy_log = d / "proxy.log"
        proxy, cls.proxy_port = start_and_wait_ready(
            [sys.executable, A.proxy, "--log", str(cls.proxy_log),
             "--ready", str(d / "proxy.ready")], d / "proxy.ready", "the proxy")
        cls.children.append(proxy)

    @classmethod
    def tearDownClass(cls):
        if cls.wine is not None:
            cls.wine.__exit__(None, None, None)
        for child in cls.children:
            child.terminate()
            child.wait()
        shutil.rmtree(cls.dir, ignore_errors=True)

    @classmethod
    def sign(cls, path, version, key=None):
        sig = pathlib.Path(f"{path}.minisig")
        sig.unlink(missing_ok=True)
        subprocess.run(["minisign", "-S", "-s", key or cls.dir / "key.sec", "-m", path,
                        "-x", sig, "-t", f"file:{path.name}\tversion:{version}"],
                       check=True, capture_output=True, input=b"")
        return base64.b64encode(sig.read_bytes()).decode()

    def url(self, path):
        return f"https://{HOST}:{self.port}{path}"

    def serve(self, package_route, signature=None):
        manifest = {"version": NEXT, "notes": "Fixes", "pub_date": "2026-12-01T10:00:00Z",
                    "platforms": {KEY: {"url": self.url("/downloads/package.exe"),
                                        "signature": signature or self.signature}}}
        self.routes.write_text(json.dumps({
            "/downloads/latest.json": {"status": 200, "body": json.dumps(manifest),
                                       "headers": {"Content-Type": "application/json"}},
            "/downloads/package.exe": package_route}))
        self.log.write_text("")
        self.proxy_log.write_text("")

    def check(self, extra_env=None):
        """release_check's one line: "<key> ok <version>" or "<key> error <text>"."""
        pubkey = base64.b64encode((self.dir / "key.pub").read_bytes()).decode()
        done = self.wine.run(
            [A.check, self.url("/downloads/latest.json"), pubkey, RUNNING,
             f"{KEY}={self.wine.windows_path(str(self.package))}"],
            timeout=180, extra_env=extra_env)
        return done.stdout.strip()

    def requests(self):
        return [json.loads(line) for line in self.log.read_text().splitlines()]

    def test_release_is_checked_downloaded_and_verified(self):
        self.serve({"status": 200, "file": str(self.package)})
        self.assertEqual(self.check(), f"{KEY} ok {NEXT}")
        seen = self.requests()
        self.assertEqual([r["path"] for r in seen], ["/downloads/latest.json", "/downloads/package.exe"])
        self.assertEqual([r["headers"].get("accept") for r in seen],
                         ["application/json", "application/octet-stream"])
        for r in seen:
            self.assertRegex(r["headers"].get("user-agent", ""), r"^tavrin-updater/\d+\.\d+\.\d+$")

    def test_failures_carry_the_same_texts_as_on_linux(self):
        other_key = self.dir / "other"
        other_key.mkdir(exist_ok=True)
        if not (other_key / "key.sec").exists():
            subprocess.run(["minisign", "-G", "-W", "-p", other_key / "key.pub",
                            "-s", other_key / "key.sec"], check=True, capture_output=True, input=b"")
        stray = self.dir / "stray.exe"
        stray.write_bytes(self.package.read_bytes())
        cases = [
            ("missing package", {"status": 404, "reason": "Not Found", "body": "no"}, None,
             f"{KEY} error `Download request failed with status: 404 Not Found`"),
            ("signed by another key", {"status": 200, "file": str(self.package)},
             self.sign(stray, NEXT, other_key / "key.sec"),
             f"{KEY} error The signature was created with a different key than the one provided"),
            ("signed for another version", {"status": 200, "file": str(self.package)},
             self.sign(stray, "1.5.1"),
             f"{KEY} error The update was signed for version 1.5.1 but the update endpoint "
             f"announced version {NEXT}. The endpoint response may have been tampered with to "
             "force installing a different release."),
        ]
        for name, route, signature, expected in cases:
            with self.subTest(name):
                self.serve(route, signature)
                self.assertEqual(self.check(), expected)

    def test_proxy_from_the_environment_carries_the_requests(self):
        self.serve({"status": 200, "file": str(self.package)})
        proxy = f"http://127.0.0.1:{self.proxy_port}"
        self.assertEqual(self.check({"HTTPS_PROXY": proxy}), f"{KEY} ok {NEXT}",
                         (self.proxy_log.read_text(), self.log.read_text()))
        tunnels = [json.loads(line) for line in self.proxy_log.read_text().splitlines()]
        self.assertTrue(tunnels)
        self.assertTrue(all(t["method"] == "CONNECT" and t["target"] == f"{HOST}:{self.port}"
                            for t in tunnels), tunnels)

    def test_a_server_the_store_does_not_trust_is_refused(self):
        # A certificate of its own for a sandbox name, signed by no trusted CA.
        d = self.dir / "untrusted"
        d.mkdir()
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=other.tavrin.test",
                        "-addext", "subjectAltName=DNS:other.tavrin.test",
                        "-keyout", d / "key.pem", "-out", d / "cert.pem"],
                       check=True, capture_output=True)
        log = d / "server.log"
        server, port = start_and_wait_ready(
            [sys.executable, A.server, "--bind", "127.0.0.3", "--routes", str(self.routes),
             "--log", str(log), "--ready", str(d / "ready"),
             "--cert", str(d / "cert.pem"), "--key", str(d / "key.pem")],
            d / "ready", "the untrusted server")
        self.children.append(server)
        self.serve({"status": 200, "file": str(self.package)})
        pubkey = base64.b64encode((self.dir / "key.pub").read_bytes()).decode()
        done = self.wine.run(
            [A.check, f"https://other.tavrin.test:{port}/downloads/latest.json", pubkey, RUNNING,
             f"{KEY}={self.wine.windows_path(str(self.package))}"], timeout=180)
        self.assertTrue(done.stdout.startswith(f"{KEY} error "), done.stdout)
        self.assertFalse(log.exists() and log.read_text(), "a request got through")

def main():
    global A
    p = argparse.ArgumentParser()
    for name in ("check", "server", "proxy", "wine-tests"):
        p.add_argument(f"--{name}", required=True)
    A, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
