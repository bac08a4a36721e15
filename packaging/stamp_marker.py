#!/usr/bin/env python3
"""Writes the installer family into a copy of the shell's executable.

The build leaves "tavrin:installer-family=---" in the program; the packaging
step overwrites the three letters with the family of the installer it makes
(DEB, RPM, APP, MSI or NSS), so that the updater asks for matching packages.

  stamp_marker.py INPUT OUTPUT FAMILY
"""

import pathlib
import sys

FIXED = b"tavrin:installer-family="
FAMILIES = ("DEB", "RPM", "APP", "MSI", "NSS")


def stamp(data: bytes, family: str) -> bytes:
    if family not in FAMILIES:
        raise ValueError(f"unknown installer family {family!r} (one of {', '.join(FAMILIES)})")
    at = data.find(FIXED)
    if at < 0 or data.find(FIXED, at + 1) >= 0:
        raise ValueError("the executable must hold the packaging marker exactly once")
    start = at + len(FIXED)
    return data[:start] + family.encode() + data[start + 3:]


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    source, target, family = pathlib.Path(argv[1]), pathlib.Path(argv[2]), argv[3]
    try:
        stamped = stamp(source.read_bytes(), family)
    except (OSError, ValueError) as e:
        print(f"stamp_marker: {e}", file=sys.stderr)
        return 1
    target.write_bytes(stamped)
    target.chmod(source.stat().st_mode & 0o777)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
