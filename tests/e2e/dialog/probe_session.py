"""Driving tavrin-dialog-probe (dialog_probe.cc) from a test: commands go
down a pipe, events come back on its standard output, and dialogs are
answered with real X input (pointer clicks, key presses, the window
manager's close request)."""

import contextlib
import itertools
import json
import os
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

import harness  # noqa: E402  (tests/e2e/harness.py)

TIMEOUT = 30


class Probe:
    def __init__(self, session, stack, window=False):
        self.s = session
        read_fd, write_fd = os.pipe()
        argv = [harness.SHELL, "--commands", read_fd]
        if not window:
            argv.append("--no-window")
        try:
            self.proc = harness.Process("probe", argv, session.env, session.root, pass_fds=(read_fd,))
        finally:
            os.close(read_fd)
        stack.callback(self.proc.stop)
        self._commands = os.fdopen(write_fd, "w")
        stack.callback(self._commands.close)
        self._ids = itertools.count(1)
        self._consumed = 0

    # -- events

    def events(self):
        return [json.loads(line) for line in self.proc.stdout().splitlines() if line.strip()]

    def alive(self):
        if not self.proc.running():
            raise harness.HarnessError(
                f"the probe ended with status {self.proc.poll()}: {self.proc.stderr()[-3000:]}")

    def wait_event(self, predicate, what, timeout=TIMEOUT):
        """The first event not taken yet for which predicate holds."""
        def find():
            for event in self.events():
                if event.get("event") == "bad-command":
                    raise harness.HarnessError(f"the probe refused a command: {event}")
                if predicate(event):
                    return event
            return None
        return harness.wait_until(what, find, timeout, alive=self.alive)

    def send(self, **command):
        self._commands.write(json.dumps(command) + "\n")
        self._commands.flush()

    # -- the service

    def show(self, request, on="worker"):
        """Asks the service; returns the call's id."""
        call = next(self._ids)
        self.send(op="show", id=call, request=request, on=on)
        return call

    def answer_of(self, call, timeout=TIMEOUT):
        return self.wait_event(lambda e: e.get("id") == call and e["event"] in ("answer", "error"),
                               f"the answer of call {call}", timeout)

    def answered(self, call):
        return any(e.get("id") == call and e["event"] in ("answer", "error") for e in self.events())

    # -- windows

    def windows(self):
        tag = f"w{next(self._ids)}"
        self.send(op="windows", id=tag)
        return self.wait_event(lambda e: e.get("id") == tag, "the window list")["windows"]

    def dialogs(self):
        return [w for w in self.windows() if w["dialog"]]

    def wait_dialog(self, message, active=False, timeout=TIMEOUT):
        """The mapped dialog showing `message` (and, if asked, having the focus)."""
        def find():
            for w in self.dialogs():
                if w.get("message") == message and (w["active"] or not active):
                    return w
            return None
        return harness.wait_until(f"a dialog saying {message!r}", find, timeout, alive=self.alive)

    def wait_gone(self, xid, timeout=TIMEOUT):
        harness.wait_until(f"dialog {xid:#x} to close",
                           lambda: all(w["xid"] != xid for w in self.windows()), timeout, alive=self.alive)

    # -- answering, as a user would

    def settled(self, dialog):
        """The dialog once the window manager has placed it and given it the
        focus, with its buttons where they are now. With several dialogs
        open the newest one has the focus; the others are brought forward
        first, as a user would."""
        current = [w for w in self.dialogs() if w["xid"] == dialog["xid"]]
        if current and not current[0]["active"]:
            harness.x(self.s.env, "xdotool", "windowactivate", "--sync", dialog["xid"], check=False)
        return self.wait_dialog(dialog["message"], active=True)

    def click(self, dialog, label):
        dialog = self.settled(dialog)
        matches = [b for b in dialog["buttons"] if b["label"] == label]
        if len(matches) != 1:
            raise harness.HarnessError(f"no single button {label!r} in {dialog['buttons']}")
        b = matches[0]
        harness.x(self.s.env, "xdotool", "mousemove", "--sync", b["x"] + b["width"] // 2,
                  b["y"] + b["height"] // 2, "click", "1")

    def press(self, dialog, key):
        """Gives the dialog the focus, then presses `key`."""
        harness.x(self.s.env, "xdotool", "windowactivate", "--sync", dialog["xid"], check=False)
        self.settled(dialog)
        harness.x(self.s.env, "xdotool", "key", key)

    def close_box(self, dialog):
        self.s.close_window(dialog["xid"])


@contextlib.contextmanager
def probe_session(test, window=False):
    """A harness session (with the demo server only when there is a window)
    and a probe in it; both are ended when the block ends."""
    with harness.Session(test, start_server=window) as s, contextlib.ExitStack() as stack:
        yield s, Probe(s, stack, window)
