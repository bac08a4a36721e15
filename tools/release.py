#!/usr/bin/env python3
"""Signs a release's packages and writes its update manifest.

  release.py --version X --secret-key FILE --base-url URL --out DIR
             [--notes TEXT] [--authenticode-ca FILE] PACKAGE...

Each package is recognised by its content, and the packaging marker of the
program inside must name the same installer family:

  .exe       NSIS installer ("MZ", NSIS data)       windows-x86_64-nsis and
                                                     windows-x86_64
  .msi       compound document                      windows-x86_64-msi
  .deb       Debian archive                         linux-x86_64-deb
  .bin       ELF executable, the program itself     linux-x86_64-appimage

The marker is read from the program's own bytes: the single-file program
(.bin) itself, the .deb's usr/bin/tavrin-desktop, the MSI's
tavrin-desktop.exe (msiextract) and the NSIS installer's (unpacked with
7-Zip, 7zz).

Each package must be of version X: the .deb's control Version; the
single-file program holds X as its version text; the NSIS installer's
version record and the version record of the program inside each Windows
installer (ProductVersion X, file version X's three numbers); the MSI's
ProductVersion, which has numbers only: its first three fields are X's
(a prerelease and its release share them; the MSI replaces a product of
the same version).

With --authenticode-ca FILE (PEM: the root of the code-signing
certificate's chain, and of the time-stamping service's when another),
every Windows file must carry an Authenticode signature that osslsigncode
verifies against those roots: each installer, the program inside it and
the NSIS uninstaller. Authenticode signing happens in the build, before
this tool: the minisign signatures made here cover the signed bytes.

DIR receives each package, its minisign signature (trusted comment
"timestamp:<unix>\\tfile:<name>\\tversion:<X>") and latest.json in the
static form, with each package's URL under the base URL, which must be
https. Publish DIR's files under the service's /downloads/, latest.json
last.

The secret key's password is read from the environment variable
TAVRIN_MINISIGN_PASSWORD when it is set; otherwise minisign asks on the
terminal (a key made with -W needs none). Neither is ever printed.
"""

import argparse
import base64
import datetime
import io
import json
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import time
import urllib.parse

MARKER = b"tavrin:installer-family="
PROGRAM = "tavrin-desktop"
UNINSTALLER = "uninstall.exe"
# The NSIS installer writes the program beside the installed one under this
# name and then swaps the two by renaming, so this is its name inside.
NSIS_PROGRAM = PROGRAM + ".exe.new"
SEMVER = re.compile(r"^v*(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)"
                    r"(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$")
PASSWORD_VARIABLE = "TAVRIN_MINISIGN_PASSWORD"


class Refused(Exception):
    pass


# ---------------------------------------------------------------- markers

def marker_of(data: bytes, what: str) -> str:
    """The family written after the marker's fixed text, which must occur
    exactly once."""
    at = data.find(MARKER)
    if at < 0:
        raise Refused(f"{what} carries no packaging marker")
    if data.find(MARKER, at + 1) >= 0:
        raise Refused(f"{what} carries the packaging marker more than once")
    return data[at + len(MARKER):at + len(MARKER) + 3].decode("ascii", "replace")


# ---------------------------------------------------------------- versions

def numbers(version: str):
    """The three numbers of a semantic version."""
    return tuple(int(n) for n in SEMVER.match(version).group(1, 2, 3))


def pe_version_record(data: bytes, what: str):
    """(file version's four numbers, {string name: value}) of a Windows
    executable's version record (RT_VERSION, its first language)."""
    try:
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[:2] != b"MZ" or data[pe:pe + 4] != b"PE\0\0":
            raise Refused(f"{what} is no Windows executable")
        count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        # The data directories follow 96 (PE32) or 112 (PE32+) bytes; the
        # resources are the third.
        directories = optional + (112 if struct.unpack_from("<H", data, optional)[0] == 0x20B
                                  else 96)
        resources_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
        sections = []
        for i in range(count):
            size, address, raw_size, raw = struct.unpack_from("<IIII", data,
                                                              optional + optional_size + 40 * i + 8)
            sections.append((address, max(size, raw_size), raw))

        def offset(rva):
            for address, size, raw in sections:
                if address <= rva < address + size:
                    return rva - address + raw
            raise Refused(f"{what}: resource address {rva:#x} in no section")

        root = offset(resources_rva)

        def entries(directory):
            named, ids = struct.unpack_from("<HH", data, directory + 12)
            for i in range(named + ids):
                yield struct.unpack_from("<II", data, directory + 16 + 8 * i)

        def child(directory, wanted=None):
            for name, target in entries(directory):
                if wanted is None or name == wanted:
                    return target & 0x7FFFFFFF, bool(target & 0x80000000)
            return None, False

        at, is_dir = child(root, 16)  # RT_VERSION
        for _ in range(2):  # its id, then its language
            if at is None or not is_dir:
                raise Refused(f"{what} has no version record")
            at, is_dir = child(root + at)
        if at is None or is_dir:
            raise Refused(f"{what} has no version record")
        record_rva, record_size = struct.unpack_from("<II", data, root + at)
        record = data[offset(record_rva):offset(record_rva) + record_size]
        return read_version_info(record, what)
    except struct.error:
        raise Refused(f"{what}: its version record cannot be read") from None


def read_version_info(record: bytes, what: str):
    def align(n):
        return (n + 3) & ~3

    def blocks(start, end):
        """(key, value bytes, text?, children start, end) of each block."""
        while start + 6 <= end:
            length, value_length, text = struct.unpack_from("<HHH", record, start)
            if length < 6:
                return
            key_end = start + 6
            while record[key_end:key_end + 2] not in (b"\0\0", b""):
                key_end += 2
            key = record[start + 6:key_end].decode("utf-16-le", "replace")
            value = align(key_end + 2)
            value_end = value + value_length * (2 if text else 1)
            yield key, record[value:value_end], text, align(value_end), start + length
            start = align(start + length)

    top = next(blocks(0, len(record)), None)
    if top is None or top[0] != "VS_VERSION_INFO" or len(top[1]) < 52:
        raise Refused(f"{what}: its version record cannot be read")
    signature, _, ms, ls = struct.unpack_from("<IIII", top[1])
    if signature != 0xFEEF04BD:
        raise Refused(f"{what}: its version record cannot be read")
    file_version = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings = {}
    for key, _, _, children, end in blocks(top[3], top[4]):
        if key == "StringFileInfo":
            for _, _, _, table, table_end in blocks(children, end):
                for name, value, _, _, _ in blocks(table, table_end):
                    strings.setdefault(name, value.decode("utf-16-le", "replace").rstrip("\0"))
    return file_version, strings


def check_pe_version(data: bytes, version: str, what: str):
    file_version, strings = pe_version_record(data, what)
    found = strings.get("ProductVersion")
    if found != version or file_version[:3] != numbers(version):
        raise Refused(f"{what}: its version record says {found} "
                      f"({'.'.join(map(str, file_version))}), not {version}")


def check_msi_version(path: pathlib.Path, version: str):
    run = subprocess.run(["msiinfo", "export", str(path), "Property"], capture_output=True,
                         text=True)
    if run.returncode != 0:
        raise Refused(f"{path.name}: msiinfo cannot read it: {run.stderr.strip()}")
    properties = dict(line.rstrip("\r").split("\t", 1) for line in run.stdout.splitlines()[3:]
                      if "\t" in line)
    found = properties.get("ProductVersion", "")
    fields = found.split(".")
    if len(fields) < 3 or not all(f.isdigit() for f in fields) or \
            tuple(map(int, fields[:3])) != numbers(version):
        raise Refused(f"{path.name}: ProductVersion {found}, not {version}")


# ---------------------------------------------------------------- packages
# Each reader checks one kind's marker, versions and, when a CA is given,
# Authenticode signatures.

def verify_authenticode(path: pathlib.Path, ca, what: str):
    if ca is None:
        return
    # The same roots for the signatures' timestamps: one file may hold the
    # code-signing chain's root and the time-stamping service's.
    run = subprocess.run(["osslsigncode", "verify", "-CAfile", str(ca), "-TSA-CAfile", str(ca),
                          "-in", str(path)],
                         capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if run.returncode != 0:
        lines = [l for l in (run.stdout + run.stderr).splitlines() if l.strip()]
        reason = next((l for l in lines if "No signature found" in l), lines[-1] if lines else "")
        raise Refused(f"{what} carries no Authenticode signature that verifies against "
                      f"{ca.name}: {reason.strip()}")


def check_windows_program(program: pathlib.Path, family: str, version: str, ca, what: str):
    data = program.read_bytes()
    found = marker_of(data, what)
    if found != family:
        raise Refused(f"{what}: packaging marker {found!r}, but the package needs {family!r}")
    check_pe_version(data, version, what)
    verify_authenticode(program, ca, what)


def unpack_nsis(path: pathlib.Path, names, folder: str):
    """{name: file} of the named files unpacked from an NSIS installer."""
    # 7-Zip rebuilds the uninstaller the installer writes, signature
    # included when makensis signed it.
    run = subprocess.run(["7zz", "x", "-y", f"-o{folder}", str(path), *names],
                         capture_output=True, text=True, stdin=subprocess.DEVNULL)
    found = {name: list(pathlib.Path(folder).rglob(name)) for name in names}
    for name, files in found.items():
        if len(files) != 1 or files[0].stat().st_size == 0:
            raise Refused(f"{path.name}:{name}: 7zz cannot unpack it"
                          + (" to check its Authenticode signature"
                             if name == UNINSTALLER else ""))
    return {name: files[0] for name, files in found.items()}


def unpack_msi(path: pathlib.Path, folder: str) -> pathlib.Path:
    """The program unpacked from an MSI."""
    run = subprocess.run(["msiextract", "-C", folder, str(path)], capture_output=True)
    if run.returncode != 0:
        raise Refused(f"{path.name}: msiextract cannot read it: {run.stderr.decode().strip()}")
    found = list(pathlib.Path(folder).rglob(PROGRAM + ".exe"))
    if len(found) != 1:
        raise Refused(f"{path.name}: expected one {PROGRAM}.exe inside, found {len(found)}")
    return found[0]


def nsis_marker(path: pathlib.Path) -> str:
    """The marker of the program inside an NSIS installer."""
    with tempfile.TemporaryDirectory(prefix="tavrin-release-") as tmp:
        program = unpack_nsis(path, [NSIS_PROGRAM], tmp)[NSIS_PROGRAM]
        return marker_of(program.read_bytes(), f"{path.name}:{PROGRAM}.exe")


def msi_marker(path: pathlib.Path) -> str:
    """The marker of the program inside an MSI."""
    with tempfile.TemporaryDirectory(prefix="tavrin-release-") as tmp:
        return marker_of(unpack_msi(path, tmp).read_bytes(), f"{path.name}:{PROGRAM}.exe")


def read_nsis(path: pathlib.Path, version: str, ca):
    data = path.read_bytes()
    if b"NullsoftInst" not in data:
        raise Refused(f"{path.name}: a Windows executable but no NSIS installer")
    check_pe_version(data, version, f"{path.name} (the installer)")
    verify_authenticode(path, ca, f"{path.name} (the installer)")
    with tempfile.TemporaryDirectory(prefix="tavrin-release-") as tmp:
        files = unpack_nsis(path, [NSIS_PROGRAM] + ([UNINSTALLER] if ca else []), tmp)
        check_windows_program(files[NSIS_PROGRAM], "NSS", version, ca,
                              f"{path.name}:{PROGRAM}.exe")
        if ca is not None:
            verify_authenticode(files[UNINSTALLER], ca, f"{path.name}:{UNINSTALLER}")


def read_msi(path: pathlib.Path, version: str, ca):
    check_msi_version(path, version)
    verify_authenticode(path, ca, f"{path.name} (the package)")
    with tempfile.TemporaryDirectory(prefix="tavrin-release-") as tmp:
        check_windows_program(unpack_msi(path, tmp), "MSI", version, ca,
                              f"{path.name}:{PROGRAM}.exe")


def check_linux_program(data: bytes, family: str, version: str, what: str):
    found = marker_of(data, what)
    if found != family:
        raise Refused(f"{what}: packaging marker {found!r}, but the package needs {family!r}")
    # The program keeps its version as a C string; a longer version or one
    # ending in this one is no match.
    text = version.encode() + b"\0"
    at = data.find(text)
    while at > 0 and data[at - 1:at] in b"0123456789.-+":
        at = data.find(text, at + 1)
    if at < 0:
        raise Refused(f"{what}: the program is not of version {version}")


def read_deb(path: pathlib.Path, version: str, ca):
    run = subprocess.run(["dpkg-deb", "--field", str(path), "Version"], capture_output=True,
                         text=True)
    if run.returncode != 0:
        raise Refused(f"{path.name}: dpkg-deb cannot read it: {run.stderr.strip()}")
    if run.stdout.strip() != version:
        raise Refused(f"{path.name}: control Version {run.stdout.strip()}, not {version}")
    run = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(path)], capture_output=True)
    if run.returncode != 0:
        raise Refused(f"{path.name}: dpkg-deb cannot read it: {run.stderr.decode().strip()}")
    with tarfile.open(fileobj=io.BytesIO(run.stdout)) as tar:
        for member in tar.getmembers():
            if member.isfile() and pathlib.PurePosixPath(member.name).name == PROGRAM:
                return check_linux_program(tar.extractfile(member).read(), "DEB", version,
                                           f"{path.name}:{member.name}")
    raise Refused(f"{path.name}: no {PROGRAM} inside")


def read_program(path: pathlib.Path, version: str, ca):
    check_linux_program(path.read_bytes(), "APP", version, path.name)


# Suffix, first bytes, platform keys, reader.
KINDS = [
    (".exe", b"MZ", ["windows-x86_64-nsis", "windows-x86_64"], read_nsis),
    (".msi", bytes.fromhex("d0cf11e0a1b11ae1"), ["windows-x86_64-msi"], read_msi),
    (".deb", b"!<arch>\ndebian-binary", ["linux-x86_64-deb"], read_deb),
    (".bin", b"\x7fELF", ["linux-x86_64-appimage"], read_program),
]


def classify(path: pathlib.Path, version: str, ca=None):
    """(platform keys) of a package whose content, marker, version and,
    with a CA, Authenticode signatures are what its kind needs."""
    with open(path, "rb") as f:
        head = f.read(32)
    for suffix, magic, keys, read in KINDS:
        if not path.name.endswith(suffix):
            continue
        if not head.startswith(magic):
            raise Refused(f"{path.name}: the content is not what {suffix} promises")
        read(path, version, ca)
        return keys
    raise Refused(f"{path.name}: not a package kind this tool knows "
                  f"({', '.join(k[0] for k in KINDS)})")


# ---------------------------------------------------------------- signing

def sign(package: pathlib.Path, key: pathlib.Path, version: str, now: int) -> str:
    """Signs with minisign; returns the signature file's text."""
    signature = package.with_name(package.name + ".minisig")
    signature.unlink(missing_ok=True)
    comment = f"timestamp:{now}\tfile:{package.name}\tversion:{version}"
    command = ["minisign", "-S", "-s", str(key), "-m", str(package), "-x", str(signature),
               "-t", comment]
    password = os.environ.get(PASSWORD_VARIABLE)
    if password is not None:
        # minisign reads the password from its input when that is no
        # terminal.
        run = subprocess.run(command, input=(password + "\n").encode(), capture_output=True)
    else:
        run = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if run.returncode != 0:
        message = run.stderr.decode(errors="replace").strip().splitlines()
        raise Refused(f"minisign could not sign {package.name}: "
                      f"{message[-1] if message else 'status ' + str(run.returncode)}")
    return signature.read_text()


def main(argv=None):
    p = argparse.ArgumentParser(description="Signs packages and writes latest.json.")
    p.add_argument("--version", required=True)
    p.add_argument("--secret-key", required=True, type=pathlib.Path)
    p.add_argument("--base-url", required=True)
    p.add_argument("--out", required=True, type=pathlib.Path)
    p.add_argument("--notes", default="")
    p.add_argument("--authenticode-ca", type=pathlib.Path,
                   help="refuse Windows files without an Authenticode signature from this CA")
    p.add_argument("packages", nargs="+", type=pathlib.Path)
    a = p.parse_args(argv)

    try:
        if not SEMVER.match(a.version):
            raise Refused(f"--version {a.version!r} is no semantic version")
        version = a.version.lstrip("v")
        base = urllib.parse.urlsplit(a.base_url)
        if base.scheme != "https" or not base.netloc:
            raise Refused(f"--base-url {a.base_url!r} is no https URL")
        if not a.secret_key.is_file():
            raise Refused(f"no secret key at {a.secret_key}")
        if a.authenticode_ca is not None and not a.authenticode_ca.is_file():
            raise Refused(f"no Authenticode CA certificate at {a.authenticode_ca}")

        # Everything is checked before anything is signed or written.
        entries = {}
        for package in a.packages:
            keys = classify(package, version, a.authenticode_ca)
            for key in keys:
                if key in entries:
                    raise Refused(f"two packages for {key}: {entries[key].name}, {package.name}")
                entries[key] = package

        a.out.mkdir(parents=True, exist_ok=True)
        # Made in a staging folder and moved into DIR only when all of it
        # is signed: a failure leaves DIR as it was.
        with tempfile.TemporaryDirectory(prefix=".release-", dir=a.out) as tmp:
            stage = pathlib.Path(tmp)
            now = int(time.time())
            platforms = {}
            signed = {}
            for key, package in entries.items():
                if package not in signed:
                    copy = stage / package.name
                    shutil.copyfile(package, copy)
                    signed[package] = (copy, sign(copy, a.secret_key, version, now))
                copy, signature = signed[package]
                url = a.base_url.rstrip("/") + "/" + urllib.parse.quote(copy.name)
                platforms[key] = {"signature": base64.b64encode(signature.encode()).decode(),
                                  "url": url}
            pub_date = datetime.datetime.fromtimestamp(now, datetime.timezone.utc)
            manifest = {"version": version, "notes": a.notes,
                        "pub_date": pub_date.strftime("%Y-%m-%dT%H:%M:%SZ"),
                        "platforms": platforms}
            (stage / "latest.json").write_text(json.dumps(manifest, indent=2) + "\n")
            # The manifest last, so a reader never sees it before its files.
            for made in sorted(stage.iterdir(), key=lambda f: f.name == "latest.json"):
                os.replace(made, a.out / made.name)
    except (Refused, OSError) as e:
        print(f"release: {e}", file=sys.stderr)
        return 1
    for key, entry in platforms.items():
        print(f"{key}: {entry['url']}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
