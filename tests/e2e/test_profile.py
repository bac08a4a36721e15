#!/usr/bin/env python3
"""The browser profile lives in the XDG folders and keeps cookies across runs."""

import os
import pathlib
import secrets
import tempfile
import unittest

import harness

COOKIE = "tavrin_e2e"


def files_under(folder):
    return [os.path.join(d, f) for d, _, names in os.walk(folder) for f in names]


class Profile(unittest.TestCase):
    def run_once(self, profile, page):
        """One run of the shell on `page`; returns the session's request log."""
        with harness.Session(self, profile=profile, start_server=False) as s:
            s.start_server("--route", f"/app={page}")
            shell = s.launch()
            window = s.find_window(shell)
            s.wait_for_path("/demo/loaded", shell=shell)
            s.close_window(window)
            self.assertEqual(shell.wait(30), 0, shell.stderr()[-2000:])
            return s.requests(), s

    def test_cookie_survives_a_restart_and_profile_is_in_xdg_folders(self):
        harness.needs_shell(self)
        value = secrets.token_hex(8)
        with tempfile.TemporaryDirectory(prefix="tavrin-profile-") as tmp:
            profile = pathlib.Path(tmp) / "profile"
            profile.mkdir()
            page = pathlib.Path(tmp) / "set_cookie.html"
            page.write_text((harness.PAGES / "set_cookie.html").read_text().replace("@COOKIE_VALUE@", value))

            first, s = self.run_once(profile, page)
            app = [e for e in first if e["path"] == "/app"]
            self.assertNotIn("cookie", app[0]["headers"], "a fresh profile sent a cookie")
            self.assertTrue(any(e["path"].startswith("/demo/set-cookie") for e in first))

            data = s.data_home / harness.APP_ID
            cache = s.cache_home / harness.APP_ID
            self.assertTrue(data.is_dir(), f"no profile at {data}")
            holders = [f for f in files_under(data) if value.encode() in pathlib.Path(f).read_bytes()]
            self.assertTrue(holders, f"the cookie is stored nowhere under {data}")
            self.assertTrue(cache.is_dir(), f"no cache at {cache}")
            home_files = [f for f in files_under(s.env["HOME"]) if harness.APP_ID in f]
            self.assertEqual(home_files, [], "profile files outside the XDG folders")

            second, _ = self.run_once(profile, page)
            app = [e for e in second if e["path"] == "/app"]
            self.assertEqual(len(app), 1)
            cookies = [c.strip() for c in app[0]["headers"].get("cookie", "").split(";")]
            self.assertIn(f"{COOKIE}={value}", cookies)


if __name__ == "__main__":
    harness.main()
