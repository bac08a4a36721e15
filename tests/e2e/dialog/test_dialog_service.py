#!/usr/bin/env python3
"""The dialog service with real GTK dialogs under Xvfb and openbox, driven by
tavrin-dialog-probe and answered by real input."""

import unittest

import probe_session
from probe_session import harness

ICONS = {"info": "dialog-information", "warning": "dialog-warning", "error": "dialog-error"}

UPDATE_PROMPT = {"OkCancelCustom": ["Install and restart", "Later"]}

# (name, buttons in page form, [(label shown, answer, outcome)] in the order shown)
SETS = [
    ("Ok", "Ok", [("OK", "Ok", True)]),
    ("OkCancel", "OkCancel", [("OK", "Ok", True), ("Cancel", "Cancel", False)]),
    ("YesNo", "YesNo", [("Yes", "Yes", True), ("No", "No", False)]),
    ("YesNoCancel", "YesNoCancel",
     [("Yes", "Yes", True), ("No", "No", False), ("Cancel", "Cancel", False)]),
    ("OkCustom", {"OkCustom": "Send now"}, [("Send now", "Send now", True)]),
    ("update prompt", UPDATE_PROMPT,
     [("Install and restart", "Install and restart", True), ("Later", "Later", False)]),
    # Underscores stay in the label: no mnemonics.
    ("YesNoCancelCustom", {"YesNoCancelCustom": ["Save_as", "Discard", "Keep editing"]},
     [("Save_as", "Save_as", True), ("Discard", "Discard", False),
      ("Keep editing", "Keep editing", False)]),
]


def cases():
    """Every set with every way to answer: each button, Return (the first
    button has the focus), Escape and the close box."""
    kinds = ["info", "warning", "error"]
    out = []
    for n, (name, buttons, shown) in enumerate(SETS):
        kind = "info" if name == "update prompt" else kinds[n % 3]
        # The update prompt and every other set go without a title.
        title = None if name == "update prompt" or n % 2 else f"Title of {name}"
        ways = [(f"click {label}", ("click", label), answer, outcome) for label, answer, outcome in shown]
        ways += [("Return", ("key", "Return"), shown[0][1], shown[0][2]),
                 ("Escape", ("key", "Escape"), "Cancel", False),
                 ("close box", ("close",), "Cancel", False)]
        for way, action, answer, outcome in ways:
            out.append((name, buttons, [s[0] for s in shown], kind, title, way, action, answer, outcome))
    return out


def request(message, buttons, kind, title):
    r = {"message": message, "buttons": buttons, "kind": kind}
    if title is not None:
        r["title"] = title
    return r


class DialogService(unittest.TestCase):
    def check_form(self, dialog, labels, kind, title):
        self.assertEqual([b["label"] for b in dialog["buttons"]], labels)
        self.assertEqual(dialog["icon"], ICONS[kind])
        self.assertEqual(dialog["title"], title if title is not None else "Tavrin")
        # No owner: a separate, non-modal top-level window.
        self.assertIsNone(dialog["owner"])
        self.assertFalse(dialog["modal"])
        # Sized to its content.
        self.assertFalse(dialog["resizable"])
        self.assertEqual(dialog["size"], dialog["natural"])
        # The buttons left to right in the order of the set.
        xs = [b["x"] for b in dialog["buttons"]]
        self.assertEqual(xs, sorted(xs))

    def answer(self, probe, dialog, action):
        if action[0] == "click":
            probe.click(dialog, action[1])
        elif action[0] == "key":
            probe.press(dialog, action[1])
        else:
            probe.close_box(dialog)

    def test_every_button_set_and_every_way_to_answer(self):
        harness.needs_shell(self)
        with probe_session.probe_session(self) as (s, probe):
            for i, (name, buttons, labels, kind, title, way, action, answer, outcome) in enumerate(cases()):
                with self.subTest(set=name, way=way):
                    message = f"Case {i}: {name}, answered by {way}."
                    call = probe.show(request(message, buttons, kind, title))
                    dialog = probe.wait_dialog(message)
                    self.check_form(dialog, labels, kind, title)
                    self.answer(probe, dialog, action)
                    got = probe.answer_of(call)
                    self.assertEqual((got["event"], got.get("answer"), got.get("outcome")),
                                     ("answer", answer, outcome))
                    probe.wait_gone(dialog["xid"])

    def test_two_requests_give_two_independent_dialogs(self):
        harness.needs_shell(self)
        with probe_session.probe_session(self) as (s, probe):
            first = probe.show(request("First question", "YesNo", "warning", "First"))
            second = probe.show(request("Second question", UPDATE_PROMPT, "info", None))
            d1 = probe.wait_dialog("First question")
            d2 = probe.wait_dialog("Second question")
            self.assertNotEqual(d1["xid"], d2["xid"])

            probe.click(d2, "Later")
            self.assertEqual(probe.answer_of(second)["answer"], "Later")
            probe.wait_gone(d2["xid"])
            # The first one is still open and unanswered.
            self.assertEqual([d["message"] for d in probe.dialogs()], ["First question"])
            self.assertFalse(probe.answered(first))

            probe.click(d1, "Yes")
            got = probe.answer_of(first)
            self.assertEqual((got["answer"], got["outcome"]), ("Yes", True))

    def test_a_call_on_the_event_loop_thread_answers_cancel_at_once(self):
        harness.needs_shell(self)
        with probe_session.probe_session(self) as (s, probe):
            call = probe.show(request("On the loop", "OkCancel", "info", None), on="loop")
            got = probe.answer_of(call)
            self.assertEqual((got["event"], got["answer"], got["outcome"]), ("answer", "Cancel", False))
            # Asked for after the call had returned, on the same thread.
            self.assertEqual(probe.dialogs(), [])

    def test_shutting_down_ends_waiting_calls_with_their_own_error(self):
        harness.needs_shell(self)
        with probe_session.probe_session(self) as (s, probe):
            call = probe.show(request("Still open at exit", UPDATE_PROMPT, "info", None))
            probe.wait_dialog("Still open at exit")
            probe.send(op="quit")
            got = probe.answer_of(call)
            self.assertEqual((got["event"], got["error"]), ("error", "shutting-down"))
            probe.wait_event(lambda e: e["event"] == "exit", "the probe's exit")
            self.assertEqual(probe.proc.wait(30), 0, probe.proc.stderr()[-2000:])

    def test_the_window_sizes_to_its_content(self):
        harness.needs_shell(self)
        long_text = " ".join(["A long message that has to wrap onto several lines."] * 20)
        with probe_session.probe_session(self) as (s, probe):
            sizes = {}
            for text in ("Short.", long_text):
                call = probe.show(request(text, "Ok", "info", None))
                dialog = probe.wait_dialog(text)
                self.assertEqual(dialog["size"], dialog["natural"])
                sizes[text] = dialog["size"]
                probe.click(dialog, "OK")
                probe.answer_of(call)
                probe.wait_gone(dialog["xid"])
            self.assertGreater(sizes[long_text][1], sizes["Short."][1])
            # Wrapped, not stretched across the screen.
            self.assertLess(sizes[long_text][0], harness.SCREEN[0] // 2)

    def test_beside_the_main_window(self):
        """The main window stays live while a dialog is open; an owner makes
        the dialog modal to it, no owner leaves it separate."""
        harness.needs_shell(self)
        with probe_session.probe_session(self, window=True) as (s, probe):
            unowned = probe.show(request("No owner", "OkCancel", "info", None))
            dialog = probe.wait_dialog("No owner")
            # The page loads and the window follows a resize while the dialog is open.
            s.wait_for_path("/demo/loaded", shell=probe.proc)
            main = next(w for w in probe.windows() if w["role"] == "main")
            self.assertEqual(s.resize(main["xid"], 1000, 700), (1000, 700))
            self.assertIsNone(dialog["owner"])
            self.assertFalse(dialog["modal"])
            self.assertEqual(dialog["title"], "Tavrin")
            probe.click(dialog, "OK")
            self.assertEqual(probe.answer_of(unowned)["answer"], "Ok")
            probe.wait_gone(dialog["xid"])

            owned = probe.show(dict(request("Owned by main", "YesNo", "error", "Owned"), owner="main"))
            dialog = probe.wait_dialog("Owned by main")
            self.assertEqual(dialog["owner"], main["xid"])
            self.assertTrue(dialog["modal"])
            probe.press(dialog, "Escape")
            got = probe.answer_of(owned)
            self.assertEqual((got["answer"], got["outcome"]), ("Cancel", False))


if __name__ == "__main__":
    harness.main()
