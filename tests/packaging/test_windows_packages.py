#!/usr/bin/env python3
"""The Windows packages this build made, read back with the MSI tools and
the release tool's own readers: the MSI's properties, launch action,
per-user scope, shortcut id and toast activator, the launch condition that
needs the WebView2 runtime; the browser runtime's loader and its
notices beside the program; the program inside each carries its family's
marker; the MSI's program ships stripped, its debugging information in
packages/debug/MSI/. The MSI's upgrade: the installed product removed
before any file is laid down and the program relaunched after, each
program file with its own file version (read back with windres, not with
the packaging's own reader) and no hash, the same version replaceable and
a newer one refused, the updater's properties secure, and the NSIS
installer's copy refused."""

import argparse
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

import stripped

A = None
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
import release  # noqa: E402


def table(msi, name):
    """Rows of one MSI table (msiinfo export), header lines skipped."""
    out = subprocess.run(["msiinfo", "export", str(msi), name], check=True,
                         capture_output=True, text=True).stdout
    return [line.rstrip("\r").split("\t") for line in out.splitlines()[3:] if line.strip()]


def windres_file_version(path):
    """FILEVERSION of a PE file's version resource as binutils reads it, or
    None when it has none."""
    run = subprocess.run(["x86_64-w64-mingw32-windres", "-i", str(path), "-O", "rc"],
                         capture_output=True, text=True)
    found = re.search(r"^\s*FILEVERSION\s+(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", run.stdout, re.M)
    return ".".join(found.groups()) if found else None


class WindowsPackages(unittest.TestCase):
    def test_msi_launch_action_runs_the_installed_program_with_the_arguments(self):
        actions = {row[0]: row for row in table(A.msi, "CustomAction")}
        action = actions["LaunchApplication"]
        # 18: an .exe from the File table; +64 ignore its status; +128
        # asynchronous, not waited for.
        self.assertEqual(int(action[1]), 18 | 64 | 128)
        files = {row[0]: row for row in table(A.msi, "File")}
        self.assertEqual(files[action[2]][2].split("|")[-1], "tavrin-desktop.exe")
        self.assertEqual(action[3], "[LAUNCHAPPARGS]")
        sequence = {row[0]: row for row in table(A.msi, "InstallExecuteSequence")}
        launch = sequence["LaunchApplication"]
        self.assertEqual(launch[1], 'AUTOLAUNCHAPP = "True" AND NOT REMOVE')
        self.assertGreater(int(launch[2]), int(sequence["InstallFinalize"][2]))

    def test_msi_removes_the_installed_product_first_and_relaunches_last(self):
        # Right after InstallInitialize, before any action that writes to
        # the installation script: the old product is gone before the new
        # files meet it, inside the same transaction.
        steps = sorted((int(row[2]), row[0]) for row in table(A.msi, "InstallExecuteSequence"))
        order = [name for _, name in steps]
        self.assertEqual(order[order.index("InstallInitialize") + 1], "RemoveExistingProducts",
                         order)
        launch = order.index("LaunchApplication")
        self.assertGreater(launch, order.index("InstallFinalize"))
        self.assertGreater(launch, order.index("RemoveExistingProducts"))

    def test_msi_program_files_carry_their_own_file_versions_and_no_hash(self):
        # Windows Installer never replaces a versioned file on disk with a
        # file row that has no version, and hashes only unversioned files.
        # Wine's msi replaces such files anyway, so only this table proves
        # that an upgrade replaces the program on Windows.
        files = table(A.msi, "File")
        hashed = {row[0] for row in table(A.msi, "MsiFileHash")}
        with tempfile.TemporaryDirectory() as tmp:
            subprocess.run(["msiextract", "-C", tmp, str(A.msi)], check=True, capture_output=True)
            extracted = {p.name: p for p in pathlib.Path(tmp).rglob("*") if p.is_file()}
            versions = {}
            for row in files:
                name = row[2].split("|")[-1]
                versions[name] = windres_file_version(extracted[name])
                self.assertEqual(row[4], versions[name] or "", name)
                self.assertEqual(row[0] in hashed, versions[name] is None, name)
        self.assertEqual(versions["tavrin-desktop.exe"], f"{A.version}.{A.build_number}")
        self.assertEqual(versions["WebView2Loader.dll"], windres_file_version(A.loader))
        self.assertIsNotNone(versions["WebView2Loader.dll"])
        self.assertIsNone(versions["WebView2Loader-LICENSE.txt"])

    def test_msi_replaces_the_same_or_an_older_version_and_refuses_a_newer_one(self):
        properties = dict(row[:2] for row in table(A.msi, "Property"))
        self.assertEqual(properties["ProductVersion"], A.version)
        rows = {row[6]: row for row in table(A.msi, "Upgrade")}
        self.assertEqual(set(rows), {"WIX_UPGRADE_DETECTED", "WIX_DOWNGRADE_DETECTED"})
        code = properties["UpgradeCode"]
        # Attributes: 2 only detect; 0x100 minimum inclusive; 0x200
        # maximum inclusive.
        upgrade = rows["WIX_UPGRADE_DETECTED"]
        self.assertEqual(upgrade[:3], [code, "", A.version])
        self.assertEqual(int(upgrade[4]) & (2 | 0x200), 0x200)
        downgrade = rows["WIX_DOWNGRADE_DETECTED"]
        self.assertEqual(downgrade[:3], [code, A.version, ""])
        self.assertEqual(int(downgrade[4]) & (2 | 0x100), 2)
        conditions = dict(row[:2] for row in table(A.msi, "LaunchCondition"))
        self.assertEqual(conditions["NOT WIX_DOWNGRADE_DETECTED"],
                         "A newer version of Tavrin is already installed.")

    def test_msi_passes_the_updater_properties_to_a_managed_install(self):
        properties = dict(row[:2] for row in table(A.msi, "Property"))
        secure = properties["SecureCustomProperties"].split(";")
        for name in ("AUTOLAUNCHAPP", "LAUNCHAPPARGS", "WIX_UPGRADE_DETECTED",
                     "WIX_DOWNGRADE_DETECTED"):
            self.assertIn(name, secure)

    def test_msi_refuses_to_install_over_the_nsis_installation(self):
        searched = {row[0]: row[1] for row in table(A.msi, "AppSearch")}
        locator = {row[0]: row for row in table(A.msi, "RegLocator")}[
            searched["NSIS_UNINSTALL_STRING"]]
        self.assertEqual(locator[1:],
                         ["1", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                          + A.identifier, "UninstallString", "2"])
        conditions = dict(row[:2] for row in table(A.msi, "LaunchCondition"))
        self.assertEqual(conditions["Installed OR REMOVE OR NOT NSIS_UNINSTALL_STRING"],
                         "Tavrin is already installed on this computer by its setup program. "
                         "Uninstall it in Settings > Apps, or keep updating it with its setup "
                         "program, then run this installer again.")

    def test_msi_build_fails_when_wixl_leaves_out_an_attribute(self):
        # wixl only warns about an attribute it does not know and builds the
        # package without it: MajorUpgrade/@Schedule, for one, which would
        # otherwise look like it moved RemoveExistingProducts.
        packaging = pathlib.Path(__file__).resolve().parents[2] / "packaging/windows"
        with tempfile.TemporaryDirectory() as tmp:
            tmp = pathlib.Path(tmp)
            for name in ("make_msi.py", "pe_version.py"):
                (tmp / name).write_bytes((packaging / name).read_bytes())
            wxs = (packaging / "tavrin.wxs").read_text()
            self.assertIn("<MajorUpgrade ", wxs)
            (tmp / "tavrin.wxs").write_text(
                wxs.replace("<MajorUpgrade ", '<MajorUpgrade Schedule="afterInstallInitialize" '))
            (tmp / "notice.txt").write_text("notice\n")
            command = [sys.executable, str(tmp / "make_msi.py"), "--program", A.loader,
                       "--icon", str(tmp / "notice.txt"), "--loader", A.loader,
                       "--loader-license", str(tmp / "notice.txt"),
                       "--loader-notice", str(tmp / "notice.txt"), "--version", "1.0.0",
                       "--product", "Tavrin", "--identifier", A.identifier,
                       "--company", "Tavrin Co.", "--toast-activator-clsid",
                       A.toast_activator_clsid, "--out", str(tmp / "out.msi")]
            run = subprocess.run(command, capture_output=True, text=True)
            self.assertNotEqual(run.returncode, 0)
            self.assertIn("has no property named 'Schedule'", run.stderr)
            self.assertFalse((tmp / "out.msi").exists())
            # The same files without the unknown attribute make a package.
            (tmp / "tavrin.wxs").write_text(wxs)
            run = subprocess.run(command, capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertTrue((tmp / "out.msi").exists())

    def test_msi_is_per_user_with_properties_and_shortcut_id(self):
        properties = dict(row[:2] for row in table(A.msi, "Property"))
        self.assertEqual(properties["ProductName"], "Tavrin")
        self.assertNotIn("ALLUSERS", properties)
        self.assertIn("UpgradeCode", properties)
        info = subprocess.run(["msiinfo", "suminfo", str(A.msi)], check=True,
                              capture_output=True, text=True).stdout
        # Word count bit 8: no elevation needed.
        word_count = int(next(l for l in info.splitlines() if l.startswith("Source:")).split()[1])
        self.assertTrue(word_count & 8, info)
        dirs = {row[0]: row for row in table(A.msi, "Directory")}
        self.assertEqual(dirs["INSTALLDIR"][1], "ProgramsFolder")
        self.assertEqual(dirs["ProgramsFolder"][1], "LocalAppDataFolder")
        shortcut_ids = table(A.msi, "MsiShortcutProperty")
        self.assertEqual(sorted(r[1:] for r in shortcut_ids),
                         [["ProgramShortcut", "System.AppUserModel.ID", A.identifier],
                          ["ProgramShortcut", "System.AppUserModel.ToastActivatorCLSID",
                           A.toast_activator_clsid]])
        with tempfile.TemporaryDirectory() as tmp:
            # msidump writes binary streams (the icon) below its working
            # folder whatever -d says.
            subprocess.run(["msidump", "-d", tmp, str(A.msi)], check=True, capture_output=True,
                           cwd=tmp)
            self.assertTrue((pathlib.Path(tmp) / "CustomAction.idt").exists())

    def test_msi_registers_the_toast_activator_as_a_local_server_of_the_program(self):
        rows = {(row[1], row[2], row[3]): row for row in table(A.msi, "Registry")}
        key = f"Software\\Classes\\CLSID\\{A.toast_activator_clsid}"
        # Root 1: HKCU, the per-user classes.
        self.assertIn(("1", key, ""), rows)
        server = rows[("1", key + "\\LocalServer32", "")]
        self.assertEqual(server[4], '"[INSTALLDIR]tavrin-desktop.exe" -ToastActivated')
        shortcuts = {row[0]: row for row in table(A.msi, "Shortcut")}
        # Installed and removed with the shortcut that names it.
        self.assertEqual(server[5], shortcuts["ProgramShortcut"][3])

    def test_msi_needs_the_webview2_runtime_to_install(self):
        searched = {row[0]: row[1] for row in table(A.msi, "AppSearch")}
        locators = {row[0]: row for row in table(A.msi, "RegLocator")}
        # Registry keys are compared without case, as Windows does.
        key = r"software\microsoft\edgeupdate\clients\{f3017226-fe2a-4295-8bdf-00c3a9a7e4c5}"
        # (root, key, value name, type): 2 HKLM, 1 HKCU; type 2 a raw value,
        # without 16 (the 64-bit view): per machine it is in the 32-bit view.
        expected = {"WEBVIEW2_MACHINE_PV": ("2", key, "pv", "2"),
                    "WEBVIEW2_USER_PV": ("1", key, "pv", "2")}
        for prop, want in expected.items():
            row = locators[searched[prop]]
            self.assertEqual((row[1], row[2].lower(), row[3], row[4]), want, prop)
        conditions = dict(row[:2] for row in table(A.msi, "LaunchCondition"))
        condition = ('Installed OR REMOVE OR '
                     '(WEBVIEW2_MACHINE_PV AND WEBVIEW2_MACHINE_PV <> "0.0.0.0") OR '
                     '(WEBVIEW2_USER_PV AND WEBVIEW2_USER_PV <> "0.0.0.0")')
        self.assertEqual(conditions.get(condition),
                         "Tavrin needs the Microsoft Edge WebView2 Runtime, which is not installed "
                         "on this computer. Install the Evergreen WebView2 Runtime from "
                         "https://developer.microsoft.com/microsoft-edge/webview2/ and run this "
                         "installer again.")
        # wixl's own downgrade condition is still there.
        self.assertIn("NOT WIX_DOWNGRADE_DETECTED", conditions)
        for sequence in ("InstallUISequence", "InstallExecuteSequence"):
            steps = {row[0]: int(row[2]) for row in table(A.msi, sequence)}
            self.assertLess(steps["AppSearch"], steps["LaunchConditions"], sequence)

    def test_msi_installs_the_loader_and_its_notices_beside_the_program(self):
        files = {row[2].split("|")[-1]: row for row in table(A.msi, "File")}
        components = {row[0]: row for row in table(A.msi, "Component")}
        directory = lambda name: components[files[name][1]][2]  # noqa: E731
        loader = pathlib.Path(A.loader)
        self.assertEqual(int(files["WebView2Loader.dll"][3]), loader.stat().st_size)
        for name in ("WebView2Loader.dll", "WebView2Loader-LICENSE.txt", "WebView2Loader-NOTICE.txt"):
            self.assertEqual(directory(name), directory("tavrin-desktop.exe"), name)
        features = {(row[0], row[1]) for row in table(A.msi, "FeatureComponents")}
        for name in ("WebView2Loader.dll", "WebView2Loader-NOTICE.txt"):
            self.assertIn(("Main", files[name][1]), features, name)
        # The loader in the package is the SDK's own, byte for byte.
        with tempfile.TemporaryDirectory() as tmp:
            subprocess.run(["msiextract", "-C", tmp, str(A.msi)], check=True, capture_output=True)
            extracted = list(pathlib.Path(tmp).rglob("WebView2Loader.dll"))
            self.assertEqual(len(extracted), 1, extracted)
            self.assertEqual(extracted[0].read_bytes(), loader.read_bytes())

    def test_each_package_carries_its_family(self):
        self.assertEqual(release.msi_marker(pathlib.Path(A.msi)), "MSI")
        self.assertEqual(release.nsis_marker(pathlib.Path(A.nsis)), "NSS")
        self.assertEqual(release.classify(pathlib.Path(A.nsis), A.release_version),
                         ["windows-x86_64-nsis", "windows-x86_64"])
        self.assertEqual(release.classify(pathlib.Path(A.msi), A.release_version),
                         ["windows-x86_64-msi"])

    def test_msi_program_ships_stripped_with_its_debug_file_beside(self):
        with tempfile.TemporaryDirectory() as tmp:
            subprocess.run(["msiextract", "-C", tmp, str(A.msi)], check=True, capture_output=True)
            program = next(pathlib.Path(tmp).rglob("tavrin-desktop.exe"))
            stripped.assert_stripped_with_debug_file(
                self, program, pathlib.Path(A.msi).parent / "debug" / "MSI",
                tools=("x86_64-w64-mingw32-objdump", "x86_64-w64-mingw32-objcopy"))


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    for name in ("nsis", "msi", "identifier", "loader", "toast-activator-clsid", "version",
                 "build-number", "release-version"):
        p.add_argument(f"--{name}", required=True)
    A, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
