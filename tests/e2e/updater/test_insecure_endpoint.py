#!/usr/bin/env python3
"""A shell whose update endpoint is not https does not start.

Runs the shell built with an http service origin (and so an http update
endpoint; tavrin_shell_variant in cmake/deployment.cmake) inside
tools/sandbox/enter.sh: the updater module's set-up refuses the endpoint
and start-up ends with status 101.

Usage: test_insecure_endpoint.py --source DIR --shell PROGRAM --settings HEADER
       [--ca-dir DIR]
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

OPTIONS = None
REFUSAL = ("The configured updater endpoint must use a secure protocol like `https`.")


class InsecureEndpoint(unittest.TestCase):
    def shell(self):
        settings = pathlib.Path(OPTIONS.settings).read_text()
        self.assertIn('kServiceOrigin = "http://workspace.tavrin.test"', settings)
        return OPTIONS.shell

    def test_start_up_ends_with_status_101(self):
        shell = self.shell()
        home = tempfile.mkdtemp(prefix="tavrin-insecure-")
        try:
            # No display: a shell that got past the modules would fail later,
            # with another message.
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                   "XDG_RUNTIME_DIR": home}
            enter = pathlib.Path(OPTIONS.source) / "tools" / "sandbox" / "enter.sh"
            argv = ["bash", str(enter)]
            if OPTIONS.ca_dir:
                argv += ["--ca-dir", OPTIONS.ca_dir]
            r = subprocess.run(argv + ["--", str(shell)], env=env, capture_output=True, text=True,
                               timeout=120)
        finally:
            shutil.rmtree(home, ignore_errors=True)
        self.assertEqual(r.returncode, 101, r.stderr)
        lines = r.stderr.splitlines()
        failures = [l for l in lines if l.startswith("error while running Tavrin: ")]
        self.assertEqual(len(failures), 1, lines)
        self.assertTrue(failures[0].endswith(": " + REFUSAL), failures[0])
        self.assertNotIn("display", r.stderr)


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--shell", required=True)
    parser.add_argument("--settings", required=True)
    parser.add_argument("--ca-dir")
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
