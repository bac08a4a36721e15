#!/usr/bin/env python3
"""The page's alert and confirm in the real shell: both go to the dialog
module, the policy refuses them, and nothing is shown. confirm answers
false at once, so a page never takes its confirmed branch without the user."""

import json
import unittest

import probe_session
from probe_session import harness

PAGE = probe_session.HERE / "pages" / "alert_confirm.html"
ACL = "Command {} not allowed by ACL"
MESSAGE_REFUSED = ACL.format("plugin:dialog|message")
CONFIRM_REFUSED = ACL.format("plugin:dialog|confirm")


class AlertAndConfirm(unittest.TestCase):
    def test_alert_and_confirm_are_refused_and_show_nothing(self):
        harness.needs_shell(self)
        with harness.Session(self, start_server=False) as s:
            s.start_server("--route", f"/app={PAGE}")
            s.watch_client_list()
            shell = s.launch()
            window = s.find_window(shell)
            entry = s.wait_for_request(
                lambda e: e["method"] == "POST" and e["path"] == "/demo/report?dialogs",
                "the page's report", shell=shell)
            r = json.loads(entry["body"])

            undefined = {"type": "undefined", "value": None}
            false = {"type": "boolean", "value": False}
            cases = [
                ("alert('x') returns undefined at once", r["alert"], undefined),
                ("alert(5)", r["alertNumber"], undefined),
                ("alert with its own toString", r["alertOwnToString"], undefined),
                ("alert() throws", r["alertNoArgument"], {"threw": "TypeError"}),
                ("alert(null) throws", r["alertNull"], {"threw": "TypeError"}),
                ("confirm('x') returns false at once", r["confirm"], false),
                ("a page's if (confirm(...)) is not taken", r["branch"], "not confirmed"),
                ("confirm() returns false", r["confirmNoArgument"], false),
                ("confirm(null) returns false", r["confirmNull"], false),
                # alert and confirm leave their refusals (and confirm its
                # conversion errors) unhandled.
                ("unhandled rejections", r["unhandled"],
                 sorted([MESSAGE_REFUSED] * 3 + [CONFIRM_REFUSED] * 2 + ["TypeError"] * 2)),
            ]
            for name, got, expected in cases:
                with self.subTest(name):
                    self.assertEqual(got, expected)

            with self.subTest("the dialog namespace is refused by the policy"):
                if r["namespace"] is None:
                    self.skipTest("the page API has no dialog functions in this build")
                self.assertEqual(r["namespace"], {
                    "message": {"ok": False, "value": MESSAGE_REFUSED},
                    "ask": {"ok": False, "value": MESSAGE_REFUSED},
                    "confirm": {"ok": False, "value": MESSAGE_REFUSED},
                    "open": {"ok": False, "value": ACL.format("plugin:dialog|open")},
                    "save": {"ok": False, "value": ACL.format("plugin:dialog|save")},
                })

            with self.subTest("no dialog was shown"):
                self.assertTrue(shell.running())
                self.assertEqual(s.managed_ever(), [window])


if __name__ == "__main__":
    harness.main()
