#!/usr/bin/env python3
"""The whole Windows update loop under Wine, from release files to the
relaunched new version, run inside tools/sandbox/enter.sh (the service's
name resolves to loopback there and the sandbox's test CA is in the
certificate bundle that Wine's store takes as its trusted roots).

Releases 1.4.0 and 1.5.0 of this tree's shell (NSIS installer and MSI
package of each, built as the build packages itself) are signed with the
build's demo key by tools/release.py, as a release engineer signs them,
and published under the service origin's /downloads/ by a loopback HTTPS
server. A prefix gets the fake WebView2 runtime as an installed runtime
(its "pv" value, which the installers check, and the browser-folder
policy the SDK's loader follows), then the 1.4.0 installer run as a user
runs it; the program the Start-menu shortcut names is started. Its first
update check (the shipped 15-second delay) finds 1.5.0.

Rows:
  NSIS and MSI: the update dialog is answered "Install and restart" in
    the task dialog itself; the verified package is written where the
    updater writes it, the installer runs with the updater's parameters,
    the old program ends, the installer relaunches the program, which is
    1.5.0 (its version record; its own first check, with the updater's
    User-Agent, finds a 1.5.1 and its dialog says "you have 1.5.0"), shows
    the workspace and answers on its command channel; the profile folder and
    the shortcut stay; the loader beside the program is the new release's
    (release 1.5.0 carries one whose bytes differ from the SDK's).
  Refused (in the NSIS prefix, before its update): a package signed by
    another key, a signature for another version, a download cut
    half-way, a missing package, and the user answering "Later". Each
    ends with the updater's own line or the dialog, installs nothing, and
    1.4.0 starts again and shows the workspace.

The fake runtime keeps no profile of its own, so the profile folder the
shell names is given a file here, as the browser's stored sign-in; the
update must leave it."""

import argparse
import base64
import contextlib
import json
import os
import pathlib
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

A = None
OLD, NEW, LATER = "1.4.0", "1.5.0", "1.5.1"
WAIT = 120  # seconds; far more than any step takes
RUNTIME_CLIENT = r"Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
FOLDER_POLICY = r"HKLM\Software\Policies\Microsoft\Edge\WebView2\BrowserExecutableFolder"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"
PREFIX = "[tavrin updater] "
ANNOUNCED = f"{PREFIX}{NEW} available (running {OLD})"
TITLE = "Update Tavrin"
QUESTION = f"Tavrin {NEW} is ready to install (you have {OLD}).\n\nTavrin will restart to finish."
# The updater reads the body to the connection's end and lets the
# signature judge what arrived.
CUT = PREFIX + "The signature verification failed"
# The updater's own product token, the same in every release of the shell.
USER_AGENT = re.compile(r"^tavrin-updater/\d+\.\d+\.\d+$")
NSIS_KEYS = ("windows-x86_64-nsis", "windows-x86_64")
MSI_KEYS = ("windows-x86_64-msi",)
TIMINGS = []


def wine_modules():
    sys.path.insert(0, A.wine_tests)
    import wine_session
    import test_webview2
    return wine_session, test_webview2


# ------------------------------------------------------------ release files

def pe_file_version(data):
    """The four fields of a PE's VS_FIXEDFILEINFO (dwFileVersionMS/LS)."""
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    assert at >= 0, "no version record"
    ms, ls = struct.unpack_from("<II", data, at + 8)
    return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


def link_target(data):
    """The local path a shell link (.lnk) points at: its LinkInfo's local
    base path and common path suffix (MS-SHLLINK 2.3), the Unicode ones
    when the LinkInfo header carries them."""
    flags, = struct.unpack_from("<I", data, 0x14)
    at = 0x4C
    if flags & 0x1:  # HasLinkTargetIDList
        at += 2 + struct.unpack_from("<H", data, at)[0]
    assert flags & 0x2, "the link carries no LinkInfo"
    header_size, info_flags, _, base, _, suffix = struct.unpack_from("<IIIIII", data, at + 4)
    assert info_flags & 0x1, "the link names no local path"

    def text(offset, width, encoding):
        end = at + offset
        while data[end:end + width] != b"\0" * width:
            end += width
        return data[at + offset:end].decode(encoding)
    if header_size >= 0x24:
        base, suffix = struct.unpack_from("<II", data, at + 0x1C)
        return text(base, 2, "utf-16-le") + text(suffix, 2, "utf-16-le")
    return text(base, 1, "cp1252") + text(suffix, 1, "cp1252")


def msi_program(package):
    """The bytes of the program inside an MSI package."""
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["msiextract", "-C", tmp, package], check=True, capture_output=True)
        found = list(pathlib.Path(tmp).rglob("tavrin-desktop.exe"))
        assert len(found) == 1, found
        return found[0].read_bytes()


def minisign_keys(folder):
    folder.mkdir(parents=True, exist_ok=True)
    subprocess.run(["minisign", "-G", "-W", "-p", folder / "key.pub", "-s", folder / "key.sec"],
                   check=True, capture_output=True, input=b"")
    return folder / "key.sec"


def release(version, key, out, packages):
    """tools/release.py as a release engineer runs it; the manifest."""
    run = subprocess.run([sys.executable, A.release_tool, "--version", version,
                          "--secret-key", str(key), "--base-url", A.origin + "/downloads",
                          "--notes", f"Tavrin {version}", "--out", str(out),
                          *[str(p) for p in packages]],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return json.loads((out / "latest.json").read_text())


def signature_for(path, version, key):
    """A minisign signature of `path` whose trusted comment names `version`,
    base64 as the manifest carries it."""
    with tempfile.TemporaryDirectory() as tmp:
        sig = pathlib.Path(tmp) / "sig"
        subprocess.run(["minisign", "-S", "-s", key, "-m", path, "-x", sig,
                        "-t", f"timestamp:{int(time.time())}\tfile:{path.name}\tversion:{version}"],
                       check=True, capture_output=True, input=b"")
        return base64.b64encode(sig.read_bytes()).decode()


class Service:
    """The service origin over HTTPS on loopback, serving /downloads/."""

    def __init__(self, folder):
        self.folder = folder
        self.routes_file = folder / "routes.json"
        self.routes_file.write_text("{}")
        self.log = folder / "requests.log"
        origin = urllib.parse.urlsplit(A.origin)
        ready = folder / "server.ready"
        self.process = subprocess.Popen(
            [sys.executable, A.server, "--bind", socket.gethostbyname(origin.hostname),
             "--port", str(origin.port or 443), "--routes", str(self.routes_file),
             "--log", str(self.log), "--ready", str(ready)])
        deadline = time.monotonic() + 30
        while not ready.exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        if not ready.exists():
            self.close()
            raise RuntimeError("the service did not start")

    def publish(self, manifest, files, overrides=None):
        """latest.json and the packages under /downloads/; `overrides`
        replaces the routes of some file names (None: no such file)."""
        routes = {"/downloads/latest.json": {"status": 200, "body": json.dumps(manifest),
                                             "headers": {"Content-Type": "application/json"}}}
        for f in files:
            routes[f"/downloads/{f.name}"] = {"status": 200, "file": str(f)}
        for name, route in (overrides or {}).items():
            if route is None:
                routes.pop(f"/downloads/{name}", None)
            else:
                routes[f"/downloads/{name}"] = dict(routes[f"/downloads/{name}"], **route)
        self.routes_file.write_text(json.dumps(routes))

    def requests(self):
        return [json.loads(line) for line in self.log.read_text().splitlines()]

    def forget_requests(self):
        self.log.write_text("")

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait()


class CommandLines:
    """The command lines of the processes of this sandbox whose line holds
    `needle`, seen while it runs (Wine gives each Windows process its
    Windows command line as its own)."""

    def __init__(self, needle):
        self.needle = needle
        self.seen = []
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.watch, daemon=True)

    def watch(self):
        while not self.stop.is_set():
            for entry in os.listdir("/proc"):
                if not entry.isdigit():
                    continue
                with contextlib.suppress(OSError):
                    line = pathlib.Path(f"/proc/{entry}/cmdline").read_bytes()
                    text = line.replace(b"\0", b" ").decode(errors="replace").strip()
                    if self.needle in text and text not in self.seen:
                        self.seen.append(text)
            time.sleep(0.05)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()
        return False


# ------------------------------------------------------------ the prefix

class Prefix:
    """A clean prefix with the fake WebView2 runtime installed."""

    def __init__(self, wine_session):
        self.wine = wine_session.WineSession(window_manager=True).__enter__()
        try:
            runtime = pathlib.Path(self.wine.prefix) / "runtime"
            (runtime / "EBWebView" / "x64").mkdir(parents=True)
            shutil.copy(A.fake_runtime, runtime / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll")
            # The runtime's documented "pv" value, per machine in the 32-bit
            # view where a 64-bit Windows keeps it; the loader's folder policy.
            self.reg_add(f"HKLM\\{RUNTIME_CLIENT}", "/v", "pv", "/d", "120.0.2210.91", "/reg:32")
            self.reg_add(FOLDER_POLICY, "/v", "tavrin-desktop.exe", "/d",
                         self.wine.windows_path(str(runtime)))
        except BaseException:
            self.close()
            raise

    def close(self):
        self.wine.__exit__(None, None, None)

    def reg_add(self, key, *args):
        run = self.wine.run(["reg", "add", key, *args, "/f"], timeout=120)
        assert run.returncode == 0, run.stderr

    def registry(self, key, name):
        out = self.wine.run(["reg", "query", key, "/v", name]).stdout
        for line in out.splitlines():
            parts = line.split(None, 2)
            if len(parts) == 3 and parts[0] == name:
                return parts[2].strip()
        return None

    def unix(self, windows_path):
        run = self.wine.run(["winepath", "-u", windows_path], timeout=60)
        assert run.returncode == 0, run.stderr
        return pathlib.Path(run.stdout.strip())

    def windows_folder(self, variable):
        return self.wine.run(["cmd", "/c", f"echo %{variable}%"]).stdout.strip()

    def folder(self, variable):
        return self.unix(self.windows_folder(variable))

    def shortcut(self):
        return self.folder("APPDATA") / "Microsoft/Windows/Start Menu/Programs/Tavrin.lnk"

    def update_folders(self):
        return sorted(p.name for p in self.folder("TEMP").glob(f"Tavrin-{NEW}-updater-*"))

    def close_shell(self):
        """Closes the shell's window as a person does; waits for every
        program of the prefix to end."""
        found = self.wine.x(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Tavrin$"])
        for window in found.stdout.split():
            self.wine.x(["wmctrl", "-i", "-c", hex(int(window))])
        self.wine.wait_for_programs()


def is_environment(entry):
    return entry.get("call") == "CreateWebViewEnvironmentWithOptionsInternal"


class Log:
    """What the fake runtime recorded from `start` on, with the page side
    the command channel needs (test_webview2's Page plays it)."""

    def __init__(self, path, commands, start=0):
        self.path = path
        self.commands = commands
        self.start = start

    def entries(self):
        if not self.path.exists():
            return []
        with open(self.path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.endswith("\n")][self.start:]

    def calls(self, name):
        return [e for e in self.entries() if e.get("call") == name]

    def wait_for(self, predicate, what, timeout=WAIT):
        return self.wait_after(0, predicate, what, timeout)

    def wait_after(self, start, predicate, what, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for entry in self.entries()[start:]:
                if predicate(entry):
                    return entry
            time.sleep(0.1)
        raise AssertionError(f"no {what} within {timeout} s; the fake recorded:\n" +
                             "\n".join(json.dumps(e) for e in self.entries()[-20:]))

    def send(self, *commands):
        with open(self.commands, "a", encoding="utf-8") as f:
            f.write(json.dumps(list(commands)) + "\n")

    def key(self):
        scripts = self.calls("CoreWebView2.AddScriptToExecuteOnDocumentCreated")
        found = re.search(r'const key = "([0-9a-f]{64})";', scripts[0]["script"]) if scripts else None
        assert found, "the first script carries no launch key"
        return found.group(1)

    def workspace(self):
        """Waits until the workspace's document has loaded; returns it."""
        document = self.wait_for(lambda e: e.get("event") == "document"
                                 and e["uri"] == A.origin + "/app", "the workspace's document")
        self.wait_for(lambda e: e.get("event") == "NavigationCompleted"
                      and e.get("navigation") == document.get("navigation"), "its load")
        return document

    def environment(self):
        return self.wait_for(is_environment, "the browser environment")

    def profile(self):
        return self.environment()["user_data_folder"]


class Shell:
    """The installed program, started as its shortcut starts it, with a
    fake-runtime log and command file of its own."""

    def __init__(self, prefix, wine_session):
        self.prefix = prefix
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="shell-", dir=prefix.wine.prefix))
        self.log = Log(self.dir / "fake.jsonl", self.dir / "commands.jsonl")
        self.log.commands.write_text("")
        self.output = self.dir / "output.txt"
        self.target = link_target(prefix.shortcut().read_bytes())
        env = dict(prefix.wine.env,
                   TAVRIN_FAKE_WEBVIEW2_LOG=prefix.wine.windows_path(str(self.log.path)),
                   TAVRIN_FAKE_WEBVIEW2_COMMANDS=prefix.wine.windows_path(str(self.log.commands)))
        with open(self.output, "wb") as out:
            self.process = subprocess.Popen([wine_session.WINE, self.target], env=env,
                                            stdout=out, stderr=subprocess.STDOUT)

    def lines(self):
        return [line.rstrip("\r") for line in
                self.output.read_text(encoding="utf-8", errors="replace").splitlines()]

    def wait_for_line(self, prefix_text, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = [line for line in self.lines() if line.startswith(prefix_text)]
            if found:
                return found[0]
            if self.process.poll() is not None:
                raise AssertionError(f"the shell ended ({self.process.returncode}):\n"
                                     + "\n".join(self.lines()))
            time.sleep(0.2)
        raise AssertionError(f"no line {prefix_text!r} within {timeout} s:\n" + "\n".join(self.lines()))

    def close(self):
        if self.process.poll() is None:
            self.prefix.close_shell()
        with contextlib.suppress(subprocess.TimeoutExpired):
            self.process.wait(timeout=WAIT)
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def press(prefix, label):
    """Waits for the update dialog and presses `label`; its texts and buttons."""
    run = prefix.wine.run([A.message_box_probe, "press", TITLE, label, str(WAIT)], timeout=WAIT + 60)
    texts = [line[5:] for line in run.stdout.splitlines() if line.startswith("text ")]
    buttons = [line[7:] for line in run.stdout.splitlines() if line.startswith("button ")]
    return run.stdout, texts, buttons


# ------------------------------------------------------------ the cases

class Releases:
    """The releases, the keys and the service; made once."""

    def __init__(self, folder):
        self.folder = folder
        self.demo_key = pathlib.Path(A.secret_key)
        self.old = release(OLD, self.demo_key, folder / "release-1.4.0",
                           [pathlib.Path(A.old_nsis), pathlib.Path(A.old_msi)])
        self.new = release(NEW, self.demo_key, folder / "release-1.5.0",
                           [pathlib.Path(A.new_nsis), pathlib.Path(A.new_msi)])
        self.files = [folder / "release-1.5.0" / pathlib.Path(p).name for p in (A.new_nsis, A.new_msi)]
        self.service = Service(folder)

    def later(self, kind):
        """A manifest announcing LATER with this release's package of
        `kind`, signed for LATER."""
        manifest = json.loads(json.dumps(self.new))
        manifest["version"] = LATER
        keys = NSIS_KEYS if kind == "nsis" else MSI_KEYS
        signature = signature_for(self.package(kind), LATER, self.demo_key)
        for key in keys:
            manifest["platforms"][key]["signature"] = signature
        return manifest

    def publish_new(self, manifest=None, overrides=None):
        self.service.publish(manifest or self.new, self.files, overrides)

    def package(self, kind):
        return self.files[0 if kind == "nsis" else 1]


class UpdateLoop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.wine_session, cls.webview2 = wine_modules()
        cls.dir = pathlib.Path(tempfile.mkdtemp(prefix="tavrin-update-loop-"))
        try:
            cls.releases = Releases(cls.dir)
        except BaseException:
            shutil.rmtree(cls.dir, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.releases.service.close()
        shutil.rmtree(cls.dir, ignore_errors=True)
        for name, seconds in TIMINGS:
            print(f"row {name}: {seconds:.0f} s", file=sys.stderr)

    # -- helpers

    def install_old(self, prefix, kind):
        folder = self.dir / "release-1.4.0"
        if kind == "nsis":
            run = prefix.wine.run([str(folder / pathlib.Path(A.old_nsis).name), "/S"])
        else:
            run = prefix.wine.run(["msiexec", "/i",
                                   prefix.wine.windows_path(str(folder / pathlib.Path(A.old_msi).name)),
                                   "/qn"])
        prefix.wine.wait_for_programs()
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        programs = prefix.folder("LOCALAPPDATA") / "Programs" / "Tavrin"
        self.assertTrue(prefix.shortcut().exists())
        self.assertEqual(prefix.unix(link_target(prefix.shortcut().read_bytes())),
                         programs / "tavrin-desktop.exe")
        self.assertEqual(pe_file_version((programs / "tavrin-desktop.exe").read_bytes()), (1, 4, 0, 0))
        return programs

    def installed_state(self, prefix, programs):
        return {"program": (programs / "tavrin-desktop.exe").read_bytes(),
                "loader": (programs / "WebView2Loader.dll").read_bytes(),
                "version": prefix.registry(UNINSTALL_KEY + "\\" + A.identifier, "DisplayVersion")
                if (programs / "uninstall.exe").exists() else None,
                "update folders": prefix.update_folders()}

    def assert_old_starts(self, prefix):
        shell = Shell(prefix, self.wine_session)
        try:
            shell.log.workspace()
        finally:
            shell.close()

    # -- rows

    def update_row(self, prefix, kind, programs):
        """The old version installed from `kind`'s package updates to the new."""
        started = time.monotonic()
        program = programs / "tavrin-desktop.exe"
        loader = programs / "WebView2Loader.dll"
        self.assertEqual(loader.read_bytes(), pathlib.Path(A.old_loader).read_bytes())
        self.releases.publish_new()
        self.releases.service.forget_requests()
        shell = Shell(prefix, self.wine_session)
        try:
            shell.log.workspace()
            profile = prefix.unix(shell.log.profile())
            profile.mkdir(parents=True, exist_ok=True)
            (profile / "sign-in.txt").write_text("the browser's stored sign-in")
            with CommandLines(f"Tavrin-{NEW}-updater-") as installers:
                shell.wait_for_line(ANNOUNCED)
                _, texts, buttons = press(prefix, "Install and restart")
                self.assertIn(QUESTION.replace("\n", "\\n"), texts)
                self.assertEqual(sorted(buttons), ["Install and restart", "Later"])
                # The old program ends once the installer is started.
                self.assertEqual(shell.process.wait(timeout=WAIT), 0)
                # What the relaunched program's first check finds: a later
                # release, so that its dialog names the version it runs.
                self.releases.publish_new(self.releases.later(kind))
                # The relaunched program's record starts at its browser
                # environment, the second of the log.
                first = shell.log.entries().index(shell.log.environment())
                second = shell.log.wait_after(first + 1, is_environment,
                                              "the relaunched program's browser", timeout=300)
                relaunched = Log(shell.log.path, shell.log.commands,
                                 first + 1 + shell.log.entries()[first + 1:].index(second))
            # The requests of the old program: its check and the package.
            seen = self.releases.service.requests()
            package = self.releases.package(kind)
            self.assertEqual([r["path"] for r in seen[:2]],
                             ["/downloads/latest.json", f"/downloads/{package.name}"])
            for r in seen[:2]:
                self.assertRegex(r["headers"]["user-agent"], USER_AGENT)
            # The verified package, where the updater wrote it.
            folders = prefix.update_folders()
            self.assertEqual(len(folders), 1, folders)
            suffix = ".exe" if kind == "nsis" else ".msi"
            written = prefix.folder("TEMP") / folders[0] / f"Tavrin-{NEW}-installer{suffix}"
            self.assertEqual(written.read_bytes(), package.read_bytes())
            # The installer, started with the updater's parameters.
            # (A process's line as Wine shows it, its arguments split and
            # unquoted.)
            windows_written = (f"{prefix.windows_folder('TEMP')}\\{folders[0]}\\"
                               f"Tavrin-{NEW}-installer{suffix}")
            if kind == "nsis":
                expected = f"{windows_written} /P /UPDATE /R /ARGS"
            else:
                expected = (f"msiexec.exe /i {windows_written} /passive /promptrestart "
                            "AUTOLAUNCHAPP=True LAUNCHAPPARGS=")
            self.assertTrue(any(line.lower().endswith(expected.lower()) for line in installers.seen),
                            (expected, installers.seen))

            # The relaunched program: the new version, showing the
            # workspace, checking as the new version, its channel answering.
            self.assertEqual(pe_file_version(program.read_bytes()), (1, 5, 0, 0))
            document = relaunched.workspace()
            self.assertEqual(prefix.unix(relaunched.profile()), profile)
            page = self.webview2.Page(relaunched, document)
            page.introduce()
            answer, meant, delivered = page.call("plugin:notification|is_permission_granted")
            self.assertEqual((answer, meant, delivered), ("1true", page.number, page.number))
            # Its own first check: the dialog says which version runs.
            _, texts, _ = press(prefix, "Later")
            self.assertIn(f"Tavrin {LATER} is ready to install (you have {NEW}).\\n\\n"
                          "Tavrin will restart to finish.", texts)
            again = self.releases.service.requests()[2:]
            self.assertEqual([r["path"] for r in again],
                             ["/downloads/latest.json", f"/downloads/{package.name}"])
            for r in again:
                self.assertEqual(r["headers"]["user-agent"], seen[0]["headers"]["user-agent"])
            prefix.close_shell()
        finally:
            shell.close()
        # What stays: the profile, the shortcut; the loader is the new release's.
        self.assertEqual((profile / "sign-in.txt").read_text(), "the browser's stored sign-in")
        self.assertEqual(prefix.unix(link_target(prefix.shortcut().read_bytes())), program)
        self.assertEqual(loader.read_bytes(), pathlib.Path(A.new_loader).read_bytes())
        if kind == "nsis":
            self.assertEqual(prefix.registry(UNINSTALL_KEY + "\\" + A.identifier, "DisplayVersion"),
                             NEW)
        else:
            self.assertEqual(program.read_bytes(), msi_program(A.new_msi))
        TIMINGS.append((f"{kind}: update", time.monotonic() - started))

    def refused_rows(self):
        new = self.releases.new
        nsis = self.releases.package("nsis")
        other = release(NEW, minisign_keys(self.dir / "other-key"), self.dir / "other-key-release",
                        [pathlib.Path(A.new_nsis), pathlib.Path(A.new_msi)])
        other_version = json.loads(json.dumps(new))
        stray = signature_for(nsis, LATER, self.releases.demo_key)
        for key in NSIS_KEYS:
            other_version["platforms"][key]["signature"] = stray
        # name, manifest, routes overridden, the line (None: the dialog)
        return [
            ("signed by another key", other, {},
             PREFIX + "The signature was created with a different key than the one provided"),
            ("signed for another version", other_version, {},
             f"{PREFIX}The update was signed for version {LATER} but the update endpoint announced "
             f"version {NEW}. The endpoint response may have been tampered with to force "
             "installing a different release."),
            ("download cut half-way", new, {nsis.name: {"cut": True}}, CUT),
            ("installer missing", new, {nsis.name: None},
             f"{PREFIX}`Download request failed with status: 404 Not Found`"),
            ("the user answers Later", new, {}, None),
        ]

    def refused_row(self, prefix, programs, before, manifest, overrides, line):
        self.releases.publish_new(manifest, overrides)
        self.releases.service.forget_requests()
        shell = Shell(prefix, self.wine_session)
        try:
            shell.log.workspace()
            shell.wait_for_line(ANNOUNCED)
            if line is None:
                _, texts, buttons = press(prefix, "Later")
                self.assertIn(QUESTION.replace("\n", "\\n"), texts)
                self.assertEqual(sorted(buttons), ["Install and restart", "Later"])
            else:
                self.assertEqual(self.failure_lines(shell)[:1], [line])
            # One check, and one download of the package that the NSIS
            # installer's program asks for.
            self.assertEqual([r["path"] for r in self.releases.service.requests()],
                             ["/downloads/latest.json",
                              f"/downloads/{self.releases.package('nsis').name}"])
            # Nothing more happens: the program runs on until the person
            # closes it.
            self.assertIsNone(shell.process.poll())
            prefix.close_shell()
            self.assertEqual(shell.process.wait(timeout=WAIT), 0)
            if line is None:
                self.assertEqual([l for l in shell.lines() if l.startswith(PREFIX)], [ANNOUNCED])
        finally:
            shell.close()
        self.assertEqual(self.installed_state(prefix, programs), before)
        self.assert_old_starts(prefix)

    def failure_lines(self, shell):
        """The updater's lines after the announcement, once there is one."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            lines = shell.lines()
            after = [l for l in lines[lines.index(ANNOUNCED) + 1:] if l.startswith(PREFIX)]
            if after:
                return after
            time.sleep(0.2)
        raise AssertionError("no failure line:\n" + "\n".join(shell.lines()))

    def test_nsis_refused_updates_then_the_update(self):
        prefix = Prefix(self.wine_session)
        try:
            started = time.monotonic()
            programs = self.install_old(prefix, "nsis")
            TIMINGS.append(("nsis: prefix and install", time.monotonic() - started))
            before = self.installed_state(prefix, programs)
            self.assertEqual(before["version"], OLD)
            self.assertEqual(before["update folders"], [])
            for name, manifest, overrides, line in self.refused_rows():
                with self.subTest(name):
                    started = time.monotonic()
                    self.refused_row(prefix, programs, before, manifest, overrides, line)
                    TIMINGS.append((f"refused: {name}", time.monotonic() - started))
            self.update_row(prefix, "nsis", programs)
        finally:
            prefix.close()

    def test_msi_update(self):
        prefix = Prefix(self.wine_session)
        try:
            started = time.monotonic()
            programs = self.install_old(prefix, "msi")
            TIMINGS.append(("msi: prefix and install", time.monotonic() - started))
            self.assertEqual((programs / "tavrin-desktop.exe").read_bytes(), msi_program(A.old_msi))
            self.assertNotEqual(msi_program(A.old_msi), msi_program(A.new_msi))
            self.update_row(prefix, "msi", programs)
        finally:
            prefix.close()


def main():
    global A
    p = argparse.ArgumentParser()
    for name in ("old-nsis", "old-msi", "new-nsis", "new-msi", "release-tool", "secret-key",
                 "origin", "identifier", "old-loader", "new-loader", "fake-runtime",
                 "message-box-probe", "server", "wine-tests"):
        p.add_argument(f"--{name}", required=True)
    A, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
