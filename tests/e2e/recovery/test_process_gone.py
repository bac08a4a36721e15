#!/usr/bin/env python3
"""When the page's web process ends, the window loads the start page again
by itself, and the new document's bridge works; a process that ends on
every load is reloaded at most three times a minute, then the notice says
so and the window waits."""

import time
import unittest

import recovery_session as rs
from recovery_session import harness


class ProcessGone(unittest.TestCase):
    def test_killed_web_process_brings_the_page_back(self):
        harness.needs_shell(self)
        with harness.Session(self) as s:
            shell = s.launch()
            rs.wait_for_documents(s, shell, "the workspace page with a working bridge",
                                  lambda d: d["href"] == rs.START_URL and d["call"]["ok"])
            self.assertEqual(len(rs.app_requests(s)), 1)
            self.assertGreater(rs.kill_web_processes(shell), 0, "no web process found")
            killed_at = time.monotonic()

            pages = rs.wait_for_documents(s, shell, "the page again, with a working bridge",
                                          lambda d: d["href"] == rs.START_URL and d["call"]["ok"],
                                          count=2, timeout=10)
            self.assertLess(time.monotonic() - killed_at, 10)
            self.assertEqual(len(rs.app_requests(s)), 2)
            self.assertEqual(pages[1]["call"], {"ok": True, "value": True})
            self.assertEqual(rs.notices(s), [])

    def test_process_ending_on_every_load_stops_at_the_limit(self):
        harness.needs_shell(self)
        with harness.Session(self) as s:
            shell = s.launch()
            # The page's process ends as soon as each load has shown the page.
            for n in range(1, 5):
                rs.wait_for_documents(s, shell, f"workspace page {n}",
                                      lambda d: d["href"] == rs.START_URL, count=n, timeout=15)
                self.assertGreater(rs.kill_web_processes(shell), 0, "no web process found")
            notice = rs.wait_for_documents(s, shell, "the notice", lambda d: d["notice"], timeout=15)[0]
            rs.save_screenshot(s, "recovery-process-gone-notice.png")
            self.assertIn("stopped unexpectedly", notice["text"])
            self.assertIn("Retry", notice["text"])
            self.assertEqual(notice["href"], "about:blank")
            self.assertEqual(notice["call"], rs.REFUSED)
            # Three reloads after the first load, then no more for a while.
            time.sleep(8)
            self.assertEqual(len(rs.app_requests(s)), 4, [e["path"] for e in s.requests()])
            self.assertEqual(len([d for d in rs.documents(s) if d["href"] == rs.START_URL]), 4)
            self.assertTrue(shell.running())


if __name__ == "__main__":
    harness.main()
