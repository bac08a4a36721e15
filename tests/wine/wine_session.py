"""A fresh Wine prefix, with its own Xvfb display and (on request) a window
manager, for one test run; everything it starts is ended and removed on
exit, whatever happened.

When TAVRIN_WINE_PREFIX_TEMPLATE names a folder made by
make_prefix_template.py for this Wine and this file, the new prefix is a
copy of the prepared one there (about a second, where making one takes ten
or more); each session still has a prefix, and a Wine server, of its own."""
import contextlib
import hashlib
import os
import shutil
import signal
import subprocess
import tempfile

WINE_DIR = "/usr/lib/wine"
WINE = os.path.join(WINE_DIR, "wine64")
WINESERVER = os.path.join(WINE_DIR, "wineserver")
TEMPLATE_ENV = "TAVRIN_WINE_PREFIX_TEMPLATE"


def template_key():
    """What a prepared prefix depends on: the Wine build and how it is set up."""
    version = subprocess.run([WINE, "--version"], capture_output=True, text=True,
                             timeout=60).stdout.strip()
    with open(__file__, "rb") as f:
        return f"{version} {hashlib.sha256(f.read()).hexdigest()}"


def _usable_template():
    """(prefix folder, HOME it was made with) of a usable template, or None."""
    folder = os.environ.get(TEMPLATE_ENV)
    if not folder:
        return None
    try:
        with open(os.path.join(folder, "key")) as f:
            if f.read() != template_key():
                return None
        with open(os.path.join(folder, "home")) as f:
            home = f.read()
    except OSError:
        return None
    return os.path.join(folder, "prefix"), home


def _copy_template(template, prefix, home):
    source, source_home = template
    # cp keeps symbolic links and is several times faster than copytree.
    subprocess.run(["cp", "-a", source, prefix], check=True, timeout=300)
    # Wine links the user's folders (Desktop, Documents, ...) to HOME; point
    # the copy's links at this session's HOME, never at the template's.
    users = os.path.join(prefix, "drive_c", "users")
    for folder, dirs, files in os.walk(users):
        for name in dirs + files:
            path = os.path.join(folder, name)
            if not os.path.islink(path):
                continue
            target = os.readlink(path)
            if target == source_home or target.startswith(source_home + "/"):
                os.unlink(path)
                os.symlink(home + target[len(source_home):], path)


def prepare_prefix(env):
    """Makes a new prefix at env["WINEPREFIX"] and waits until its server ends."""
    subprocess.run([WINE, "wineboot", "-i"], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    # No crash debugger: a program that dies ends at once, with its
    # exception code as its status, as on Windows without one.
    subprocess.run([WINE, "reg", "delete",
                    r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug",
                    "/v", "Debugger", "/f"], env=env, timeout=300,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run([WINESERVER, "-w"], env=env, timeout=300)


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

    def __init__(self, window_manager=False, use_template=True):
        self.window_manager = window_manager
        self.use_template = use_template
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
        template = _usable_template() if self.use_template else None
        if template:
            _copy_template(template, self.env["WINEPREFIX"], self.env["HOME"])
        else:
            prepare_prefix(self.env)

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
        # Output goes to files, not pipes: Wine's desktop process, started
        # by the first program that needs it, inherits the program's
        # standard streams and may outlive it, and a pipe would then stay
        # open and keep this call waiting after the program has ended.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            done = subprocess.run([WINE, *args], env=env, stdout=out, stderr=err,
                                  timeout=timeout, **kwargs)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(
                done.args, done.returncode, out.read().decode(errors="replace"),
                err.read().decode(errors="replace"))

    def start(self, args, **kwargs):
        """Starts a Windows program; its standard output is a text pipe."""
        return subprocess.Popen([WINE, *args], env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, bufsize=1, **kwargs)

    def wait_for_programs(self, timeout=300, tolerate_lingering=False):
        """Waits until every Windows program of the prefix has ended (the
        prefix's server ends after its last program). After `timeout`
        seconds the programs still running are ended with the server; their
        command lines are raised as an error, or, with tolerate_lingering,
        returned (an empty list when none lingered)."""
        try:
            subprocess.run([WINESERVER, "-w"], env=self.env, timeout=timeout)
            return []
        except subprocess.TimeoutExpired:
            lingering = self._programs()
            subprocess.run([WINESERVER, "-k"], env=self.env, timeout=60,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run([WINESERVER, "-w"], env=self.env, timeout=60)
            if not tolerate_lingering:
                raise AssertionError(f"Wine programs still running after {timeout} s: {lingering}")
            return lingering

    def _programs(self):
        """Command lines of the processes of this prefix (read from /proc)."""
        found = []
        marker = ("WINEPREFIX=" + self.env["WINEPREFIX"]).encode()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if marker not in f.read().split(b"\0"):
                        continue
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    found.append(f.read().replace(b"\0", b" ").decode(errors="replace").strip())
            except OSError:
                continue
        return found

    def x(self, args, **kwargs):
        """Runs an X client (xdotool, wmctrl) on the session's display."""
        return subprocess.run(args, env=self.env, check=True, capture_output=True, text=True,
                              timeout=60, **kwargs)

    def windows_path(self, unix_path):
        """What a Windows program of this prefix calls unix_path: the path
        through the prefix's drive link that holds it most closely, as
        winepath -w gives it, without starting a Wine program for it."""
        path = os.path.abspath(unix_path)
        devices = os.path.join(self.env["WINEPREFIX"], "dosdevices")
        best = None
        for name in os.listdir(devices):
            if len(name) != 2 or name[1] != ":":
                continue
            target = os.path.realpath(os.path.join(devices, name))
            inside = path == target or path.startswith(target.rstrip("/") + "/")
            if inside and (best is None or len(target) > len(best[1])):
                best = (name.upper(), target)
        if best is None:
            raise ValueError(f"no drive of the prefix holds {unix_path}")
        drive, target = best
        return drive + "\\" + path[len(target):].lstrip("/").replace("/", "\\")
