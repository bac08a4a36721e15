#!/usr/bin/env python3
"""Configures the project with deployment settings and checks which ones the
build accepts and which it refuses, and that an accepted key is baked in."""
import argparse
import base64
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

# A public key file whose key id has leading zero digits: minisign writes the
# id without them, so its comment (and the base64 text) is shorter than usual.
SHORT_ID_KEY_FILE = (
    "untrusted comment: minisign public key 832333D7407FF7\n"
    "RWT3f0DXMyODAHyQjdVK5wTaPzbJLmMdMWEZwoQY24wb28uKX1Ub03Qs\n"
)
SHORT_ID_KEY = base64.b64encode(SHORT_ID_KEY_FILE.encode()).decode()

KEY_MESSAGE = "TAVRIN_UPDATER_PUBKEY"
ORIGIN_MESSAGE = "TAVRIN_SERVICE_ORIGIN must be an origin"

# (name, settings, refusal text or None when the configuration must succeed)
CASES = [
    ("key with a short key id", {"TAVRIN_UPDATER_PUBKEY": SHORT_ID_KEY}, None),
    ("key not base64", {"TAVRIN_UPDATER_PUBKEY": "not a key"}, KEY_MESSAGE),
    ("key base64 of other text",
     {"TAVRIN_UPDATER_PUBKEY": base64.b64encode(b"hello world, this is no key\n").decode()},
     KEY_MESSAGE),
    ("key without its comment line",
     {"TAVRIN_UPDATER_PUBKEY": base64.b64encode(SHORT_ID_KEY_FILE.split("\n", 1)[1].encode()).decode()},
     KEY_MESSAGE),
    ("origin with a path", {"TAVRIN_SERVICE_ORIGIN": "https://workspace.example.com/app"}, ORIGIN_MESSAGE),
]


def configure(source: Path, build: Path, settings: dict) -> subprocess.CompletedProcess:
    args = ["cmake", "-S", str(source), "-B", str(build), "-DTAVRIN_PORTABLE_ONLY=ON", "-DTAVRIN_TESTS=OFF"]
    args += [f"-D{name}={value}" for name, value in settings.items()]
    return subprocess.run(args, capture_output=True, text=True)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", type=Path, required=True)
    options = parser.parse_args()

    failures = []
    with tempfile.TemporaryDirectory(prefix="tavrin-settings-") as scratch:
        for index, (name, settings, refusal) in enumerate(CASES):
            build = Path(scratch) / str(index)
            result = configure(options.source, build, settings)
            output = result.stdout + result.stderr
            if refusal is None:
                header = build / "generated" / "config" / "deployment_settings.h"
                if result.returncode != 0:
                    failures.append(f"{name}: refused:\n{output}")
                elif settings["TAVRIN_UPDATER_PUBKEY"] not in header.read_text():
                    failures.append(f"{name}: the key is not in {header}")
            elif result.returncode == 0:
                failures.append(f"{name}: accepted, expected a refusal")
            elif refusal not in output:
                failures.append(f"{name}: refused without '{refusal}':\n{output}")
            shutil.rmtree(build, ignore_errors=True)
            print(f"{'FAIL' if failures and failures[-1].startswith(name) else 'ok'}: {name}")

    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
