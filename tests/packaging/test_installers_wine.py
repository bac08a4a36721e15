#!/usr/bin/env python3
"""The Windows installers under Wine, with args_echo (which records its
command line) as the program inside: a first version installed silently,
then a second one started exactly as the shell's updater starts it (its
command-line code, through ShellExecuteW) with arguments that need quoting.
The relaunched program must receive exactly the arguments the updater
passed; the user's files and shortcut must survive the update. The browser
runtime's loader (the SDK's own DLL) and its notices are installed beside
the program, replaced by an update and removed by the uninstaller.
"""

import argparse
import pathlib
import subprocess
import sys
import tempfile
import time
import unittest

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


def build_nsis(out, version):
    subprocess.run(
        ["makensis", "-V2", f"-DPROGRAM={A.payload}", f"-DICON={A.icon}",
         f"-DLOADER={A.loader}", f"-DLOADER_LICENSE={A.loader_license}",
         f"-DLOADER_NOTICE={A.loader_notice}", f"-DVERSION={version}",
         f"-DVERSION4={version}.0", "-DPRODUCT=Tavrin", f"-DIDENTIFIER={A.identifier}",
         "-DCOMPANY=Tavrin Co.", f"-DOUTFILE={out}",
         str(pathlib.Path(A.packaging) / "windows/installer.nsi")],
        check=True, capture_output=True)


def build_msi(out, version):
    subprocess.run(
        [sys.executable, str(pathlib.Path(A.packaging) / "windows/make_msi.py"),
         "--program", A.payload, "--icon", A.icon, "--loader", A.loader,
         "--loader-license", A.loader_license, "--loader-notice", A.loader_notice,
         "--version", version, "--product", "Tavrin",
         "--identifier", A.identifier, "--company", "Tavrin Co.", "--out", str(out)],
        check=True, capture_output=True)


class Installers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="tavrin-installers-")
        cls.dir = pathlib.Path(cls.tmp.name)
        for version in ("1.0.0", "1.1.0"):
            build_nsis(cls.dir / f"setup-{version}.exe", version)
            build_msi(cls.dir / f"package-{version}.msi", version)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        self.wine = WineSession(window_manager=True).__enter__()
        self.addCleanup(self.wine.__exit__, None, None, None)
        self.echo = self.dir / f"echo-{self._testMethodName}.txt"
        self.echo.unlink(missing_ok=True)
        self.echo.with_name(self.echo.name + ".argv").unlink(missing_ok=True)
        self.env = {"TAVRIN_ECHO_FILE": self.wine.windows_path(str(self.echo))}

    # -- helpers

    def unix(self, windows_path):
        run = self.wine.run(["winepath", "-u", windows_path], timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        return pathlib.Path(run.stdout.strip())

    def folder(self, variable):
        out = self.wine.run(["cmd", "/c", f"echo %{variable}%"]).stdout.strip()
        return self.unix(out)

    def registry(self, key, name):
        out = self.wine.run(["reg", "query", key, "/v", name]).stdout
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

    # -- cases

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
        received = self.update_through_updater("msi", self.dir / "package-1.1.0.msi", MSI_ARGS)
        self.assertEqual(received, MSI_RECEIVED)
        self.assertEqual(program.read_bytes(), pathlib.Path(A.payload).read_bytes())


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    for name in ("payload", "launcher", "wine-tests", "packaging", "icon", "identifier", "loader",
                 "loader-license", "loader-notice"):
        p.add_argument(f"--{name}", required=True)
    A, rest = p.parse_known_args()
    sys.path.insert(0, A.wine_tests)
    from wine_session import WineSession  # noqa: E402
    unittest.main(argv=[sys.argv[0], *rest])
