#!/usr/bin/env python3
"""Makes the Debian package of the shell with dpkg-deb.

  make_deb.py --program STAMPED_BINARY --icons ICONS_DIR --version V
              --identifier ID --product NAME --description TEXT
              --maintainer TEXT [--company NAME] [--notes TEXT]
              [--date YYYY-MM-DD] [--screenshot-url URL] --out PACKAGE.deb

Contents: /usr/bin/tavrin-desktop (the program stamped "DEB"), its manual
page, /usr/share/applications/<ID>.desktop, the AppStream metadata
/usr/share/metainfo/<ID>.metainfo.xml, the icons in the hicolor theme under
the name <ID>, and the copyright file and changelog (from the release's
notes) in /usr/share/doc/tavrin-desktop/. Depends is worked out by
dpkg-shlibdeps from the libraries the program links (WebKitGTK, GTK and the
rest), with the versions this system's packages promise. The package passes
lintian; what lintian says and is not fixed is overridden in
usr/share/lintian/overrides/tavrin-desktop, each with its reason.
"""

import argparse
import datetime
import gzip
import hashlib
import io
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import textwrap
from xml.sax.saxutils import escape

PROGRAM = "tavrin-desktop"
HERE = pathlib.Path(__file__).resolve().parent
# hicolor size folder → icons/ file (all drawn by tools/make_icons.py)
ICONS = {
    "16x16": "16x16.png", "24x24": "24x24.png", "32x32": "32x32.png", "48x48": "48x48.png",
    "64x64": "64x64.png", "128x128": "128x128.png", "256x256": "128x128@2x.png",
}
SCALABLE_ICON = "icon.svg"
# Compiled into the program from headers (shared libraries are
# dependencies, not carried): (files, copyright, licence name, licence text).
CARRIED = [
    ("usr/bin/tavrin-desktop", "2013-2022 Niels Lohmann <https://nlohmann.me>", "MIT",
     """\
     Permission is hereby granted, free of charge, to any person obtaining a copy
     of this software and associated documentation files (the "Software"), to deal
     in the Software without restriction, including without limitation the rights
     to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
     copies of the Software, and to permit persons to whom the Software is
     furnished to do so, subject to the following conditions:

     The above copyright notice and this permission notice shall be included in all
     copies or substantial portions of the Software.

     THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
     IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
     FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
     AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
     LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
     OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
     SOFTWARE."""),
]
# lintian tag (and what it is about) → why it stands.
OVERRIDES = {}


def desktop_entry(identifier: str, product: str, description: str) -> str:
    """The desktop entry, <identifier>.desktop. The window's class and
    Wayland application id are the identifier too (the GTK backend sets the
    program name to it), so docks tie the running window to this entry."""
    return ("[Desktop Entry]\n"
            "Type=Application\n"
            f"Name={product}\n"
            f"Comment={description}\n"
            f"Exec={PROGRAM}\n"
            f"Icon={identifier}\n"
            "Terminal=false\n"
            # One main category: with two, menus list the program twice.
            "Categories=Office;\n"
            "Keywords=workspace;business;\n"
            f"StartupWMClass={identifier}\n")


def metainfo(identifier: str, product: str, description: str, company: str, version: str,
             date: str, notes: str, screenshot_url: str | None) -> str:
    """AppStream metadata for software centres. A screenshot needs a URL the
    centre can fetch, so it is listed only when one is given."""
    screenshots = ""
    if screenshot_url:
        screenshots = textwrap.dedent(f"""\
              <screenshots>
                <screenshot type="default">
                  <caption>The workspace in the {escape(product)} window</caption>
                  <image>{escape(screenshot_url)}</image>
                </screenshot>
              </screenshots>
            """)
        screenshots = textwrap.indent(screenshots, "  ")
    return textwrap.dedent(f"""\
        <?xml version="1.0" encoding="UTF-8"?>
        <component type="desktop-application">
          <id>{escape(identifier)}</id>
          <metadata_license>FSFAP</metadata_license>
          <project_license>LicenseRef-proprietary</project_license>
          <name>{escape(product)}</name>
          <summary>{escape(summary_of(product, description))}</summary>
          <developer_name>{escape(company)}</developer_name>
          <description>
            <p>{escape(product)} shows the hosted workspace in a desktop window, with the
            desktop's own notifications and file dialogs; links to other sites open in
            the web browser.</p>
          </description>
          <launchable type="desktop-id">{escape(identifier)}.desktop</launchable>
          <provides>
            <binary>{PROGRAM}</binary>
          </provides>
          <content_rating type="oars-1.1"/>
        """) + screenshots + textwrap.dedent(f"""\
          <releases>
            <release version="{escape(version)}" date="{escape(date)}">
              <description>
                <p>{escape(notes)}</p>
              </description>
            </release>
          </releases>
        </component>
        """)


def summary_of(product: str, description: str) -> str:
    """AppStream's summary does not repeat the name: "Tavrin, your business
    workspace" gives "Your business workspace"."""
    for lead in (f"{product}, ", f"{product} - ", f"{product}: "):
        if description.startswith(lead):
            rest = description[len(lead):]
            return rest[:1].upper() + rest[1:]
    return description


def changelog(version: str, notes: str, maintainer: str, date: str) -> bytes:
    """The release's notes as a Debian changelog entry, gzip'd as Debian
    policy asks (best compression, no name or time in the header)."""
    when = datetime.datetime.strptime(date, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)
    lines = textwrap.wrap(notes, 76, initial_indent="  * ", subsequent_indent="    ") or ["  * "]
    text = (f"{PROGRAM} ({version}) stable; urgency=medium\n\n" + "\n".join(lines) + "\n\n"
            f" -- {maintainer}  {when.strftime('%a, %d %b %Y %H:%M:%S +0000')}\n")
    return gzipped(text.encode())


def gzipped(data: bytes) -> bytes:
    out = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=out, compresslevel=9, mtime=0) as z:
        z.write(data)
    return out.getvalue()


def copyright_file(company: str, year: str) -> str:
    """Machine-readable copyright: the program's own licence and that of the
    code compiled into it."""
    out = ("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
           f"Upstream-Name: {PROGRAM}\n"
           f"Upstream-Contact: {company} <releases@tavrinco.com>\n\n"
           "Files: *\n"
           f"Copyright: {year} {company}\n"
           "License: proprietary\n")
    licences = ["License: proprietary\n"
                f" All rights reserved. This program and its icons are the property of\n"
                f" {company}; they may be used as the licence agreement that comes with\n"
                " the workspace service allows, and may not be copied, changed or passed\n"
                " on otherwise.\n"]
    for files, holder, name, text in CARRIED:
        out += f"\nFiles: {files}\nCopyright: {holder}\nLicense: {name}\n"
        body = textwrap.dedent(text).strip("\n").splitlines()
        licences.append(f"License: {name}\n"
                        + "".join(f" {line}\n" if line else " .\n" for line in body))
    return out + "".join("\n" + l for l in licences)


def manual_page(product: str, identifier: str, version: str, date: str) -> bytes:
    text = (HERE / "tavrin-desktop.1").read_text()
    for key, value in (("@PRODUCT@", product), ("@IDENTIFIER@", identifier),
                       ("@VERSION@", version), ("@DATE@", date)):
        text = text.replace(key, value)
    return gzipped(text.encode())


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
    # Left out: the maintainer's name, "<product> <version>.", and the day
    # of SOURCE_DATE_EPOCH (or today).
    for name in ("company", "notes", "date", "screenshot-url"):
        p.add_argument(f"--{name}")
    # Given: used instead of what dpkg-shlibdeps finds (for a program that
    # links nothing, as in tests).
    p.add_argument("--depends")
    a = p.parse_args()
    a.company = a.company or a.maintainer.split("<")[0].strip()
    a.notes = a.notes or f"{a.product} {a.version}."
    if not a.date:
        epoch = os.environ.get("SOURCE_DATE_EPOCH")
        now = (datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc) if epoch
               else datetime.datetime.now(datetime.timezone.utc))
        a.date = now.strftime("%Y-%m-%d")
    with tempfile.TemporaryDirectory(prefix="tavrin-deb-") as tmp:
        root = pathlib.Path(tmp) / "root"

        def put(path: str, data: bytes | str, mode: int = 0o644) -> pathlib.Path:
            target = root / path
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(data.encode() if isinstance(data, str) else data)
            target.chmod(mode)
            return target

        binary = put(f"usr/bin/{PROGRAM}", pathlib.Path(a.program).read_bytes(), 0o755)
        put(f"usr/share/man/man1/{PROGRAM}.1.gz",
            manual_page(a.product, a.identifier, a.version, a.date))
        put(f"usr/share/applications/{a.identifier}.desktop",
            desktop_entry(a.identifier, a.product, a.description))
        put(f"usr/share/metainfo/{a.identifier}.metainfo.xml",
            metainfo(a.identifier, a.product, a.description, a.company, a.version, a.date,
                     a.notes, a.screenshot_url))
        icons = pathlib.Path(a.icons)
        for size, source in ICONS.items():
            put(f"usr/share/icons/hicolor/{size}/apps/{a.identifier}.png",
                (icons / source).read_bytes())
        put(f"usr/share/icons/hicolor/scalable/apps/{a.identifier}.svg",
            (icons / SCALABLE_ICON).read_bytes())
        doc = f"usr/share/doc/{PROGRAM}"
        put(f"{doc}/copyright", copyright_file(a.company, a.date[:4]))
        put(f"{doc}/changelog.gz", changelog(a.version, a.notes, a.maintainer, a.date))
        if OVERRIDES:
            put(f"usr/share/lintian/overrides/{PROGRAM}",
                "".join(f"# {why}\n{PROGRAM}: {tag}\n" for tag, why in OVERRIDES.items()))

        try:
            deps = a.depends or depends(binary, pathlib.Path(tmp))
        except RuntimeError as e:
            print(f"make_deb: {e}", file=sys.stderr)
            return 1
        files = sorted(f for f in root.rglob("*") if f.is_file())
        size_kib = sum(f.stat().st_size for f in files) // 1024
        (root / "DEBIAN").mkdir()
        (root / "DEBIAN/md5sums").write_text("".join(
            f"{hashlib.md5(f.read_bytes()).hexdigest()}  {f.relative_to(root)}\n" for f in files))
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
            f" {a.product} shows the hosted workspace in a desktop window, with the\n"
            " desktop's own notifications and file dialogs; links to other sites open\n"
            " in the web browser. It uses the system's GTK 3 and WebKitGTK 4.1.\n")
        for path in [root, *root.rglob("*")]:
            if path.is_dir():
                path.chmod(0o755)
        for path in (root / "DEBIAN").iterdir():
            path.chmod(0o644)
        run = subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", str(root),
                              a.out], capture_output=True, text=True)
        if run.returncode != 0:
            print(f"make_deb: {run.stderr.strip()}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
