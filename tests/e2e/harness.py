"""Helpers for end-to-end tests that run the real shell binary.

A test script calls `main()` at the bottom instead of `unittest.main()`:
it re-executes itself inside tools/sandbox/enter.sh (private mount and
network namespaces where the test CA is trusted and the test host names
resolve to loopback), takes `--shell PATH` off the command line and runs
its unittest cases.

Inside a test, `with Session(self) as s:` gives a fresh profile (HOME and
XDG folders), an Xvfb display with openbox and a private D-Bus session bus,
and the demo HTTPS server with its request log; `s.launch()` starts the
shell. Everything a session started is ended (whole process groups) and
every folder it made is removed when the `with` block ends, however it
ends. Openbox is the window manager because it honours the size hints a
GTK window sets (minimum size) when another client asks for a resize, as
a desktop does, and it answers _NET_CLOSE_WINDOW like a close button.

Waits poll with a deadline; a deadline that passes is a failure with a
message, never a measurement.

Run one script by hand:
  python3 tests/e2e/test_window_size.py --shell build/src/tavrin-desktop [--ca-dir DIR] [-k NAME]
TAVRIN_E2E_KEEP=1 keeps a failed session's folder (logs, failure.png).
"""

import argparse
import atexit
import contextlib
import json
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parent.parent
ENTER = REPO / "tools" / "sandbox" / "enter.sh"
SERVER = REPO / "tools" / "demo" / "server.py"
PAGES = HERE / "pages"
ORIGIN = "https://workspace.tavrin.test"
APP_ID = "com.tavrinco.desktop"
WINDOW_TITLE = "Tavrin"
SCREEN = (1920, 1200)
POLL = 0.1

SHELL = None  # path of the shell binary, set by main()
KEEP_FAILED = os.environ.get("TAVRIN_E2E_KEEP") == "1"


class HarnessError(AssertionError):
    """A wait that ran out or a helper that could not do its job."""


def wait_until(what, predicate, timeout, alive=None):
    """Polls predicate() until it returns something truthy; returns that.

    alive: optional callable raising HarnessError when waiting is pointless
    (for example because the shell has died).
    """
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if alive:
            try:
                alive()
            except HarnessError:
                # What we wait for may have come just before the end.
                value = predicate()
                if value:
                    return value
                raise
        if time.monotonic() > deadline:
            raise HarnessError(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(POLL)


# ---------------------------------------------------------------- processes

_live_groups = set()


class Process:
    """A child in its own process group, output going to files."""

    def __init__(self, name, argv, env, folder, pass_fds=()):
        self.name = name
        self.argv = [str(a) for a in argv]
        self.stdout_path = folder / f"{name}.out"
        self.stderr_path = folder / f"{name}.err"
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.popen = subprocess.Popen(self.argv, env=env, stdin=subprocess.DEVNULL,
                                          stdout=out, stderr=err, start_new_session=True,
                                          pass_fds=pass_fds)
        self.pid = self.popen.pid
        _live_groups.add(self.pid)

    def poll(self):
        return self.popen.poll()

    def running(self):
        return self.popen.poll() is None

    def wait(self, timeout):
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"{self.name} did not end within {timeout:g} s") from None

    def stdout(self):
        return self.stdout_path.read_text(errors="replace")

    def stderr(self):
        return self.stderr_path.read_text(errors="replace")

    def stop(self, grace=5.0):
        """Ends the whole process group: TERM, then KILL after grace seconds."""
        _signal_group(self.pid, signal.SIGTERM)
        try:
            self.popen.wait(grace)
        except subprocess.TimeoutExpired:
            pass
        # Children of the group (web processes, helpers) may outlive the leader.
        _signal_group(self.pid, signal.SIGKILL)
        try:
            self.popen.wait(grace)
        except subprocess.TimeoutExpired:
            pass
        _live_groups.discard(self.pid)


def _signal_group(pgid, sig):
    try:
        os.killpg(pgid, sig)
    except (ProcessLookupError, PermissionError):
        pass


@atexit.register
def _kill_leftovers():
    # Last resort when a test is torn down abnormally.
    for pgid in list(_live_groups):
        _signal_group(pgid, signal.SIGKILL)


def _raise_interrupt(signum, frame):
    # Unwinds through every `with Session` so that its clean-up runs.
    raise KeyboardInterrupt(f"signal {signum}")


# ------------------------------------------------------------------ X tools

def x(env, *argv, check=True, timeout=10):
    """Runs an X client (xdotool, xprop, ...) against the session's display."""
    r = subprocess.run([str(a) for a in argv], env=env, capture_output=True, text=True, timeout=timeout)
    if check and r.returncode != 0:
        raise HarnessError(f"{' '.join(map(str, argv))} failed ({r.returncode}): {r.stderr.strip()}")
    return r


# ------------------------------------------------------------------ session

class Session:
    """One test's world: profile folders, display, bus, server and shells.

    profile: a folder from an earlier session to reuse as the profile
    (HOME and XDG folders live under it); it is then left in place.
    server_args: extra options for tools/demo/server.py (--route etc.).
    """

    def __init__(self, test=None, profile=None, server_args=(), start_server=True):
        self.test = test
        self._own_profile = profile is None
        self._profile_arg = profile
        self._server_args = list(server_args)
        self._start_server = start_server
        self._stack = contextlib.ExitStack()
        self.root = None
        self.shells = []
        self.server = None
        self._servers = []
        self.log_path = None

    # -- set-up

    def __enter__(self):
        try:
            self.root = pathlib.Path(tempfile.mkdtemp(prefix="tavrin-e2e-"))
            self._stack.callback(self._remove_root)
            self.profile = self._profile_arg or pathlib.Path(tempfile.mkdtemp(prefix="tavrin-profile-"))
            if self._own_profile:
                self._stack.callback(shutil.rmtree, self.profile, True)
            self.env = self._make_env()
            self._start_display()
            self._start_bus()
            if self._start_server:
                self.start_server(*self._server_args)
        except BaseException:
            self._stack.close()
            raise
        return self

    def __exit__(self, kind, value, tb):
        if kind is not None and not isinstance(value, KeyboardInterrupt):
            self._report(value)
        self._stack.close()
        return False

    def _make_env(self):
        p = self.profile
        dirs = {"HOME": p / "home", "XDG_DATA_HOME": p / "data", "XDG_CACHE_HOME": p / "cache",
                "XDG_CONFIG_HOME": p / "config", "XDG_STATE_HOME": p / "state",
                "XDG_RUNTIME_DIR": self.root / "runtime"}
        for d in dirs.values():
            d.mkdir(parents=True, exist_ok=True)
        dirs["XDG_RUNTIME_DIR"].chmod(0o700)
        keep = ("PATH", "LANG", "LC_ALL", "TZ", "TAVRIN_SANDBOX", "TAVRIN_SANDBOX_CA_DIR",
                "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
        env = {k: os.environ[k] for k in keep if k in os.environ}
        env.update({k: str(v) for k, v in dirs.items()})
        env.setdefault("PATH", "/usr/sbin:/usr/bin:/sbin:/bin")
        env["NO_AT_BRIDGE"] = "1"  # no accessibility bus in the sandbox
        env["GDK_BACKEND"] = "x11"
        return env

    def _start_display(self):
        read_fd, write_fd = os.pipe()
        try:
            xvfb = Process("xvfb", ["Xvfb", "-displayfd", write_fd, "-screen", "0",
                                    f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp", "-noreset"],
                           self.env, self.root, pass_fds=(write_fd,))
        finally:
            os.close(write_fd)
        self._stack.callback(xvfb.stop)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()  # empty when Xvfb dies first
        if not number.isdigit():
            raise HarnessError(f"Xvfb did not start: {xvfb.stderr()[-2000:]}")
        self.env["DISPLAY"] = f":{number}"
        self.xvfb = xvfb

        wm = Process("openbox", ["openbox", "--sm-disable"], self.env, self.root)
        self._stack.callback(wm.stop)
        # openbox sets _NET_SUPPORTING_WM_CHECK once it manages the screen.
        wait_until("openbox to manage the screen",
                   lambda: "window id" in x(self.env, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK",
                                            check=False).stdout,
                   20, alive=lambda: self._check_alive(wm))
        self.wm = wm

    def _start_bus(self):
        read_fd, write_fd = os.pipe()
        try:
            socket = pathlib.Path(self.env["XDG_RUNTIME_DIR"]) / "bus"
            bus = Process("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                   f"--address=unix:path={socket}", f"--print-address={write_fd}"],
                          self.env, self.root,
                          pass_fds=(write_fd,))
        finally:
            os.close(write_fd)
        self._stack.callback(bus.stop)
        with os.fdopen(read_fd) as pipe:
            address = pipe.readline().strip()
        if not address:
            raise HarnessError(f"dbus-daemon did not start: {bus.stderr()[-2000:]}")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def start_server(self, *args, binds=("127.0.0.2", "127.0.0.3")):
        """Starts tools/demo/server.py on `binds` (by default the workspace's
        and the other origin's address), port 443; every server of the
        session writes to the one request log."""
        self.log_path = self.root / "requests.jsonl"
        self.log_path.touch()
        n = len(self._servers)
        name = f"server{n}" if n else "server"
        ready = self.root / f"{name}.ready"
        bind_args = [a for addr in binds for a in ("--bind", addr)]
        server = Process(name, [sys.executable, SERVER, *bind_args,
                                "--log", self.log_path, "--ready-file", ready, *args],
                         os.environ.copy(), self.root)
        self._servers.append(server)
        self._stack.callback(server.stop)
        wait_until("the test server to listen", ready.exists, 20, alive=lambda: self._check_alive(server))
        self.server = server
        return server

    @staticmethod
    def _check_alive(proc):
        if not proc.running():
            raise HarnessError(f"{proc.name} ended with status {proc.poll()}: {proc.stderr()[-3000:]}")

    # -- the shell

    def launch(self, binary=None, args=()):
        """Starts the shell with nothing but the session's environment."""
        binary = binary or SHELL
        if not binary:
            raise HarnessError("no shell binary given (--shell)")
        n = len(self.shells)
        shell = Process(f"shell{n}" if n else "shell", [binary, *args], self.env, self.root)
        self._stack.callback(shell.stop)
        self.shells.append(shell)
        return shell

    def shell_alive(self, shell):
        return lambda: self._check_alive(shell)

    # -- windows

    def find_window(self, shell, title=WINDOW_TITLE, timeout=60):
        """Id of the visible window named exactly `title` (waits for it)."""
        pattern = "^" + re.escape(title) + "$"

        def search():
            r = x(self.env, "xdotool", "search", "--onlyvisible", "--name", pattern, check=False)
            ids = [int(w) for w in r.stdout.split()]
            return ids[0] if ids else None

        return wait_until(f"a window titled {title!r}", search, timeout, alive=self.shell_alive(shell))

    def windows_named(self, title=WINDOW_TITLE):
        pattern = "^" + re.escape(title) + "$"
        r = x(self.env, "xdotool", "search", "--name", pattern, check=False)
        return [int(w) for w in r.stdout.split()]

    def windows_left(self, title=WINDOW_TITLE, timeout=10):
        """Windows named `title` still there once the X server had time to drop them.

        A client's windows go when the server handles its closed
        connection, which can come a little after the process has ended.
        """
        try:
            wait_until(f"no window titled {title!r}", lambda: not self.windows_named(title), timeout)
        except HarnessError:
            pass
        return self.windows_named(title)

    def geometry(self, window):
        """(width, height) of the window's client area, as the WM gave it."""
        r = x(self.env, "xdotool", "getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in r.stdout.split() if "=" in line)
        width, height = int(values["WIDTH"]), int(values["HEIGHT"])
        # A client-side decorated window includes its shadow margins.
        extents = x(self.env, "xprop", "-id", window, "_GTK_FRAME_EXTENTS", check=False).stdout
        m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", extents)
        if m:
            left, right, top, bottom = map(int, m.groups())
            width, height = width - left - right, height - top - bottom
        return width, height

    def resize(self, window, width, height, timeout=5):
        """Asks for a new size as another client would; returns the size the WM settled on.

        Openbox answers a request with one configure of the client, so the
        first change is its answer. A request it refuses outright changes
        nothing; the size then stays as it was.
        """
        before = self.geometry(window)
        x(self.env, "xdotool", "windowsize", window, width, height)
        try:
            return wait_until(f"the WM to answer a resize to {width}x{height}",
                              lambda: (g := self.geometry(window)) != before and g, timeout)
        except HarnessError:
            return before

    def close_window(self, window):
        """Closes the window the way a title-bar close button does (_NET_CLOSE_WINDOW)."""
        x(self.env, "wmctrl", "-i", "-c", hex(window))

    def client_list(self):
        """Windows the WM manages now (_NET_CLIENT_LIST)."""
        out = x(self.env, "xprop", "-root", "_NET_CLIENT_LIST", check=False).stdout
        return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out)]

    def watch_client_list(self):
        """Starts recording every change of the WM's window list; see managed_ever()."""
        spy = Process("clientlist", ["xprop", "-root", "-spy", "_NET_CLIENT_LIST"], self.env, self.root)
        self._stack.callback(spy.stop)
        wait_until("the window list spy", lambda: spy.stdout_path.stat().st_size > 0, 10,
                   alive=lambda: self._check_alive(spy))
        self._spy = spy
        return spy

    def managed_ever(self):
        """Ids of every window the WM listed while the spy ran."""
        return sorted({int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", self._spy.stdout())})

    def screenshot(self, path):
        """Saves the whole screen as PNG."""
        x(self.env, "import", "-window", "root", path, timeout=30)
        return pathlib.Path(path)

    # -- request log

    def requests(self):
        entries = []
        if self.log_path and self.log_path.exists():
            for line in self.log_path.read_text().splitlines():
                if line.strip():
                    entries.append(json.loads(line))
        return entries

    def wait_for_request(self, predicate, what, timeout=60, shell=None):
        """First logged request for which predicate(entry) holds."""
        def find():
            return next((e for e in self.requests() if predicate(e)), None)
        return wait_until(what, find, timeout, alive=self.shell_alive(shell) if shell else None)

    def wait_for_path(self, path, timeout=60, shell=None):
        """First request whose path (before any query) is `path`."""
        return self.wait_for_request(lambda e: e["path"].split("?", 1)[0] == path,
                                     f"a request for {path}", timeout, shell)

    # -- profile paths the shell is expected to use

    @property
    def data_home(self):
        return pathlib.Path(self.env["XDG_DATA_HOME"])

    @property
    def cache_home(self):
        return pathlib.Path(self.env["XDG_CACHE_HOME"])

    # -- clean-up and failure reports

    def _remove_root(self):
        if KEEP_FAILED and getattr(self, "_failed", False):
            print(f"harness: kept {self.root} (TAVRIN_E2E_KEEP=1)", file=sys.stderr)
            return
        shutil.rmtree(self.root, ignore_errors=True)

    def _report(self, error):
        self._failed = True
        lines = [f"---- session report ({type(error).__name__}: {error})"]
        for shell in self.shells:
            lines.append(f"-- {shell.name}: status {shell.poll()}; stderr (tail):")
            lines.append(shell.stderr()[-4000:])
        try:
            shot = self.screenshot(self.root / "failure.png")
            if KEEP_FAILED:
                lines.append(f"-- screenshot: {shot}")
        except Exception as e:  # noqa: BLE001 - the report must not hide the failure
            lines.append(f"-- no screenshot: {e}")
        lines.append("-- requests: " + ", ".join(f"{e['method']} {e['path']} {e['status']}"
                                                 for e in self.requests()))
        if self.server and not self.server.running():
            lines.append(f"-- server ended: {self.server.stderr()[-2000:]}")
        print("\n".join(lines), file=sys.stderr)


# --------------------------------------------------------------------- main

def in_sandbox():
    return os.environ.get("TAVRIN_SANDBOX") == "1"


def main():
    """Entry point of a test script: sandbox, options, then unittest."""
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--shell", type=pathlib.Path)
    parser.add_argument("--ca-dir", type=pathlib.Path)
    options, rest = parser.parse_known_args()
    script = pathlib.Path(sys.argv[0]).resolve()
    if not in_sandbox():
        enter = ["bash", str(ENTER)]
        if options.ca_dir:
            enter += ["--ca-dir", str(options.ca_dir)]
        argv = [sys.executable, str(script)]
        if options.shell:
            argv += ["--shell", str(options.shell.resolve())]
        sys.stdout.flush()
        os.execvp("bash", enter + ["--"] + argv + rest)
    global SHELL
    if options.shell:
        if not os.access(options.shell, os.X_OK):
            print(f"{script.name}: --shell {options.shell} is not an executable", file=sys.stderr)
            sys.exit(2)
        SHELL = str(options.shell.resolve())
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, _raise_interrupt)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


def needs_shell(test):
    """Skips a test when no --shell was given (for running the harness alone)."""
    if not SHELL:
        test.skipTest("no --shell given")
