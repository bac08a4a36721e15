#!/usr/bin/env python3
"""tavrin-windows-check.exe under Wine, against the fake WebView2 runtime.

The check program that a person runs on a real Windows machine runs here
too, so that it keeps working: the real program and the SDK's real
WebView2Loader.dll meet the fake runtime (tests/wine/fake_webview2), set up
in the prefix exactly as test_webview2.py sets it up for the shell, with
the fake's render process (fake_renderer.exe) beside it. The program must
end with status 0 and its last line must be "<N> passed, 0 failed".

The fake runs no JavaScript and fetches nothing, so this test plays what
the program's pages would do:
  - the loopback server's answers that shape navigations (the redirect,
    the 404, the address that never answers) are given to the fake's
    address table before the program starts;
  - every ExecuteScript the program runs is answered here from the page
    the fake shows: the document's address, the focus the web view was
    given (MoveFocus, which the fake records), the host's answers to the
    channel calls made here in the page's name (in the channel's wire
    format, as test_webview2.py makes them), and what the document-created
    scripts leave in the top document and in a child frame, which
    page_realm.js finds out by running them in Node.
Wine has no toast platform (its WinRT activation knows no toast classes):
the prefix registers tests/wine/fake_toasts for the three runtime classes
toast delivery activates, and the one toast the program shows must have
been recorded there, under the application id and with the title it
gave."""
import argparse
import json
import os
import re
import secrets
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_session  # noqa: E402
from wine_session import WineSession  # noqa: E402

ARGS = None
NAME = "tavrin-windows-check.exe"
TOAST_CLASSES = ["Windows.Data.Xml.Dom.XmlDocument", "Windows.UI.Notifications.ToastNotification",
                 "Windows.UI.Notifications.ToastNotificationManager"]
RUNTIME_CLASSES = r"HKLM\Software\Microsoft\WindowsRuntime\ActivatableClassId"
RUNTIME_CLIENT = r"HKLM\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
FOLDER_POLICY = r"HKLM\Software\Policies\Microsoft\Edge\WebView2\BrowserExecutableFolder"
KEY_PATTERN = re.compile(r'const key = "([0-9a-f]{64})";')
PROBE = re.compile(r"^/\* check:([a-z-]+) \*/")
SLOT = re.compile(r'const slot = "(\w+)";')
WAIT = 60  # seconds; far more than any step needs
RUN_LIMIT = 900

# What the program's loopback server answers, for the fake's address table.
ADDRESS_ANSWERS = [
    {"do": "answer", "path": "/redirect", "status": 302, "location": "/app?redirected"},
    {"do": "answer", "path": "/missing", "status": 404},
    {"do": "answer", "path": "/hang", "never": True},
]
# The titles of the server's pages, by path.
TITLES = {"/app": "Check app", "/frame": "Check frame", "/missing": "Not found"}


class PagePlayer:
    """Reads what the fake records and answers the program's scripts."""

    def __init__(self, log, commands, work):
        self.log = log
        self.commands = commands
        self.work = work
        self.entries = []
        self.offset = 0
        self.pending = b""
        self.answered = set()
        self.blurred_at = 0
        self.channel = None  # (document number, token)
        self.last_number = 0
        self.calls = {}  # slot -> (token, number)

    # --- the fake's side ---

    def read(self):
        if not os.path.exists(self.log):
            return
        with open(self.log, "rb") as f:
            f.seek(self.offset)
            data = f.read()
        self.offset += len(data)
        self.pending += data
        *lines, self.pending = self.pending.split(b"\n")
        self.entries.extend(json.loads(line) for line in lines if line.strip())

    def send(self, *commands):
        with open(self.commands, "a", encoding="utf-8") as f:
            f.write(json.dumps(list(commands)) + "\n")

    def wait_for(self, predicate, what):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            self.read()
            for entry in self.entries:
                if predicate(entry):
                    return entry
            time.sleep(0.05)
        raise AssertionError(f"no {what} within {WAIT} s")

    def document(self):
        documents = [e for e in self.entries if e.get("event") == "document"]
        return documents[-1] if documents else None

    def key(self):
        scripts = [e for e in self.entries
                   if e.get("call") == "CoreWebView2.AddScriptToExecuteOnDocumentCreated"]
        found = KEY_PATTERN.search(scripts[0]["script"]) if scripts else None
        assert found, "the first script carries no launch key"
        return found.group(1)

    # --- the page's side ---

    def step(self):
        self.read()
        for index, entry in enumerate(self.entries):
            if entry.get("call") != "CoreWebView2.ExecuteScript" or entry["id"] in self.answered:
                continue
            self.answered.add(entry["id"])
            found = PROBE.match(entry["script"])
            answer = getattr(self, "probe_" + found.group(1).replace("-", "_"))(entry, index) \
                if found else None
            self.send({"do": "script_result", "id": entry["id"], "json": json.dumps(answer)})

    def probe_focus(self, entry, index):
        # The web view takes focus from MoveFocus (or a click) only, and
        # loses it when its window is left.
        return any(e.get("call") == "Controller.MoveFocus"
                   for e in self.entries[self.blurred_at:index])

    def probe_blur(self, entry, index):
        self.blurred_at = index
        return False

    def realm(self, kind):
        scripts = [e["script"] for e in self.entries
                   if e.get("call") == "CoreWebView2.AddScriptToExecuteOnDocumentCreated"]
        path = os.path.join(self.work, "scripts.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(scripts, f)
        result = subprocess.run([ARGS.node, os.path.join(os.path.dirname(__file__), "page_realm.js"),
                                 kind, self.document()["uri"], path],
                                capture_output=True, text=True, timeout=WAIT)
        assert result.returncode == 0, result.stderr
        return json.loads(result.stdout)

    def probe_frame_scripts(self, entry, index):
        top, frame = self.realm("top"), self.realm("frame")
        return {"loaded": True, "top": top["bridge"], "frame": frame["bridge"],
                "topNotificationNative": top["notificationNative"],
                "frameNotificationNative": frame["notificationNative"]}

    def line(self, token, letter, rest):
        self.last_number += 1
        return f"{self.key()}{token}{letter}{self.last_number}:{rest}", self.last_number

    def answer_to(self, token, number):
        prefix = f"{token}{number}:"
        for e in self.entries:
            if e.get("call") == "CoreWebView2.PostWebMessageAsString" and e["body"].startswith(prefix):
                return e["body"][len(prefix):]
        return None

    def introduced(self):
        """The token of the shown document's channel end, introduced."""
        document = self.document()
        if self.channel and self.channel[0] == document["document"]:
            return self.channel[1]
        token = secrets.token_hex(16)
        while True:
            text, number = self.line(token, "h", document["uri"])
            self.send({"do": "message", "text": text})
            self.wait_for(lambda e: e.get("call") == "CoreWebView2.PostWebMessageAsString"
                          and e["body"].startswith(f"{token}{number}:"), "introduction's answer")
            answer = self.answer_to(token, number)
            if not answer.startswith("2"):  # "2": before the host knew of the commit
                break
            time.sleep(0.05)
        assert answer == "1null", answer
        self.channel = (document["document"], token)
        return token

    def call_text(self, token, origin):
        return self.line(token, "c", json.dumps({"cmd": "plugin:check|ping",
                                                 "args": {"from": origin}}))

    def probe_channel_top_call(self, entry, index):
        token = self.introduced()
        text, number = self.call_text(token, "top")
        self.send({"do": "message", "text": text})
        self.calls[SLOT.search(entry["script"]).group(1)] = (token, number)
        return "sent"

    def probe_channel_frame_call(self, entry, index):
        if self.realm("frame")["bridge"] != "undefined":
            # The frame's bridge hands its calls to a channel end that does
            # nothing in a frame: nothing reaches the runtime.
            return "bridge"
        # Posted from the frame, even with the key: the runtime gives a
        # frame's messages to its own frame object only.
        text, _ = self.call_text(self.introduced(), "frame")
        self.send({"do": "message", "text": text, "frame": True})
        return "posted"

    def probe_channel_answers(self, entry, index):
        def outcome(slot):
            if slot not in self.calls:
                return None
            answer = self.answer_to(*self.calls[slot])
            if answer is None:
                return None
            if answer.startswith("1"):
                return {"answer": json.loads(answer[1:])}
            return {"refused": answer[1:]}
        return [outcome("checkTopCall"), None, outcome("checkTopCallAfter")]

    def probe_title(self, entry, index):
        uri = self.document()["uri"]
        return TITLES.get(re.sub(r"^[a-z]+://[^/]+", "", uri).split("?")[0], "")

    def probe_location(self, entry, index):
        return self.document()["uri"]


class WindowsCheck(unittest.TestCase):
    def test_every_check_passes(self):
        with WineSession(window_manager=True) as wine:
            folder = os.path.join(wine.prefix, "program")
            os.makedirs(folder)
            program = os.path.join(folder, NAME)
            shutil.copy(ARGS.check, program)
            shutil.copy(ARGS.loader, os.path.join(folder, "WebView2Loader.dll"))
            browser = os.path.join(wine.prefix, "runtime", "EBWebView", "x64")
            os.makedirs(browser)
            shutil.copy(ARGS.fake_runtime, os.path.join(browser, "EmbeddedBrowserWebView.dll"))
            shutil.copy(ARGS.fake_renderer, os.path.join(browser, "fake_renderer.exe"))
            toasts = os.path.join(wine.prefix, "fake_toasts.dll")
            shutil.copy(ARGS.fake_toasts, toasts)
            registry = [(RUNTIME_CLIENT, "/v", "pv", "/d", "120.0.2210.91"),
                        (FOLDER_POLICY, "/v", NAME, "/d",
                         wine.windows_path(os.path.join(wine.prefix, "runtime")))]
            for name in TOAST_CLASSES:
                registry += [(rf"{RUNTIME_CLASSES}\{name}", "/v", "DllPath", "/d",
                              wine.windows_path(toasts)),
                             (rf"{RUNTIME_CLASSES}\{name}", "/v", "ActivationType", "/t",
                              "REG_DWORD", "/d", "0")]
            for key, *values in registry:
                result = wine.run(["reg", "add", key, *values, "/f"], timeout=120)
                self.assertEqual(result.returncode, 0, result.stderr)

            work = tempfile.mkdtemp(prefix="check-", dir=wine.prefix)
            log = os.path.join(work, "fake.jsonl")
            commands = os.path.join(work, "commands.jsonl")
            with open(commands, "w", encoding="utf-8") as f:
                f.write(json.dumps(ADDRESS_ANSWERS) + "\n")
            env = dict(wine.env)
            toast_log = os.path.join(work, "toasts.jsonl")
            env.update({"TAVRIN_FAKE_WEBVIEW2_LOG": wine.windows_path(log),
                        "TAVRIN_FAKE_WEBVIEW2_COMMANDS": wine.windows_path(commands),
                        "TAVRIN_FAKE_TOASTS_LOG": wine.windows_path(toast_log)})
            output_path = os.path.join(work, "output.txt")
            player = PagePlayer(log, commands, work)
            with open(output_path, "wb") as output:
                process = subprocess.Popen([wine_session.WINE, program], env=env, stdout=output, stderr=subprocess.STDOUT)
            try:
                deadline = time.monotonic() + RUN_LIMIT
                while process.poll() is None and time.monotonic() < deadline:
                    player.step()
                    time.sleep(0.05)
            finally:
                if process.poll() is None:
                    process.kill()
                process.wait()
                # What outlives the check program (Wine's own services, a
                # helper of the fakes) is not what this test checks: it is
                # reported, ended, and the results are still read.
                lingering = wine.wait_for_programs(timeout=60, tolerate_lingering=True)
                if lingering:
                    print("still running after the check program ended, now ended:", lingering,
                          file=sys.stderr)
            with open(output_path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            lines = [line for line in text.splitlines() if line.strip()]
            toasts_shown = []
            if os.path.exists(toast_log):
                with open(toast_log, encoding="utf-8") as f:
                    toasts_shown = [json.loads(line) for line in f if line.strip()]
            shutil.rmtree(work, ignore_errors=True)
            print(text)
            self.assertTrue(lines and re.fullmatch(r"\d+ passed, 0 failed", lines[-1]), text)
            self.assertEqual(process.returncode, 0, text)
            self.assertEqual([t["app_id"] for t in toasts_shown], ["com.tavrinco.desktop"])
            self.assertIn("<text>Tavrin Windows check</text>", toasts_shown[0]["xml"])
            unexpected = [e for e in player.entries if "unexpected" in e]
            self.assertEqual(unexpected, [], "calls the fake does not expect")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", required=True)
    parser.add_argument("--loader", required=True)
    parser.add_argument("--fake-runtime", required=True)
    parser.add_argument("--fake-renderer", required=True)
    parser.add_argument("--fake-toasts", required=True)
    parser.add_argument("--node", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])
