#!/usr/bin/env python3
"""tools/sandbox/enter.sh on a machine without /etc/hosts: inside a mount
namespace of its own, the test shows the sandbox an /etc that lacks the
file, and the sandbox's host names must still resolve inside it, while
that /etc is left as it was. (Every other end-to-end test runs the sandbox
where the file exists.)"""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

REPO = pathlib.Path(__file__).resolve().parents[2]
ENTER = REPO / "tools" / "sandbox" / "enter.sh"
CA_DIR = None

# Runs as root of a new mount namespace: /etc becomes a folder of links to
# the real entries, all but hosts; then the sandbox runs `getent` inside.
WITHOUT_HOSTS = r"""
set -euo pipefail
scratch=$1 enter=$2 ca_dir=$3
mkdir "$scratch/real-etc" "$scratch/etc"
mount --bind /etc "$scratch/real-etc"
for entry in "$scratch"/real-etc/* "$scratch"/real-etc/.[!.]*; do
  [[ -e $entry || -L $entry ]] || continue
  name=${entry##*/}
  [[ $name == hosts ]] || ln -s "$entry" "$scratch/etc/$name"
done
mount --bind "$scratch/etc" /etc
if [[ -e /etc/hosts ]]; then echo "the test could not hide /etc/hosts" >&2; exit 3; fi
bash "$enter" --ca-dir "$ca_dir" -- getent hosts workspace.tavrin.test other.tavrin.test
if [[ -e /etc/hosts ]]; then echo "the sandbox left /etc/hosts behind" >&2; exit 4; fi
"""


class SandboxWithoutHosts(unittest.TestCase):
    def test_names_resolve_without_etc_hosts(self):
        unshare = ["unshare", "-m", "--propagation", "private"]
        if os.getuid() != 0:
            unshare = ["unshare", "-U", "-r", "-m", "--propagation", "private"]
        with tempfile.TemporaryDirectory(prefix="tavrin-nohosts.") as scratch:
            run = subprocess.run(unshare + ["bash", "-c", WITHOUT_HOSTS, "without-hosts", scratch,
                                            str(ENTER), CA_DIR],
                                 capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        resolved = sorted(tuple(line.split()) for line in run.stdout.splitlines())
        self.assertEqual(resolved, [("127.0.0.2", "workspace.tavrin.test"),
                                    ("127.0.0.3", "other.tavrin.test")])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--ca-dir", required=True)
    options, rest = parser.parse_known_args()
    CA_DIR = str(pathlib.Path(options.ca_dir).resolve())
    unittest.main(argv=[sys.argv[0]] + rest)
