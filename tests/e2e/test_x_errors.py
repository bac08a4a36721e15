#!/usr/bin/env python3
"""The shell's X error handling: drawing that was queued for a window another
X client destroyed does not end the program, whether it draws through the
core protocol or through a RENDER picture (which the server frees with the
window); any other X error still ends it through GDK's own handler."""

import subprocess
import unittest

import harness

CASES = [
    # case, exit status, survives
    ("picture", 0, True),
    ("drawable", 0, True),
    ("other", 1, False),
]


class XErrors(unittest.TestCase):
    def test_errors_of_destroyed_windows_are_survived_and_others_are_not(self):
        harness.needs_shell(self)
        with harness.Session(self, start_server=False) as s:
            for case, status, survives in CASES:
                with self.subTest(case):
                    run = subprocess.run([harness.SHELL, case], env=s.env, capture_output=True,
                                         text=True, timeout=60)
                    self.assertEqual(run.returncode, status, run.stderr[-2000:])
                    self.assertEqual("survived" in run.stdout, survives, run.stdout)


if __name__ == "__main__":
    harness.main()
