"""A fresh Wine prefix, with its own Xvfb display and (on request) a window
manager, for one test run; everything it starts is ended and removed on
exit, whatever happened."""
import contextlib
import os
import shutil
import signal
import subprocess
import tempfile

WINE_DIR = "/usr/lib/wine"
WINE = os.path.join(WINE_DIR, "wine64")
WINESERVER = os.path.join(WINE_DIR, "wineserver")


def _start_xvfb():
    """Starts Xvfb on a display it picks itself; returns (process, ':N')."""
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1200x24", "-nolisten", "tcp"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        number = pipe.readline().strip()
    if not number:
        xvfb.kill()
        xvfb.wait()
        raise RuntimeError("Xvfb did not report a display")
    return xvfb, ":" + number


def _stop(process):
    if process is None or process.poll() is not None:
        return
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGKILL)
        process.wait()


class WineSession:
    """with WineSession(window_manager=True) as wine: wine.run([...])"""

    def __init__(self, window_manager=False):
        self.window_manager = window_manager
        self.prefix = None
        self.xvfb = None
        self.wm = None
        self.env = None

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _start(self):
        self.prefix = tempfile.mkdtemp(prefix="tavrin-wine-")
        self.xvfb, display = _start_xvfb()
        self.env = dict(os.environ)
        self.env.update({
            "WINEPREFIX": os.path.join(self.prefix, "prefix"),
            "WINEARCH": "win64",
            "WINEDEBUG": "-all",
            # No Mono or Gecko installer prompts while the prefix is made.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "DISPLAY": display,
            "HOME": self.prefix,
        })
        self.env.pop("WAYLAND_DISPLAY", None)
        if self.window_manager:
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       start_new_session=True)
        subprocess.run([WINE, "wineboot", "-i"], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        # No crash debugger: a program that dies ends at once, with its
        # exception code as its status, as on Windows without one.
        subprocess.run([WINE, "reg", "delete",
                        r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug",
                        "/v", "Debugger", "/f"], env=self.env, timeout=300,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=300)

    def __exit__(self, *exc):
        if self.env is not None and self.prefix is not None:
            with contextlib.suppress(Exception):
                subprocess.run([WINESERVER, "-k"], env=self.env, timeout=60,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _stop(self.wm)
        _stop(self.xvfb)
        if self.prefix is not None:
            shutil.rmtree(self.prefix, ignore_errors=True)
        return False

    def run(self, args, timeout=300, extra_env=None, **kwargs):
        """Runs a Windows program to its end; returns the CompletedProcess
        (text output, both streams captured)."""
        env = dict(self.env, **(extra_env or {}))
        return subprocess.run([WINE, *args], env=env, capture_output=True, text=True,
                              timeout=timeout, **kwargs)

    def start(self, args, **kwargs):
        """Starts a Windows program; its standard output is a text pipe."""
        return subprocess.Popen([WINE, *args], env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, bufsize=1, **kwargs)

    def wait_for_programs(self):
        """Waits until every Windows program of the prefix has ended (the
        prefix's server ends after its last program)."""
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=300)

    def x(self, args, **kwargs):
        """Runs an X client (xdotool, wmctrl) on the session's display."""
        return subprocess.run(args, env=self.env, check=True, capture_output=True, text=True,
                              timeout=60, **kwargs)

    def windows_path(self, unix_path):
        return subprocess.run([WINE, "winepath", "-w", unix_path], env=self.env, check=True,
                              capture_output=True, text=True, timeout=60).stdout.strip()
