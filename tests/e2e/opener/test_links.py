#!/usr/bin/env python3
"""Links and open_url in the real shell: one table of real pointer clicks
(with real modifier keys) on the links of a test page, and of direct
open_url calls. A recording program stands in for the desktop's default
handler of http, https, mailto and tel, registered through the session's
own XDG configuration."""

import json
import pathlib
import re
import sys
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

import harness  # noqa: E402  (tests/e2e/harness.py)

ORIGIN = harness.ORIGIN
CONNECT = ORIGIN + "/api/mail/connect/"
UPPER_HOST = "https://" + ORIGIN[len("https://"):].upper()
SCHEMES = ("http", "https", "mailto", "tel")


def refused(url, program=None):
    return "Not allowed to open url " + url + (f" with {program}" if program is not None else "")


def click(link, button=1, keys=(), via=None):
    """A real click on link; via: a button whose real click makes the page
    dispatch the click on link (for what real input cannot express)."""
    return {"click": link, "button": button, "keys": list(keys), "via": via}


def call(url, **extra):
    return {"call": url, **extra}


# Outcomes: ("opens", url) the handler gets url and the window stays;
# ("refused", text) the page is told text; ("ignored",) the host leaves the
# click to the page; ("navigates", path) the window loads path.
CASES = [
    ("a _blank connect link opens in the handler", click("connect"), ("opens", CONNECT + "google")),
    ("a _blank link inside a shadow root, clicked on a child", click("shadow"), ("opens", CONNECT + "shadow")),
    ("a _blank link to another site", click("other-site"), ("refused", refused("https://www.example.com/"))),
    ("a mailto link", click("mailto"), ("refused", refused("mailto:support@tavrin.test"))),
    ("a tel link", click("tel"), ("refused", refused("tel:+15550100"))),
    ("Ctrl-click on a plain link", click("ctrl", keys=["ctrl"]), ("opens", CONNECT + "ctrl")),
    ("Shift-click on a plain link", click("shift", keys=["shift"]), ("opens", CONNECT + "shift")),
    ("middle click", click("middle", button=2), ("ignored",)),
    ("Alt-click", click("alt", keys=["alt"]), ("ignored",)),
    # A real Meta-click reaches the page with metaKey false in this engine
    # (Meta on the Alt modifier or on its own, Mod4, alike): the page sends
    # this one itself, on a real click of its trigger button.
    ("Meta-click", click("meta", via="meta-trigger"), ("ignored",)),
    ("a click the page already prevented", click("prevented"), ("ignored",)),
    ("javascript: link", click("javascript"), ("ignored",)),
    ("blob: link", click("blob"), ("ignored",)),
    ("data: link", click("data"), ("ignored",)),
    ("file: link", click("file"), ("ignored",)),
    ("upper-case scheme", call("HTTPS" + CONNECT[5:] + "x"), ("refused", refused("HTTPS" + CONNECT[5:] + "x"))),
    ("upper-case host", call(UPPER_HOST + "/api/mail/connect/x"),
     ("refused", refused(UPPER_HOST + "/api/mail/connect/x"))),
    ("explicit port", call(ORIGIN + ":443/api/mail/connect/x"),
     ("refused", refused(ORIGIN + ":443/api/mail/connect/x"))),
    ("with the in-app browser", call(CONNECT + "x", **{"with": "inAppBrowser"}),
     ("refused", refused(CONNECT + "x", "inAppBrowser"))),
    ("with a program", call(CONNECT + "x", **{"with": "/usr/bin/true"}),
     ("refused", refused(CONNECT + "x", "/usr/bin/true"))),
    ("with a query", call(CONNECT + "q?state=a%2Fb&x=1"), ("opens", CONNECT + "q?state=a%2Fb&x=1")),
    ("with a fragment", call(CONNECT + "f#step-2"), ("opens", CONNECT + "f#step-2")),
    ("deeper segments", call(CONNECT + "deep/er/path"), ("opens", CONNECT + "deep/er/path")),
    ("without the trailing slash", call(ORIGIN + "/api/mail/connect"),
     ("refused", refused(ORIGIN + "/api/mail/connect"))),
    # What the handler gets is the parsed URL's href, never the raw text.
    ("dot-dot traversal", call(CONNECT + "../../account/delete"),
     ("refused", refused(CONNECT + "../../account/delete") + ": it reads as " + ORIGIN
      + "/api/account/delete, which is outside the allowed scope")),
    ("encoded traversal", call(CONNECT + "%2e%2e/%2e%2e/account/delete"),
     ("refused", refused(CONNECT + "%2e%2e/%2e%2e/account/delete") + ": it reads as " + ORIGIN
      + "/api/account/delete, which is outside the allowed scope")),
    ("quotes and spaces arrive percent-encoded", call(CONNECT + 'x" -new-window "https://evil.test/'),
     ("opens", CONNECT + "x%22%20-new-window%20%22https://evil.test/")),
    # Last: it takes the window away from the test page.
    ("a plain click navigates", click("navigate"), ("navigates", "/help")),
]

MODIFIER_FLAGS = {"ctrl": "ctrl", "shift": "shift", "alt": "alt"}



class Links(unittest.TestCase):
    @staticmethod
    def free_alt_clicks(s):
        """Openbox moves and resizes windows on Alt with the pointer; the
        session's openbox is given the system's configuration without those
        bindings (and reads it again) so that such clicks reach the page."""
        rc = pathlib.Path(s.env["XDG_CONFIG_HOME"]) / "openbox" / "rc.xml"
        rc.parent.mkdir(parents=True, exist_ok=True)
        system = pathlib.Path("/etc/xdg/openbox/rc.xml").read_text()
        rc.write_text(re.sub(r'<mousebind button="[^"]*A-[^"]*".*?</mousebind>', "", system, flags=re.S))
        # Openbox names its theme on the root window each time it has read
        # its configuration (and does nothing else before managing windows).
        harness.x(s.env, "xprop", "-root", "-remove", "_OB_THEME")
        harness.x(s.env, "openbox", "--reconfigure")
        harness.wait_until("openbox to read its new configuration",
                           lambda: "_OB_THEME(" in harness.x(s.env, "xprop", "-root", "_OB_THEME",
                                                             check=False).stdout, 20)

    def register_handler(self, s):
        """Makes the recorder the default handler of SCHEMES for this session."""
        records = s.root / "opened"
        records.mkdir()
        apps = s.data_home / "applications"
        apps.mkdir(parents=True, exist_ok=True)
        (apps / "tavrin-test-recorder.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
            f"Exec={sys.executable} {HERE / 'record_handler.py'} {records} %u\n"
            "MimeType=" + "".join(f"x-scheme-handler/{s};" for s in SCHEMES) + "\n")
        config = pathlib.Path(s.env["XDG_CONFIG_HOME"])
        (config / "mimeapps.list").write_text(
            "[Default Applications]\n"
            + "".join(f"x-scheme-handler/{s}=tavrin-test-recorder.desktop\n" for s in SCHEMES))
        return records

    @staticmethod
    def opened(records):
        return sorted(json.dumps(json.loads(f.read_text())) for f in records.glob("*.json"))

    @staticmethod
    def reports(s, tag):
        return [json.loads(e["body"]) for e in s.requests()
                if e["method"] == "POST" and e["path"] == "/demo/report?" + tag]

    def test_link_and_call_table(self):
        harness.needs_shell(self)
        with harness.Session(self, start_server=False) as s:
            records = self.register_handler(s)
            self.free_alt_clicks(s)
            calls = [dict(what, name=name) for name, what, _ in CASES if "call" in what]
            cases_file = s.root / "cases.json"
            cases_file.write_text(json.dumps([{"name": c["name"], "url": c["call"],
                                               **({"with": c["with"]} if "with" in c else {})} for c in calls]))
            s.start_server("--route", f"/app={HERE / 'pages' / 'links.html'}", "--route", f"/cases.json={cases_file}")
            shell = s.launch()
            window = s.find_window(shell)
            alive = s.shell_alive(shell)
            ready = harness.wait_until("the page's link positions", lambda: self.reports(s, "ready"), 60, alive)[0]
            answers = {c["name"]: c for c in ready["calls"]}

            # Where the page's viewport sits in the window: move the pointer
            # and read back where the page saw it.
            probe = (600, 500)
            harness.x(s.env, "xdotool", "mousemove", "--window", window, *probe)
            seen = harness.wait_until("the page to see the pointer", lambda: self.reports(s, "move"), 20, alive)[-1]
            offset = (probe[0] - seen["x"], probe[1] - seen["y"])

            expected_opened = []
            expected_rejections = []
            for name, what, outcome in CASES:
                with self.subTest(name):
                    if "call" in what:
                        got = answers[name]
                        if outcome[0] == "opens":
                            self.assertEqual((got["ok"], got["value"]), (True, None))
                        else:
                            self.assertEqual((got["ok"], got["value"]), (False, outcome[1]))
                    else:
                        before = len(self.reports(s, "click"))
                        x, y = ready["rects"][what["via"] or what["click"]]
                        harness.x(s.env, "xdotool", "mousemove", "--window", window, x + offset[0], y + offset[1])
                        for key in what["keys"]:
                            harness.x(s.env, "xdotool", "keydown", key)
                        try:
                            harness.x(s.env, "xdotool", "click", what["button"])
                        finally:
                            for key in reversed(what["keys"]):
                                harness.x(s.env, "xdotool", "keyup", key)
                        seen = harness.wait_until(
                            f"the page to see the click on {what['click']}",
                            lambda: [r for r in self.reports(s, "click")[before:] if r["link"] == what["click"]],
                            20, alive)[0]
                        # The click carried what the test pressed.
                        self.assertEqual(seen["button"], what["button"] - 1)
                        held = {MODIFIER_FLAGS[key] for key in what["keys"]} | ({"meta"} if what["via"] else set())
                        self.assertEqual({f for f in ("ctrl", "shift", "alt", "meta") if seen[f]}, held, seen)
                        intercepted = outcome[0] in ("opens", "refused")
                        if what["click"] != "prevented":
                            self.assertEqual(seen["prevented"], intercepted, seen)
                        if outcome[0] == "refused":
                            harness.wait_until(f"the refusal {outcome[1]!r}", lambda: any(
                                r["reason"] == outcome[1] for r in self.reports(s, "rejection")), 20, alive)
                    if outcome[0] == "opens":
                        expected_opened.append(json.dumps([outcome[1]]))
                        harness.wait_until(f"the handler to get {outcome[1]}",
                                           lambda: json.dumps([outcome[1]]) in self.opened(records), 20, alive)
                    elif outcome[0] == "refused" and "click" in what:
                        expected_rejections.append(outcome[1])
                    elif outcome[0] == "navigates":
                        s.wait_for_path(outcome[1], timeout=20, shell=shell)

            with self.subTest("the handler got exactly the opened addresses, each as its one argument"):
                self.assertEqual(self.opened(records), sorted(expected_opened))
            with self.subTest("refused clicks leave only their unhandled rejections"):
                self.assertEqual(sorted(r["reason"] for r in self.reports(s, "rejection")),
                                 sorted(expected_rejections))
            with self.subTest("the window itself never loaded an opened address"):
                self.assertEqual([e["path"] for e in s.requests() if e["path"].startswith("/api/")], [])
            with self.subTest("no other window appeared"):
                self.assertEqual(s.client_list(), [window])
                self.assertTrue(shell.running())


if __name__ == "__main__":
    harness.main()
