#!/usr/bin/env python3
"""Calls that travel together in one message: every line is admitted and
answered on its own (a bad line is refused with its own text, the others
run; while the window navigates every line is refused), and a slow command
does not hold back the fast ones sent with it.
Runs the shell build whose channel module in the web process is the probe's
variant, which can send raw messages, and whose notify call titled "slow"
answers half a second late."""

import json
import unittest

import bridge_session
from bridge_session import harness

UNKNOWN_SENDER = "Command channel: unknown sender"
NOT_CURRENT = "Command channel: the sender is not the window's current document"
MALFORMED = "Command channel: malformed message"
NAVIGATING = "Command channel: the window is navigating"
ACL_DIALOG = "Command plugin:dialog|message not allowed by ACL"


class BatchedCalls(unittest.TestCase):
    def test_lines_answered_on_their_own(self):
        harness.needs_shell(self)
        pages = bridge_session.PAGES
        with harness.Session(self, server_args=["--route", f"/app={pages / 'batches.html'}",
                                                *bridge_session.PROBE_CLIENT]) as s:
            shell = s.launch()
            got = bridge_session.report(s, "batches", shell)

            with self.subTest("a call alone"):
                self.assertEqual(got["recorded"], {"ok": True, "value": None})
            with self.subTest("a message of good and bad lines"):
                self.assertTrue(got["batch"]["ok"], got["batch"])
                self.assertEqual(json.loads(got["batch"]["value"]),
                                 [[1, None], [0, UNKNOWN_SENDER], [0, NOT_CURRENT], [0, MALFORMED],
                                  [0, MALFORMED], [1, None]])
            with self.subTest("a message of more lines than the bound is refused as a whole"):
                self.assertEqual(got["tooMany"], {"ok": True, "value": "0" + MALFORMED})
            with self.subTest("the calls of one task travelled in one message"):
                self.assertEqual(got["slowLines"], 5)
            with self.subTest("the fast calls settled before the slow one, each with its answer"):
                self.assertEqual(got["settled"], [
                    {"name": "granted", "ok": True, "value": True},
                    {"name": "refused", "ok": False,
                     "value": "Command plugin:dialog|message not allowed by ACL"},
                    {"name": "permission", "ok": True, "value": "granted"},
                    {"name": "fast notify", "ok": True, "value": None},
                    {"name": "slow", "ok": True, "value": None},
                ])
            with self.subTest("only the good lines ran"):
                shell.stop()
                executed = [line for line in shell.stdout().splitlines() if line.startswith("executed ")]
                self.assertEqual(executed, [
                    'executed notify {"options":{"title":"recorded"}}',
                    'executed notify {"options":{"title":"batched 1"}}',
                    'executed notify {"options":{"title":"batched 2"}}',
                    'executed notify {"options":{"title":"slow"}}',
                    "executed is_permission_granted {}",
                    "executed request_permission {}",
                    'executed notify {"options":{"title":"fast"}}',
                ])

    def test_lines_sent_while_the_window_navigates(self):
        harness.needs_shell(self)
        pages = bridge_session.PAGES
        server_args = ["--route", f"/app={pages / 'batch_navigating.html'}", "--hold", "/held",
                       *bridge_session.PROBE_CLIENT]
        with harness.Session(self, server_args=server_args) as s:
            shell = s.launch()
            got = bridge_session.report(s, "batch-navigating", shell)
            self.assertEqual(got["before"], {"ok": False, "value": ACL_DIALOG})
            # The page asked until a call alone was refused for the navigation.
            self.assertEqual(got["waited"], {"ok": False, "value": NAVIGATING})
            self.assertEqual(got["batch"]["ok"], True, got["batch"])
            self.assertEqual(json.loads(got["batch"]["value"]), [[0, NAVIGATING]] * 3)
            shell.stop()
            executed = [line for line in shell.stdout().splitlines() if line.startswith("executed ")]
            self.assertEqual(executed, [])


if __name__ == "__main__":
    harness.main()
