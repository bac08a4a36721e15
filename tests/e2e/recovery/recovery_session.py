"""Shared pieces of the recovery tests: the harness of tests/e2e, the
documents the probe build reports, and the shell's web processes."""

import json
import os
import pathlib
import signal
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

import harness  # noqa: E402  (tests/e2e/harness.py)

START_URL = harness.ORIGIN + "/app"
REPORT_ADDRESS = "127.0.0.3"      # other.tavrin.test: where the probe reports
WORKSPACE_ADDRESS = "127.0.0.2"   # workspace.tavrin.test
# The notice's document has an opaque origin: the channel refuses its calls
# before they reach the permission policy, as for any such foreign page.
REFUSED = {"ok": False, "value": "Command channel: the sender is not the window's current document"}


def documents(session):
    """Every document the probe build reported, in order."""
    return [json.loads(e["body"]) for e in session.requests()
            if e["method"] == "POST" and e["path"] == "/demo/report?document"]


def workspace_pages(session):
    """Reports of the workspace page whose bridge call was answered."""
    return [d for d in documents(session) if d["href"] == START_URL and d["call"]["ok"]]


def notices(session):
    return [d for d in documents(session) if d["notice"]]


def app_requests(session):
    return [e for e in session.requests() if e["path"].split("?", 1)[0] == "/app"]


def wait_for_documents(session, shell, what, predicate, count=1, timeout=30):
    """Waits until `count` reported documents satisfy predicate; returns them."""
    return harness.wait_until(
        what, lambda: (found := [d for d in documents(session) if predicate(d)]) and len(found) >= count
        and found, timeout, alive=session.shell_alive(shell))


def _parent(pid):
    try:
        stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    return int(stat.rsplit(")", 1)[1].split()[1])


def web_processes(shell):
    """Pids of the engine's web processes below the shell."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            cmdline = pathlib.Path(f"/proc/{entry}/cmdline").read_bytes()
        except OSError:
            continue
        if b"WebKitWebProcess" not in cmdline.split(b"\0", 1)[0]:
            continue
        pid = int(entry)
        ancestor = _parent(pid)
        while ancestor and ancestor > 1 and ancestor != shell.pid:
            ancestor = _parent(ancestor)
        if ancestor == shell.pid:
            found.append(pid)
    return found


def kill_web_processes(shell):
    """Kills every web process of the shell (as a crash would end it); returns how many."""
    pids = web_processes(shell)
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return len(pids)


def save_screenshot(session, name):
    """Saves the screen beside the test's output (the build tree's test folder) and says where."""
    path = pathlib.Path.cwd() / name
    time.sleep(1)  # the document has loaded; let the view paint it
    session.screenshot(path)
    print(f"screenshot: {path}", file=sys.stderr)
    return path
