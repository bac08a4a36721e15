#!/usr/bin/env python3
"""The shell's browser binding under Wine, against a fake WebView2 runtime.

Wine has no WebView2 runtime, so the real tavrin-desktop.exe and the SDK's
real WebView2Loader.dll meet a runtime of our own (tests/wine/fake_webview2):
the loader finds it the way it finds a fixed-version runtime, in a browser
folder holding EBWebView\\x64\\EmbeddedBrowserWebView.dll. The folder is
named by the per-application policy value
HKLM\\Software\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder
("tavrin-desktop.exe"); the loader's environment variable
WEBVIEW2_BROWSER_EXECUTABLE_FOLDER would do as well on Windows, but under
Wine 8 the loader never reads it (observed: it goes straight to the
registry). Nothing else marks a runtime as installed: the shell asks the
loader whether it finds one, and the loader follows that policy.

The fake records every call it gets (one JSON object per line) and plays
the page: the test tells it what the top-level document (or a frame)
posts, where the page navigates, and when a navigation is held in flight.
The test plays the page's channel script: it takes the launch key from the
channel script the binding added, and writes messages in the channel's
wire format (framework/core/posted_channel.h). Whether the shell ran a call
is seen from outside: opening a mail-connect link starts the prefix's
https handler, which here appends the URL to a file.

One table of cases, each with a fresh shell process, in one prefix (with
Xvfb and openbox)."""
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
SHARD = (1, 1)
WINE = None
PROGRAM = None  # the shell, beside the SDK's loader, in the prefix

FOLDER_POLICY = r"HKLM\Software\Policies\Microsoft\Edge\WebView2\BrowserExecutableFolder"
OPENED = r"C:\tavrin-opened.txt"
KEY_PATTERN = re.compile(r'const key = "([0-9a-f]{64})";')
WAIT = 60  # seconds; far more than any step needs

ACL = "Command {} not allowed by ACL"
NAVIGATING = "Command channel: the window is navigating"
NOT_CURRENT = "Command channel: the sender is not the window's current document"
MALFORMED = "Command channel: malformed message"

# Scripts the page gets after the channel's own, in order.
PAGE_SCRIPTS = [
    "framework/scripts/bridge.js",
    "framework/scripts/core.js",
    "page_services/dialog/dialog.js",
    "page_services/notification/notification.js",
    "page_services/opener/opener.js",
    "updater/updater.js",
    "page_services/notification/notification_init.js",
    "page_services/opener/opener_init.js",
    "page_services/dialog/dialog_init.js",
]


def setUpModule():
    global WINE, PROGRAM
    WINE = WineSession(window_manager=True).__enter__()
    try:
        folder = os.path.join(WINE.prefix, "program")
        os.makedirs(folder)
        PROGRAM = os.path.join(folder, "tavrin-desktop.exe")
        shutil.copy(ARGS.shell, PROGRAM)
        shutil.copy(ARGS.loader, os.path.join(folder, "WebView2Loader.dll"))
        runtime = os.path.join(WINE.prefix, "runtime")
        os.makedirs(os.path.join(runtime, "EBWebView", "x64"))
        shutil.copy(ARGS.fake_runtime, os.path.join(runtime, "EBWebView", "x64",
                                                    "EmbeddedBrowserWebView.dll"))
        reg_add(FOLDER_POLICY, "/v", "tavrin-desktop.exe", "/d", WINE.windows_path(runtime))
        # Links the shell opens end up in a file.
        reg_add(r"HKCR\https\shell\open\command", "/ve", "/d",
                rf'C:\windows\system32\cmd.exe /c echo %1>>{OPENED}')
    except BaseException:
        WINE.__exit__(None, None, None)
        raise


def tearDownModule():
    WINE.__exit__(None, None, None)


def reg_add(key, *args):
    result = WINE.run(["reg", "add", key, *args, "/f"], timeout=120)
    assert result.returncode == 0, result.stderr


def opened_links():
    path = os.path.join(WINE.env["WINEPREFIX"], "drive_c", "tavrin-opened.txt")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8", errors="replace") as f:
        return [line.strip() for line in f if line.strip()]


def wait_for_link(link, timeout=WAIT):
    """Waits until the link handler has been started for `link`."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if link in opened_links():
            return
        time.sleep(0.1)
    raise AssertionError(f"{link} was not opened within {timeout} s")


class ShellRun:
    """One shell process with its own fake-runtime log and command file."""

    def __init__(self, case, before_start=(), program=None, cwd=None, extra_env=None):
        self.program = program or PROGRAM
        self.cwd = cwd
        self.extra_env = extra_env or {}
        self.dir = tempfile.mkdtemp(prefix="case-", dir=WINE.prefix)
        self.log = os.path.join(self.dir, "fake.jsonl")
        self.commands = os.path.join(self.dir, "commands.jsonl")
        with open(self.commands, "w", encoding="utf-8") as f:
            # Read by the fake before the shell's first navigation.
            for command in before_start:
                text = json.dumps(command).replace("@ORIGIN@", ARGS.origin)
                f.write(text + "\n")
        self.output_path = os.path.join(self.dir, "output.txt")
        self.case = case
        self.process = None
        self.page = None

    def __enter__(self):
        opened = os.path.join(WINE.env["WINEPREFIX"], "drive_c", "tavrin-opened.txt")
        if os.path.exists(opened):
            os.remove(opened)
        env = dict(WINE.env)
        env.update({
            "TAVRIN_FAKE_WEBVIEW2_LOG": WINE.windows_path(self.log),
            "TAVRIN_FAKE_WEBVIEW2_COMMANDS": WINE.windows_path(self.commands),
        })
        env.update(self.extra_env)
        with open(self.output_path, "wb") as output:
            self.process = subprocess.Popen([wine_session.WINE, self.program], env=env,
                                            cwd=self.cwd, stdout=output, stderr=subprocess.STDOUT)
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        # Whatever the shell started (the link handler) ends too.
        WINE.wait_for_programs()
        shutil.rmtree(self.dir, ignore_errors=True)
        return False

    # --- what the fake recorded ---

    def entries(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.endswith("\n")]

    def output(self):
        with open(self.output_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_for(self, predicate, what, timeout=WAIT):
        """The first entry for which predicate holds."""
        return self.wait_after(0, predicate, what, timeout)

    def wait_after(self, start, predicate, what, timeout=WAIT):
        """The first entry after the first `start` ones for which predicate holds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for entry in self.entries()[start:]:
                if predicate(entry):
                    return entry
            if self.process.poll() is not None:
                raise AssertionError(f"the shell ended ({self.process.returncode}) before {what}:\n"
                                     f"{self.output()}")
            time.sleep(0.1)
        raise AssertionError(f"no {what} within {timeout} s; the fake recorded:\n" +
                             "\n".join(json.dumps(e) for e in self.entries()[-30:]))

    def calls(self, name):
        return [e for e in self.entries() if e.get("call") == name]

    # --- the page's side ---

    def send(self, *commands):
        with open(self.commands, "a", encoding="utf-8") as f:
            f.write(json.dumps(list(commands)) + "\n")

    def mark(self, name):
        """Waits until the fake has run every command sent before."""
        self.send({"do": "mark", "name": name})
        self.wait_for(lambda e: e.get("event") == "mark" and e.get("name") == name,
                      f"mark {name}")

    def key(self):
        scripts = self.calls("CoreWebView2.AddScriptToExecuteOnDocumentCreated")
        found = KEY_PATTERN.search(scripts[0]["script"]) if scripts else None
        assert found, "the first script carries no launch key"
        return found.group(1)

    def document(self, number=None):
        """The document entry with `number` (default: the latest one)."""
        def wanted(e):
            return e.get("event") == "document" and (number is None or e["document"] == number)
        entry = self.wait_for(wanted, f"document {number}")
        if number is None:
            return [e for e in self.entries() if e.get("event") == "document"][-1]
        return entry

    def started(self):
        """Waits for the start page; its channel end introduced and ready."""
        self.wait_for(lambda e: e.get("event") == "document", "the first document")
        self.wait_for(lambda e: e.get("event") == "NavigationCompleted", "the first load")
        self.page = Page(self, self.document())
        self.page.introduce()
        return self.page


class Page:
    """The channel script's side of one top-level document."""

    def __init__(self, run, document):
        self.run = run
        self.number = document["document"]
        self.uri = document["uri"]
        self.key = run.key()
        self.token = secrets.token_hex(16)
        self.last = 0

    def text(self, letter, rest, key=None, token=None, number=None):
        if number is None:
            self.last += 1
            number = self.last
        key = self.key if key is None else key
        token = self.token if token is None else token
        return f"{key}{token}{letter}{number}:{rest}", number

    def post(self, text, **extra):
        self.run.send(dict({"do": "message", "text": text}, **extra))

    def call_text(self, cmd, args=None, **kw):
        body = json.dumps({"cmd": cmd, "args": {} if args is None else args})
        return self.text("c", body, **kw)

    def answer(self, number, token=None, timeout=WAIT):
        """The host's answer to message `number` (the text after ':') and
        the documents it was meant for and delivered to."""
        prefix = f"{self.token if token is None else token}{number}:"
        posted = self.run.wait_for(
            lambda e: e.get("call") == "CoreWebView2.PostWebMessageAsString"
            and e["body"].startswith(prefix), f"the answer to {prefix}", timeout)
        delivered = self.run.wait_for(
            lambda e: e.get("event") == "host_message_delivered"
            and e["message"] == posted["message"], "its delivery")
        return posted["body"][len(prefix):], posted["document"], delivered["document"]

    def introduce(self):
        while True:
            text, number = self.text("h", self.uri)
            self.post(text)
            answer, _, _ = self.answer(number)
            if not answer.startswith("2"):
                break
            time.sleep(0.05)
        assert answer == "1null", answer

    def call(self, cmd, args=None):
        text, number = self.call_text(cmd, args)
        self.post(text)
        return self.answer(number)


def mail_link(name):
    return f"{ARGS.origin}/api/mail/connect/{name}"


def answers_for(run, token):
    """Every answer the host posted for the document with `token`."""
    return [e for e in run.calls("CoreWebView2.PostWebMessageAsString")
            if e["body"].startswith(token)]


def close_window(run):
    """Closes the window the way a person does and waits for the end."""
    found = WINE.x(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Tavrin$"])
    window = found.stdout.split()[0]
    WINE.x(["wmctrl", "-i", "-c", hex(int(window))])
    return run.process.wait(timeout=WAIT)


# --- the cases ---

def case_window_holds_the_browser(test, run):
    created = run.wait_for(lambda e: e.get("event") == "controller_completed", "the controller")
    test.assertEqual(created["hresult"], 0)
    first = run.wait_for(lambda e: e.get("call") == "Controller.put_Bounds", "the first bounds")
    test.assertEqual(first["bounds"], first["host_client"])
    test.assertGreater(first["bounds"][2], 0)
    window = WINE.x(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Tavrin$"]).stdout.split()[0]
    before = len(run.calls("Controller.put_Bounds"))
    WINE.x(["xdotool", "windowsize", "--sync", window, "1000", "700"])
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        last = run.calls("Controller.put_Bounds")[-1]
        if len(run.calls("Controller.put_Bounds")) > before and last["bounds"][2:] == [1000, 700]:
            break
        time.sleep(0.1)
    test.assertEqual(last["bounds"], [0, 0, 1000, 700])
    test.assertEqual(last["bounds"], last["host_client"])
    test.assertTrue(last["visible"])


def read_source(path):
    with open(os.path.join(ARGS.source, path), encoding="utf-8") as f:
        return f.read()


def host_script(key):
    """The one document-created script the shell should add: the marker
    line of top_document_webview2.js gives way to the channel script and
    then the page scripts, each in a function of its own."""
    scripts = [read_source("framework/scripts/channel_webview2.js").replace("@CHANNEL_KEY@", key)]
    scripts += [read_source(path) for path in PAGE_SCRIPTS]
    functions = "".join(f"function () {{\n{script}\n}},\n" for script in scripts)
    return read_source("framework/scripts/top_document_webview2.js").replace("@PAGE_SCRIPTS@\n",
                                                                              functions)


def case_scripts_then_start_page(test, run):
    run.wait_for(lambda e: e.get("call") == "CoreWebView2.Navigate", "the first navigation")
    entries = run.entries()
    navigate = next(i for i, e in enumerate(entries) if e.get("call") == "CoreWebView2.Navigate")
    test.assertEqual(entries[navigate]["uri"], ARGS.origin + "/app")
    scripts = [e for e in entries if e.get("call") == "CoreWebView2.AddScriptToExecuteOnDocumentCreated"]
    # One script, which runs the rest in the top-level document only.
    test.assertEqual([s["script"] for s in scripts], [host_script(run.key())])
    # It was added, and its addition completed, before the first
    # navigation was asked for.
    done = {e["id"]: i for i, e in enumerate(entries) if e.get("event") == "script_added"}
    test.assertIn(scripts[0]["id"], done)
    test.assertLess(done[scripts[0]["id"]], navigate)
    document = run.document(1)
    test.assertEqual(document["uri"], ARGS.origin + "/app")
    test.assertEqual(document["scripts"], [scripts[0]["id"]])
    # A frame of another origin runs the same script, which does nothing
    # there (tests/unit/bridge/channel_webview2_test.js); what the frame
    # posts, even a well-formed call, goes to its own frame object, and the
    # shell answers nothing.
    run.wait_for(lambda e: e.get("event") == "NavigationCompleted", "the first load")
    run.send({"do": "child_frame", "uri": "https://embed.tavrin.test/widget"})
    frame = run.wait_for(lambda e: e.get("event") == "frame_document", "the frame's document")
    test.assertEqual((frame["document"], frame["scripts"]), (1, [scripts[0]["id"]]))
    text, _ = Page(run, document).call_text("plugin:opener|open_url", {"url": mail_link("frame")})
    run.send({"do": "message", "text": text, "frame": frame["frame"]})
    run.mark("the frame posted")
    posted = [e for e in run.entries() if e.get("event") == "page_message"]
    test.assertEqual([(e["delivered"], e.get("delivered_to")) for e in posted], [(False, "frame")])
    test.assertEqual(run.calls("CoreWebView2.PostWebMessageAsString"), [])


def case_admitted_calls_answer_their_document(test, run):
    page = run.started()
    answer, meant, delivered = page.call("plugin:notification|is_permission_granted")
    test.assertEqual((answer, meant, delivered), ("1true", page.number, page.number))
    link = mail_link("admitted")
    answer, _, _ = page.call("plugin:opener|open_url", {"url": link})
    test.assertEqual(answer, "1null")
    test.assertEqual(close_window(run), 0)
    WINE.wait_for_programs()
    test.assertEqual(opened_links(), [link])


def case_other_origin_is_refused(test, run):
    run.started()
    other = "https://other.tavrin.test/app"
    run.send({"do": "navigate", "uri": other, "user": True})
    document = run.wait_for(lambda e: e.get("event") == "document" and e["uri"] == other,
                            "the other origin's document")
    run.wait_for(lambda e: e.get("event") == "NavigationCompleted"
                 and e["navigation"] == document["navigation"], "its load")
    page = Page(run, document)
    page.introduce()
    for cmd, args in [("plugin:opener|open_url", {"url": mail_link("other-origin")}),
                      ("plugin:notification|is_permission_granted", {})]:
        answer, meant, delivered = page.call(cmd, args)
        test.assertEqual(answer, "0" + ACL.format(cmd))
        test.assertEqual((meant, delivered), (page.number, page.number))
    close_window(run)
    WINE.wait_for_programs()
    test.assertEqual(opened_links(), [])


def case_hostile_messages_run_nothing(test, run):
    page = run.started()
    link = mail_link("hostile")
    open_call = ("plugin:opener|open_url", {"url": link})
    wrong_key = ("0" * 63 + "1") if page.key != "0" * 63 + "1" else "1" * 64
    foreign = secrets.token_hex(16)
    unanswered = {
        "without key": page.call_text(*open_call, key="")[0],
        "wrong key": page.call_text(*open_call, key=wrong_key)[0],
        "without token": page.call_text(*open_call, token="")[0],
        "key alone": page.key,
        "not numbered": page.key + page.token + "c" + json.dumps({"cmd": open_call[0],
                                                                  "args": open_call[1]}),
    }
    for name, text in unanswered.items():
        with test.subTest(name):
            page.post(text)
    with test.subTest("from a frame, with the right key and token"):
        text, _ = page.call_text(*open_call)
        page.post(text, frame=True)
        run.mark("frame")
        dropped = [e for e in run.entries() if e.get("event") == "page_message" and e["from_frame"]]
        test.assertEqual([e["delivered"] for e in dropped], [False])
    with test.subTest("a token no document introduced"):
        text, number = page.call_text(*open_call, token=foreign)
        page.post(text)
        answer, _, _ = page.answer(number, token=foreign)
        test.assertEqual(answer, "0" + NOT_CURRENT)
    with test.subTest("a JSON message instead of a string"):
        text, _ = page.call_text(*open_call)
        run.send({"do": "message", "json": {"text": text}})
    # The page's own call after all of them still works, and is the only
    # one that got an answer besides the foreign token's refusal.
    answer, _, _ = page.call("plugin:notification|is_permission_granted")
    test.assertEqual(answer, "1true")
    test.assertEqual(len(answers_for(run, page.token)), 2)  # introduction and the last call
    close_window(run)
    WINE.wait_for_programs()
    test.assertEqual(opened_links(), [])


def case_lines_of_one_message(test, run):
    page = run.started()
    link = mail_link("batched")
    wrong_key = ("0" * 63 + "1") if page.key != "0" * 63 + "1" else "1" * 64
    foreign = secrets.token_hex(16)
    granted, granted_number = page.call_text("plugin:notification|is_permission_granted")
    other, other_number = page.call_text("plugin:opener|open_url", {"url": mail_link("foreign")},
                                         token=foreign)
    malformed, malformed_number = page.text("c", "{")
    opened, opened_number = page.call_text("plugin:opener|open_url", {"url": link})
    lines = [
        granted,
        page.call_text("plugin:opener|open_url", {"url": mail_link("wrong-key")}, key=wrong_key)[0],
        other,
        malformed,
        opened,
    ]
    page.post("\n".join(lines))
    test.assertEqual(page.answer(granted_number)[0], "1true")
    test.assertEqual(page.answer(other_number, token=foreign)[0], "0" + NOT_CURRENT)
    test.assertEqual(page.answer(malformed_number)[0], "0" + MALFORMED)
    test.assertEqual(page.answer(opened_number)[:2], ("1null", page.number))
    close_window(run)
    WINE.wait_for_programs()
    test.assertEqual(opened_links(), [link])
    # The introduction and the three lines of this document that could be answered.
    test.assertEqual(len(answers_for(run, page.token)), 4)


def case_navigation_in_flight(test, run):
    page = run.started()
    run.send({"do": "hold"}, {"do": "navigate", "uri": ARGS.origin + "/app?next", "user": True})
    run.wait_for(lambda e: e.get("event") == "navigation_held", "the held navigation")
    answer, meant, delivered = page.call("plugin:opener|open_url", {"url": mail_link("in-flight")})
    test.assertEqual(answer, "0" + NAVIGATING)
    test.assertEqual((meant, delivered), (page.number, page.number))
    # Lines of one message are refused each on its own, just the same.
    texts, numbers = zip(*(page.call_text("plugin:opener|open_url", {"url": mail_link(f"in-flight-{n}")})
                           for n in (1, 2)))
    page.post("\n".join(texts))
    for number in numbers:
        test.assertEqual(page.answer(number)[:2], ("0" + NAVIGATING, page.number))
    run.send({"do": "release"})
    document = run.wait_for(lambda e: e.get("event") == "document" and e["document"] > page.number,
                            "the new document")
    run.wait_for(lambda e: e.get("event") == "NavigationCompleted"
                 and e["navigation"] == document["navigation"], "its load")
    new_page = Page(run, document)
    new_page.introduce()
    # The old document's token is refused once the new one is there.
    text, number = page.call_text("plugin:opener|open_url", {"url": mail_link("replayed")})
    page.post(text)
    answer, _, _ = page.answer(number)
    test.assertEqual(answer, "0" + NOT_CURRENT)
    close_window(run)
    WINE.wait_for_programs()
    test.assertEqual(opened_links(), [])


def case_answer_after_the_document_was_replaced(test, run):
    page = run.started()
    # The call and the page's next navigation in one turn of the loop: the
    # call runs, and its answer is due only after the document is gone.
    text, number = page.call_text("plugin:opener|open_url", {"url": mail_link("replaced")})
    run.send({"do": "message", "text": text},
             {"do": "navigate", "uri": ARGS.origin + "/app?next", "user": True, "now": True})
    document = run.wait_for(lambda e: e.get("event") == "document" and e["document"] > page.number,
                            "the new document")
    run.wait_for(lambda e: e.get("event") == "NavigationCompleted"
                 and e["navigation"] == document["navigation"], "its load")
    new_page = Page(run, document)
    new_page.introduce()
    answer, _, _ = new_page.call("plugin:notification|is_permission_granted")
    test.assertEqual(answer, "1true")
    wait_for_link(mail_link("replaced"))
    close_window(run)
    WINE.wait_for_programs()
    # The call was the old document's and ran; its answer went nowhere.
    test.assertEqual(opened_links(), [mail_link("replaced")])
    test.assertEqual([e["body"] for e in answers_for(run, page.token)],
                     [f"{page.token}1:1null"])  # the introduction only
    for e in run.entries():
        if e.get("event") == "host_message_delivered":
            test.assertEqual(e["document"], e["meant_for"])


def case_answer_after_the_page_process_failed(test, run):
    page = run.started()
    # The call, then the page's process ends in the same turn: the call
    # runs, and its answer has no document left to go to.
    text, number = page.call_text("plugin:opener|open_url", {"url": mail_link("crashed")})
    run.send({"do": "message", "text": text}, {"do": "process_failed", "kind": 1})
    wait_for_link(mail_link("crashed"))
    close_window(run)
    WINE.wait_for_programs()
    test.assertEqual(opened_links(), [mail_link("crashed")])
    test.assertEqual([e["body"] for e in answers_for(run, page.token)], [f"{page.token}1:1null"])


def start_page_document(run, number):
    """Document `number`, which must be the start page, once loaded; its channel end introduced."""
    document = run.document(number)
    assert document["uri"] == ARGS.origin + "/app", document
    run.wait_for(lambda e: e.get("event") == "NavigationCompleted"
                 and e["navigation"] == document["navigation"], f"the load of document {number}")
    page = Page(run, document)
    page.introduce()
    return page


def case_render_process_exit_reloads_the_start_page(test, run):
    first = run.started()
    count = len(run.entries())
    run.send({"do": "process_failed", "kind": 1})
    # The runtime's own error page for the lost page comes first; the start
    # page replaces it.
    error_page = run.wait_after(count, lambda e: e.get("event") == "document" and e["error_page"],
                                "the runtime's error page")
    document = loaded_after(run, count, ARGS.origin + "/app", "the start page")
    test.assertGreater(document["document"], error_page["document"])
    page = start_page_document(run, document["document"])
    test.assertEqual({c["uri"] for c in run.calls("CoreWebView2.Navigate")}, {ARGS.origin + "/app"})
    answer, meant, delivered = page.call("plugin:notification|is_permission_granted")
    test.assertEqual((answer, meant, delivered), ("1true", page.number, page.number))
    test.assertEqual(last_document(run)["document"],
                     page.number)
    test.assertEqual(run.calls("CoreWebView2.NavigateToString"), [])


def start_pages_shown(run):
    return [e for e in run.entries() if e.get("event") == "document"
            and e["uri"] == ARGS.origin + "/app" and not e["error_page"]]


def last_document(run):
    return [e for e in run.entries() if e.get("event") == "document"][-1]


def wait_until(run, check, what, timeout=WAIT):
    """check()'s first truthy value."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        if run.process.poll() is not None:
            raise AssertionError(f"the shell ended ({run.process.returncode}) before {what}")
        time.sleep(0.1)
    raise AssertionError(f"no {what} within {timeout} s; the fake recorded:\n" +
                         "\n".join(json.dumps(e) for e in run.entries()[-30:]))


def case_render_process_exiting_on_every_load_stops_at_the_limit(test, run):
    run.started()
    for crash in range(1, 5):
        # The start page of the first load, then of each reload.
        shown = wait_until(run, lambda: start_pages_shown(run)[crash - 1:], f"start page {crash}")[0]
        run.wait_for(lambda e: e.get("event") == "NavigationCompleted"
                     and e["navigation"] == shown["navigation"], f"load {crash}")
        run.send({"do": "process_failed", "kind": 1})
    notice = run.wait_for(lambda e: e.get("call") == "CoreWebView2.NavigateToString", "the notice")
    test.assertIn("The workspace stopped unexpectedly", notice["html"])
    test.assertIn(f'href="{ARGS.origin}/app">Retry</a>', notice["html"])
    # The notice wins over the runtime's error page, as the start page does.
    wait_until(run, lambda: last_document(run)["uri"] == "about:blank",
               "the notice as the last document")
    # The first load and three reloads; the next waits out the minute.
    time.sleep(3)
    test.assertEqual(len(start_pages_shown(run)), 4)
    test.assertEqual(last_document(run)["uri"], "about:blank")


def case_unreachable_start_page_shows_the_notice_then_the_workspace(test, run):
    start = ARGS.origin + "/app"
    failed = run.wait_for(lambda e: e.get("event") == "NavigationCompleted", "the first load")
    test.assertFalse(failed["success"])
    notice = run.wait_for(lambda e: e.get("call") == "CoreWebView2.NavigateToString", "the notice")
    for text in ("Tavrin cannot reach the workspace", "The server could not be reached.",
                 "tries again by itself in 2 seconds", f'href="{start}">Retry</a>'):
        test.assertIn(text, notice["html"])
    document = run.document(1)
    test.assertEqual(document["uri"], "about:blank")
    run.wait_for(lambda e: e.get("event") == "NavigationCompleted"
                 and e["navigation"] == document["navigation"], "the notice's load")
    # The notice has no way to the bridge: its introduction and its calls
    # are refused, and nothing runs.
    page = Page(run, document)
    while True:
        text, number = page.text("h", page.uri)
        page.post(text)
        answer = page.answer(number)[0]
        if not answer.startswith("2"):  # "2": sent before the host knew of the commit
            break
        time.sleep(0.05)
    test.assertTrue(answer.startswith("0"), answer)
    answer, _, _ = page.call("plugin:opener|open_url", {"url": mail_link("from-the-notice")})
    test.assertEqual(answer, "0" + NOT_CURRENT)

    run.send({"do": "unreachable", "uri": start, "on": False})
    back = run.wait_for(lambda e: e.get("event") == "document" and e["uri"] == start,
                        "the start page after the address answers", timeout=20)
    page = start_page_document(run, back["document"])
    test.assertEqual(page.call("plugin:notification|is_permission_granted")[0], "1true")
    close_window(run)
    WINE.wait_for_programs()
    test.assertEqual(opened_links(), [])


case_unreachable_start_page_shows_the_notice_then_the_workspace.before_start = [
    {"do": "unreachable", "uri": "@ORIGIN@/app"}]


def case_new_windows_are_refused(test, run):
    run.started()
    run.send({"do": "new_window", "uri": "https://other.tavrin.test/popup", "user": True})
    entry = run.wait_for(lambda e: e.get("event") == "NewWindowRequested", "the new-window request")
    test.assertTrue(entry["handled"])
    test.assertFalse(entry["popup_opened"])


def case_closing_releases_everything(test, run):
    run.started()
    test.assertEqual(close_window(run), 0)
    entries = run.entries()
    test.assertEqual(len(run.calls("Controller.Close")), 1)
    created = {e["serial"]: e["object"] for e in entries if e.get("event") == "created"}
    released = {e["serial"] for e in entries if e.get("event") == "released"}
    test.assertEqual({serial: kind for serial, kind in created.items() if serial not in released}, {})


# COREWEBVIEW2_WEB_ERROR_STATUS values (WebView2.idl)
UNKNOWN, CERTIFICATE_IS_INVALID, TIMEOUT, CONNECTION_ABORTED = 0, 5, 7, 9
CANNOT_CONNECT, HOST_NAME_NOT_RESOLVED, OPERATION_CANCELED = 12, 13, 14
VALID_AUTHENTICATION_CREDENTIALS_REQUIRED, VALID_PROXY_AUTHENTICATION_REQUIRED = 17, 18

# How a top-level navigation ended -> whether the notice replaces the page:
# (what, error status, HTTP status, a newer navigation had started, the
# start page's own navigation, notice)
NAVIGATION_OUTCOMES = [
    ("no connection", CANNOT_CONNECT, 0, False, True, True),
    ("the name does not resolve", HOST_NAME_NOT_RESOLVED, 0, False, True, True),
    ("no answer in time", TIMEOUT, 0, False, True, True),
    ("the certificate is refused", CERTIFICATE_IS_INVALID, 0, False, True, True),
    ("aborted (a download, the runtime's own retry)", CONNECTION_ABORTED, 0, False, True, False),
    ("stopped after the answer came (window.stop())", CONNECTION_ABORTED, 200, False, True, False),
    ("cancelled", OPERATION_CANCELED, 0, False, True, False),
    ("the service asks for credentials", VALID_AUTHENTICATION_CREDENTIALS_REQUIRED, 401, False, True,
     False),
    ("the proxy asks for credentials", VALID_PROXY_AUTHENTICATION_REQUIRED, 407, False, True, False),
    ("403 answer", UNKNOWN, 403, False, True, False),
    ("404 answer", UNKNOWN, 404, False, True, False),
    ("503 answer", UNKNOWN, 503, False, True, False),
    ("no connection, ending after a newer navigation started", CANNOT_CONNECT, 0, True, True, False),
    ("replaced by a newer navigation", CONNECTION_ABORTED, 0, True, True, False),
    ("another page: no connection", CANNOT_CONNECT, 0, False, False, False),
    ("another page: 503 answer", UNKNOWN, 503, False, False, False),
]


def loaded_after(run, count, uri, what):
    """The document of `uri` made after the first `count` entries, once loaded
    (not an error page of the runtime's)."""
    document = run.wait_after(count, lambda e: e.get("event") == "document" and e["uri"] == uri
                              and not e["error_page"], what)
    run.wait_after(count, lambda e: e.get("event") == "NavigationCompleted"
                   and e["navigation"] == document["navigation"], f"the load of {what}")
    return document


def case_navigation_outcomes(test, run):
    run.started()
    start = ARGS.origin + "/app"
    for what, status, http, newer, own, notice in NAVIGATION_OUTCOMES:
        with test.subTest(what):
            url = start if own else ARGS.origin + "/help"
            count = len(run.entries())
            if not newer:
                run.send({"do": "outcome", "uri": url, "status": status, "http": http})
            if newer:
                run.send({"do": "hold"}, {"do": "navigate", "uri": url, "user": True})
                held = run.wait_after(count, lambda e: e.get("event") == "navigation_held",
                                      "the held navigation")
                run.send({"do": "navigate", "uri": start + "?next", "user": True,
                          "held_fails_with": status}, {"do": "release"})
                navigation = held["navigation"]
            else:
                run.send({"do": "navigate", "uri": url, "user": True})
                navigation = run.wait_after(count, lambda e: e.get("event") == "NavigationStarting"
                                            and e["uri"] == url, "its start")["navigation"]
            ended = run.wait_after(count, lambda e: e.get("event") == "NavigationCompleted"
                                   and e["navigation"] == navigation, "its end")
            test.assertEqual((ended["success"], ended["status"], ended["http_status"]),
                             (False, status, http))
            if newer:
                loaded_after(run, count, start + "?next", "the newer navigation's page")
            run.mark(f"after {what}")
            notices = [e for e in run.entries()[count:]
                       if e.get("call") == "CoreWebView2.NavigateToString"]
            test.assertEqual(len(notices), 1 if notice else 0, notices)
            # The address answers again.
            run.send({"do": "outcome", "uri": url, "status": 0, "http": 0})
            if notice:
                test.assertIn("Tavrin cannot reach the workspace", notices[0]["html"])
                loaded_after(run, count, "about:blank", "the notice")
                # The retry brings the workspace back by itself.
                loaded_after(run, count, start, "the start page again")
            elif http and not newer:
                # The service's own page is what the window shows.
                last = last_document(run)
                test.assertEqual((last["uri"], last["navigation"]), (url, navigation))
    test.assertEqual({c["uri"] for c in run.calls("CoreWebView2.Navigate")}, {start})


# What the shell does about each kind of process failure (BROWSER_PROCESS_EXITED
# closes the web view and is not here): (what, COREWEBVIEW2_PROCESS_FAILED_KIND,
# whether the start page is loaded again)
PROCESS_FAILURES = [
    ("a frame's render process exited", 3, False),
    ("a utility process exited", 4, False),
    ("a sandbox helper exited", 5, False),
    ("the GPU process exited", 6, False),
    ("an unknown process exited", 9, False),
    ("the page did not respond, once", 2, False),
    ("the page's render process exited", 1, True),
]


def case_process_failures(test, run):
    page = run.started()
    start = ARGS.origin + "/app"
    for what, kind, reloads in PROCESS_FAILURES:
        with test.subTest(what):
            count = len(run.entries())
            navigations = len(run.calls("CoreWebView2.Navigate"))
            run.send({"do": "process_failed", "kind": kind})
            run.mark(what)
            if not reloads:
                test.assertEqual(len(run.calls("CoreWebView2.Navigate")), navigations)
                last = last_document(run)
                test.assertEqual(last["document"], page.number)
                continue
            # The runtime shows its own error page for the lost page; the
            # start page comes after it and stays.
            error_page = run.wait_after(count, lambda e: e.get("event") == "document"
                                        and e["error_page"], "the runtime's error page")
            document = loaded_after(run, count, start, "the start page")
            test.assertGreater(document["document"], error_page["document"])
            page = start_page_document(run, document["document"])
            run.mark("settled")
            last = last_document(run)
            test.assertEqual(last["document"], page.number)
            test.assertEqual(page.call("plugin:notification|is_permission_granted")[0], "1true")
    test.assertEqual(run.calls("CoreWebView2.NavigateToString"), [])


def case_hung_page_is_replaced_by_the_start_page(test, run):
    first = run.started()
    start = ARGS.origin + "/app"
    count = len(run.entries())
    run.send({"do": "hang"})
    document = loaded_after(run, count, start, "the start page after the hang")
    reports = [e for e in run.entries()[count:] if e.get("event") == "ProcessFailed"]
    # Reported every few seconds, and given up after about 15 s of them.
    test.assertGreaterEqual(len(reports), 3)
    test.assertEqual({e["kind"] for e in reports}, {2})
    navigate = [e for e in run.entries()[count:] if e.get("call") == "CoreWebView2.Navigate"]
    test.assertEqual([e["uri"] for e in navigate], [start])
    page = start_page_document(run, document["document"])
    test.assertGreater(page.number, first.number)
    test.assertEqual(page.call("plugin:notification|is_permission_granted")[0], "1true")


# COREWEBVIEW2_PERMISSION_KIND values (WebView2.idl) the page may ask for:
# each is refused without a prompt.
PERMISSION_KINDS = [
    ("microphone", 1), ("camera", 2), ("location", 3), ("notifications", 4),
    ("other sensors", 5), ("clipboard read", 6), ("automatic downloads", 7),
    ("file read and write", 8), ("autoplay", 9), ("local fonts", 10),
    ("MIDI system exclusive messages", 11), ("window management", 12),
    ("persistent storage", 13), ("an unknown permission", 0),
]
PERMISSION_STATE_DENY = 2


def case_permission_requests_are_refused(test, run):
    run.started()
    for user in (True, False):
        for what, kind in PERMISSION_KINDS:
            with test.subTest(what, user_initiated=user):
                count = len(run.entries())
                run.send({"do": "permission", "kind": kind, "user": user})
                entry = run.wait_after(count, lambda e: e.get("event") == "PermissionRequested",
                                       "the request")
                test.assertEqual((entry["kind"], entry["state"], entry["prompted"]),
                                 (kind, PERMISSION_STATE_DENY, False))


def case_dropped_file_keeps_the_workspace(test, run):
    page = run.started()
    for uri in ("file:///C:/Users/someone/Desktop/report.pdf", "file:///C:/Users/someone/page.html"):
        with test.subTest(uri):
            count = len(run.entries())
            run.send({"do": "drop_file", "uri": uri})
            started = run.wait_after(count, lambda e: e.get("event") == "NavigationStarting"
                                     and e["uri"] == uri, "the drop's navigation")
            test.assertTrue(started["cancelled"])
            ended = run.wait_after(count, lambda e: e.get("event") == "NavigationCompleted"
                                   and e["navigation"] == started["navigation"], "its end")
            test.assertEqual(ended["status"], OPERATION_CANCELED)
            run.mark("dropped")
            last = last_document(run)
            test.assertEqual(last["document"], page.number)
            test.assertEqual(run.calls("CoreWebView2.NavigateToString"), [])
            test.assertEqual(page.call("plugin:notification|is_permission_granted")[0], "1true")


# A child frame's navigation -> refused: the shell's own origin only.
FRAME_NAVIGATIONS = [
    ("http://tavrin.localhost/", True),
    ("http://tavrin.localhost/index.html", True),
    ("http://TAVRIN.localhost:80/app", True),
    ("http://tavrin.localhost:8080/", False),
    ("https://other.tavrin.test/frame", False),
    ("about:srcdoc", False),
]


def case_frame_navigations_to_the_local_origin_are_refused(test, run):
    run.started()
    for uri, refused in FRAME_NAVIGATIONS:
        with test.subTest(uri):
            count = len(run.entries())
            run.send({"do": "frame_navigate", "uri": uri})
            entry = run.wait_after(count, lambda e: e.get("event") == "FrameNavigationStarting",
                                   "the frame's navigation")
            test.assertEqual(entry["cancelled"], refused)
def host_window():
    found = WINE.x(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Tavrin$"])
    return found.stdout.split()[0]


def case_window_messages_reach_the_controller(test, run):
    run.started()
    # Once after creation, the window being the active one.
    first = run.wait_for(lambda e: e.get("call") == "Controller.MoveFocus", "the focus after start")
    test.assertEqual(first["reason"], 0)  # COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC
    test.assertTrue(first["focused"], first)
    window = host_window()
    other = subprocess.Popen(["xmessage", "-title", "Another window", "another window"],
                             env=WINE.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        other_window = WINE.x(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                               "^Another window$"]).stdout.split()[0]
        places = []  # where the host was at each notification so far

        def notified_at(entry):
            return entry["host_screen"][:2]

        def moved_by(dx, dy):
            # Frame decorations aside, the host's place moved by what was asked.
            return lambda e: any([notified_at(e)[0] - x, notified_at(e)[1] - y] == [dx, dy]
                                 for x, y in places)

        # (what the person does, how, then the controller calls it brings in
        # order, each with what it must show)
        steps = [
            ("Alt+Tab away and back",
             [["windowactivate", "--sync", other_window], ["windowactivate", "--sync", window]],
             [("Controller.MoveFocus",
               lambda e: e["reason"] == 0 and e["focused"] and e["host_active"])]),
            ("move the window", [["windowmove", "--sync", window, "200", "150"]],
             [("Controller.NotifyParentWindowPositionChanged", lambda e: True)]),
            ("move it again", [["windowmove", "--sync", window, "320", "230"]],
             [("Controller.NotifyParentWindowPositionChanged", moved_by(120, 80))]),
            ("minimise", [["windowminimize", "--sync", window]],
             [("Controller.put_IsVisible",
               lambda e: not e["visible"] and e["bounds"][2] > 0 and e["bounds"][3] > 0)]),
            ("restore", [["windowactivate", "--sync", window]],
             [("Controller.put_IsVisible",
               lambda e: e["visible"] and e["bounds"] == e["host_client"] and e["bounds"][2] > 0),
              ("Controller.MoveFocus", lambda e: e["focused"] and not e["host_minimized"])]),
        ]
        for name, commands, calls in steps:
            with test.subTest(name):
                start = len(run.entries())
                for command in commands:
                    WINE.x(["xdotool", *command])
                for call, shows in calls:
                    found = run.wait_after(start, lambda e: e.get("call") == call and shows(e),
                                           f"{call} after '{name}'")
                    start = run.entries().index(found) + 1
                places.extend(notified_at(e) for e in run.entries()
                              if e.get("call") == "Controller.NotifyParentWindowPositionChanged")
        # Never a 0x0 web view: minimised, the bounds stayed.
        sizes = [e["bounds"] for e in run.calls("Controller.put_Bounds")]
        test.assertEqual([b for b in sizes if b[2] - b[0] <= 0 or b[3] - b[1] <= 0], [])
    finally:
        other.kill()
        other.wait()


def start_page_after(run, start):
    """The first start-page document loaded after the first `start` log
    entries, with its channel end introduced."""
    document = run.wait_after(start, lambda e: e.get("event") == "document",
                              "a document of the new web view")
    assert document["uri"] == ARGS.origin + "/app", document
    run.wait_after(start, lambda e: e.get("event") == "NavigationCompleted"
                   and e["navigation"] == document["navigation"], "its load")
    page = Page(run, document)
    page.introduce()
    return document, page


def case_browser_process_exit_brings_a_new_web_view(test, run, exit_first):
    run.started()
    first_scripts = [e["script"] for e in run.calls("CoreWebView2.AddScriptToExecuteOnDocumentCreated")]
    start = len(run.entries())
    run.send({"do": "process_failed", "kind": 0, "exit_first": exit_first})
    created = run.wait_after(start, lambda e: e.get("event") == "controller_completed",
                             "a new controller")
    test.assertEqual(created["hresult"], 0)
    document, page = start_page_after(run, start)
    after = run.entries()[start:]
    # A new environment, asked for only once the runtime has reported both
    # the failure and the end of the browser process.
    kinds = [e.get("event") or e.get("call") for e in after]
    new_environment = kinds.index("CreateWebViewEnvironmentWithOptionsInternal")
    test.assertLess(kinds.index("ProcessFailed"), new_environment)
    test.assertLess(kinds.index("BrowserProcessExited"), new_environment)
    # The old web view was let go of; nothing was asked of it after it closed.
    test.assertEqual([e for e in after if e.get("refused") == "closed"], [])
    # The same scripts, in the same order, all in place before its first document.
    scripts = [e for e in after if e.get("call") == "CoreWebView2.AddScriptToExecuteOnDocumentCreated"]
    test.assertEqual([e["script"] for e in scripts], first_scripts)
    test.assertEqual(document["scripts"], [e["id"] for e in scripts])
    answer, meant, delivered = page.call("plugin:notification|is_permission_granted")
    test.assertEqual((answer, meant, delivered), ("1true", page.number, page.number))
    # The old controller was closed by the runtime, the new one by the window.
    test.assertEqual(close_window(run), 0)
    entries = run.entries()
    created = {e["serial"]: e["object"] for e in entries if e.get("event") == "created"}
    released = {e["serial"] for e in entries if e.get("event") == "released"}
    test.assertEqual({serial: kind for serial, kind in created.items() if serial not in released}, {})


def case_browser_process_exiting_again_and_again_stops_at_the_limit(test, run):
    run.started()
    for made in range(1, 5):
        start = len(run.entries())
        run.send({"do": "process_failed", "kind": 0})
        if made < 4:
            start_page_after(run, start)
    # The first web view and three new ones; the next waits out the minute.
    time.sleep(3)
    controllers = [e for e in run.entries() if e.get("event") == "controller_completed"]
    test.assertEqual(len(controllers), 4)


BUSY = -2147024726  # HRESULT_FROM_WIN32(ERROR_BUSY), 0x800700AA
INVALID_STATE = -2147019873  # HRESULT_FROM_WIN32(ERROR_INVALID_STATE), 0x8007139F


def case_creation_refused_then_made(test, run, step, result, times):
    run.started()
    environments = run.calls("CreateWebViewEnvironmentWithOptionsInternal")
    controllers = [e["hresult"] for e in run.entries() if e.get("event") == "controller_completed"]
    if step == "controller":
        test.assertEqual(controllers, [result] * times + [0])
    else:
        refused = [e["hresult"] for e in run.entries() if e.get("event") == "environment_refused"]
        test.assertEqual(refused, [result] * times)
        test.assertEqual(controllers, [0])
    # Each attempt starts from a new environment, as the runtime advises.
    test.assertEqual(len(environments), times + 1)
    test.assertEqual(len(run.calls("CoreWebView2.Navigate")), 1)


def case_creation_refused_for_ever_ends_the_start(test, run):
    status = run.process.wait(timeout=300)
    test.assertEqual(status, 101, run.output())
    last = [line for line in run.output().splitlines() if line.strip()][-1]
    test.assertTrue(last.startswith("Failed to setup app: the WebView2 controller could not be made: "),
                    last)
    test.assertIn("0x800700AA", last)
    # Retried with pauses in between, not given up at the first refusal.
    test.assertGreater(len(run.calls("Environment.CreateCoreWebView2Controller")), 3)


case_creation_refused_for_ever_ends_the_start.before_start = [
    {"do": "fail_creation", "step": "controller", "times": -1, "hresult": BUSY}]


def creation_refusal_cases():
    # (what is refused, with what, how often)
    table = [
        ("environment", BUSY, 1),
        ("environment", INVALID_STATE, 2),
        ("controller", BUSY, 2),
        ("controller", INVALID_STATE, 1),
    ]
    cases = []
    for step, result, times in table:
        def case(test, run, step=step, result=result, times=times):
            case_creation_refused_then_made(test, run, step, result, times)
        case.before_start = [{"do": "fail_creation", "step": step, "times": times, "hresult": result}]
        cases.append((f"the {step} refused {times} time(s) with {result & 0xFFFFFFFF:#010x}, "
                      "then made", case))
    return cases


def browser_exit_cases():
    return [(f"a browser process that exits brings a new web view ({order})",
             lambda test, run, first=first: case_browser_process_exit_brings_a_new_web_view(
                 test, run, first))
            for order, first in [("ProcessFailed first", False),
                                 ("BrowserProcessExited first", True)]]


class BrowserBinding(unittest.TestCase):
    CASES = [
        ("the window holds the browser, whose bounds follow the window", case_window_holds_the_browser),
        ("page scripts in order, then the start page", case_scripts_then_start_page),
        ("admitted calls answer their own document", case_admitted_calls_answer_their_document),
        ("another origin's document is refused by the policy", case_other_origin_is_refused),
        ("hostile messages run nothing", case_hostile_messages_run_nothing),
        ("the lines of one message are answered each on its own", case_lines_of_one_message),
        ("a call during a navigation in flight runs nothing", case_navigation_in_flight),
        ("an answer due after the document was replaced goes nowhere",
         case_answer_after_the_document_was_replaced),
        ("an answer due after the page's process failed goes nowhere",
         case_answer_after_the_page_process_failed),
        ("a render process that exits brings the start page back",
         case_render_process_exit_reloads_the_start_page),
        ("a render process exiting on every load is reloaded three times, then waits",
         case_render_process_exiting_on_every_load_stops_at_the_limit),
        ("an unreachable start page shows the notice, then the workspace by itself",
         case_unreachable_start_page_shows_the_notice_then_the_workspace),
        ("new windows are refused", case_new_windows_are_refused),
        ("how a navigation ended decides whether the notice shows", case_navigation_outcomes),
        ("what each kind of process failure brings", case_process_failures),
        ("a page hung for about 15 s is replaced by the start page",
         case_hung_page_is_replaced_by_the_start_page),
        ("the engine's permission requests are refused", case_permission_requests_are_refused),
        ("a file dropped onto the window keeps the workspace", case_dropped_file_keeps_the_workspace),
        ("frames go nowhere on the shell's own origin",
         case_frame_navigations_to_the_local_origin_are_refused),
        ("closing the window releases every runtime object", case_closing_releases_everything),
        ("window messages reach the controller", case_window_messages_reach_the_controller),
        *browser_exit_cases(),
        ("a browser process exiting again and again is replaced three times, then waits",
         case_browser_process_exiting_again_and_again_stops_at_the_limit),
        *creation_refusal_cases(),
        ("creation refused for ever ends the start with the reason",
         case_creation_refused_for_ever_ends_the_start),
    ]

    def test_cases(self):
        first, count = SHARD
        for name, case in self.CASES[first - 1::count]:
            with self.subTest(name):
                with ShellRun(name, getattr(case, "before_start", ())) as run:
                    case(self, run)
                    unexpected = [e for e in run.entries() if "unexpected" in e]
                    self.assertEqual(unexpected, [], "calls the fake does not expect")


class StartWithoutRuntime(unittest.TestCase):
    """Start-up without a usable runtime ends with status 101 and one line
    giving the reason. (With no runtime at all: test_windows_layer.)"""

    # (what is missing, program name, with the loader, how the line begins)
    CASES = [
        ("the loader", "tavrin-desktop.exe", False,
         "Failed to setup app: WebView2Loader.dll could not be loaded"),
        # No browser folder is set for this name, and no runtime is
        # installed: the loader finds none.
        ("the runtime the loader looks for", "tavrin-elsewhere.exe", True,
         "Failed to setup app: the WebView2 runtime is not installed"),
    ]

    def test_cases(self):
        if SHARD[0] != 1:
            self.skipTest("run by the first shard")
        for missing, name, with_loader, line in self.CASES:
            with self.subTest(missing=missing):
                folder = tempfile.mkdtemp(dir=WINE.prefix)
                try:
                    program = os.path.join(folder, name)
                    shutil.copy(ARGS.shell, program)
                    if with_loader:
                        shutil.copy(ARGS.loader, os.path.join(folder, "WebView2Loader.dll"))
                    result = WINE.run([program], timeout=300)
                    self.assertEqual(result.returncode, 101, result.stderr)
                    last = [text for text in result.stderr.splitlines() if text.strip()][-1]
                    self.assertTrue(last.startswith(line), last)
                finally:
                    WINE.wait_for_programs()
                    shutil.rmtree(folder, ignore_errors=True)


class PlantedLoader(unittest.TestCase):
    """The loader comes from the program's own folder and nowhere else: a
    WebView2Loader.dll in the current folder or on PATH is never the one
    loaded, whether or not the program's folder holds one."""

    # (the real loader beside the program, where a planted one lies, what
    # the planted one is, how the start ends)
    CASES = [
        (True, ("current folder", "PATH"), "broken", "starts"),
        (False, ("current folder",), "the real loader", 101),
        (False, ("PATH",), "the real loader", 101),
    ]

    def test_cases(self):
        if SHARD[0] != 1:
            self.skipTest("run by the first shard")
        for beside, planted_in, planted, outcome in self.CASES:
            with self.subTest(beside=beside, planted_in=planted_in, planted=planted):
                root = tempfile.mkdtemp(dir=WINE.prefix)
                try:
                    folders = {name: os.path.join(root, name)
                               for name in ("program", "current folder", "PATH")}
                    for folder in folders.values():
                        os.makedirs(folder)
                    # The name the browser-folder policy is set for.
                    program = os.path.join(folders["program"], "tavrin-desktop.exe")
                    shutil.copy(ARGS.shell, program)
                    if beside:
                        shutil.copy(ARGS.loader, os.path.join(folders["program"], "WebView2Loader.dll"))
                    for place in planted_in:
                        target = os.path.join(folders[place], "WebView2Loader.dll")
                        if planted == "broken":
                            with open(target, "wb") as f:
                                f.write(b"MZ not a library")
                        else:
                            shutil.copy(ARGS.loader, target)
                    path_entry = WINE.windows_path(folders["PATH"])
                    with ShellRun("planted loader", program=program, cwd=folders["current folder"],
                                  extra_env={"WINEPATH": path_entry}) as run:
                        if outcome == "starts":
                            run.started()
                            self.assertEqual(close_window(run), 0)
                        else:
                            # Ends, with no call ever reaching the runtime
                            # that a planted loader would have found.
                            deadline = time.monotonic() + 300
                            while run.process.poll() is None and not run.entries():
                                self.assertLess(time.monotonic(), deadline, "the shell never ended")
                                time.sleep(0.1)
                            self.assertEqual(run.entries(), [])
                            self.assertEqual(run.process.wait(timeout=WAIT), outcome, run.output())
                            last = [t for t in run.output().splitlines() if t.strip()][-1]
                            self.assertTrue(last.startswith(
                                "Failed to setup app: WebView2Loader.dll could not be loaded: "), last)
                finally:
                    WINE.wait_for_programs()
                    shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--loader", required=True)
    parser.add_argument("--fake-runtime", required=True)
    parser.add_argument("--origin", required=True)
    parser.add_argument("--source", required=True)
    # The cases are independent; shards of them run side by side, each in a
    # prefix of its own, to end sooner.
    parser.add_argument("--shard", default="1/1",
                        help="K/N: the browser cases K, K+N, K+2N, ... (and in shard 1 the rest)")
    ARGS, rest = parser.parse_known_args()
    SHARD = tuple(int(n) for n in ARGS.shard.split("/"))
    unittest.main(argv=[sys.argv[0], "-v", *rest])
