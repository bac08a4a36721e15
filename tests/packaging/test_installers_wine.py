#!/usr/bin/env python3
"""The Windows installers under Wine, with args_echo (which records its
command line) as the program inside: a first version installed silently,
then a second one started exactly as the shell's updater starts it (its
command-line code, through ShellExecuteW) with arguments that need quoting.
The relaunched program must receive exactly the arguments the updater
passed; the user's files and shortcut must survive the update. The browser
runtime's loader (the SDK's own DLL) and its notices are installed beside
the program, replaced by an update and removed by the uninstaller; the
program's toast activator is registered for the user as a local server of
the installed program and removed with it.

The WebView2 runtime: these prefixes have it (its documented "pv" value is
set) unless a case says otherwise. Without it the NSIS installer starts the
Evergreen bootstrapper, here a stub (bootstrapper_stub) served over HTTP on
loopback or carried inside, which records its arguments; the MSI refuses to
install. Wine's shell link keeps no property store (IPropertyStore::SetValue
answers S_OK and stores nothing), so the shortcut's AppUserModelID and
toast activator cannot be read back here; test_windows_packages.py reads the
MSI's.
"""

import argparse
import contextlib
import http.server
import pathlib
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from nsis_build import makensis_command

A = None
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"
# The shell's own arguments, as the update hands them on; the parameter
# string the program receives (Windows quoting of command_line.cc).
ARGS = ["two words", 'say "hi"', "--mode=a b", "plain", "C:\\my dir\\", 'a\\"b', "C:\\dir\\", ""]
RECEIVED = r'"two words" "say \"hi\"" "--mode=a b" "plain" "C:\my dir\\" "a\\\"b" "C:\dir\\" ""'
# An argument that would show NSIS a switch (here /D=, the install folder)
# is refused by the updater, not altered.
UNSAFE_FOR_NSIS = 'x" /D=C:\\elsewhere'

# Through msiexec: Wine's msiexec drops every double quote of a property
# value (Windows reads "" inside a quoted value as one), so the MSI case
# keeps to arguments that need no quoting; what msiexec receives is
# command_line.cc's own, covered by its unit tests.
MSI_ARGS = ["--from-update", "plain"]
MSI_RECEIVED = "--from-update plain"


RUNTIME_KEY = r"Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_PAGE = "https://developer.microsoft.com/microsoft-edge/webview2/"
# The NSIS installer's status when the runtime is missing and could not be
# installed.
RUNTIME_MISSING_STATUS = 3


def runtime_missing(reason):
    return ("Tavrin needs the Microsoft Edge WebView2 Runtime, which is not installed on this "
            f"computer and could not be installed ({reason}). Install the Evergreen WebView2 "
            f"Runtime from {RUNTIME_PAGE} and run this installer again.")


def closed_port_url():
    """An http URL on loopback where nothing listens."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return f"http://127.0.0.1:{s.getsockname()[1]}/setup.exe"


class BootstrapperServer:
    """Serves the stub bootstrapper at /setup.exe and a text that is no
    program at /not-a-program.exe on loopback; every other path answers 404.
    Records the paths asked for."""

    def __init__(self, stub):
        body = pathlib.Path(stub).read_bytes()
        requests = self.requests = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                requests.append(self.path)
                files = {"/setup.exe": body, "/not-a-program.exe": b"no program\n"}
                if self.path not in files:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(files[self.path])))
                self.end_headers()
                self.wfile.write(files[self.path])

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return f"http://127.0.0.1:{self.server.server_port}{path}"

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


def build_nsis(out, version, bootstrapper_url, bootstrapper=None, program=None):
    bundled = [f"-DBOOTSTRAPPER={bootstrapper}"] if bootstrapper else []
    subprocess.run(makensis_command(A, out, version, program or A.payload, bootstrapper_url,
                                    bundled),
                   check=True, capture_output=True)


def build_msi(out, version):
    subprocess.run(
        [sys.executable, str(pathlib.Path(A.packaging) / "windows/make_msi.py"),
         "--program", A.payload, "--icon", A.icon, "--loader", A.loader,
         "--loader-license", A.loader_license, "--loader-notice", A.loader_notice,
         "--version", version, "--product", "Tavrin",
         "--identifier", A.identifier, "--company", "Tavrin Co.",
         "--toast-activator-clsid", A.toast_activator_clsid, "--out", str(out)],
        check=True, capture_output=True)


class InstallerCase(unittest.TestCase):
    # Whether the prefix has the WebView2 runtime.
    RUNTIME = True

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="tavrin-installers-")
        cls.dir = pathlib.Path(cls.tmp.name)
        cls.server = BootstrapperServer(A.bootstrapper_stub)
        for version in ("1.0.0", "1.1.0"):
            build_nsis(cls.dir / f"setup-{version}.exe", version, cls.server.url("/setup.exe"))
            build_msi(cls.dir / f"package-{version}.msi", version)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.tmp.cleanup()

    def setUp(self):
        self.wine = WineSession(window_manager=True).__enter__()
        self.addCleanup(self.wine.__exit__, None, None, None)
        self.echo = self.dir / f"echo-{self._testMethodName}.txt"
        self.echo.unlink(missing_ok=True)
        self.echo.with_name(self.echo.name + ".argv").unlink(missing_ok=True)
        self.record = self.dir / f"bootstrapper-{self._testMethodName}.txt"
        self.record.unlink(missing_ok=True)
        self.env = {"TAVRIN_ECHO_FILE": self.wine.windows_path(str(self.echo)),
                    "TAVRIN_BOOTSTRAPPER_RECORD": self.wine.windows_path(str(self.record))}
        if self.RUNTIME:
            self.add_runtime("HKCU", "120.0.2210.91")
        del self.server.requests[:]

    # -- helpers

    def add_runtime(self, hive, version):
        """The runtime's documented "pv" value: per user, or per machine in
        the 32-bit registry view, where a 64-bit Windows keeps it."""
        view = ["/reg:32"] if hive == "HKLM" else []
        run = self.wine.run(["reg", "add", f"{hive}\\{RUNTIME_KEY}", "/v", "pv", "/d", version,
                             "/f", *view])
        self.assertEqual(run.returncode, 0, run.stderr)

    def programs(self):
        return self.folder("LOCALAPPDATA") / "Programs" / "Tavrin"

    def bootstrapper_runs(self):
        """The parameter strings the stub bootstrapper was started with."""
        return self.record.read_text().splitlines() if self.record.exists() else []

    def activator_server(self):
        return self.registry(f"HKCU\\Software\\Classes\\CLSID\\{A.toast_activator_clsid}"
                             "\\LocalServer32", "(Default)")

    def unix(self, windows_path):
        run = self.wine.run(["winepath", "-u", windows_path], timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        return pathlib.Path(run.stdout.strip())

    def folder(self, variable):
        out = self.wine.run(["cmd", "/c", f"echo %{variable}%"]).stdout.strip()
        return self.unix(out)

    def registry(self, key, name):
        """A REG_SZ value, or None; "(Default)" names the key's default."""
        query = ["/ve"] if name == "(Default)" else ["/v", name]
        out = self.wine.run(["reg", "query", key, *query]).stdout
        for line in out.splitlines():
            parts = line.split(None, 2)
            if len(parts) == 3 and parts[0] == name:
                return parts[2].strip()
        return None

    def install(self, args):
        run = self.wine.run(args, extra_env=self.env)
        self.wine.wait_for_programs()
        return run

    def update_through_updater(self, kind, package, args):
        """Starts the package as the updater does, the shell having been
        started with `args`; waits for the relaunched program's record."""
        run = self.wine.run([A.launcher, kind, self.wine.windows_path(str(package)), *args],
                            extra_env=self.env)
        self.assertEqual(run.stdout.strip(), "started")
        deadline = time.monotonic() + 180
        while not self.echo.exists() and time.monotonic() < deadline:
            time.sleep(0.5)
        self.wine.wait_for_programs()
        self.assertTrue(self.echo.exists(), "the installer did not start the program")
        # Each argument as the program splits its command line.
        split = self.echo.with_name(self.echo.name + ".argv").read_bytes().decode().split("\0")[:-1]
        self.assertEqual(split, list(args))
        return self.echo.read_text()

    def assert_loader_beside(self, programs):
        self.assertEqual((programs / "WebView2Loader.dll").read_bytes(),
                         pathlib.Path(A.loader).read_bytes())
        self.assertEqual((programs / "WebView2Loader-LICENSE.txt").read_bytes(),
                         pathlib.Path(A.loader_license).read_bytes())
        self.assertEqual((programs / "WebView2Loader-NOTICE.txt").read_bytes(),
                         pathlib.Path(A.loader_notice).read_bytes())


class Installers(InstallerCase):
    def test_nsis_silent_install_then_passive_update_relaunches_with_the_arguments(self):
        self.install([str(self.dir / "setup-1.0.0.exe"), "/S"])
        programs = self.folder("LOCALAPPDATA") / "Programs" / "Tavrin"
        program = programs / "tavrin-desktop.exe"
        shortcut = self.folder("APPDATA") / "Microsoft/Windows/Start Menu/Programs/Tavrin.lnk"
        key = UNINSTALL_KEY + "\\" + A.identifier
        payload = pathlib.Path(A.payload).read_bytes()
        self.assertEqual(program.read_bytes(), payload)
        self.assertTrue((programs / "uninstall.exe").exists())
        self.assertTrue(shortcut.exists())
        self.assertEqual(self.registry(key, "DisplayVersion"), "1.0.0")
        self.assertEqual(self.unix(self.registry(key, "InstallLocation")), programs)
        self.assert_loader_beside(programs)
        self.assertFalse(self.echo.exists(), "/S without /R started the program")
        self.assertEqual(self.activator_server(), f'"{self.registry(key, "InstallLocation")}'
                                                  '\\tavrin-desktop.exe" -ToastActivated')
        # The runtime is there: no bootstrapper asked for or started.
        self.assertEqual(self.server.requests, [])
        self.assertEqual(self.bootstrapper_runs(), [])

        # The user's own things: a file beside the program, a shortcut of
        # their making; and an installed program that differs from the new.
        (programs / "user-data.txt").write_text("keep me")
        shortcut.write_bytes(b"the user's own shortcut")
        program.write_bytes(payload + b"old build")
        (programs / "WebView2Loader.dll").write_bytes(b"an older loader")

        received = self.update_through_updater("nsis", self.dir / "setup-1.1.0.exe", ARGS)
        self.assertEqual(received, RECEIVED)
        self.assertEqual(program.read_bytes(), payload)
        self.assertEqual(self.registry(key, "DisplayVersion"), "1.1.0")
        self.assertEqual((programs / "user-data.txt").read_text(), "keep me")
        self.assertEqual(shortcut.read_bytes(), b"the user's own shortcut")
        self.assertFalse((programs / "tavrin-desktop.exe.old").exists())
        self.assert_loader_beside(programs)
        self.assertFalse((programs / "WebView2Loader.dll.old").exists())

    def test_nsis_update_refuses_an_argument_that_would_show_a_switch(self):
        self.install([str(self.dir / "setup-1.0.0.exe"), "/S"])
        program = self.folder("LOCALAPPDATA") / "Programs" / "Tavrin" / "tavrin-desktop.exe"
        run = self.wine.run([A.launcher, "nsis", self.wine.windows_path(str(self.dir / "setup-1.1.0.exe")),
                             "plain", UNSAFE_FOR_NSIS], extra_env=self.env)
        self.assertEqual(run.stdout.strip(),
                         "refused the program's argument `" + UNSAFE_FOR_NSIS + "` cannot be handed on to "
                         "the NSIS installer unchanged: the installer would read one of its own switches "
                         "in it; the update was not started")
        self.wine.wait_for_programs()
        self.assertFalse(self.echo.exists())
        self.assertEqual(self.registry(UNINSTALL_KEY + "\\" + A.identifier, "DisplayVersion"), "1.0.0")
        self.assertTrue(program.exists())

    def test_nsis_uninstaller_removes_program_key_and_shortcut_but_not_user_files(self):
        self.install([str(self.dir / "setup-1.0.0.exe"), "/S"])
        programs = self.folder("LOCALAPPDATA") / "Programs" / "Tavrin"
        (programs / "user-data.txt").write_text("keep me")
        # NSIS uninstallers copy themselves away and return at once.
        self.install([str(programs / "uninstall.exe"), "/S"])
        deadline = time.monotonic() + 60
        while (programs / "tavrin-desktop.exe").exists() and time.monotonic() < deadline:
            time.sleep(0.5)
        self.wine.wait_for_programs()
        self.assertFalse((programs / "tavrin-desktop.exe").exists())
        for name in ("WebView2Loader.dll", "WebView2Loader-LICENSE.txt", "WebView2Loader-NOTICE.txt"):
            self.assertFalse((programs / name).exists(), name)
        self.assertIsNone(self.registry(UNINSTALL_KEY + "\\" + A.identifier, "DisplayVersion"))
        self.assertIsNone(self.activator_server())
        self.assertFalse(
            (self.folder("APPDATA") / "Microsoft/Windows/Start Menu/Programs/Tavrin.lnk").exists())
        self.assertEqual((programs / "user-data.txt").read_text(), "keep me")

    def test_msi_passive_upgrade_relaunches_with_the_arguments(self):
        run = self.install(["msiexec", "/i", self.wine.windows_path(str(self.dir / "package-1.0.0.msi")),
                            "/quiet"])
        programs = self.folder("LOCALAPPDATA") / "Programs" / "Tavrin"
        program = programs / "tavrin-desktop.exe"
        self.assertTrue(program.exists(), run.stdout + run.stderr)
        self.assert_loader_beside(programs)
        self.assertFalse(self.echo.exists(), "started without AUTOLAUNCHAPP")
        self.assertEqual(self.unix(self.activator_server().split('"')[1]), program)
        self.assertTrue(self.activator_server().endswith('" -ToastActivated'))
        received = self.update_through_updater("msi", self.dir / "package-1.1.0.msi", MSI_ARGS)
        self.assertEqual(received, MSI_RECEIVED)
        self.assertEqual(program.read_bytes(), pathlib.Path(A.payload).read_bytes())


# The NSIS installer's statuses besides 0 and the runtime's 3.
NSIS_ABORT_STATUS = 2
FILES_IN_USE_STATUS = 4
OTHER_FAMILY_STATUS = 5
UNINSTALL_BLOCKED_STATUS = 6
FILES_IN_USE = ("Tavrin could not be updated: its files in {} are in use by another program. "
                "The installed version was kept. Close every Tavrin window and run this "
                "installer again.")
UNINSTALL_WHILE_RUNNING = ("Tavrin is running, so it was not uninstalled. Close every Tavrin "
                           "window and uninstall it again.")
FILES_LEFT = ("Some files of Tavrin in {} are in use and could not be removed. Close every "
              "Tavrin window and uninstall it again.")
OTHER_FAMILY = ("Tavrin is already installed on this computer by its Windows Installer package "
                "(MSI). Update it with the MSI package, or uninstall it first, then run this "
                "installer again. Nothing was installed.")
# A user folder name with a space, letters beyond ASCII and an apostrophe.
ODD_USER = "Zoë O'Brien-Łukasz"


class NewBuildCase(InstallerCase):
    """With a 1.1.0 installer whose program differs from 1.0.0's. args_echo
    stands in for the program: it holds the shell's instance mutex, loads the
    loader DLL on request, and records its own path and file size, which
    tell the old build (args_echo) from the new one (args_echo with bytes
    appended) when the installer relaunches it.

    What Wine does with a running program's files, which these cases rely
    on: like Windows, it refuses to overwrite or delete a mapped image (or a
    loaded DLL) and lets it be renamed; so the installer's swap by rename
    works with the program running, and fails only where the name it moves
    the old file to is itself held (the program and its .old both
    running)."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.old_payload = pathlib.Path(A.payload).read_bytes()
        cls.new_payload = cls.old_payload + b"\0" * 512 + b"build 1.1.0"
        program = cls.dir / "args_echo-1.1.0.exe"
        program.write_bytes(cls.new_payload)
        build_nsis(cls.dir / "setup-1.1.0-new.exe", "1.1.0", cls.server.url("/setup.exe"),
                   program=program)

    def setUp(self):
        super().setUp()
        self.stop = self.dir / f"stop-{self._testMethodName}"
        self.stop.unlink(missing_ok=True)
        self.held = []
        self.addCleanup(self.end_held_programs)

    def end_held_programs(self):
        self.stop.touch()
        for process in self.held:
            try:
                process.wait(timeout=120)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.held = []
        self.stop.unlink(missing_ok=True)

    def start_held(self, program, name, instance=True, load=None):
        """Starts `program` as the running shell; returns its echo file once
        it has its mutex and DLL and has written its records."""
        echo = self.dir / f"held-{self._testMethodName}-{name}.txt"
        for suffix in ("", ".argv", ".image"):
            echo.with_name(echo.name + suffix).unlink(missing_ok=True)
        env = dict(self.wine.env, TAVRIN_ECHO_FILE=self.wine.windows_path(str(echo)),
                   TAVRIN_ECHO_UNTIL=self.wine.windows_path(str(self.stop)))
        if instance:
            env["TAVRIN_ECHO_INSTANCE"] = A.identifier
        if load:
            env["TAVRIN_ECHO_LOAD"] = load
        process = subprocess.Popen([WINE, str(program)], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.held.append(process)
        deadline = time.monotonic() + 120
        while not echo.exists() and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertTrue(echo.exists(), f"{program} did not start (status {process.poll()})")
        return process

    def image(self, echo):
        """(Windows path, file size) of the program that wrote the echo file
        `echo`."""
        path, size = echo.with_name(echo.name + ".image").read_text().splitlines()
        return path, int(size)

    def key(self):
        return UNINSTALL_KEY + "\\" + A.identifier


class RunningProgram(NewBuildCase):
    """Updates and uninstallation while the program runs."""

    def test_nsis_update_while_the_program_runs_installs_or_keeps_the_old_version(self):
        exe, dll = "tavrin-desktop.exe", "WebView2Loader.dll"
        cases = [  # programs held running (file, DLL it loads), folders in the way, status, build
            ([(exe, None)], [], 0, "new"),
            ([(exe, dll)], [], 0, "new"),
            ([(exe, None), (exe + ".old", None)], [], FILES_IN_USE_STATUS, "old"),
            # The program swapped in, then the loader cannot be: the old
            # program is put back.
            ([(exe, dll), ("helper.exe", dll + ".old")], [], FILES_IN_USE_STATUS, "old"),
            # The new file cannot be written at all (NSIS's own abort).
            ([], [exe + ".new"], NSIS_ABORT_STATUS, "old"),
        ]
        for held, in_the_way, status, build in cases:
            with self.subTest(held=held, in_the_way=in_the_way):
                with WineSession() as wine:
                    self.wine = wine
                    self.add_runtime("HKCU", "120.0.2210.91")
                    self.echo.unlink(missing_ok=True)
                    self.install([str(self.dir / "setup-1.0.0.exe"), "/S"])
                    programs = self.programs()
                    program = programs / exe
                    for name in in_the_way:
                        (programs / name).mkdir()
                    for name, load in held:
                        if name != exe:
                            (programs / name).write_bytes(self.old_payload)
                        if load and load != dll:
                            (programs / load).write_bytes(pathlib.Path(A.loader).read_bytes())
                        self.start_held(programs / name, name, load=load)

                    env = dict(self.env, TAVRIN_ECHO_FILE=self.wine.windows_path(str(self.echo)))
                    try:
                        run = self.wine.run([str(self.dir / "setup-1.1.0-new.exe"), "/S",
                                             "/UPDATE", "/R", "/ARGS", "two words"], extra_env=env)
                        # The held programs still ran throughout.
                        still_running = all(p.poll() is None for p in self.held)
                        deadline = time.monotonic() + 120
                        while not self.echo.exists() and time.monotonic() < deadline:
                            time.sleep(0.2)
                    finally:
                        self.end_held_programs()
                    self.assertEqual(run.returncode, status, run.stderr)
                    self.assertTrue(still_running)
                    self.assertTrue(self.echo.exists(), "the program was not relaunched")
                    self.assertEqual(self.echo.read_text(), '"two words"')
                    payload = self.new_payload if build == "new" else self.old_payload
                    # The relaunched program is the file in the install folder,
                    # and it is the build expected.
                    location = self.registry(self.key(), "InstallLocation")
                    self.assertEqual(self.image(self.echo),
                                     (location + "\\tavrin-desktop.exe", len(payload)))
                    self.assertEqual(program.read_bytes(), payload)
                    version = "1.1.0" if build == "new" else "1.0.0"
                    self.assertEqual(self.registry(self.key(), "DisplayVersion"), version)
                    for name in (exe + ".new", dll + ".new"):
                        self.assertEqual((programs / name).exists(), name in in_the_way, name)
                    self.assertEqual((programs / dll).read_bytes(),
                                     pathlib.Path(A.loader).read_bytes())
                    if status == FILES_IN_USE_STATUS:
                        self.assertIn(FILES_IN_USE.format(location), run.stderr)

    def uninstall(self, programs):
        """The uninstaller, waited for: _?= keeps it from copying itself away."""
        location = self.registry(self.key(), "InstallLocation")
        return self.wine.run([str(programs / "uninstall.exe"), "/S", f"_?={location}"])

    def test_nsis_uninstall_while_the_program_runs_removes_nothing(self):
        self.install([str(self.dir / "setup-1.0.0.exe"), "/S"])
        programs = self.programs()
        program = programs / "tavrin-desktop.exe"
        shortcut = self.folder("APPDATA") / "Microsoft/Windows/Start Menu/Programs/Tavrin.lnk"
        location = self.registry(self.key(), "InstallLocation")
        cases = [  # the running program holds the instance mutex; status's text
            (True, UNINSTALL_WHILE_RUNNING),
            # A program without it (or started after the question): its
            # image cannot be deleted, and nothing is unregistered.
            (False, FILES_LEFT.format(location)),
        ]
        for instance, text in cases:
            with self.subTest(instance=instance):
                self.start_held(program, f"instance-{instance}", instance=instance)
                try:
                    run = self.uninstall(programs)
                finally:
                    self.end_held_programs()
                self.assertEqual(run.returncode, UNINSTALL_BLOCKED_STATUS, run.stderr)
                self.assertIn(text, run.stderr)
                self.assertTrue(program.exists())
                self.assertEqual(self.registry(self.key(), "DisplayVersion"), "1.0.0")
                self.assertTrue(shortcut.exists())
        # Once the program has ended, the same uninstaller removes it.
        self.wine.wait_for_programs()
        run = self.uninstall(programs)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertFalse(program.exists())
        self.assertIsNone(self.registry(self.key(), "DisplayVersion"))
        self.assertFalse(shortcut.exists())

    def test_nsis_interactive_uninstall_asks_to_close_the_running_program(self):
        self.install([str(self.dir / "setup-1.0.0.exe"), "/S"])
        program = self.programs() / "tavrin-desktop.exe"
        location = self.registry(self.key(), "InstallLocation")
        self.start_held(program, "held")
        uninstaller = subprocess.Popen([WINE, str(self.programs() / "uninstall.exe"),
                                        f"_?={location}"], env=self.wine.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # The probe presses OK, which a Retry/Cancel box takes as no retry.
            answer = self.wine.run([A.message_box_probe, "answer", "", "120"])
            status = uninstaller.wait(timeout=120)
        finally:
            if uninstaller.poll() is None:
                uninstaller.kill()
            uninstaller.wait()
            self.end_held_programs()
        self.assertEqual(answer.stdout.strip(),
                         "text Tavrin is running. Close every Tavrin window, then choose Retry to "
                         "uninstall it.")
        self.assertEqual(status, UNINSTALL_BLOCKED_STATUS)
        self.assertTrue(program.exists())
        self.assertEqual(self.registry(self.key(), "DisplayVersion"), "1.0.0")

    def test_nsis_refuses_to_install_over_the_msi_installation(self):
        run = self.install(["msiexec", "/i", self.wine.windows_path(str(self.dir / "package-1.0.0.msi")),
                            "/quiet"])
        program = self.programs() / "tavrin-desktop.exe"
        self.assertTrue(program.exists(), run.stdout + run.stderr)
        for args in (["/S"], ["/S", "/UPDATE", "/R", "/ARGS"]):
            with self.subTest(args=args):
                run = self.install([str(self.dir / "setup-1.1.0-new.exe"), *args])
                self.assertEqual(run.returncode, OTHER_FAMILY_STATUS, run.stderr)
                self.assertIn(OTHER_FAMILY, run.stderr)
                self.assertEqual(program.read_bytes(), self.old_payload)
                self.assertFalse((self.programs() / "uninstall.exe").exists())
                self.assertIsNone(self.registry(self.key(), "DisplayVersion"))


class OddUserFolders(NewBuildCase):
    """A user whose Start-menu folder, local application data and temporary
    folder hold a space, letters beyond ASCII and an apostrophe (redirected
    through the registry's User Shell Folders and the user's environment,
    which is where Windows and Wine read them)."""

    def setUp(self):
        super().setUp()
        home = f"C:\\users\\{ODD_USER}"
        self.folders = {"Programs": f"{home}\\Start Menu\\Programs",
                        "Local AppData": f"{home}\\AppData\\Local",
                        "TEMP": f"{home}\\AppData\\Local\\Temp"}
        for path in self.folders.values():
            self.unix_of_c(path).mkdir(parents=True, exist_ok=True)
        shell_folders = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"
        for name in ("Programs", "Local AppData"):
            run = self.wine.run(["reg", "add", shell_folders, "/v", name, "/t", "REG_EXPAND_SZ",
                                 "/d", self.folders[name], "/f"])
            self.assertEqual(run.returncode, 0, run.stderr)
        for name in ("TEMP", "TMP"):
            run = self.wine.run(["reg", "add", r"HKCU\Environment", "/v", name, "/d",
                                 self.folders["TEMP"], "/f"])
            self.assertEqual(run.returncode, 0, run.stderr)
        self.wine.wait_for_programs()

    def unix_of_c(self, path):
        drive_c = pathlib.Path(self.wine.env["WINEPREFIX"]) / "drive_c"
        return drive_c.joinpath(*path.split("\\")[1:])

    def test_install_update_and_relaunch_with_odd_folders_remove_only_earlier_update_folders(self):
        temp = self.unix_of_c(self.folders["TEMP"])
        run = self.install([str(self.dir / "setup-1.0.0.exe"), "/S"])
        self.assertEqual(run.returncode, 0, run.stderr)
        programs = self.unix_of_c(self.folders["Local AppData"]) / "Programs" / "Tavrin"
        shortcut = self.unix_of_c(self.folders["Programs"]) / "Tavrin.lnk"
        self.assertEqual((programs / "tavrin-desktop.exe").read_bytes(), self.old_payload)
        self.assertTrue(shortcut.exists())

        # The update as the updater makes it: the package in a folder of its
        # own in the temporary folder, beside earlier ones and others' folders.
        own = temp / "Tavrin-1.1.0-updater-Ab12Cd"
        own.mkdir()
        package = own / "Tavrin-1.1.0-installer.exe"
        package.write_bytes((self.dir / "setup-1.1.0-new.exe").read_bytes())
        earlier = [temp / "Tavrin-1.0.0-updater-Xy34Zw", temp / "Tavrin-1.0.0-rc.1-updater-000000"]
        for folder in earlier:
            folder.mkdir()
            (folder / f"{folder.name.rsplit('-updater-')[0]}-installer.msi").write_bytes(b"old")
        others = [temp / "Tavrin-1.0.0-updater-Xy34Z", temp / "Tavrin-1.0.0-updater-Xy34Zw7",
                  temp / "Other-1.0.0-updater-Xy34Zw", temp / "Tavrin-1.0.0-updater-Xy_4Zw",
                  temp / "Tavrin-updater-Xy34Zw"]
        for folder in others:
            folder.mkdir()
            (folder / "keep.txt").write_text("keep")
        # A link of that name: what it leads to is not ours to empty.
        target = self.dir / f"link-target-{self._testMethodName}"
        target.mkdir(exist_ok=True)
        (target / "keep.txt").write_text("keep")
        self.addCleanup(shutil.rmtree, target, ignore_errors=True)
        link = temp / "Tavrin-0.9.0-updater-Link01"
        link.symlink_to(target, target_is_directory=True)

        received = self.update_through_updater("nsis", package, ["two words", "O'Brien"])
        self.assertEqual(received, '"two words" "O\'Brien"')
        self.assertEqual(self.image(self.echo),
                         (self.folders["Local AppData"] + "\\Programs\\Tavrin\\tavrin-desktop.exe",
                          len(self.new_payload)))
        self.assertEqual(self.registry(self.key(), "DisplayVersion"), "1.1.0")
        self.assertTrue(shortcut.exists())
        for folder in earlier:
            self.assertFalse(folder.exists(), folder.name)
        for folder in others:
            self.assertEqual((folder / "keep.txt").read_text(), "keep", folder.name)
        self.assertTrue(package.exists())
        self.assertEqual((target / "keep.txt").read_text(), "keep")


class WithoutRuntime(InstallerCase):
    """Prefixes without the WebView2 runtime (nor its "pv" value)."""
    RUNTIME = False

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.unreachable = closed_port_url()
        build_nsis(cls.dir / "setup-unreachable.exe", "1.0.0", cls.unreachable)
        build_nsis(cls.dir / "setup-not-a-program.exe", "1.0.0", cls.server.url("/not-a-program.exe"))
        build_nsis(cls.dir / "setup-bundled.exe", "1.0.0", cls.server.url("/unused.exe"),
                   bootstrapper=A.bootstrapper_stub)

    def assert_nothing_installed(self):
        self.assertFalse((self.programs() / "tavrin-desktop.exe").exists())
        self.assertIsNone(self.registry(UNINSTALL_KEY + "\\" + A.identifier, "DisplayVersion"))
        self.assertIsNone(self.activator_server())

    @contextlib.contextmanager
    def installer_running(self, command, env):
        """The installer `command` running under Wine for the block (which
        answers a box it shows); ended, if it has not ended, when the block is left."""
        installer = subprocess.Popen([WINE, *command], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        try:
            yield installer
        finally:
            if installer.poll() is None:
                installer.kill()
            installer.wait()

    def test_nsis_downloads_and_starts_the_bootstrapper_then_installs(self):
        run = self.install([str(self.dir / "setup-1.0.0.exe"), "/S"])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(self.server.requests, ["/setup.exe"])
        self.assertEqual(self.bootstrapper_runs(), ["/silent /install"])
        self.assertTrue((self.programs() / "tavrin-desktop.exe").exists())

    def test_nsis_reads_the_runtime_version_per_machine_and_per_user(self):
        # Per user is what every other prefix has; 0.0.0.0 means none.
        for hive, version, runs in [("HKLM", "120.0.2210.91", []),
                                    ("HKCU", "0.0.0.0", ["/silent /install"])]:
            with self.subTest(hive=hive, version=version):
                with WineSession() as wine:
                    self.wine = wine
                    self.env["TAVRIN_BOOTSTRAPPER_RECORD"] = wine.windows_path(str(self.record))
                    self.record.unlink(missing_ok=True)
                    self.add_runtime(hive, version)
                    run = self.install([str(self.dir / "setup-1.0.0.exe"), "/S"])
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertEqual(self.bootstrapper_runs(), runs)
                    self.assertTrue((self.programs() / "tavrin-desktop.exe").exists())

    def test_nsis_starts_the_bootstrapper_it_carries(self):
        run = self.install([str(self.dir / "setup-bundled.exe"), "/S"])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(self.server.requests, [])
        self.assertEqual(self.bootstrapper_runs(), ["/silent /install"])
        self.assertTrue((self.programs() / "tavrin-desktop.exe").exists())

    def test_silent_nsis_without_a_working_bootstrapper_ends_with_the_reason(self):
        cases = [  # installer, bootstrapper's status, runs, reason
            ("setup-1.0.0.exe", "7", ["/silent /install"], "its installer ended with status 7"),
            ("setup-unreachable.exe", "0", [], f"its download from {self.unreachable} failed with 0x"),
            ("setup-not-a-program.exe", "0", [], "its installer could not be started"),
        ]
        for installer, status, runs, reason in cases:
            with self.subTest(installer=installer, status=status):
                self.record.unlink(missing_ok=True)
                env = dict(self.env, TAVRIN_BOOTSTRAPPER_STATUS=status)
                run = self.wine.run([str(self.dir / installer), "/S"], extra_env=env)
                self.wine.wait_for_programs()
                self.assertEqual(run.returncode, RUNTIME_MISSING_STATUS, run.stderr)
                line = [l for l in run.stderr.splitlines() if l.startswith("Tavrin needs")]
                self.assertEqual(len(line), 1, run.stderr)
                before, after = runtime_missing("\0").split("\0")
                self.assertTrue(line[0].startswith(before + reason), line[0])
                self.assertTrue(line[0].endswith(after), line[0])
                self.assertEqual(self.bootstrapper_runs(), runs)
                self.assert_nothing_installed()

    def test_nsis_in_view_says_what_is_missing_in_a_message_box(self):
        env = dict(self.wine.env, **self.env, TAVRIN_BOOTSTRAPPER_STATUS="7")
        with self.installer_running([str(self.dir / "setup-1.0.0.exe"), "/P"], env) as installer:
            answer = self.wine.run([A.message_box_probe, "answer", "Tavrin Setup", "120"])
            self.assertEqual(answer.stdout.strip(),
                             "text " + runtime_missing("its installer ended with status 7"))
            self.assertEqual(installer.wait(timeout=120), RUNTIME_MISSING_STATUS)
        self.wine.wait_for_programs()
        self.assert_nothing_installed()

    def test_msi_without_the_runtime_installs_nothing_and_says_why(self):
        # With msiexec's basic interface, where the launch condition's
        # message is shown in a box.
        package = self.wine.windows_path(str(self.dir / "package-1.0.0.msi"))
        with self.installer_running(["msiexec", "/i", package, "/qb"], self.wine.env) as installer:
            answer = self.wine.run([A.message_box_probe, "answer", "", "120"])
            self.assertEqual(answer.stdout.strip(),
                             "text Tavrin needs the Microsoft Edge WebView2 Runtime, which is not "
                             "installed on this computer. Install the Evergreen WebView2 Runtime "
                             f"from {RUNTIME_PAGE} and run this installer again.")
            self.assertNotEqual(installer.wait(timeout=120), 0)
        self.wine.wait_for_programs()
        self.assert_nothing_installed()
        # The same package installs once the runtime is there.
        self.add_runtime("HKCU", "120.0.2210.91")
        run = self.install(["msiexec", "/i", self.wine.windows_path(str(self.dir / "package-1.0.0.msi")),
                            "/quiet"])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue((self.programs() / "tavrin-desktop.exe").exists())


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    for name in ("payload", "launcher", "wine-tests", "packaging", "icon", "identifier", "loader",
                 "loader-license", "loader-notice", "toast-activator-clsid", "bootstrapper-stub",
                 "message-box-probe"):
        p.add_argument(f"--{name}", required=True)
    A, rest = p.parse_known_args()
    sys.path.insert(0, A.wine_tests)
    from wine_session import WINE, WineSession  # noqa: E402
    unittest.main(argv=[sys.argv[0], *rest])
