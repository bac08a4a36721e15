#!/usr/bin/env python3
"""Notifications in the real shell: the page's window.Notification
(permission sequence, read-only permission, frozen options) and what
reaches the desktop's notification service on the session bus, recorded
by a stand-in service (notification_recorder.py)."""

import json
import pathlib
import subprocess
import sys
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

import harness  # noqa: E402  (tests/e2e/harness.py)

PAGE = HERE / "pages" / "notifications.html"
RECORDER = HERE / "notification_recorder.py"


def construct(*args):
    return {"construct": list(args)}


def send(argument):
    return {"send": argument}


def notify(options):
    return {"notify": options}


def toast(summary, body="", sound=None):
    """A Notify call as the service must receive it; sound: the sound-name
    hint, None for a silent toast."""
    hints = {"desktop-entry": harness.APP_ID}
    if sound is None:
        hints["suppress-sound"] = True
    else:
        hints["sound-name"] = sound
    return {"app_name": "Tavrin", "replaces_id": 0, "app_icon": "", "summary": summary,
            "body": body, "actions": [], "hints": hints, "expire_timeout": -1}


# (name, what the page does, the Notify call that must arrive)
CASES = [
    ("title only", construct("Hi"), toast("Hi")),
    ("body and the default sound", construct("Default", {"body": "x", "sound": "Default"}),
     toast("Default", "x", "message")),
    ("mail sound", construct("Mail", {"sound": "Mail"}), toast("Mail", "", "message-new-email")),
    ("instant message sound", construct("IM", {"sound": "IM"}), toast("IM", "", "message-new-instant")),
    ("looping alarm, played once", construct("Alarm3", {"sound": "Alarm3"}),
     toast("Alarm3", "", "alarm-clock-elapsed")),
    ("looping call", construct("Call10", {"sound": "Call10"}), toast("Call10", "", "phone-incoming-call")),
    ("sound names are case-sensitive", construct("lower", {"sound": "mail"}), toast("lower")),
    ("notify without a title", notify({"body": "no title"}), toast("Tavrin", "no title")),
    ("constructed without arguments", construct(), toast("Tavrin")),
    ("icon as a web address", construct("Icon", {"icon": "https://workspace.tavrin.test/icon.png", "body": "b"}),
     toast("Icon", "b")),
    # The recorder reads body markup, so page text must arrive escaped there.
    ("markup and quotes", construct("<b>\"Q\" & 'A'</b>", {"body": "a < b & \"c\" 'd'"}),
     toast("<b>\"Q\" & 'A'</b>", "a &lt; b &amp; &quot;c&quot; &apos;d&apos;")),
    ("page API with options", send({"title": "Sent", "body": "via the page API", "sound": "SMS"}),
     toast("Sent", "via the page API", "message-new-instant")),
    ("page API with a title", send("Just a title"), toast("Just a title")),
]
# What the page does besides the table.
OTHER_TOASTS = [
    toast("While denied", "asked while the permission read denied"),
    toast("new title", "frozen body"),
    *[toast(f"Burst {i}") for i in range(10)],
]
NOTIFY_SHAPE = "invalid args `options` for command `notify`: {}"


def python_with_gi():
    for candidate in (sys.executable, "/usr/bin/python3"):
        if subprocess.run([candidate, "-c", "import gi"], capture_output=True).returncode == 0:
            return candidate
    raise harness.HarnessError("no python3 with gi (Debian package python3-gi)")


def canonical(calls):
    return sorted(json.dumps(c, sort_keys=True) for c in calls)


class Notifications(unittest.TestCase):
    def test_page_behaviour_and_delivery(self):
        harness.needs_shell(self)
        with harness.Session(self, start_server=False) as s:
            log = s.root / "notify.jsonl"
            ready = s.root / "recorder.ready"
            recorder = harness.Process("recorder", [python_with_gi(), RECORDER, log, ready], s.env, s.root)
            s._stack.callback(recorder.stop)
            harness.wait_until("the recorder to own the service name", ready.exists, 20,
                               alive=lambda: s._check_alive(recorder))

            cases = s.root / "cases.json"
            cases.write_text(json.dumps([what for _, what, _ in CASES]))
            s.start_server("--route", f"/app={PAGE}", "--route", f"/cases.json={cases}")
            shell = s.launch()
            entry = s.wait_for_request(
                lambda e: e["method"] == "POST" and e["path"] == "/demo/report?notifications",
                "the page's report", shell=shell)
            r = json.loads(entry["body"])

            page_cases = [
                ("right after load the permission reads denied", r["early"], {"permission": "denied"}),
                ("permission is enumerable", r["enumerable"], True),
                ("assigning to permission throws", r["assign"], {"isError": True, "message": "Readonly property"}),
                ("and changes nothing", r["afterAssign"], "denied"),
                ("the page's options are frozen, with the constructor's title", r["frozen"],
                 {"frozen": True, "title": "new title", "ownProperties": []}),
                ("isPermissionGranted() while denied", r["grantedBefore"], False),
                ("requestPermission() answers granted", r["requested"], "granted"),
                ("and permission then reads granted", r["afterRequest"], "granted"),
                ("isPermissionGranted() after", r["grantedAfter"], True),
                ("notify answers null", r["notifyAnswers"], [None]),
                ("a wrong shape is rejected with its reason", r["wrongShape"],
                 NOTIFY_SHAPE.format("invalid type: floating point `1.5`, expected i32")),
                ("a constructor's rejected call is left unhandled", r["unhandled"],
                 [NOTIFY_SHAPE.format("invalid type: null, expected a boolean")]),
            ]
            for name, got, expected in page_cases:
                with self.subTest(name):
                    self.assertEqual(got, expected)

            expected = [t for _, _, t in CASES] + OTHER_TOASTS

            def calls():
                text = log.read_text() if log.exists() else ""
                return [json.loads(line) for line in text.splitlines() if line.strip()]

            try:
                harness.wait_until(f"{len(expected)} Notify calls", lambda: len(calls()) >= len(expected),
                                   30, alive=s.shell_alive(shell))
            except harness.HarnessError:
                pass  # the comparison below says what is missing
            got = calls()
            for name, _, want in CASES:
                with self.subTest(name):
                    self.assertTrue(want in got, f"not received: {want}")
            with self.subTest("every toast arrives once, a quick burst included"):
                self.assertEqual(canonical(got), canonical(expected))


if __name__ == "__main__":
    harness.main()
