#!/usr/bin/env python3
"""Closing the window ends the shell with status 0."""

import unittest

import harness


def wm_close(s, window):
    s.close_window(window)  # _NET_CLOSE_WINDOW, as the title-bar button


def destroy(s, window):
    harness.x(s.env, "xdotool", "windowclose", window)  # the X window is destroyed under the shell


class Close(unittest.TestCase):
    def test_close_ends_with_status_0(self):
        harness.needs_shell(self)
        for name, close in (("window manager close", wm_close), ("xdotool windowclose", destroy)):
            with self.subTest(name), harness.Session(self) as s:
                shell = s.launch()
                window = s.find_window(shell)
                s.wait_for_path("/demo/loaded", shell=shell)
                close(s, window)
                self.assertEqual(shell.wait(30), 0, shell.stderr()[-2000:])
                self.assertEqual(s.windows_left(), [], shell.stderr()[-2000:])


if __name__ == "__main__":
    harness.main()
