#!/usr/bin/env python3
"""Messages the host must refuse, each with nothing run: calls from a frame of
another origin, from a page of another origin the window was navigated to,
with no key or a wrong one, from a forged document, and replayed after a
reload. Runs the shell build whose notification module traces every call it
runs and whose channel module in the web process is the probe's variant,
which can send raw messages."""

import sys
import unittest

import bridge_session
from bridge_session import harness

UNKNOWN_SENDER = "Command channel: unknown sender"
NOT_CURRENT = "Command channel: the sender is not the window's current document"
MALFORMED = "Command channel: malformed message"
ACL = "Command {} not allowed by ACL"


def refused(text):
    return {"ok": True, "value": "0" + text}


class HostileCalls(unittest.TestCase):
    def test_refused_with_nothing_run(self):
        harness.needs_shell(self)
        pages = bridge_session.PAGES
        with harness.Session(self, server_args=["--route", f"/app={pages / 'hostile.html'}",
                                                "--route", f"/frame={pages / 'frame.html'}",
                                                "--route", f"/foreign={pages / 'foreign.html'}",
                                                *bridge_session.PROBE_CLIENT]) as s:
            shell = s.launch()
            first = bridge_session.report(s, "hostile-1", shell)
            frame = bridge_session.report(s, "frame", shell)
            second = bridge_session.report(s, "hostile-2", shell)
            foreign = bridge_session.report(s, "foreign", shell)

            with self.subTest("the page's own call is run"):
                self.assertEqual(first["recorded"], {"ok": True, "value": None})
            with self.subTest("the channel is invisible to the page's scripts"):
                self.assertEqual(first["pageWorldHandler"], "undefined")
                self.assertEqual(first["channelFunction"], "undefined")
            expected = {
                "no key": refused(UNKNOWN_SENDER),
                "wrong key": refused(UNKNOWN_SENDER),
                "key with its last character changed": refused(UNKNOWN_SENDER),
                "forged document": refused(NOT_CURRENT),
                "forged introduction": refused(NOT_CURRENT),
                "not text": refused(MALFORMED),
            }
            for mode, answer in expected.items():
                with self.subTest("raw message", mode=mode):
                    self.assertEqual(first[mode], answer)
            with self.subTest("a frame of another origin reaches nothing"):
                self.assertEqual(frame, {"bridge": "undefined", "api": "undefined", "handler": "undefined",
                                         "channelFunction": "undefined", "ownAlert": True,
                                         "ownConfirm": True, "ownNotification": True,
                                         "parentBridge": "SecurityError", "parentDocument": "SecurityError",
                                         "channelEnd": False, "raw": "TypeError"})
            with self.subTest("after a reload"):
                self.assertEqual(second["afterReload"], {"ok": True, "value": True})
                self.assertEqual(second["replay"], refused(NOT_CURRENT))
            with self.subTest("the window navigated to another origin"):
                self.assertEqual(foreign, {
                    "early": {"ok": False, "value": ACL.format("plugin:notification|notify")},
                    "permission": {"ok": False, "value": ACL.format("plugin:notification|is_permission_granted")},
                    "api": {"ok": False, "value": ACL.format("plugin:notification|get_active")},
                })
            with self.subTest("nothing but the page's own calls ran"):
                shell.stop()
                executed = [line for line in shell.stdout().splitlines() if line.startswith("executed ")]
                self.assertEqual(executed, ['executed notify {"options":{"title":"recorded"}}',
                                            "executed is_permission_granted {}"])

    def test_local_listeners_answer_for_nothing(self):
        """Any program may listen on loopback, and *.localhost names lead
        there: the shell goes nowhere on its own origin, and a page on
        another port of its name is remote."""
        harness.needs_shell(self)
        pages = bridge_session.PAGES
        with harness.Session(self, server_args=["--route", f"/app={pages / 'local_start.html'}"]) as s:
            own_port = harness.Process("own-origin", [sys.executable, "-m", "http.server", "80",
                                                      "--bind", "127.0.0.1", "--directory", pages],
                                       s.env, s.root)
            other_port = harness.Process("listener", [sys.executable, "-m", "http.server", "8000",
                                                      "--bind", "127.0.0.1", "--directory", pages],
                                         s.env, s.root)
            try:
                shell = s.launch()
                start = bridge_session.report(s, "local-start", shell)
                listener = bridge_session.report(s, "listener", shell)
            finally:
                own_port.stop()
                other_port.stop()
            with self.subTest("the shell's own origin is never requested"):
                self.assertEqual(start, {"stayed": harness.ORIGIN + "/app"})
                self.assertNotIn("GET", own_port.stderr())
            with self.subTest("another port of its name is refused everything"):
                self.assertEqual(listener, {
                    "notify": {"ok": False, "value": ACL.format("plugin:notification|notify")},
                    "open": {"ok": False, "value": ACL.format("plugin:opener|open_url")},
                })
                self.assertIn("GET /listener.html", other_port.stderr())
            with self.subTest("nothing ran"):
                shell.stop()
                executed = [line for line in shell.stdout().splitlines() if line.startswith("executed ")]
                self.assertEqual(executed, [])


if __name__ == "__main__":
    harness.main()
