#!/usr/bin/env python3
"""Makes the MSI package from tavrin.wxs with wixl.

  make_msi.py --program EXE --icon ICO --loader WebView2Loader.dll
              --loader-license LICENSE.txt --loader-notice NOTICE.txt
              --version V --product NAME --identifier ID --company NAME
              --toast-activator-clsid {...} --out PACKAGE.msi

wixl reads source files relative to the .wxs file, so the package is made
in a staging folder holding copies of them all. What wixl cannot express is
added afterwards with msibuild, table by table (an imported table replaces
the package's own, so each is exported, changed and imported whole):

- the shortcut's AppUserModelID and toast activator (MsiShortcutProperty);
- the launch conditions that need the WebView2 runtime and refuse to install
  over the NSIS installer's copy;
- the version rule of upgrades (Upgrade): a package replaces any installed
  one of the same or an older version. Windows Installer compares only the
  first three fields of ProductVersion, so without this a prerelease
  followed by its release (1.5.0-rc.1 then 1.5.0, both 1.5.0 here) or a
  rebuild of the same version would install beside the old product instead
  of replacing it; wixl ignores MajorUpgrade/@AllowSameVersionUpgrades, so
  the row's VersionMaxInclusive bit is set here. Builds of one version are
  told apart by the build number in the fourth field of the program's file
  version (TAVRIN_BUILD_NUMBER). A newer installed version is still refused.
- the file versions (File.Version) of the program and the loader, read from
  each file's own version resource: Windows Installer decides whether to
  overwrite a file on disk by these ("versioned files win": a row without a
  version never replaces a file that has one), and a hash (MsiFileHash) is
  for unversioned files only, so versioned files lose theirs;
- AUTOLAUNCHAPP and LAUNCHAPPARGS as secure properties, the only public
  properties Windows Installer hands to a managed or elevated installation.

wixl reports an attribute it does not know only as a warning and leaves it
out of the package; such a warning fails the build here, so that nothing in
tavrin.wxs is silently without effect.
"""

import argparse
import pathlib
import shutil
import subprocess
import sys
import tempfile

import pe_version

HERE = pathlib.Path(__file__).resolve().parent

# Installing needs the WebView2 runtime: the "pv" values that tavrin.wxs
# searches for, as the distribution page says to read them. Removing and
# repairing do not.
RUNTIME_CONDITION = ('Installed OR REMOVE OR '
                     '(WEBVIEW2_MACHINE_PV AND WEBVIEW2_MACHINE_PV <> "0.0.0.0") OR '
                     '(WEBVIEW2_USER_PV AND WEBVIEW2_USER_PV <> "0.0.0.0")')
RUNTIME_MISSING = ("{product} needs the Microsoft Edge WebView2 Runtime, which is not installed "
                   "on this computer. Install the Evergreen WebView2 Runtime from "
                   "https://developer.microsoft.com/microsoft-edge/webview2/ and run this "
                   "installer again.")
# Both installer families put the program in the same folder and shortcut;
# installing one over the other would leave two uninstall entries and a
# program stamped for the other family. The NSIS installer's uninstall
# entry (NSIS_UNINSTALL_STRING in tavrin.wxs) makes this package refuse,
# rather than take over files another installer owns and would remove.
NSIS_CONDITION = "Installed OR REMOVE OR NOT NSIS_UNINSTALL_STRING"
NSIS_INSTALLED = ("{product} is already installed on this computer by its setup program. "
                  "Uninstall it in Settings > Apps, or keep updating it with its setup "
                  "program, then run this installer again.")
# What the updater passes (AUTOLAUNCHAPP=True LAUNCHAPPARGS="...").
SECURE_PROPERTIES = ("AUTOLAUNCHAPP", "LAUNCHAPPARGS")
UPGRADE_PROPERTY = "WIX_UPGRADE_DETECTED"
VERSION_MAX_INCLUSIVE = 0x200
# wixl's words for an attribute it ignored (a GLib warning on stderr).
DROPPED_ATTRIBUTE = "has no property named"


class BuildError(Exception):
    pass


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        raise BuildError(f"{command[0]} failed:\n{done.stderr}")
    return done


def export(msi, table):
    """(the three header lines, rows as lists of columns) of one table."""
    lines = run(["msiinfo", "export", str(msi), table]).stdout.replace("\r\n", "\n")
    lines = lines.rstrip("\n").split("\n")
    return lines[:3], [line.split("\t") for line in lines[3:]]


def write_table(path, header, rows):
    path.write_text("".join(line + "\r\n" for line in header) +
                    "".join("\t".join(row) + "\r\n" for row in rows))
    return path


def shortcut_properties(stage, a):
    return write_table(stage / "MsiShortcutProperty.idt",
                       ["MsiShortcutProperty\tShortcut_\tPropertyKey\tPropVariantValue",
                        "s72\ts72\ts255\ts255", "MsiShortcutProperty\tMsiShortcutProperty"],
                       [["ProgramShortcutAppId", "ProgramShortcut", "System.AppUserModel.ID",
                         a.identifier],
                        ["ProgramShortcutToastActivator", "ProgramShortcut",
                         "System.AppUserModel.ToastActivatorCLSID", a.toast_activator_clsid]])


def launch_conditions(stage, msi, a):
    # wixl's own condition (the downgrade check) is kept.
    header, rows = export(msi, "LaunchCondition")
    rows.append([RUNTIME_CONDITION, RUNTIME_MISSING.format(product=a.product)])
    rows.append([NSIS_CONDITION, NSIS_INSTALLED.format(product=a.product)])
    return write_table(stage / "LaunchCondition.idt", header, rows)


def upgrade(stage, msi, a):
    header, rows = export(msi, "Upgrade")
    columns = header[0].split("\t")
    attributes, version_max = columns.index("Attributes"), columns.index("VersionMax")
    prop = columns.index("ActionProperty")
    replaced = [row for row in rows if row[prop] == UPGRADE_PROPERTY]
    if len(replaced) != 1 or replaced[0][version_max] != a.version:
        raise BuildError(f"wixl wrote no upgrade row up to {a.version}: {rows}")
    replaced[0][attributes] = str(int(replaced[0][attributes]) | VERSION_MAX_INCLUSIVE)
    return write_table(stage / "Upgrade.idt", header, rows)


def secure_properties(stage, msi):
    header, rows = export(msi, "Property")
    secure = next((row for row in rows if row[0] == "SecureCustomProperties"), None)
    if secure is None:
        secure = ["SecureCustomProperties", ""]
        rows.append(secure)
    names = [name for name in secure[1].split(";") if name]
    secure[1] = ";".join(names + [name for name in SECURE_PROPERTIES if name not in names])
    return write_table(stage / "Property.idt", header, rows)


def file_versions(stage, msi):
    """The File table with each program's or library's own version, and
    MsiFileHash without the rows of those files."""
    header, rows = export(msi, "File")
    columns = header[0].split("\t")
    name, version = columns.index("FileName"), columns.index("Version")
    versioned = set()
    for row in rows:
        path = stage / row[name].split("|")[-1]
        try:
            found = pe_version.file_version(path)
        except pe_version.NotAProgram:
            found = None
        if found is not None:
            row[version] = found
            versioned.add(row[0])
    hash_header, hashes = export(msi, "MsiFileHash")
    hashes = [row for row in hashes if row[0] not in versioned]
    return [write_table(stage / "File.idt", header, rows),
            write_table(stage / "MsiFileHash.idt", hash_header, hashes)]


def build(a, stage):
    shutil.copyfile(a.program, stage / "tavrin-desktop.exe")
    shutil.copyfile(a.icon, stage / "icon.ico")
    shutil.copyfile(a.loader, stage / "WebView2Loader.dll")
    shutil.copyfile(a.loader_license, stage / "WebView2Loader-LICENSE.txt")
    shutil.copyfile(a.loader_notice, stage / "WebView2Loader-NOTICE.txt")
    shutil.copyfile(HERE / "tavrin.wxs", stage / "tavrin.wxs")
    defines = {"Program": "tavrin-desktop.exe", "Icon": "icon.ico",
               "Loader": "WebView2Loader.dll", "LoaderLicense": "WebView2Loader-LICENSE.txt",
               "LoaderNotice": "WebView2Loader-NOTICE.txt", "Version": a.version,
               "Product": a.product, "Identifier": a.identifier, "Company": a.company,
               "ToastActivatorClsid": a.toast_activator_clsid}
    msi = stage / "package.msi"
    command = ["wixl", "-a", "x64", "-o", str(msi)]
    for key, value in defines.items():
        command += ["-D", f"{key}={value}"]
    command.append("tavrin.wxs")
    made = run(command, cwd=stage)
    if DROPPED_ATTRIBUTE in made.stderr:
        raise BuildError(f"wixl left out attributes of tavrin.wxs:\n{made.stderr}")
    tables = [shortcut_properties(stage, a), launch_conditions(stage, msi, a),
              upgrade(stage, msi, a), secure_properties(stage, msi), *file_versions(stage, msi)]
    command = ["msibuild", str(msi)]
    for idt in tables:
        command += ["-i", str(idt)]
    run(command)
    return msi


def main():
    p = argparse.ArgumentParser()
    for name in ("program", "icon", "loader", "loader-license", "loader-notice", "version",
                 "product", "identifier", "company", "toast-activator-clsid", "out"):
        p.add_argument(f"--{name}", required=True)
    a = p.parse_args()
    out = pathlib.Path(a.out).resolve()
    with tempfile.TemporaryDirectory(prefix="tavrin-msi-") as tmp:
        try:
            msi = build(a, pathlib.Path(tmp))
        except BuildError as e:
            sys.stderr.write(f"{e}\n")
            return 1
        shutil.copyfile(msi, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
