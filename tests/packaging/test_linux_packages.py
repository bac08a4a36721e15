#!/usr/bin/env python3
"""The Linux packages this build made: the Debian package's metadata and
contents (program, desktop entry, AppStream metadata, hicolor icons drawn by
tools/make_icons.py, manual page, copyright and changelog, runtime
dependencies), the program inside carrying "DEB", and the distribution's
checkers (lintian, desktop-file-validate, appstreamcli) passing it; the
single-file program (.bin) is the program itself, carrying "APP". Both ship
stripped, their debugging information in packages/debug/<family>/."""

import argparse
import configparser
import gzip
import io
import pathlib
import subprocess
import sys
import tarfile
import tempfile
import unittest
import xml.etree.ElementTree as ET

import stripped

A = None
REPO = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools"))
sys.path.insert(0, str(REPO / "packaging" / "linux"))
import make_deb  # noqa: E402
import make_icons  # noqa: E402
import release  # noqa: E402

# (checker, command before the file, the file's path in the package).
CHECKERS = [
    ("lintian", ["lintian", "--fail-on", "error,warning", "--color", "never"], None),
    ("desktop-file-validate", ["desktop-file-validate"],
     "/usr/share/applications/{id}.desktop"),
    ("appstreamcli", ["appstreamcli", "validate", "--no-net"],
     "/usr/share/metainfo/{id}.metainfo.xml"),
]


def dpkg_deb(*args):
    return subprocess.run(["dpkg-deb", *args], check=True, capture_output=True).stdout


class LinuxPackages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        tar = tarfile.open(fileobj=io.BytesIO(dpkg_deb("--fsys-tarfile", A.deb)))
        cls.files = {m.name.lstrip("."): m for m in tar.getmembers()}
        cls.tar = tar

    def read(self, name):
        return self.tar.extractfile(self.files[name]).read()

    def test_control_fields(self):
        fields = {}
        for line in dpkg_deb("--info", A.deb).decode().splitlines():
            key, _, value = line.strip().partition(": ")
            fields.setdefault(key, value)
        self.assertEqual(fields["Package"], "tavrin-desktop")
        self.assertEqual(fields["Architecture"], "amd64")
        depends = [d.split()[0] for d in fields["Depends"].split(", ")]
        for runtime in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libc6"):
            self.assertIn(runtime, depends)
        listing = dpkg_deb("--contents", A.deb).decode()
        self.assertIn("./usr/bin/tavrin-desktop", listing)

    def test_program_desktop_entry_and_icons(self):
        program = self.files["/usr/bin/tavrin-desktop"]
        self.assertEqual(program.mode & 0o777, 0o755)
        self.assertEqual((program.uname, program.gname), ("root", "root"))
        self.assertEqual(release.marker_of(self.read("/usr/bin/tavrin-desktop"), "program"), "DEB")

        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read_string(self.read(f"/usr/share/applications/{A.identifier}.desktop").decode())
        section = entry["Desktop Entry"]
        self.assertEqual(section["Type"], "Application")
        self.assertEqual(section["Name"], "Tavrin")
        self.assertEqual(section["Exec"].split()[0], "tavrin-desktop")
        self.assertEqual(section["Icon"], A.identifier)
        # The window's class (tests/e2e/test_window_size.py checks it).
        self.assertEqual(section["StartupWMClass"], A.identifier)

    def test_icons_are_the_drawing_at_every_hicolor_size(self):
        for pixels in (16, 24, 32, 48, 64, 128, 256):
            with self.subTest(pixels=pixels):
                png = self.read(f"/usr/share/icons/hicolor/{pixels}x{pixels}/apps/"
                                f"{A.identifier}.png")
                self.assertEqual(int.from_bytes(png[16:20], "big"), pixels)
                self.assertEqual(png, make_icons.png(pixels, make_icons.render(pixels)))
        svg = self.read(f"/usr/share/icons/hicolor/scalable/apps/{A.identifier}.svg")
        self.assertEqual(svg, make_icons.svg())
        self.assertEqual(ET.fromstring(svg).tag, "{http://www.w3.org/2000/svg}svg")

    def test_metainfo_names_the_entry_and_this_release(self):
        info = ET.fromstring(self.read(f"/usr/share/metainfo/{A.identifier}.metainfo.xml"))
        self.assertEqual(info.get("type"), "desktop-application")
        self.assertEqual(info.findtext("id"), A.identifier)
        self.assertEqual(info.findtext("name"), "Tavrin")
        launchable = info.find("launchable")
        self.assertEqual((launchable.get("type"), launchable.text),
                         ("desktop-id", f"{A.identifier}.desktop"))
        self.assertIn(f"/usr/share/applications/{launchable.text}", self.files)
        release_ = info.find("releases/release")
        self.assertEqual(release_.get("version"), A.version)
        self.assertRegex(release_.get("date"), r"^\d{4}-\d{2}-\d{2}$")

    def test_copyright_changelog_and_manual_page(self):
        doc = "/usr/share/doc/tavrin-desktop"
        copyright_ = self.read(f"{doc}/copyright").decode()
        paragraphs = [dict(line.split(": ", 1) for line in p.splitlines()
                           if ": " in line and not line.startswith(" "))
                      for p in copyright_.split("\n\n")]
        self.assertEqual(paragraphs[0]["Format"],
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        used = {p["License"] for p in paragraphs if "Files" in p}
        texts = {p["License"] for p in paragraphs if "Files" not in p and "License" in p}
        self.assertIn("*", {p.get("Files") for p in paragraphs})
        self.assertEqual(used, texts, "each licence named has its text")

        entry = gzip.decompress(self.read(f"{doc}/changelog.gz")).decode()
        self.assertTrue(entry.startswith(f"tavrin-desktop ({A.version}) "), entry)
        self.assertIn("* " + " ".join(A.notes.split()), " ".join(entry.split()))

        with tempfile.TemporaryDirectory() as tmp:
            page = pathlib.Path(tmp) / "tavrin-desktop.1.gz"
            page.write_bytes(self.read("/usr/share/man/man1/tavrin-desktop.1.gz"))
            shown = subprocess.run(["man", "--warnings", "-l", str(page)], capture_output=True,
                                   text=True, env={"MANWIDTH": "200", "PATH": "/usr/bin:/bin"})
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertEqual(shown.stderr.replace("running with root privileges is not "
                                              "recommended!", "").strip(), "")
        for says in (f"$XDG_DATA_HOME/{A.identifier}", "standard error", "UPDATES"):
            self.assertIn(says, shown.stdout)

    def test_checkers_pass_the_package(self):
        with tempfile.TemporaryDirectory() as tmp:
            for name, command, inside in CHECKERS:
                with self.subTest(name):
                    target = pathlib.Path(A.deb)
                    if inside:
                        target = pathlib.Path(tmp) / pathlib.Path(inside).name
                        target.write_bytes(self.read(inside.format(id=A.identifier)))
                    run = subprocess.run([*command, str(target)], capture_output=True, text=True)
                    said = run.stdout + run.stderr
                    print(f"{name}: {said.strip()}", file=sys.stderr)
                    self.assertEqual(run.returncode, 0, said)
                    self.assertNotRegex(said, r"(?m)^([EW]: |.*: (error|warning): )", said)

    def test_metainfo_with_a_screenshot_is_valid(self):
        # Listed only when the build is given a published screenshot URL.
        xml = make_deb.metainfo(A.identifier, "Tavrin", "Tavrin, your business workspace",
                                "Tavrin Co.", A.version, "2026-01-31", "Fixes & more.",
                                "https://tavrin.test/screenshots/workspace.png")
        image = ET.fromstring(xml).find("screenshots/screenshot[@type='default']/image")
        self.assertEqual(image.text, "https://tavrin.test/screenshots/workspace.png")
        with tempfile.TemporaryDirectory() as tmp:
            path = pathlib.Path(tmp) / f"{A.identifier}.metainfo.xml"
            path.write_text(xml)
            run = subprocess.run(["appstreamcli", "validate", "--no-net", str(path)],
                                 capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertNotRegex(run.stdout, r"(?m)^[EW]: ")

    def test_single_file_bundle_is_the_stamped_program(self):
        data = pathlib.Path(A.bundle).read_bytes()
        self.assertEqual(data[:4], b"\x7fELF")
        self.assertEqual(release.marker_of(data, "bundle"), "APP")
        self.assertTrue(pathlib.Path(A.bundle).stat().st_mode & 0o100)
        self.assertEqual(release.classify(pathlib.Path(A.bundle), A.version),
                         ["linux-x86_64-appimage"])
        self.assertEqual(release.classify(pathlib.Path(A.deb), A.version), ["linux-x86_64-deb"])

    def test_programs_ship_stripped_with_their_debug_files_beside(self):
        debug = pathlib.Path(A.deb).parent / "debug"
        stripped.assert_stripped_with_debug_file(self, A.bundle, debug / "APP")
        with tempfile.TemporaryDirectory() as tmp:
            program = pathlib.Path(tmp) / "tavrin-desktop"
            program.write_bytes(self.read("/usr/bin/tavrin-desktop"))
            stripped.assert_stripped_with_debug_file(self, program, debug / "DEB")


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    for name in ("deb", "bundle", "identifier", "version", "notes"):
        p.add_argument(f"--{name}", required=True)
    A, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
