#!/usr/bin/env python3
"""The shell asks the service for its start page, "/app", exactly once."""

import unittest

import harness


class StartPage(unittest.TestCase):
    def test_one_request_for_app_and_none_for_index(self):
        harness.needs_shell(self)
        with harness.Session(self) as s:
            shell = s.launch()
            window = s.find_window(shell)
            s.wait_for_path("/demo/loaded", shell=shell)
            # End the run so that the log holds everything this run asked for.
            s.close_window(window)
            self.assertEqual(shell.wait(30), 0, shell.stderr()[-2000:])

            requests = s.requests()
            app = [e for e in requests if e["path"].split("?", 1)[0] == "/app"]
            self.assertEqual(len(app), 1, [e["path"] for e in requests])
            self.assertEqual(app[0]["method"], "GET")
            self.assertEqual(app[0]["headers"].get("host"), "workspace.tavrin.test")
            self.assertEqual([e["path"] for e in requests if "index.html" in e["path"]], [])
            # Everything the shell asked for went to the service origin's host.
            self.assertEqual({e["headers"].get("host") for e in requests}, {"workspace.tavrin.test"})


if __name__ == "__main__":
    harness.main()
