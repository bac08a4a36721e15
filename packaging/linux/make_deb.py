#!/usr/bin/env python3
"""Makes the Debian package of the shell with dpkg-deb.

  make_deb.py --program STAMPED_BINARY --icons ICONS_DIR --version V
              --identifier ID --product NAME --description TEXT
              --maintainer TEXT --out PACKAGE.deb

Contents: /usr/bin/tavrin-desktop (the program stamped "DEB"),
/usr/share/applications/<ID>.desktop, and the icons in the hicolor theme
under the name <ID>. Depends is worked out by dpkg-shlibdeps from the
libraries the program links (WebKitGTK, GTK and the rest), with the
versions this system's packages promise.
"""

import argparse
import pathlib
import shutil
import subprocess
import sys
import tempfile

PROGRAM = "tavrin-desktop"
# icons/ file → hicolor size folder
ICONS = {"32x32.png": "32x32", "128x128.png": "128x128", "128x128@2x.png": "256x256"}


def depends(binary: pathlib.Path, work: pathlib.Path) -> str:
    # dpkg-shlibdeps wants a source package's layout around it.
    (work / "debian").mkdir()
    (work / "debian" / "control").write_text(
        "Source: tavrin-desktop\n\nPackage: tavrin-desktop\nArchitecture: any\n")
    run = subprocess.run(["dpkg-shlibdeps", "-O", "-xlibc6-dbg", str(binary)], cwd=work,
                         capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError(f"dpkg-shlibdeps: {run.stderr.strip()}")
    for line in run.stdout.splitlines():
        if line.startswith("shlibs:Depends="):
            return line.split("=", 1)[1]
    raise RuntimeError("dpkg-shlibdeps named no dependencies")


def main():
    p = argparse.ArgumentParser()
    for name in ("program", "icons", "version", "identifier", "product", "description",
                 "maintainer", "out"):
        p.add_argument(f"--{name}", required=True)
    # Given: used instead of what dpkg-shlibdeps finds (for a program that
    # links nothing, as in tests).
    p.add_argument("--depends")
    a = p.parse_args()
    with tempfile.TemporaryDirectory(prefix="tavrin-deb-") as tmp:
        root = pathlib.Path(tmp) / "root"
        binary = root / "usr/bin" / PROGRAM
        binary.parent.mkdir(parents=True)
        shutil.copyfile(a.program, binary)
        binary.chmod(0o755)

        applications = root / "usr/share/applications"
        applications.mkdir(parents=True)
        (applications / f"{a.identifier}.desktop").write_text(
            "[Desktop Entry]\n"
            "Type=Application\n"
            f"Name={a.product}\n"
            f"Comment={a.description}\n"
            f"Exec={PROGRAM}\n"
            f"Icon={a.identifier}\n"
            "Terminal=false\n"
            "Categories=Office;Network;\n")
        for source, size in ICONS.items():
            target = root / "usr/share/icons/hicolor" / size / "apps" / f"{a.identifier}.png"
            target.parent.mkdir(parents=True)
            shutil.copyfile(pathlib.Path(a.icons) / source, target)
            target.chmod(0o644)

        try:
            deps = a.depends or depends(binary, pathlib.Path(tmp))
        except RuntimeError as e:
            print(f"make_deb: {e}", file=sys.stderr)
            return 1
        size_kib = sum(f.stat().st_size for f in root.rglob("*") if f.is_file()) // 1024
        (root / "DEBIAN").mkdir()
        (root / "DEBIAN/control").write_text(
            f"Package: {PROGRAM}\n"
            f"Version: {a.version}\n"
            "Architecture: amd64\n"
            f"Maintainer: {a.maintainer}\n"
            f"Installed-Size: {size_kib}\n"
            f"Depends: {deps}\n"
            "Section: net\n"
            "Priority: optional\n"
            f"Description: {a.description}\n"
            f" {a.product} shows the hosted workspace in a desktop window.\n")
        for path in root.rglob("*"):
            if path.is_dir():
                path.chmod(0o755)
        run = subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", str(root),
                              a.out], capture_output=True, text=True)
        if run.returncode != 0:
            print(f"make_deb: {run.stderr.strip()}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
