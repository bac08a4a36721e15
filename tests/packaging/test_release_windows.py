#!/usr/bin/env python3
"""tools/release.py on Windows packages: this build's NSIS installer and MSI,
and packages made here by the real scripts (makensis, make_msi.py) from the
programs inside them, with one thing wrong in each. The tool must accept the
build's packages at their version and refuse, writing nothing, a package
whose own version or whose program's marker or version is not the release's.

Authenticode: a throw-away code-signing CA and certificate made with openssl
sign the files the way the build does (packaging/windows/sign.py on the
program, makensis's !uninstfinalize and !finalize, sign.py on the MSI);
osslsigncode verifies every signed file against that CA, each with an RFC
3161 timestamp from a time-stamping service on loopback (openssl ts
answering HTTP requests), a changed byte fails, and the tool refuses
unsigned or tampered files when asked for a signed release. The signed
installers then install under Wine, and the files they write (the program,
the uninstaller NSIS writes) carry the same verified signatures; the signed
uninstaller runs. What this proves is the signatures' form and chain as
osslsigncode checks them; Windows' own checks (WinVerifyTrust, SmartScreen)
run on Windows only."""

import argparse
import http.server
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from nsis_build import makensis_command

A = None
WineSession = None  # from tests/wine, imported in main
# The program's name inside an NSIS installer (see tools/release.py).
NSIS_PROGRAM = "tavrin-desktop.exe.new"
RUNTIME_KEY = r"Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
MARKER = b"tavrin:installer-family="
PASSWORD = "throw-away signing key"


def run(*command, env=None):
    return subprocess.run([str(c) for c in command], capture_output=True, text=True,
                          env=env, stdin=subprocess.DEVNULL)


def stamped(source, target, family):
    """A copy of a program with its marker's three letters replaced."""
    data = source.read_bytes()
    at = data.index(MARKER) + len(MARKER)
    target.write_bytes(data[:at] + family.encode() + data[at + 3:])
    return target


class TimestampService:
    """An RFC 3161 time-stamping service on loopback over HTTP, as signing
    tools call one: a TimeStampReq posted, a TimeStampResp answered (made
    by openssl ts -reply with a certificate for time stamping)."""

    def __init__(self, folder, ca, ca_key):
        folder.mkdir(parents=True)
        (folder / "ext.cnf").write_text(
            "[tsa]\nbasicConstraints = critical,CA:FALSE\n"
            "keyUsage = critical,digitalSignature\nextendedKeyUsage = critical,timeStamping\n")
        (folder / "serial").write_text("01\n")
        self.config = folder / "tsa.cnf"
        self.config.write_text(
            "[tsa]\ndefault_tsa = service\n[service]\n"
            f"serial = {folder / 'serial'}\nsigner_cert = {folder / 'tsa.pem'}\n"
            f"certs = {ca}\nsigner_key = {folder / 'tsa.key'}\nsigner_digest = sha256\n"
            "default_policy = 1.2.3.4.1\ndigests = sha256\naccuracy = secs:1\n"
            "ess_cert_id_alg = sha256\n")
        for step in (["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "tsa.key",
                      "-out", "tsa.csr", "-subj", "/CN=Throw-away time stamping"],
                     ["openssl", "x509", "-req", "-in", "tsa.csr", "-CA", ca, "-CAkey", ca_key,
                      "-days", "2", "-extfile", "ext.cnf", "-extensions", "tsa",
                      "-out", "tsa.pem"]):
            subprocess.run(step, cwd=folder, check=True, capture_output=True)
        self.folder = folder
        self.requests = 0
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = service.folder / "query.tsq"
                query.write_bytes(self.rfile.read(int(self.headers["Content-Length"])))
                reply = service.folder / "reply.tsr"
                made = subprocess.run(["openssl", "ts", "-reply", "-config", service.config,
                                       "-queryfile", query, "-out", reply], capture_output=True)
                if made.returncode != 0:
                    self.send_error(500)
                    return
                service.requests += 1
                data = reply.read_bytes()
                self.send_response(200)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        self.thread = threading.Thread(target=self.server.serve_forever)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


class WindowsRelease(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="tavrin-release-windows-")
        cls.dir = pathlib.Path(cls.tmp.name)
        cls.key = cls.dir / "release.key"
        subprocess.run(["minisign", "-G", "-W", "-p", cls.dir / "release.pub", "-s", cls.key],
                       check=True, capture_output=True)
        cls.next = ".".join(map(str, [*map(int, A.version.split("-")[0].split(".")[:2]), 99]))
        cls.prerelease = A.version.split("-")[0] + "-rc.1"
        # The programs as the build packed them: stamped and stripped.
        programs = cls.dir / "programs"
        subprocess.run(["7zz", "x", "-y", f"-o{programs / 'nsis'}", A.nsis, NSIS_PROGRAM],
                       check=True, capture_output=True)
        (programs / "nsis" / NSIS_PROGRAM).rename(programs / "nsis" / "tavrin-desktop.exe")
        subprocess.run(["msiextract", "-C", programs / "msi", A.msi], check=True,
                       capture_output=True)
        cls.nsis_program = programs / "nsis" / "tavrin-desktop.exe"
        cls.msi_program = next((programs / "msi").rglob("tavrin-desktop.exe"))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, *parts):
        """A path in this test's own folder; its folders are made."""
        path = self.dir.joinpath(self.id().rsplit(".", 1)[1], *parts)
        path.parent.mkdir(parents=True, exist_ok=True)
        return path

    def make_nsis(self, program, version, out, sign=None):
        """An NSIS installer made as the build makes it; sign: the sign.py
        command that makensis runs on the uninstaller and the installer."""
        extra = []
        if sign:
            extra.append("-DAUTHENTICODE_SIGN=" + " ".join(f'"{word}"' for word in sign))
        # Never run here: the installer is only read.
        made = run(*makensis_command(A, out, version, program, "https://127.0.0.1:9/setup.exe",
                                     extra),
                   env=self.signing_env())
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        return out

    def make_msi(self, program, version, out):
        made = run(sys.executable, pathlib.Path(A.packaging) / "windows/make_msi.py",
                   "--program", program, "--icon", A.icon, "--loader", A.loader,
                   "--loader-license", A.loader_license, "--loader-notice", A.loader_notice,
                   "--version", version, "--product", "Tavrin",
                   "--identifier", A.identifier, "--company", "Tavrin Co.",
                   "--toast-activator-clsid", A.toast_activator_clsid, "--out", out)
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        return out

    def release(self, version, packages, out, base_url="https://updates.tavrin.test/downloads",
                ca=None):
        extra = ["--authenticode-ca", ca] if ca else []
        return run(sys.executable, A.release_tool, "--version", version, "--secret-key",
                   self.key, "--base-url", base_url, "--out", out, *extra, *packages)

    def assert_refused(self, made, out, message):
        self.assertEqual(made.returncode, 1, made.stdout + made.stderr)
        self.assertIn(message, made.stderr)
        self.assertFalse(out.exists() and any(out.iterdir()), "wrote output")

    def signing_env(self):
        return dict(os.environ, TAVRIN_AUTHENTICODE_PASSWORD=PASSWORD)

    # -- versions and markers

    def test_versions_and_markers(self):
        v, nxt, pre = A.version, self.next, self.prerelease
        p = self.path
        nsis_next = self.make_nsis(self.nsis_program, nxt, p("nsis-record-next.exe"))
        msi_next = self.make_msi(self.msi_program, nxt, p("msi-next.msi"))
        unstamped = self.make_nsis(stamped(self.nsis_program, p("tavrin-desktop.exe"), "---"), v,
                                   p("unstamped-inside.exe"))
        msi_in_nsis = self.make_nsis(self.msi_program, v, p("msi-program-inside.exe"))
        nsis_in_msi = self.make_msi(self.nsis_program, v, p("nsis-program-inside.msi"))
        # A prerelease: the MSI carries the three numbers only.
        rc = pathlib.Path(A.prerelease_program)
        rc_msi = self.make_msi(stamped(rc, p("rc-msi", "tavrin-desktop.exe"), "MSI"),
                               v.split("-")[0], p("rc.msi"))
        rc_nsis = self.make_nsis(stamped(rc, p("rc-nsis", "tavrin-desktop.exe"), "NSS"), pre,
                                 p("rc-setup.exe"))
        cases = [
            # name, release version, packages, refusal (None: accepted)
            ("this build's packages at their version", v, [A.nsis, A.msi], None),
            ("NSIS installer of another version", nxt, [A.nsis],
             f"(the installer): its version record says {v} "),
            ("MSI of another version", nxt, [A.msi], f"ProductVersion {v}, not {nxt}"),
            ("NSIS installer of the version around an older program", nxt, [nsis_next],
             f":tavrin-desktop.exe: its version record says {v} "),
            ("MSI of the version around an older program", nxt, [msi_next],
             f":tavrin-desktop.exe: its version record says {v} "),
            ("NSIS installer holding the unstamped program", v, [unstamped],
             "tavrin-desktop.exe: packaging marker '---'"),
            ("NSIS installer holding the MSI's program", v, [msi_in_nsis],
             "tavrin-desktop.exe: packaging marker 'MSI'"),
            ("MSI holding the NSIS installer's program", v, [nsis_in_msi],
             "tavrin-desktop.exe: packaging marker 'NSS'"),
            ("prerelease with an MSI", pre, [rc_nsis, rc_msi], None),
            ("the prerelease's MSI as the release", v.split("-")[0], [rc_msi],
             f"its version record says {pre} "),
            ("a release's installer as a prerelease", pre, [A.nsis],
             f"(the installer): its version record says {v} "),
            ("http base URL", v, [A.nsis], "is no https URL"),
        ]
        for name, version, packages, refusal in cases:
            with self.subTest(name):
                out = self.dir / "out" / name.replace(" ", "-").replace("'", "")
                base = "https://updates.tavrin.test/downloads"
                if name == "http base URL":
                    base = "http://updates.tavrin.test/downloads"
                made = self.release(version, packages, out, base_url=base)
                if refusal:
                    self.assert_refused(made, out, refusal)
                    continue
                self.assertEqual(made.returncode, 0, made.stderr)
                manifest = json.loads((out / "latest.json").read_text())
                self.assertEqual(manifest["version"], version)
                self.assertEqual(set(manifest["platforms"]),
                                 {"windows-x86_64-nsis", "windows-x86_64", "windows-x86_64-msi"})

    # -- Authenticode

    def make_ca(self, folder):
        """A CA certificate and a code-signing certificate it issued, with
        the certificate's key encrypted by PASSWORD."""
        folder.mkdir(parents=True)
        leaf_ext = folder / "leaf.cnf"
        leaf_ext.write_text("[leaf]\nbasicConstraints = critical,CA:FALSE\n"
                            "keyUsage = critical,digitalSignature\n"
                            "extendedKeyUsage = codeSigning\n")
        steps = [
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key",
             "-out", "ca.pem", "-days", "2", "-subj", "/CN=Throw-away code signing CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign"],
            ["openssl", "req", "-newkey", "rsa:2048", "-passout", "env:KEY_PASSWORD",
             "-keyout", "leaf.key", "-out", "leaf.csr", "-subj", "/CN=Tavrin Co."],
            ["openssl", "x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-days", "2", "-extfile", "leaf.cnf", "-extensions", "leaf", "-out", "leaf.pem"],
        ]
        for step in steps:
            subprocess.run(step, cwd=folder, check=True, capture_output=True,
                           env=dict(os.environ, KEY_PASSWORD=PASSWORD))
        return folder / "ca.pem", folder / "leaf.pem", folder / "leaf.key"

    def verify(self, path, ca, tsa_ca):
        return run("osslsigncode", "verify", "-CAfile", ca, "-TSA-CAfile", tsa_ca, "-in", path)

    def test_authenticode(self):
        p = self.path
        # A space in the paths, as makensis hands the sign command to the shell.
        ca, cert, key = self.make_ca(p("code signing", "ca"))
        other_ca, _, _ = self.make_ca(p("other-ca"))
        # The time-stamping service's certificate comes from another CA, as
        # it usually does.
        timestamps = TimestampService(p("tsa"), other_ca, other_ca.with_name("ca.key"))
        roots = p("roots.pem")
        roots.write_bytes(ca.read_bytes() + other_ca.read_bytes())
        self.addCleanup(timestamps.close)
        sign = [sys.executable, pathlib.Path(A.packaging) / "windows/sign.py", "--cert", cert,
                "--key", key, "--name", "Tavrin", "--timestamp-url", timestamps.url]

        # The key's password comes from the environment: a wrong one signs
        # nothing and leaves the file as it was.
        program = shutil.copyfile(self.nsis_program, p("nsis", "tavrin-desktop.exe"))
        before = program.read_bytes()
        made = run(*sign, program, env=dict(os.environ, TAVRIN_AUTHENTICODE_PASSWORD="wrong"))
        self.assertEqual(made.returncode, 1, made.stdout + made.stderr)
        self.assertEqual(program.read_bytes(), before)

        # The build's steps: the program signed before it is packed, the
        # uninstaller and installer by makensis, the MSI after make_msi.py.
        made = run(*sign, program, env=self.signing_env())
        self.assertEqual(made.returncode, 0, made.stderr)
        nsis = self.make_nsis(program, A.version, p("signed-setup.exe"), sign=sign)
        msi_program = shutil.copyfile(self.msi_program, p("msi", "tavrin-desktop.exe"))
        self.assertEqual(run(*sign, msi_program, env=self.signing_env()).returncode, 0)
        msi = self.make_msi(msi_program, A.version.split("-")[0], p("signed.msi"))
        self.assertEqual(run(*sign, msi, env=self.signing_env()).returncode, 0)

        # One timestamp per signature: program, uninstaller, installer;
        # program, MSI.
        self.assertEqual(timestamps.requests, 5)
        unpacked = p("unpacked")
        subprocess.run(["7zz", "x", "-y", f"-o{unpacked / 'nsis'}", nsis, NSIS_PROGRAM,
                        "uninstall.exe"], check=True, capture_output=True)
        subprocess.run(["msiextract", "-C", unpacked / "msi", msi], check=True,
                       capture_output=True)
        signed = {"NSIS installer": nsis, "MSI": msi,
                  "program in the NSIS installer": unpacked / "nsis" / NSIS_PROGRAM,
                  "uninstaller in the NSIS installer": unpacked / "nsis" / "uninstall.exe",
                  "program in the MSI": next((unpacked / "msi").rglob("tavrin-desktop.exe"))}
        for name, path in signed.items():
            with self.subTest(name):
                checked = self.verify(path, ca, other_ca)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                self.assertIn("Signature verification: ok", checked.stdout)
                self.assertIn("Timestamp Server Signature verification: ok", checked.stdout)
                self.assertIn("SHA256", checked.stdout)
                self.assertNotEqual(self.verify(path, other_ca, other_ca).returncode, 0)
                # One changed byte in the signed content.
                tampered = p("tampered", path.name)
                data = bytearray(path.read_bytes())
                data[len(data) // 3] ^= 0x01
                tampered.write_bytes(bytes(data))
                self.assertNotEqual(self.verify(tampered, ca, other_ca).returncode, 0)

        # The release tool, asked for a signed release.
        unsigned_inside = self.make_nsis(self.nsis_program, A.version,
                                         p("signed-around-unsigned.exe"), sign=sign)
        # Signed after makensis instead of by !finalize: the uninstaller is
        # unsigned, and 7-Zip no longer finds it to check.
        unsigned_uninstaller = self.make_nsis(program, A.version, p("unsigned-uninstaller.exe"))
        self.assertEqual(run(*sign, unsigned_uninstaller, env=self.signing_env()).returncode, 0)
        tampered_msi = p("tampered-package", msi.name)
        data = bytearray(msi.read_bytes())
        data[len(data) // 3] ^= 0x01
        tampered_msi.write_bytes(bytes(data))
        cases = [
            ("signed packages", [nsis, msi], roots, None),
            ("another CA", [nsis], other_ca, "(the installer) carries no Authenticode signature"),
            ("unsigned installer", [A.nsis], roots,
             "(the installer) carries no Authenticode signature"),
            ("unsigned MSI", [A.msi], roots, "(the package) carries no Authenticode signature"),
            ("signed installer, unsigned program inside", [unsigned_inside], roots,
             ":tavrin-desktop.exe carries no Authenticode signature"),
            ("installer signed after makensis, uninstaller unsigned", [unsigned_uninstaller], roots,
             ":uninstall.exe: 7zz cannot unpack it to check its Authenticode signature"),
            ("tampered MSI", [tampered_msi], roots,
             "(the package) carries no Authenticode signature"),
        ]
        for name, packages, trusted, refusal in cases:
            with self.subTest(name):
                out = self.dir / "signed-out" / name.replace(" ", "-").replace(",", "")
                made = self.release(A.version, packages, out, ca=trusted)
                if refusal:
                    self.assert_refused(made, out, refusal)
                    continue
                self.assertEqual(made.returncode, 0, made.stderr)
                # Minisign signs the Authenticode-signed bytes.
                for package in packages:
                    published = out / package.name
                    self.assertEqual(published.read_bytes(), package.read_bytes())
                    subprocess.run(["minisign", "-V", "-p", self.dir / "release.pub",
                                    "-m", published], check=True, capture_output=True)

        self.check_installed_under_wine(nsis, msi, ca, other_ca, program.read_bytes(),
                                        msi_program.read_bytes())

    def check_installed_under_wine(self, nsis, msi, ca, tsa_ca, nsis_program, msi_program):
        """Installs the signed NSIS installer, checks and runs the files it
        wrote, then installs the signed MSI."""
        with WineSession() as wine:
            def folder(variable):
                value = wine.run(["cmd", "/c", f"echo %{variable}%"]).stdout.strip()
                return pathlib.Path(wine.run(["winepath", "-u", value]).stdout.strip())

            def install(args):
                done = wine.run(args)
                wine.wait_for_programs()
                return done

            # The runtime's documented "pv" value, so the installers go ahead.
            self.assertEqual(wine.run(["reg", "add", f"HKCU\\{RUNTIME_KEY}", "/v", "pv", "/d",
                                       "120.0.2210.91", "/f"]).returncode, 0)
            done = install([str(nsis), "/S"])
            self.assertEqual(done.returncode, 0, done.stderr)
            programs = folder("LOCALAPPDATA") / "Programs" / "Tavrin"
            installed = programs / "tavrin-desktop.exe"
            self.assertEqual(installed.read_bytes(), nsis_program)
            for name in ("tavrin-desktop.exe", "uninstall.exe"):
                with self.subTest(f"installed {name}"):
                    checked = self.verify(programs / name, ca, tsa_ca)
                    self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                    self.assertIn("Timestamp Server Signature verification: ok", checked.stdout)
            # NSIS uninstallers copy themselves away and return at once.
            install([str(programs / "uninstall.exe"), "/S"])
            deadline = time.monotonic() + 60
            while installed.exists() and time.monotonic() < deadline:
                time.sleep(0.5)
            wine.wait_for_programs()
            self.assertFalse(installed.exists(), "the signed uninstaller left the program")

            done = install(["msiexec", "/i", wine.windows_path(str(msi)), "/quiet"])
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertEqual(installed.read_bytes(), msi_program)


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    for name in ("release-tool", "packaging", "icon", "nsis", "msi", "version",
                 "prerelease-program", "loader", "loader-license", "loader-notice",
                 "toast-activator-clsid", "identifier", "wine-tests"):
        p.add_argument(f"--{name}", required=True)
    A, rest = p.parse_known_args()
    sys.path.insert(0, A.wine_tests)
    from wine_session import WineSession  # noqa: E402
    unittest.main(argv=[sys.argv[0], *rest])
