#!/usr/bin/env python3
"""What the engine itself would ask for or do on a page's behalf is refused:
a permission request (here the page's location) is denied without a
prompt, and a top-level navigation to a scheme other than the web's (here
other programs' protocols) leaves the workspace page where it is."""

import unittest
import urllib.parse

import harness

PAGE = harness.PAGES / "engine_requests.html"
SCHEMES = ["tavrin-elsewhere:workspace", "ms-settings:privacy"]


def reports(session, what):
    prefix = f"/demo/report?{what}="
    return [urllib.parse.unquote(e["path"][len(prefix):]) for e in session.requests()
            if e["path"].startswith(prefix)]


class EngineRequests(unittest.TestCase):
    def test_permission_refused_and_other_schemes_go_nowhere(self):
        harness.needs_shell(self)
        with harness.Session(self, server_args=["--route", f"/app={PAGE}"]) as s:
            shell = s.launch()
            harness.wait_until("the page's last report, or its leaving",
                               lambda: len(reports(s, "stayed")) == 2 or reports(s, "left"),
                               90, alive=s.shell_alive(shell))
            with self.subTest("the location permission is denied"):
                self.assertEqual(reports(s, "location"), ["denied"])
            with self.subTest("the workspace page stays"):
                self.assertEqual(reports(s, "stayed"), SCHEMES)
                self.assertEqual(reports(s, "left"), [])
                self.assertEqual(len([e for e in s.requests() if e["path"] == "/app"]), 1)


if __name__ == "__main__":
    harness.main()
