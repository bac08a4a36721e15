#!/usr/bin/env python3
"""The framework calls a module's window, page and run-event hooks at their
moments, a navigation hook that answers false stops the navigation before
it reaches the network, and a module's URI scheme serves pages that the
command channel refuses.

Run with --shell pointing at the tavrin-desktop-hook-probe build.
"""

import unittest
import urllib.parse

import harness

APP = harness.ORIGIN + "/app"
REFUSED = harness.ORIGIN + "/demo/refused-by-hook"
AFTER = harness.ORIGIN + "/demo/report?after-refusal"
NOT_CURRENT = "Command channel: the sender is not the window's current document"


def hook_lines(shell):
    return [l[len("hook "):] for l in shell.stderr().splitlines() if l.startswith("hook ")]


class ModuleHooks(unittest.TestCase):
    def test_hooks_called_in_order_and_refusal_stops_navigation(self):
        harness.needs_shell(self)
        with harness.Session(self) as s:
            shell = s.launch()
            window = s.find_window(shell)
            s.wait_for_request(lambda e: e["path"] == "/demo/report?after-refusal",
                               "the page's request made after the refused navigation", shell=shell)
            scheme_call = s.wait_for_request(lambda e: e["path"].startswith("/demo/report?scheme-call="),
                                             "the report of the module's scheme page", shell=shell)
            s.close_window(window)
            self.assertEqual(shell.wait(30), 0, shell.stderr()[-2000:])
            lines = hook_lines(shell)

            # The refused address never reached the server.
            paths = [e["path"] for e in s.requests()]
            self.assertNotIn("/demo/refused-by-hook", paths)

            # Start-up: the web view, then the window, then the start page.
            start = lines.index("navigation main " + APP)
            self.assertLess(lines.index("webview-ready main"), start, lines)
            self.assertLess(lines.index("window-ready main"), lines.index("event ready"), lines)
            started = lines.index("page-load main started " + APP)
            finished = lines.index("page-load main finished " + APP)
            self.assertLess(start, started, lines)
            self.assertLess(started, finished, lines)

            # The refused navigation was asked about and never started loading.
            self.assertIn("navigation main " + REFUSED, lines)
            self.assertFalse([l for l in lines if l.startswith("page-load") and REFUSED in l], lines)
            self.assertLess(lines.index("navigation main " + REFUSED),
                            lines.index("navigation main " + AFTER), lines)

            # The module served its scheme's page. The command the hosted
            # page may call is refused to that page: its origin is opaque, so
            # the channel never takes it for the window's committed document
            # (were it taken, the policy names no such URL either).
            self.assertIn("scheme hookprobe://probe/page", lines)
            self.assertIn("navigation main hookprobe://probe/page", lines)
            app_call = [urllib.parse.unquote(p.split("=", 1)[1]) for p in paths
                        if p.startswith("/demo/report?app-call=")]
            self.assertEqual(app_call, ["admitted"])
            self.assertEqual(urllib.parse.unquote(scheme_call["path"].split("=", 1)[1]),
                             "served-by-module refused:" + NOT_CURRENT)

            # Closing the window: exit asked for once, then the exit.
            self.assertEqual(lines.count("event exit-requested"), 1, lines)
            self.assertEqual(lines.count("event exit"), 1, lines)
            self.assertLess(lines.index("event exit-requested"), lines.index("event exit"), lines)
            # Each moment is told once.
            for once in ("webview-ready main", "window-ready main", "event ready"):
                self.assertEqual(lines.count(once), 1, lines)


if __name__ == "__main__":
    harness.main()
