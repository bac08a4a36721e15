#!/usr/bin/env python3
"""tools/release.py end to end, inside tools/sandbox/enter.sh: the release
made from this build's Linux packages and from Windows installers built
here by the real scripts is published on a loopback HTTPS server, and the
shell's own update client (release_check) checks, downloads and verifies
every platform's package. A manifest whose version differs from the signed
one is refused by that client; packages whose marker does not match their
kind are refused by the tool, which then signs and writes nothing."""

import argparse
import base64
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time
import unittest

A = None
VERSION = "1.5.0"
PASSWORD = "correct horse battery"
HOST = "updates.tavrin.test"  # 127.0.0.2 in the sandbox
MARKER = b"tavrin:installer-family="


def program(kind, family):
    """A small stand-in program carrying the marker stamped with `family`."""
    head = {"exe": b"MZ" + b"\0" * 62, "elf": b"\x7fELF" + b"\0" * 60}[kind]
    return head + b"stand-in program " + MARKER + family.encode() + b"\0" * 64


class ReleaseTool(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.environ.get("TAVRIN_SANDBOX"):
            raise unittest.SkipTest("run inside tools/sandbox/enter.sh (ctest does so)")
        cls.tmp = tempfile.TemporaryDirectory(prefix="tavrin-release-")
        cls.dir = pathlib.Path(cls.tmp.name)
        cls.key = cls.dir / "release.key"
        cls.pub = cls.dir / "release.pub"
        subprocess.run(["minisign", "-G", "-p", cls.pub, "-s", cls.key],
                       input=f"{PASSWORD}\n{PASSWORD}\n".encode(), check=True, capture_output=True)
        cls.nsis = cls.make_nsis("good.exe", "NSS")
        cls.msi = cls.make_msi("good.msi", "MSI")
        cls.children = []

    @classmethod
    def tearDownClass(cls):
        for child in cls.children:
            child.terminate()
            child.wait()
        cls.tmp.cleanup()

    @classmethod
    def stand_in(cls, name, kind, family):
        path = cls.dir / "programs" / name
        path.parent.mkdir(exist_ok=True)
        path.write_bytes(program(kind, family))
        path.chmod(0o755)
        return path

    @classmethod
    def loader_files(cls):
        """Stand-ins for the browser runtime's loader and its notices, which
        the Windows packages carry beside the program."""
        folder = cls.dir / "loader"
        folder.mkdir(exist_ok=True)
        files = {"dll": b"MZ" + b"\0" * 62 + b"stand-in loader", "license": b"licence\n",
                 "notice": b"notices\n"}
        for name, data in files.items():
            (folder / name).write_bytes(data)
        return {name: str(folder / name) for name in files}

    @classmethod
    def make_nsis(cls, name, family):
        loader = cls.loader_files()
        out = cls.dir / "tavrin-desktop_1.5.0_x64-setup.exe"
        subprocess.run(
            ["makensis", "-V2", f"-DPROGRAM={cls.stand_in(name, 'exe', family)}",
             f"-DICON={A.icon}", f"-DLOADER={loader['dll']}",
             f"-DLOADER_LICENSE={loader['license']}", f"-DLOADER_NOTICE={loader['notice']}",
             f"-DVERSION={VERSION}", f"-DVERSION4={VERSION}.0",
             "-DPRODUCT=Tavrin", "-DIDENTIFIER=com.tavrinco.desktop", "-DCOMPANY=Tavrin Co.",
             f"-DTOAST_ACTIVATOR_CLSID={A.toast_activator_clsid}",
             # Never run here: the installer is only read.
             "-DBOOTSTRAPPER_URL=http://127.0.0.1:9/setup.exe",
             f"-DOUTFILE={out}", str(pathlib.Path(A.packaging) / "windows/installer.nsi")],
            check=True, capture_output=True)
        return out

    @classmethod
    def make_msi(cls, name, family, out=None):
        out = out or cls.dir / "tavrin-desktop_1.5.0_x64.msi"
        loader = cls.loader_files()
        subprocess.run(
            [sys.executable, str(pathlib.Path(A.packaging) / "windows/make_msi.py"),
             "--program", str(cls.stand_in(name, "exe", family)), "--icon", A.icon,
             "--loader", loader["dll"], "--loader-license", loader["license"],
             "--loader-notice", loader["notice"], "--version", VERSION, "--product", "Tavrin", "--identifier", "com.tavrinco.desktop",
             "--company", "Tavrin Co.", "--toast-activator-clsid", A.toast_activator_clsid,
             "--out", str(out)], check=True, capture_output=True)
        return out

    @classmethod
    def make_deb(cls, name, family, out):
        subprocess.run(
            [sys.executable, str(pathlib.Path(A.packaging) / "linux/make_deb.py"),
             "--program", str(cls.stand_in(name, "elf", family)), "--icons",
             str(pathlib.Path(A.icon).parent), "--version", VERSION,
             "--identifier", "com.tavrinco.desktop", "--product", "Tavrin",
             "--description", "Tavrin", "--maintainer", "Tavrin Co. <r@tavrin.test>",
             "--depends", "libc6", "--out", str(out)], check=True, capture_output=True)
        return out

    def release(self, out, packages, password=PASSWORD):
        env = dict(os.environ, TAVRIN_MINISIGN_PASSWORD=password)
        return subprocess.run(
            [sys.executable, A.release_tool, "--version", VERSION, "--secret-key", str(self.key),
             "--base-url", self.base_url(), "--out", str(out), "--notes", "Fixes",
             *map(str, packages)],
            env=env, capture_output=True, text=True, stdin=subprocess.DEVNULL)

    def base_url(self):
        return f"https://{HOST}:{self.port}/downloads" if hasattr(self, "port") else \
            f"https://{HOST}/downloads"

    def serve(self, root):
        """Serves root's files under /downloads/ on the sandbox's HTTPS host."""
        routes = {f"/downloads/{f.name}": {"status": 200, "file": str(f)}
                  for f in root.iterdir() if f.is_file()}
        routes_file = self.dir / "routes.json"
        routes_file.write_text(json.dumps(routes))
        if not self.children:
            ready = self.dir / "server.ready"
            type(self).children.append(subprocess.Popen(
                [sys.executable, A.server, "--bind", "127.0.0.2", "--routes", str(routes_file),
                 "--log", str(self.dir / "server.log"), "--ready", str(ready)]))
            deadline = time.monotonic() + 30
            while not ready.exists() and time.monotonic() < deadline:
                time.sleep(0.1)
            type(self).port = json.loads(ready.read_text())["port"]

    def check(self, *pairs):
        pubkey = base64.b64encode(self.pub.read_bytes()).decode()
        return subprocess.run(
            [A.check, f"{self.base_url()}/latest.json", pubkey, A.running_version,
             *(f"{key}={path}" for key, path in pairs)],
            capture_output=True, text=True, timeout=120)

    # -- cases

    def test_release_is_accepted_by_the_shells_update_client(self):
        self.serve(self.dir)  # the server first: the manifest names its port
        out = self.dir / "published"
        run = self.release(out, [self.nsis, self.msi, A.deb, A.bundle])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertNotIn(PASSWORD, run.stdout + run.stderr)

        manifest = json.loads((out / "latest.json").read_text())
        self.assertEqual(manifest["version"], VERSION)
        self.assertEqual(manifest["notes"], "Fixes")
        self.assertRegex(manifest["pub_date"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        names = {"windows-x86_64-nsis": self.nsis.name, "windows-x86_64": self.nsis.name,
                 "windows-x86_64-msi": self.msi.name,
                 "linux-x86_64-deb": pathlib.Path(A.deb).name,
                 "linux-x86_64-appimage": pathlib.Path(A.bundle).name}
        self.assertEqual(set(manifest["platforms"]), set(names))
        for key, name in names.items():
            self.assertEqual(manifest["platforms"][key]["url"], f"{self.base_url()}/{name}")
            signature = base64.b64decode(manifest["platforms"][key]["signature"]).decode()
            self.assertEqual(signature, (out / f"{name}.minisig").read_text())
            trusted = re.search(r"^trusted comment: (.*)$", signature, re.M).group(1)
            self.assertEqual(trusted.split("\t")[1:], [f"file:{name}", f"version:{VERSION}"])
            subprocess.run(["minisign", "-V", "-p", self.pub, "-m", out / name], check=True,
                           capture_output=True)

        self.serve(out)
        run = self.check(*((key, out / name) for key, name in names.items()))
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertEqual(sorted(run.stdout.splitlines()),
                         sorted(f"{key} ok {VERSION}" for key in names))

        # The signature binds the version: a manifest announcing another
        # one is refused.
        manifest["version"] = "1.5.1"
        (out / "latest.json").write_text(json.dumps(manifest))
        run = self.check(("linux-x86_64-appimage", out / names["linux-x86_64-appimage"]))
        self.assertIn("was signed for version 1.5.0 but the update endpoint announced "
                      "version 1.5.1", run.stdout)

    def test_packages_whose_marker_does_not_match_are_refused(self):
        bad = self.dir / "bad"
        bad.mkdir(exist_ok=True)
        bundle_deb = bad / "deb-stamped.bin"
        bundle_deb.write_bytes(program("elf", "DEB"))
        unstamped = bad / "unstamped.bin"
        unstamped.write_bytes(program("elf", "---"))
        deb_app = self.make_deb("app-in-deb", "APP", bad / "app-inside.deb")
        msi_nss = self.make_msi("nss-in-msi.exe", "NSS", bad / "nss-inside.msi")
        msi_as_exe = bad / "msi-named.exe"
        msi_as_exe.write_bytes(self.msi.read_bytes())
        cases = [
            ("single-file program stamped DEB", [bundle_deb], "packaging marker 'DEB'"),
            ("single-file program never stamped", [unstamped], "packaging marker '---'"),
            (".deb holding an APP program", [deb_app], "packaging marker 'APP'"),
            (".msi holding an NSS program", [msi_nss], "packaging marker 'NSS'"),
            ("MSI named .exe", [msi_as_exe], "not what .exe promises"),
            ("one bad among good ones", [A.bundle, self.nsis, msi_nss], "packaging marker 'NSS'"),
            ("two packages for one key", [A.bundle, A.bundle], "two packages"),
        ]
        for name, packages, message in cases:
            with self.subTest(name):
                out = self.dir / "refused"
                run = self.release(out, packages)
                self.assertEqual(run.returncode, 1)
                self.assertIn(message, run.stderr)
                self.assertFalse(out.exists() and any(out.iterdir()), "wrote output")

    def test_wrong_password_signs_nothing(self):
        out = self.dir / "wrong-password"
        run = self.release(out, [A.bundle], password="wrong")
        self.assertEqual(run.returncode, 1)
        self.assertIn("could not sign", run.stderr)
        self.assertFalse((out / "latest.json").exists())
        self.assertNotIn("wrong", run.stdout + run.stderr.replace("Wrong", ""))


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    for name in ("release-tool", "check", "server", "packaging", "icon", "deb", "bundle",
                 "running-version", "toast-activator-clsid"):
        p.add_argument(f"--{name}", required=True)
    A, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
