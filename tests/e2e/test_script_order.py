#!/usr/bin/env python3
"""The host's scripts run before the page's own, on first load and on reload."""

import unittest

import harness


class ScriptOrder(unittest.TestCase):
    def test_globals_exist_at_the_first_page_script(self):
        harness.needs_shell(self)
        probe = harness.PAGES / "first_script_probe.html"
        with harness.Session(self, server_args=["--route", f"/app={probe}"]) as s:
            shell = s.launch()

            def report(load):
                return s.wait_for_request(
                    lambda e: e["path"].startswith("/demo/report?probe=first-script&load=" + load),
                    f"the first-script report of load {load}", shell=shell)

            for load, kind in (("1", "first load"), ("2", "reload")):
                with self.subTest(kind):
                    entry = report(load)
                    query = dict(part.split("=", 1) for part in entry["path"].split("?", 1)[1].split("&"))
                    self.assertEqual(query["hostBridge"], "object")
                    self.assertEqual(query["hostApi"], "object")


if __name__ == "__main__":
    harness.main()
