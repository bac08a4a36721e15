#!/usr/bin/env python3
"""The Linux packages this build made: the Debian package's metadata and
contents (program, desktop entry, hicolor icons, runtime dependencies),
the program inside carrying "DEB"; the single-file program (.bin) is the
program itself, carrying "APP". Both ship stripped, their debugging
information in packages/debug/<family>/."""

import argparse
import configparser
import io
import pathlib
import subprocess
import sys
import tarfile
import tempfile
import unittest

import stripped

A = None
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
import release  # noqa: E402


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
        for size, pixels in (("32x32", 32), ("128x128", 128), ("256x256", 256)):
            png = self.read(f"/usr/share/icons/hicolor/{size}/apps/{A.identifier}.png")
            self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual(int.from_bytes(png[16:20], "big"), pixels, size)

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
    for name in ("deb", "bundle", "identifier", "version"):
        p.add_argument(f"--{name}", required=True)
    A, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
