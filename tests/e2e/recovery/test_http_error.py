#!/usr/bin/env python3
"""A start page answered with an HTTP error is the service's own page: the
window shows it (its document has the workspace's bridge like any page of
the service), never the built-in notice, and asks for it once: an error
answer means the server was reached, so nothing is retried."""

import time
import unittest

import recovery_session as rs
from recovery_session import harness

# Long enough for the first two retries of an unreachable start page (2 s,
# then 4 s more) to have been asked for.
RETRIES_DUE = 8


class HttpError(unittest.TestCase):
    def test_error_answer_shows_the_services_page(self):
        harness.needs_shell(self)
        for status in (403, 404, 500, 503):
            with self.subTest(status=status), \
                    harness.Session(self, server_args=["--status", f"/app={status}"]) as s:
                shell = s.launch()
                page = rs.wait_for_documents(s, shell, f"the service's {status} page",
                                             lambda d: d["href"] == rs.START_URL, timeout=60)[0]
                self.assertFalse(page["notice"])
                self.assertEqual(page["call"], {"ok": True, "value": True})
                time.sleep(RETRIES_DUE)
                self.assertEqual(rs.notices(s), [])
                self.assertEqual([e["status"] for e in rs.app_requests(s)], [status])
                self.assertTrue(shell.running())


if __name__ == "__main__":
    harness.main()
