#!/usr/bin/env python3
"""Signs a release's packages and writes its update manifest.

  release.py --version X --secret-key FILE --base-url URL --out DIR
             [--notes TEXT] PACKAGE...

Each package is recognised by its content, and the packaging marker of the
program inside must name the same installer family:

  .exe       NSIS installer ("MZ", NSIS data)       windows-x86_64-nsis and
                                                     windows-x86_64
  .msi       compound document                      windows-x86_64-msi
  .deb       Debian archive                         linux-x86_64-deb
  .bin       ELF executable, the program itself     linux-x86_64-appimage

The marker is read where the program's bytes are readable: in the
single-file program (.bin) itself, in the .deb's usr/bin/tavrin-desktop, in the MSI's
extracted tavrin-desktop.exe (msiextract). The NSIS installer compresses
its program; its build checks the program's marker before packing and
writes the same marker text into the installer's version record, which is
what is read here.

DIR receives each package, its minisign signature (trusted comment
"timestamp:<unix>\\tfile:<name>\\tversion:<X>") and latest.json in the
static form, with each package's URL under the base URL. Publish DIR's
files under the service's /downloads/.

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
import subprocess
import sys
import tarfile
import tempfile
import time
import urllib.parse

MARKER = b"tavrin:installer-family="
PROGRAM = "tavrin-desktop"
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


def nsis_marker(path: pathlib.Path) -> str:
    data = path.read_bytes()
    if b"NullsoftInst" not in data:
        raise Refused(f"{path.name}: a Windows executable but no NSIS installer")
    wide = MARKER.decode().encode("utf-16-le")
    at = data.find(wide)
    if at < 0:
        raise Refused(f"{path.name}: the installer's version record carries no packaging marker")
    start = at + len(wide)
    return data[start:start + 6].decode("utf-16-le", "replace")


def deb_marker(path: pathlib.Path) -> str:
    run = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(path)], capture_output=True)
    if run.returncode != 0:
        raise Refused(f"{path.name}: dpkg-deb cannot read it: {run.stderr.decode().strip()}")
    with tarfile.open(fileobj=io.BytesIO(run.stdout)) as tar:
        for member in tar.getmembers():
            if member.isfile() and pathlib.PurePosixPath(member.name).name == PROGRAM:
                return marker_of(tar.extractfile(member).read(), f"{path.name}:{member.name}")
    raise Refused(f"{path.name}: no {PROGRAM} inside")


def msi_marker(path: pathlib.Path) -> str:
    with tempfile.TemporaryDirectory(prefix="tavrin-release-") as tmp:
        run = subprocess.run(["msiextract", "-C", tmp, str(path)], capture_output=True)
        if run.returncode != 0:
            raise Refused(f"{path.name}: msiextract cannot read it: {run.stderr.decode().strip()}")
        found = list(pathlib.Path(tmp).rglob(PROGRAM + ".exe"))
        if len(found) != 1:
            raise Refused(f"{path.name}: expected one {PROGRAM}.exe inside, found {len(found)}")
        return marker_of(found[0].read_bytes(), f"{path.name}:{found[0].name}")


def program_marker(path: pathlib.Path) -> str:
    return marker_of(path.read_bytes(), path.name)


# Suffix, first bytes, platform keys, family, marker reader.
KINDS = [
    (".exe", b"MZ", ["windows-x86_64-nsis", "windows-x86_64"], "NSS", nsis_marker),
    (".msi", bytes.fromhex("d0cf11e0a1b11ae1"), ["windows-x86_64-msi"], "MSI", msi_marker),
    (".deb", b"!<arch>\ndebian-binary", ["linux-x86_64-deb"], "DEB", deb_marker),
    (".bin", b"\x7fELF", ["linux-x86_64-appimage"], "APP", program_marker),
]


def classify(path: pathlib.Path):
    """(platform keys) of a package whose content and marker agree."""
    with open(path, "rb") as f:
        head = f.read(32)
    for suffix, magic, keys, family, read_marker in KINDS:
        if not path.name.endswith(suffix):
            continue
        if not head.startswith(magic):
            raise Refused(f"{path.name}: the content is not what {suffix} promises")
        found = read_marker(path)
        if found != family:
            raise Refused(f"{path.name}: packaging marker {found!r}, but a {suffix} package "
                          f"needs {family!r}")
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
    p.add_argument("packages", nargs="+", type=pathlib.Path)
    a = p.parse_args(argv)

    try:
        if not SEMVER.match(a.version):
            raise Refused(f"--version {a.version!r} is no semantic version")
        version = a.version.lstrip("v")
        base = urllib.parse.urlsplit(a.base_url)
        if base.scheme not in ("https", "http") or not base.netloc:
            raise Refused(f"--base-url {a.base_url!r} is no http(s) URL")
        if not a.secret_key.is_file():
            raise Refused(f"no secret key at {a.secret_key}")

        # Everything is checked before anything is signed or written.
        entries = {}
        for package in a.packages:
            keys = classify(package)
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
