#!/usr/bin/env python3
"""The update check task in the real shell, against the loopback HTTPS update
server: one shell per case, each waiting out its first-check delay.

The shell runs from a copy stamped as an "APP" bundle, so that installing
replaces that copy (never the build's own file). The update is a second build
of the same sources with a higher version, signed with the build's demo key.

Environment (set by CTest): TAVRIN_E2E_NEXT_SHELL (the higher build),
TAVRIN_E2E_SIGNING_KEY (the minisign secret key the shell trusts),
TAVRIN_E2E_RUNNING_VERSION and TAVRIN_E2E_NEXT_VERSION; TAVRIN_E2E_FIRST_DELAY
when the shell is a test build with a shorter first-check delay than the
shipped 15 s.
"""

import hashlib
import os
import pathlib
import subprocess
import sys
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(HERE.parent.parent.parent / "packaging"))

import harness  # noqa: E402
from stamp_marker import stamp  # noqa: E402

FIRST_DELAY = int(os.environ.get("TAVRIN_E2E_FIRST_DELAY") or 15)
DIALOG_TITLE = "Update Tavrin"
PREFIX = "[tavrin updater] "
# Arguments the shell is started with; a restart must hand them on.
ARGS = ["--from-test", "two words"]


def env(name):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest(f"{name} is not set")
    return value


def digest(data):
    return hashlib.sha256(data).hexdigest()


class UpdateFlow(unittest.TestCase):
    def setUp(self):
        harness.needs_shell(self)
        self.running_version = env("TAVRIN_E2E_RUNNING_VERSION")
        self.next_version = env("TAVRIN_E2E_NEXT_VERSION")
        self.key = pathlib.Path(env("TAVRIN_E2E_SIGNING_KEY"))
        self.running = stamp(pathlib.Path(harness.SHELL).read_bytes(), "APP")
        self.next = stamp(pathlib.Path(env("TAVRIN_E2E_NEXT_SHELL")).read_bytes(), "APP")

    # -- set-up of one case

    def sign(self, package, key):
        subprocess.run(["minisign", "-S", "-s", key, "-m", package, "-x", f"{package}.minisig",
                        "-t", f"file:{package.name}\tversion:{self.next_version}"],
                       check=True, capture_output=True, input=b"")

    def start(self, s, package="good", announce=None):
        """Serves a manifest (and a package), starts the installed copy."""
        announce = announce or self.next_version
        args = ["--running-version", self.running_version, "--announce", announce]
        if package != "missing":
            pkg = s.root / f"tavrin-desktop_{self.next_version}_amd64.bin"
            pkg.write_bytes(self.next)
            key = self.key
            if package == "foreign key":
                key = s.root / "other.key"
                subprocess.run(["minisign", "-G", "-W", "-p", s.root / "other.pub", "-s", key],
                               check=True, capture_output=True)
            self.sign(pkg, key)
            args += ["--package", str(pkg)]
        s.start_server(*args)
        self.installed = s.root / "bin" / "tavrin-desktop"
        self.installed.parent.mkdir()
        self.installed.write_bytes(self.running)
        self.installed.chmod(0o755)
        self.started = time.time()
        return s.launch(self.installed, ARGS)

    # -- what the shell did

    def manifest_requests(self, s):
        return [e for e in s.requests() if e["path"].startswith("/downloads/latest.json")]

    def wait_manifest(self, s, shell):
        return s.wait_for_request(lambda e: e["path"].startswith("/downloads/latest.json"),
                                  "the manifest request", timeout=FIRST_DELAY + 45, shell=shell)

    def updater_lines(self, shell):
        return [line for line in shell.stderr().splitlines() if line.startswith(PREFIX)]

    def wait_lines(self, shell, count, timeout=60):
        return harness.wait_until(f"{count} updater lines", lambda: (lines := self.updater_lines(shell))
                                  and len(lines) >= count and lines, timeout, alive=s_alive(shell))

    def dialog(self, s, shell, timeout=60):
        return s.find_window(shell, DIALOG_TITLE, timeout=timeout)

    def assert_no_dialog(self, s):
        self.assertEqual(s.windows_named(DIALOG_TITLE), [])

    def announced(self):
        return f"{PREFIX}{self.next_version} available (running {self.running_version})"

    # -- cases

    def test_no_newer_release_prints_nothing(self):
        with harness.Session(self, start_server=False) as s:
            shell = self.start(s, package="missing", announce=self.running_version)
            s.find_window(shell)
            first = self.wait_manifest(s, shell)
            with self.subTest("no request before the first delay"):
                self.assertGreaterEqual(first["time"] - self.started, FIRST_DELAY - 1)
                self.assertEqual([e for e in s.requests() if e["path"].startswith("/downloads/")
                                  and e["time"] < self.started + FIRST_DELAY - 1], [])
            # The check is over once the shell has read the answer; give the
            # task a moment to print, had it anything to print.
            time.sleep(2)
            self.assertEqual(self.updater_lines(shell), [])
            self.assertEqual([e["path"] for e in s.requests() if e["path"].startswith("/downloads/")],
                             ["/downloads/latest.json"])
            self.assert_no_dialog(s)

    def test_missing_package_prints_the_download_line(self):
        with harness.Session(self, start_server=False) as s:
            shell = self.start(s, package="missing")
            lines = self.wait_lines(shell, 2, timeout=FIRST_DELAY + 45)
            self.assertEqual(lines, [self.announced(),
                                     f"{PREFIX}`Download request failed with status: 404 Not Found`"])
            self.assert_no_dialog(s)
            self.assertTrue(shell.running())

    def test_foreign_signature_never_reaches_the_dialog(self):
        with harness.Session(self, start_server=False) as s:
            shell = self.start(s, package="foreign key")
            lines = self.wait_lines(shell, 2, timeout=FIRST_DELAY + 45)
            self.assertEqual(lines[0], self.announced())
            self.assertEqual(lines[1],
                             f"{PREFIX}The signature was created with a different key than the one provided")
            self.assert_no_dialog(s)
            self.assertEqual(self.installed.read_bytes(), self.running)

    def test_later_installs_nothing(self):
        with harness.Session(self, start_server=False) as s:
            shell = self.start(s)
            window = self.dialog(s, shell, timeout=FIRST_DELAY + 60)
            with self.subTest("the dialog comes after the whole download"):
                package = [e for e in s.requests() if e["path"].endswith(".bin")]
                self.assertEqual([e["status"] for e in package], [200])
            # The first button has the focus; the second is "Later".
            harness.x(s.env, "xdotool", "windowactivate", "--sync", window, check=False)
            harness.x(s.env, "xdotool", "key", "Tab", "space")
            harness.wait_until("the dialog to close", lambda: not s.windows_named(DIALOG_TITLE), 20,
                               alive=s_alive(shell))
            time.sleep(1)
            self.assertTrue(shell.running())
            self.assertEqual(self.installed.read_bytes(), self.running)
            self.assertEqual(self.updater_lines(shell), [self.announced()])

    def test_install_and_restart_runs_the_new_build(self):
        with harness.Session(self, start_server=False) as s:
            shell = self.start(s)
            s.find_window(shell)
            # With a short first delay the dialog may come before the page.
            s.wait_for_path("/app", shell=shell)
            pages_before = len([e for e in s.requests() if e["path"] == "/app"])
            window = self.dialog(s, shell, timeout=FIRST_DELAY + 60)
            harness.x(s.env, "xdotool", "windowactivate", "--sync", window, check=False)
            harness.x(s.env, "xdotool", "key", "Return")

            with self.subTest("the old process ends with status 0"):
                self.assertEqual(shell.wait(60), 0)
            with self.subTest("the executable is the new release"):
                self.assertEqual(digest(self.installed.read_bytes()), digest(self.next))
            successor = harness.wait_until("the restarted shell", lambda: find_process(self.installed), 30)
            try:
                with self.subTest("the new build runs, with the same arguments"):
                    pid, argv = successor
                    self.assertEqual(argv, [str(self.installed), *ARGS])
                    running = pathlib.Path(f"/proc/{pid}/exe").read_bytes()
                    self.assertEqual(digest(running), digest(self.next))
                with self.subTest("it opens the window again"):
                    harness.wait_until("the page to load again",
                                       lambda: len([e for e in s.requests() if e["path"] == "/app"])
                                       > pages_before, 60)
                    harness.wait_until("the main window", lambda: s.windows_named(), 60)
            finally:
                end_process(successor[0])


def s_alive(shell):
    def check():
        if not shell.running():
            raise harness.HarnessError(f"the shell ended with status {shell.poll()}: {shell.stderr()[-3000:]}")
    return check


def find_process(executable):
    """(pid, argv) of the process started from `executable`, if any."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/exe") != str(executable):
                continue
            argv = pathlib.Path(f"/proc/{entry}/cmdline").read_bytes().split(b"\0")[:-1]
        except OSError:
            continue
        return int(entry), [a.decode() for a in argv]
    return None


def end_process(pid):
    try:
        os.kill(pid, 15)
    except ProcessLookupError:
        pass


if __name__ == "__main__":
    harness.main()
