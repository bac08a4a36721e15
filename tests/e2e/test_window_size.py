#!/usr/bin/env python3
"""The main window: title, class, first inner size, minimum size, growing."""

import re
import sys
import unittest

import harness

sys.path.insert(0, str(harness.REPO / "packaging" / "linux"))
import make_deb  # noqa: E402

FIRST_SIZE = (1360, 860)
MIN_SIZE = (800, 600)


class WindowSize(unittest.TestCase):
    def test_first_size_minimum_and_growth(self):
        harness.needs_shell(self)
        with harness.Session(self) as s:
            shell = s.launch()
            window = s.find_window(shell)
            # Once the page has loaded the window has long been mapped and placed.
            s.wait_for_path("/demo/loaded", shell=shell)
            self.assertEqual(s.geometry(window), FIRST_SIZE)
            self.assert_class_matches_desktop_entry(s, window)

            # Each request as another client would make it; the window manager
            # applies the window's size hints. Shrinks end at the minimum.
            cases = [
                ((400, 300), MIN_SIZE),
                ((1000, 500), (1000, MIN_SIZE[1])),
                ((640, 700), (MIN_SIZE[0], 700)),
                ((1500, 950), (1500, 950)),
                ((MIN_SIZE[0], MIN_SIZE[1]), MIN_SIZE),
            ]
            for wanted, expected in cases:
                with self.subTest(resize_to=wanted):
                    got = s.resize(window, *wanted)
                    self.assertEqual(got, expected)
                    self.assertGreaterEqual(got[0], MIN_SIZE[0])
                    self.assertGreaterEqual(got[1], MIN_SIZE[1])
            self.assertTrue(shell.running(), "the shell ended while being resized")
            self.assertEqual(s.windows_named(), [window], "expected exactly one window titled Tavrin")

    def assert_class_matches_desktop_entry(self, s, window):
        """Docks tie a window to its launcher by WM_CLASS and StartupWMClass on
        X11, and on Wayland by the application id (the program name, the
        first WM_CLASS part here) and the entry's file name."""
        header = (harness.REPO / "config" / "embedded_config.h").read_text()
        identifier = re.search(r'kIdentifier = "([^"]+)"', header).group(1)
        entry = make_deb.desktop_entry(identifier, "Tavrin", "Tavrin")
        wm_class = re.search(r"StartupWMClass=(.*)", entry).group(1)
        said = harness.x(s.env, "xprop", "-id", window, "WM_CLASS").stdout
        self.assertEqual(re.findall(r'"([^"]*)"', said), [identifier, wm_class], said)


if __name__ == "__main__":
    harness.main()
