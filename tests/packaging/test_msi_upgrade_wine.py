#!/usr/bin/env python3
"""The MSI package's major upgrade under Wine, chained on one prefix:
1.0.0, 1.1.0, 1.2.0 and a second build of 1.2.0 (build number 1), each
package holding a different build of upgrade_step, a program with the
shell's version record for its version and build number. Each step is
installed as the updater installs it (AUTOLAUNCHAPP=True, the relaunched
program's arguments in LAUNCHAPPARGS) and must leave exactly one product of
the upgrade code registered, the installed program's bytes those of the
step, and the relaunched program that step's build. An older package is
refused, says why and changes nothing; so is the MSI where the NSIS
installer has installed the program.

Wine's msi replaces an unversioned file on disk even where Windows keeps a
versioned one, so the program's bytes here do not prove the File.Version
rule; test_windows_packages.py checks the package's File table for it.
"""

import argparse
import contextlib
import pathlib
import subprocess
import sys
import tempfile
import unittest

from nsis_build import makensis_command

A = None
UPGRADE_CODE = "{6F1B8C52-3A0E-4D7B-9C2E-71A4B5D0E913}"
RUNTIME_KEY = r"Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
UNINSTALL = r"Software\Microsoft\Windows\CurrentVersion\Uninstall"
NEWER_INSTALLED = "A newer version of Tavrin is already installed."
NSIS_INSTALLED = ("Tavrin is already installed on this computer by its setup program. "
                  "Uninstall it in Settings > Apps, or keep updating it with its setup "
                  "program, then run this installer again.")
# msiexec's status when a launch condition is false (ERROR_INSTALL_FAILURE,
# 1603), as wine reports it: a Unix exit status keeps the low eight bits.
INSTALL_FAILURE = 1603 & 0xFF


def packed(guid):
    """A GUID as Windows Installer names registry keys after it: each of the
    first three groups reversed, each byte of the rest with its two hex
    digits swapped."""
    hex_digits = guid.strip("{}").replace("-", "")
    head = hex_digits[:8][::-1] + hex_digits[8:12][::-1] + hex_digits[12:16][::-1]
    return head + "".join(hex_digits[i + 1] + hex_digits[i] for i in range(16, 32, 2))


def build_msi(out, version, program):
    subprocess.run(
        [sys.executable, str(pathlib.Path(A.packaging) / "windows/make_msi.py"),
         "--program", program, "--icon", A.icon, "--loader", A.loader,
         "--loader-license", A.loader_license, "--loader-notice", A.loader_notice,
         "--version", version, "--product", "Tavrin", "--identifier", A.identifier,
         "--company", "Tavrin Co.", "--toast-activator-clsid", A.toast_activator_clsid,
         "--out", str(out)],
        check=True, capture_output=True)


def build_nsis(out, version, program):
    # The prefix has the runtime: the bootstrapper is never fetched.
    subprocess.run(makensis_command(A, out, version, program, "http://127.0.0.1:9/setup.exe"),
                   check=True, capture_output=True)


class MsiUpgrade(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="tavrin-msi-upgrade-")
        cls.dir = pathlib.Path(cls.tmp.name)
        # (package, product version, program, its file version)
        cls.steps = []
        for i, (file_version, program) in enumerate(A.steps):
            version = file_version.rsplit(".", 1)[0]
            package = cls.dir / f"package-{i}-{file_version}.msi"
            build_msi(package, version, program)
            cls.steps.append((package, version, pathlib.Path(program), file_version))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        self.wine = WineSession(window_manager=True).__enter__()
        self.addCleanup(self.wine.__exit__, None, None, None)
        run = self.wine.run(["reg", "add", f"HKCU\\{RUNTIME_KEY}", "/v", "pv", "/d",
                             "120.0.2210.91", "/f"])
        self.assertEqual(run.returncode, 0, run.stderr)
        programs = self.wine.run(["cmd", "/c", "echo %LOCALAPPDATA%"]).stdout.strip()
        self.programs = self.unix(programs + "\\Programs\\Tavrin")

    # -- helpers

    def unix(self, windows_path):
        run = self.wine.run(["winepath", "-u", windows_path], timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        return pathlib.Path(run.stdout.strip())

    def msiexec(self, package, *properties, interface="/qn"):
        run = self.wine.run(["msiexec", "/i", self.wine.windows_path(str(package)), interface,
                             *properties])
        self.wine.wait_for_programs()
        return run

    def subkeys(self, key):
        """{subkey name: {value name: data}} of each key directly below key."""
        out = self.wine.run(["reg", "query", key, "/s"]).stdout
        keys, current = {}, None
        for line in out.splitlines():
            if line.upper().startswith("HKEY_"):
                rest = line[len(key):] if line.lower().startswith(key.lower()) else ""
                current = keys.setdefault(rest.strip("\\"), {}) if rest.count("\\") == 1 else None
            elif current is not None and line.strip():
                parts = line.strip().split(None, 2)
                current[parts[0]] = parts[2] if len(parts) == 3 else ""
        return keys

    def registered(self):
        """The products of the upgrade code (packed product codes), and the
        uninstall entries named Tavrin (DisplayVersion of each), wherever
        Windows Installer keeps them for a per-user or machine install."""
        upgrade = packed(UPGRADE_CODE)
        products = set()
        for root in (r"HKEY_CURRENT_USER\Software\Microsoft\Installer\UpgradeCodes",
                     r"HKEY_LOCAL_MACHINE\Software\Classes\Installer\UpgradeCodes"):
            values = self.subkeys(root).get(upgrade, {})
            products |= set(values)
        entries = []
        for root in ("HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"):
            for name, values in self.subkeys(f"{root}\\{UNINSTALL}").items():
                if values.get("DisplayName") == "Tavrin":
                    entries.append((name, values.get("DisplayVersion")))
        return products, entries

    def assert_installed(self, version, program):
        products, entries = self.registered()
        self.assertEqual(len(products), 1, products)
        self.assertEqual(len(entries), 1, entries)
        self.assertEqual(entries[0][1], version)
        self.assertEqual((self.programs / "tavrin-desktop.exe").read_bytes(), program.read_bytes())
        self.assertEqual((self.programs / "WebView2Loader.dll").read_bytes(),
                         pathlib.Path(A.loader).read_bytes())

    # -- cases

    def test_each_package_replaces_the_one_before_and_relaunches_its_own_program(self):
        for i, (package, version, program, file_version) in enumerate(self.steps):
            with self.subTest(step=i, version=file_version):
                # The path needs no quoting: Wine's msiexec drops the quotes
                # of a property value.
                echo = self.dir / f"relaunched-{i}.txt"
                echo.unlink(missing_ok=True)
                run = self.msiexec(package, "AUTOLAUNCHAPP=True",
                                   f"LAUNCHAPPARGS={self.wine.windows_path(str(echo))}")
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assert_installed(version, program)
                self.assertEqual(echo.read_text(), file_version)

    def test_an_older_package_is_refused_and_says_a_newer_version_is_installed(self):
        package, version, program, _ = self.steps[-1]
        self.assertEqual(self.msiexec(package).returncode, 0)
        self.assertEqual(self.message_of(self.steps[0][0]), NEWER_INSTALLED)
        self.assert_installed(version, program)

    def test_msi_refuses_to_install_over_the_nsis_installation(self):
        _, version, program, _ = self.steps[0]
        setup = self.dir / "setup.exe"
        build_nsis(setup, version, str(program))
        run = self.wine.run([self.wine.windows_path(str(setup)), "/S"])
        self.wine.wait_for_programs()
        self.assertEqual(run.returncode, 0, run.stderr)
        nsis_entry = f"HKEY_CURRENT_USER\\{UNINSTALL}\\{A.identifier}"
        installed = (self.programs / "tavrin-desktop.exe").read_bytes()
        self.assertEqual(self.message_of(self.steps[1][0]), NSIS_INSTALLED)
        products, entries = self.registered()
        self.assertEqual(products, set())
        self.assertEqual(entries, [(A.identifier, version)])
        self.assertIn("UninstallString", self.subkeys(f"HKEY_CURRENT_USER\\{UNINSTALL}")
                      .get(A.identifier, {}), nsis_entry)
        self.assertEqual((self.programs / "tavrin-desktop.exe").read_bytes(), installed)

    def message_of(self, package):
        """Runs the package with msiexec's basic interface, which shows a
        false launch condition's message in a box; answers the box and
        returns its text once msiexec has failed."""
        with self.running(["msiexec", "/i", self.wine.windows_path(str(package)), "/qb"]) as msiexec:
            answer = self.wine.run([A.message_box_probe, "answer", "", "120"])
            self.assertEqual(msiexec.wait(timeout=120), INSTALL_FAILURE)
        self.wine.wait_for_programs()
        text = answer.stdout.strip()
        self.assertTrue(text.startswith("text "), answer.stdout + answer.stderr)
        return text[len("text "):]

    @contextlib.contextmanager
    def running(self, command):
        process = subprocess.Popen([WINE, *command], env=self.wine.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            yield process
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--step", action="append", required=True,
                   help="FILE_VERSION=PROGRAM, in installation order")
    for name in ("wine-tests", "packaging", "icon", "identifier", "loader", "loader-license",
                 "loader-notice", "toast-activator-clsid", "message-box-probe"):
        p.add_argument(f"--{name}", required=True)
    A, rest = p.parse_known_args()
    A.steps = [tuple(step.split("=", 1)) for step in A.step]
    sys.path.insert(0, A.wine_tests)
    from wine_session import WINE, WineSession  # noqa: E402
    unittest.main(argv=[sys.argv[0], *rest])
