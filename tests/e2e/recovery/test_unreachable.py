#!/usr/bin/env python3
"""Started while the workspace cannot be reached, the window shows the
built-in notice (no bridge: its calls are refused like a foreign page's)
and loads the workspace by itself once the address answers again."""

import time
import unittest

import recovery_session as rs
from recovery_session import harness


class Unreachable(unittest.TestCase):
    def test_notice_then_the_workspace_without_user_action(self):
        harness.needs_shell(self)
        with harness.Session(self, start_server=False) as s:
            s.start_server(binds=(rs.REPORT_ADDRESS,))
            shell = s.launch()
            notice = rs.wait_for_documents(s, shell, "the notice", lambda d: d["notice"], timeout=60)[0]
            rs.save_screenshot(s, "recovery-unreachable-notice.png")
            with self.subTest("the notice says what failed and that it retries"):
                self.assertIn("Tavrin cannot reach the workspace", notice["text"])
                self.assertIn("tries again by itself", notice["text"])
                self.assertIn("Retry", notice["text"])
            with self.subTest("the notice is no page of the service and has no bridge"):
                self.assertEqual(notice["href"], "about:blank")
                self.assertEqual(notice["call"], rs.REFUSED)
            self.assertEqual(rs.app_requests(s), [])

            s.start_server(binds=(rs.WORKSPACE_ADDRESS,))
            back_at = time.monotonic()
            # Only a few retries have failed yet, so the next is due within seconds.
            rs.wait_for_documents(s, shell, "the workspace page with a working bridge",
                                  lambda d: d["href"] == rs.START_URL and d["call"]["ok"], timeout=20)
            self.assertLess(time.monotonic() - back_at, 20)
            self.assertEqual([e["status"] for e in rs.app_requests(s)], [200])


if __name__ == "__main__":
    harness.main()
