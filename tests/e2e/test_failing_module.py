#!/usr/bin/env python3
"""A module whose set-up fails ends the shell with status 101 and no window.

Run with --shell pointing at the tavrin-desktop-failing-module build.
"""

import unittest

import harness


class FailingModule(unittest.TestCase):
    def test_status_101_message_and_no_window(self):
        harness.needs_shell(self)
        with harness.Session(self) as s:
            s.watch_client_list()
            shell = s.launch()
            status = shell.wait(60)
            self.assertEqual(status, 101, shell.stderr()[-2000:])
            lines = shell.stderr().splitlines()
            self.assertTrue(any(l.startswith("error while running Tavrin: ") for l in lines), lines[-20:])
            # Every window the WM managed during the run, and any still there.
            self.assertEqual(s.managed_ever(), [])
            self.assertEqual(s.windows_left(), [])
            self.assertEqual([e["path"] for e in s.requests()], [], "a page was loaded")


if __name__ == "__main__":
    harness.main()
