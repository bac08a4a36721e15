#!/usr/bin/env python3
"""tools/release.py end to end, inside tools/sandbox/enter.sh: the release
made from this build's Linux packages and from Windows installers built
here by the real scripts is published on a loopback HTTPS server, and the
shell's own update client (release_check) checks, downloads and verifies
every platform's package. A manifest whose version differs from the signed
one is refused by that client; packages whose marker does not match their
kind, packages of another version and an http base URL are refused by the
tool, which then signs and writes nothing.

The Windows packages here hold stand-in programs: a Windows executable
with a version record and the marker, nothing else (this build makes no
Windows programs; the Windows build's own test releases its real ones)."""

import argparse
import base64
import json
import os
import pathlib
import re
import struct
import subprocess
import sys
import tempfile
import time
import unittest

A = None
VERSION = None  # this build's: its Linux packages are released
# The version the update client reports as running: older than VERSION.
RUNNING = "0.1.0"
PASSWORD = "correct horse battery"
HOST = "updates.tavrin.test"  # 127.0.0.2 in the sandbox
MARKER = b"tavrin:installer-family="


def program(kind, family, version=None):
    """A small stand-in program carrying the marker stamped with `family`
    and `version` (VERSION if not given): for "elf" as the text the shell
    keeps, for "exe" in a version record."""
    version = version or VERSION
    body = b"stand-in program " + MARKER + family.encode() + b"\0" * 64
    if kind == "exe":
        return windows_executable(version) + body
    return b"\x7fELF" + b"\0" * 60 + body + version.encode() + b"\0"


def version_block(key, value=b"", text=False, children=()):
    """One block of a version record (VS_VERSIONINFO, String, ...)."""
    def pad(data):
        return data + b"\0" * (-len(data) % 4)
    out = pad(b"\0" * 6 + key.encode("utf-16-le") + b"\0\0")
    out = pad(out + value)
    for child in children:
        out = pad(out + child)
    value_length = len(value) // 2 if text else len(value)
    return struct.pack("<HHH", len(out), value_length, int(text)) + out[6:]


def windows_executable(version):
    """A PE32+ header and a resource section holding only a version record
    (RT_VERSION 1, language 0) for `version`, as the PE format and
    VS_VERSIONINFO are documented."""
    numbers = [int(n) for n in version.split("-")[0].split(".")] + [0]
    ms, ls = numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3]
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x10000, ms, ls, ms, ls, 0x3F, 0, 0x40004, 1, 0,
                        0, 0)
    strings = [version_block(name, (version + "\0").encode("utf-16-le"), text=True)
               for name in ("FileVersion", "ProductVersion")]
    record = version_block("VS_VERSION_INFO", fixed, children=[
        version_block("StringFileInfo", children=[version_block("000004b0", children=strings)])])
    rva = 0x1000

    def directory(entry_id, target):
        return struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", entry_id, target)

    resources = (directory(16, 0x80000000 | 24) + directory(1, 0x80000000 | 48) +
                 directory(0, 72) + struct.pack("<IIII", rva + 88, len(record), 0, 0) + record)
    resources += b"\0" * (-len(resources) % 0x200)
    optional = bytearray(240)
    struct.pack_into("<H", optional, 0, 0x20B)
    struct.pack_into("<II", optional, 112 + 2 * 8, rva, len(resources))
    headers = (b"MZ" + b"\0" * 58 + struct.pack("<I", 0x40) + b"PE\0\0" +
               struct.pack("<HHIIIHH", 0x8664, 1, 0, 0, 0, len(optional), 0x22) + optional +
               struct.pack("<8sIIIIIIHHI", b".rsrc", len(resources), rva, len(resources), 0x400,
                           0, 0, 0, 0, 0x40000040))
    return headers + b"\0" * (0x400 - len(headers)) + resources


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
    def stand_in(cls, name, kind, family, version=None):
        path = cls.dir / "programs" / name
        path.parent.mkdir(exist_ok=True)
        path.write_bytes(program(kind, family, version))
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
    def make_nsis(cls, name, family, version=None, out=None):
        loader = cls.loader_files()
        version = version or VERSION
        out = out or cls.dir / f"tavrin-desktop_{VERSION}_x64-setup.exe"
        subprocess.run(
            ["makensis", "-V2", f"-DPROGRAM={cls.stand_in(name, 'exe', family, version)}",
             f"-DICON={A.icon}", f"-DLOADER={loader['dll']}",
             f"-DLOADER_LICENSE={loader['license']}", f"-DLOADER_NOTICE={loader['notice']}",
             f"-DVERSION={version}", f"-DVERSION4={version.split('-')[0]}.0",
             "-DPRODUCT=Tavrin", "-DIDENTIFIER=com.tavrinco.desktop", "-DCOMPANY=Tavrin Co.",
             f"-DTOAST_ACTIVATOR_CLSID={A.toast_activator_clsid}",
             # Never run here: the installer is only read.
             "-DBOOTSTRAPPER_URL=http://127.0.0.1:9/setup.exe",
             f"-DOUTFILE={out}", str(pathlib.Path(A.packaging) / "windows/installer.nsi")],
            check=True, capture_output=True)
        return out

    @classmethod
    def make_msi(cls, name, family, out=None):
        out = out or cls.dir / f"tavrin-desktop_{VERSION}_x64.msi"
        loader = cls.loader_files()
        subprocess.run(
            [sys.executable, str(pathlib.Path(A.packaging) / "windows/make_msi.py"),
             "--program", str(cls.stand_in(name, "exe", family)), "--icon", A.icon,
             "--loader", loader["dll"], "--loader-license", loader["license"],
             "--loader-notice", loader["notice"], "--version", VERSION.split("-")[0],
             "--product", "Tavrin", "--identifier", "com.tavrinco.desktop",
             "--company", "Tavrin Co.", "--toast-activator-clsid", A.toast_activator_clsid,
             "--out", str(out)], check=True, capture_output=True)
        return out

    @classmethod
    def make_deb(cls, name, family, out, program_version=None):
        subprocess.run(
            [sys.executable, str(pathlib.Path(A.packaging) / "linux/make_deb.py"),
             "--program", str(cls.stand_in(name, "elf", family, program_version)), "--icons",
             str(pathlib.Path(A.icon).parent), "--version", VERSION,
             "--identifier", "com.tavrinco.desktop", "--product", "Tavrin",
             "--description", "Tavrin", "--maintainer", "Tavrin Co. <r@tavrin.test>",
             "--depends", "libc6", "--out", str(out)], check=True, capture_output=True)
        return out

    def release(self, out, packages, password=PASSWORD, version=None, base_url=None):
        env = dict(os.environ, TAVRIN_MINISIGN_PASSWORD=password)
        return subprocess.run(
            [sys.executable, A.release_tool, "--version", version or VERSION,
             "--secret-key", str(self.key), "--base-url", base_url or self.base_url(),
             "--out", str(out), "--notes", "Fixes",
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
            [A.check, f"{self.base_url()}/latest.json", pubkey, RUNNING,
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
        manifest["version"] = OTHER
        (out / "latest.json").write_text(json.dumps(manifest))
        run = self.check(("linux-x86_64-appimage", out / names["linux-x86_64-appimage"]))
        self.assertIn(f"was signed for version {VERSION} but the update endpoint announced "
                      f"version {OTHER}", run.stdout)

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
                # A folder per case: a wrongly accepted one leaves the others' clean.
                out = self.dir / "refused" / re.sub(r"[^\w.-]+", "-", name)
                run = self.release(out, packages)
                self.assertEqual(run.returncode, 1)
                self.assertIn(message, run.stderr)
                self.assertFalse(out.exists() and any(out.iterdir()), "wrote output")

    def test_packages_of_another_version_and_http_are_refused(self):
        bad = self.dir / "other-version"
        bad.mkdir(exist_ok=True)
        another_bundle = bad / "another.bin"
        another_bundle.write_bytes(program("elf", "APP", ANOTHER))
        # The version text must be the whole text: a longer version that
        # ends in this one, or this one with a prerelease, is another.
        longer = bad / "longer.bin"
        longer.write_bytes(program("elf", "APP", "1" + VERSION))
        prerelease = bad / "prerelease.bin"
        prerelease.write_bytes(program("elf", "APP", VERSION + "-rc.1"))
        another_inside = self.make_deb("another-in-deb", "DEB", bad / "another-inside.deb",
                                     program_version=ANOTHER)
        cases = [
            # name, release version, packages, base URL, refusal
            (".deb of another version", OTHER, [A.deb], None,
             f"control Version {VERSION}, not {OTHER}"),
            ("single-file program of another version", OTHER, [A.bundle], None,
             f"the program is not of version {OTHER}"),
            (".deb of the version around another program", VERSION, [another_inside], None,
             f"the program is not of version {VERSION}"),
            ("single-file program of another version than released", VERSION,
             [another_bundle], None,
             f"the program is not of version {VERSION}"),
            ("program of a longer version", VERSION, [longer], None,
             f"the program is not of version {VERSION}"),
            ("program of the prerelease", VERSION, [prerelease], None,
             f"the program is not of version {VERSION}"),
            ("NSIS installer of another version", VERSION, [self.make_nsis(
                "another-nsis.exe", "NSS", version=ANOTHER, out=bad / "another.exe")], None,
             f"its version record says {ANOTHER} "),
            ("http base URL", VERSION, [A.bundle], "http://updates.tavrin.test/downloads",
             "is no https URL"),
        ]
        for name, version, packages, base_url, message in cases:
            with self.subTest(name):
                # A folder per case: a wrongly accepted one leaves the others' clean.
                out = self.dir / "refused" / re.sub(r"[^\w.-]+", "-", name)
                run = self.release(out, packages, version=version, base_url=base_url)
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
                 "version", "toast-activator-clsid"):
        p.add_argument(f"--{name}", required=True)
    A, rest = p.parse_known_args()
    VERSION = A.version
    major, minor, patch = map(int, VERSION.split("-")[0].split(".")[:3])
    OTHER = f"{major}.{minor}.{patch + 1}"
    ANOTHER = f"{major}.{minor}.{patch + 2}"
    unittest.main(argv=[sys.argv[0], *rest])
