#!/usr/bin/env python3
"""Started while the workspace cannot be reached, the window shows the
built-in notice (no bridge: its calls are refused like a foreign page's)
and loads the workspace by itself once the address answers again: on its
back-off schedule, or at once when the system reports the network back
(the sandbox's network namespace has no default route, which GLib's
network monitor counts as no network, until the test adds one), or when
the user follows its Retry control."""

import subprocess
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

    def test_network_back_retries_at_once(self):
        harness.needs_shell(self)
        with harness.Session(self, start_server=False) as s:
            s.start_server(binds=(rs.REPORT_ADDRESS,))
            shell = s.launch()
            # Four failures in a row (after 0, 2, 4 and 8 s): the next retry is 16 s away.
            rs.wait_for_documents(s, shell, "the notice announcing a retry in 16 s",
                                  lambda d: d["notice"] and "in 16 seconds" in d["text"], timeout=60)
            s.start_server(binds=(rs.WORKSPACE_ADDRESS,))
            back_at = time.monotonic()
            subprocess.run(["ip", "route", "add", "default", "dev", "lo"], check=True)
            try:
                rs.wait_for_documents(s, shell, "the workspace page",
                                      lambda d: d["href"] == rs.START_URL and d["call"]["ok"], timeout=10)
            finally:
                subprocess.run(["ip", "route", "del", "default", "dev", "lo"], check=False)
            self.assertLess(time.monotonic() - back_at, 10)
            self.assertEqual([e["status"] for e in rs.app_requests(s)], [200])

    def test_retry_control_loads_the_workspace_at_once(self):
        harness.needs_shell(self)
        with harness.Session(self, start_server=False) as s:
            s.start_server(binds=(rs.REPORT_ADDRESS,))
            shell = s.launch()
            window = s.find_window(shell)
            rs.wait_for_documents(s, shell, "the notice announcing a retry in 16 s",
                                  lambda d: d["notice"] and "in 16 seconds" in d["text"], timeout=60)
            s.start_server(binds=(rs.WORKSPACE_ADDRESS,))
            pressed_at = time.monotonic()
            # A click into the notice, then the keyboard: Tab reaches Retry, Return follows it.
            harness.x(s.env, "xdotool", "mousemove", "--window", window, "20", "20", "click", "1")
            harness.x(s.env, "xdotool", "key", "Tab", "Return")
            rs.wait_for_documents(s, shell, "the workspace page",
                                  lambda d: d["href"] == rs.START_URL and d["call"]["ok"], timeout=10)
            self.assertLess(time.monotonic() - pressed_at, 10)
            self.assertEqual([e["status"] for e in rs.app_requests(s)], [200])


if __name__ == "__main__":
    harness.main()
