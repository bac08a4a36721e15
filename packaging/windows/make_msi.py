#!/usr/bin/env python3
"""Makes the MSI package from tavrin.wxs with wixl.

  make_msi.py --program EXE --icon ICO --loader WebView2Loader.dll
              --loader-license LICENSE.txt --loader-notice NOTICE.txt
              --version V --product NAME --identifier ID --company NAME
              --toast-activator-clsid {...} --out PACKAGE.msi

wixl reads source files relative to the .wxs file, so the package is made
in a staging folder holding copies of them all. wixl has no element for
the MsiShortcutProperty table, so the shortcut's AppUserModelID and toast
activator are added afterwards with msibuild; nor for a launch condition, so
the one that needs the WebView2 runtime is added the same way.
"""

import argparse
import pathlib
import shutil
import subprocess
import sys
import tempfile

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


def main():
    p = argparse.ArgumentParser()
    for name in ("program", "icon", "loader", "loader-license", "loader-notice", "version",
                 "product", "identifier", "company", "toast-activator-clsid", "out"):
        p.add_argument(f"--{name}", required=True)
    a = p.parse_args()
    out = pathlib.Path(a.out).resolve()
    with tempfile.TemporaryDirectory(prefix="tavrin-msi-") as tmp:
        stage = pathlib.Path(tmp)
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
        command = ["wixl", "-a", "x64", "-o", str(stage / "package.msi")]
        for key, value in defines.items():
            command += ["-D", f"{key}={value}"]
        command.append("tavrin.wxs")
        # wixl prints GLib warnings for attributes it ignores; only its
        # status counts.
        run = subprocess.run(command, cwd=stage, capture_output=True, text=True)
        if run.returncode != 0:
            sys.stderr.write(run.stderr)
            return 1
        idt = stage / "MsiShortcutProperty.idt"
        idt.write_text("MsiShortcutProperty\tShortcut_\tPropertyKey\tPropVariantValue\r\n"
                       "s72\ts72\ts255\ts255\r\n"
                       "MsiShortcutProperty\tMsiShortcutProperty\r\n"
                       f"ProgramShortcutAppId\tProgramShortcut\tSystem.AppUserModel.ID\t{a.identifier}\r\n"
                       "ProgramShortcutToastActivator\tProgramShortcut\t"
                       f"System.AppUserModel.ToastActivatorCLSID\t{a.toast_activator_clsid}\r\n")
        # Importing replaces a table: wixl's own launch conditions (the
        # downgrade check) are kept.
        conditions = stage / "LaunchCondition.idt"
        run = subprocess.run(["msiinfo", "export", str(stage / "package.msi"), "LaunchCondition"],
                             capture_output=True, text=True)
        if run.returncode != 0:
            sys.stderr.write(run.stderr)
            return 1
        rows = run.stdout.replace("\r\n", "\n").rstrip("\n").split("\n")
        rows.append(f"{RUNTIME_CONDITION}\t{RUNTIME_MISSING.format(product=a.product)}")
        conditions.write_text("".join(row + "\r\n" for row in rows))
        run = subprocess.run(["msibuild", str(stage / "package.msi"), "-i", str(idt),
                              "-i", str(conditions)],
                             capture_output=True, text=True)
        if run.returncode != 0:
            sys.stderr.write(run.stderr)
            return 1
        shutil.copyfile(stage / "package.msi", out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
