#!/usr/bin/env python3
"""The Windows layer under Wine, driven from outside: the shell's start-up
without a browser runtime, the icon loader, task dialogs answered with real
pointer clicks and keys, programs started through the shell, and the
stack-overflow report. One fresh prefix (with Xvfb and openbox) for all."""
import argparse
import contextlib
import os
import queue
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_session  # noqa: E402
from wine_session import WineSession  # noqa: E402

ARGS = None
WINE = None


def setUpModule():
    global WINE
    WINE = WineSession(window_manager=True).__enter__()


def tearDownModule():
    WINE.__exit__(None, None, None)


def probe(name):
    return os.path.join(ARGS.probes, name + ".exe")


def ico_image(path, size):
    """The RGBA pixels of the size x size 32-bit BMP entry of an .ico file,
    decoded here independently of the code under test."""
    with open(path, "rb") as f:
        data = f.read()
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    assert kind == 1
    for i in range(count):
        w, h, _, _, _, _, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        if (w or 256) != size or (h or 256) != size:
            continue
        header = struct.unpack_from("<I", data, offset)[0]
        bits = struct.unpack_from("<H", data, offset + 14)[0]
        assert bits == 32, "expected a 32-bit entry"
        color = data[offset + header: offset + header + size * size * 4]
        mask_stride = ((size + 31) // 32) * 4
        mask = data[offset + header + size * size * 4:]
        out = bytearray()
        any_alpha = any(color[p + 3] for p in range(0, len(color), 4))
        for y in range(size):
            row = size - 1 - y  # stored bottom-up
            for x in range(size):
                b, g, r, a = color[(row * size + x) * 4:(row * size + x) * 4 + 4]
                if not any_alpha:
                    masked = mask[row * mask_stride + x // 8] & (0x80 >> (x % 8))
                    a = 0 if masked else 255
                out += bytes((r, g, b, a))
        return bytes(out)
    raise AssertionError(f"no {size}x{size} entry in {path}")


class ShellStartTest(unittest.TestCase):
    # The installer's record of an Evergreen runtime, without the runtime.
    RUNTIME_CLIENT = (r"HKLM\Software\Microsoft\EdgeUpdate\Clients"
                      r"\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}")

    def test_without_browser_runtime_start_up_fails_with_101(self):
        # (what the prefix holds, registry values written first): the
        # loader beside the program finds no runtime either way, and it
        # alone decides.
        cases = [
            ("nothing of a runtime", []),
            ("a version value and no runtime", [(self.RUNTIME_CLIENT, "pv", "120.0.2210.91")]),
        ]
        for name, values in cases:
            with self.subTest(name):
                for key, value, data in values:
                    added = WINE.run(["reg", "add", key, "/v", value, "/d", data, "/f"])
                    self.assertEqual(added.returncode, 0, added.stderr)
                try:
                    result = WINE.run([ARGS.shell])
                finally:
                    for key, _, _ in values:
                        WINE.run(["reg", "delete", key, "/f"])
                self.assertEqual(result.returncode, 101, result.stderr)
                lines = [line for line in result.stderr.splitlines() if line.strip()]
                self.assertEqual(lines[-1],
                                 "Failed to setup app: the WebView2 runtime is not installed")
                # The context was built: its failure line never appeared.
                self.assertNotIn("application context failed", result.stderr)

    def test_start_up_failure_is_shown_in_a_box_only_without_standard_error(self):
        # Started with no standard handles (as from the desktop) or with a
        # standard error of its own: the probe answers every message box the
        # shell shows and reports it.
        line = "Failed to setup app: the WebView2 runtime is not installed"
        cases = [("none", ["box Tavrin|" + line], []),
                 ("stderr", [], [line])]
        for handles, boxes, stderr in cases:
            with self.subTest(handles=handles):
                result = WINE.run([probe("message_box_probe"), "run", handles, ARGS.shell])
                lines = result.stdout.splitlines()
                self.assertEqual(lines[-1], "status 101", result.stdout)
                self.assertEqual([l for l in lines if l.startswith("box ")], boxes)
                got = [l[len("stderr "):] for l in lines if l.startswith("stderr ")]
                self.assertEqual([l for l in got if l.strip()][-1:], stderr)


class IconTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        result = WINE.run([probe("icon_probe")])
        assert result.returncode == 0, result.stderr
        cls.lines = {}
        for line in result.stdout.splitlines():
            name, rest = line.split(" ", 1)
            cls.lines[name] = rest

    def pixels(self, name):
        width, height, hexdata = self.lines[name].split(" ")
        return int(width), int(height), bytes.fromhex(hexdata)

    def test_default_window_icon_is_the_32_pixel_image_of_the_icon_file(self):
        width, height, rgba = self.pixels("resource")
        self.assertEqual((width, height), (32, 32))
        self.assertEqual(rgba, ico_image(ARGS.icon, 32))

    def test_icon_without_alpha_takes_it_from_the_mask(self):
        width, height, rgba = self.pixels("no-alpha")
        self.assertEqual((width, height), (32, 32))
        expected = bytearray()
        for y in range(32):
            for x in range(32):
                masked = (x + 2 * y) % 5 == 0
                expected += bytes((x * 8, y * 8, x + y, 0 if masked else 255))
        self.assertEqual(rgba, bytes(expected))

    def test_monochrome_icon_is_refused(self):
        self.assertEqual(self.lines["monochrome"], "error monochrome icons are not supported")


class DialogTest(unittest.TestCase):
    """Each case: button layout, labels, what the person does, the answer."""

    UPDATE = ("OkCancelCustom", ["Install and restart", "Later"])
    CASES = [
        (UPDATE, ("click", 1000), "Custom Install and restart 1"),
        (UPDATE, ("click", 1001), "Custom Later 0"),
        (UPDATE, ("key", "Escape"), "Cancel - 0"),
        (UPDATE, ("close",), "Cancel - 0"),
        (("Ok", []), ("click", 1), "Ok - 1"),
        (("OkCancel", []), ("click", 2), "Cancel - 0"),
        (("YesNo", []), ("click", 6), "Yes - 1"),
        (("YesNo", []), ("click", 7), "No - 0"),
        (("YesNoCancel", []), ("click", 2), "Cancel - 0"),
        (("OkCustom", ["Fine"]), ("click", 1000), "Custom Fine 1"),
        (("YesNoCancelCustom", ["Sure", "Nope", "Stop"]), ("click", 1004), "Custom Sure 1"),
        (("YesNoCancelCustom", ["Sure", "Nope", "Stop"]), ("click", 1008), "Custom Nope 0"),
        (("YesNoCancelCustom", ["Sure", "Nope", "Stop"]), ("click", 1001), "Custom Stop 0"),
    ]
    EXPECTED_BUTTONS = {
        "Ok": [1], "OkCancel": [1, 2], "YesNo": [6, 7], "YesNoCancel": [6, 7, 2],
        "OkCustom": [1000], "OkCancelCustom": [1000, 1001],
        "YesNoCancelCustom": [1004, 1008, 1001],
    }

    def ask(self, number, layout, labels, action):
        title = f"Tavrin dialog {number}"
        process = WINE.start([probe("dialog_probe"), layout, "info", title,
                              "A newer version is ready.", *labels], stdin=subprocess.PIPE)
        lines = LineReader(process.stdout)
        try:
            buttons = read_buttons(lines)
            # The buttons shown, left to right, are exactly the set's.
            shown = sorted(buttons, key=lambda b: buttons[b][0])
            self.assertEqual(shown, self.EXPECTED_BUTTONS[layout])
            window = wait_for_framed_window(title)
            # A click or key can be lost while the window manager still
            # places or focuses the dialog: then it is given again, with
            # the buttons' positions asked afresh.
            answer = None
            for _ in range(ATTEMPTS):
                activate(window)
                if action[0] == "click":
                    x, y = buttons[action[1]]
                    WINE.x(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"])
                elif action[0] == "key":
                    # Real key events: Wine ignores the synthetic ones that
                    # "xdotool key --window" sends.
                    WINE.x(["xdotool", "key", action[1]])
                else:
                    click_close_box(window)
                answer = lines.answer(timeout=ANSWER_WAIT)
                if answer is not None:
                    break
                process.stdin.write("report\n")
                process.stdin.flush()
                buttons = read_buttons(lines)
            self.assertIsNotNone(answer, f"{title}: no answer after {ATTEMPTS} attempts")
            # No more requests: the probe's reporting thread ends, then the probe.
            process.stdin.close()
            self.assertEqual(process.wait(timeout=120), 0)
            return answer
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            process.stdin.close()
            lines.close()

    def test_answers(self):
        for number, ((layout, labels), action, expected) in enumerate(self.CASES):
            with self.subTest(layout=layout, action=action):
                self.assertEqual(self.ask(number, layout, labels, action), expected)


ATTEMPTS = 3
ANSWER_WAIT = 20  # seconds; far more than an answered dialog needs to end


class LineReader:
    """The lines of a probe's output, read on a thread of their own so that
    waiting for one can time out."""

    def __init__(self, stream):
        self.stream = stream
        self.queue = queue.Queue()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        for line in self.stream:
            self.queue.put(line)
        self.queue.put(None)

    def next(self, timeout):
        """The next line; None at the end of the output. Raises on timeout."""
        try:
            return self.queue.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"no output from the probe within {timeout} s") from None

    def answer(self, timeout):
        """The text after "answer", or None if none came within `timeout`."""
        deadline = time.monotonic() + timeout
        while (left := deadline - time.monotonic()) > 0:
            try:
                line = self.queue.get(timeout=left)
            except queue.Empty:
                return None
            if line is None:
                return None
            if line.startswith("answer "):
                return line.split(" ", 1)[1].strip()
        return None

    def close(self):
        self.thread.join(timeout=10)
        self.stream.close()


def read_buttons(lines):
    """{id: (x, y)} from the probe's report, up to its "ready" line."""
    buttons = {}
    while True:
        line = lines.next(timeout=120)
        if line is None:
            raise AssertionError("the probe ended before showing its dialog")
        words = line.split()
        if words and words[0] == "ready":
            return buttons
        if words and words[0] == "button":
            buttons[int(words[1])] = (int(words[2]), int(words[3]))


def wait_for_framed_window(title, timeout=60):
    """The X window titled `title` once it is mapped and the window manager
    has framed it."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                               env=WINE.env, capture_output=True, text=True, timeout=60)
        for window in found.stdout.split():
            extents = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"],
                                     env=WINE.env, capture_output=True, text=True, timeout=60)
            if "=" in extents.stdout:
                return window
        time.sleep(0.2)
    raise AssertionError(f"no framed window {title!r} within {timeout} s")


def activate(window, tries=10):
    """Gives `window` the input focus, trying again while the window
    manager has not handed it over yet."""
    for _ in range(tries):
        with contextlib.suppress(subprocess.CalledProcessError):
            WINE.x(["xdotool", "windowactivate", "--sync", window])
        active = subprocess.run(["xdotool", "getactivewindow"], env=WINE.env,
                                capture_output=True, text=True, timeout=60).stdout.strip()
        if active == window:
            return
        time.sleep(0.3)


def absolute_geometry(window):
    """(x, y, width, height) of `window` on the screen. xwininfo rather than
    xdotool's geometry, which counts the frame of a reparented window twice."""
    info = WINE.x(["xwininfo", "-id", window]).stdout
    values = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


def click_close_box(window):
    """Clicks the close button that the window manager drew in the title bar
    of `window`: the right end of the frame's top extent."""
    x0, y0, width, _ = absolute_geometry(window)
    extents = WINE.x(["xprop", "-id", window, "_NET_FRAME_EXTENTS"]).stdout
    _, right, top, _ = [int(v) for v in extents.split("=")[1].split(",")]
    x = x0 + width + right - top // 2 - 2
    y = y0 - top // 2
    WINE.x(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"])


class ShellExecuteTest(unittest.TestCase):
    def launched_parameters(self, args):
        with tempfile.TemporaryDirectory(dir=WINE.prefix) as folder:
            echo_file = os.path.join(folder, "parameters.txt")
            result = WINE.run([probe("shell_probe"), *args],
                              extra_env={"TAVRIN_ECHO_FILE": WINE.windows_path(echo_file)})
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("started", result.stdout.splitlines(), result.stdout)
            # The started program writes its file and ends; wait for that.
            WINE.wait_for_programs()
            with open(echo_file, encoding="utf-8") as f:
                return result.stdout, f.read()

    def test_nsis_installer_gets_the_passive_parameters(self):
        echo = WINE.windows_path(probe("args_echo"))
        _, parameters = self.launched_parameters(["nsis", echo])
        self.assertEqual(parameters, "/P /UPDATE /R /ARGS")

    def test_msi_package_gets_the_passive_parameters_through_msiexec(self):
        echo = WINE.windows_path(probe("args_echo"))
        out, parameters = self.launched_parameters(
            ["msi", echo, r"C:\updates\Tavrin-1.5.0-installer.msi"])
        self.assertIn(r"file C:\windows\System32\msiexec.exe", out.splitlines())
        self.assertEqual(parameters, '/i "C:\\updates\\Tavrin-1.5.0-installer.msi" /passive '
                                     '/promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=""')

    def test_opener_hands_the_url_unchanged_to_the_program(self):
        echo = WINE.windows_path(probe("args_echo"))
        url = "https://workspace.tavrin.test/api/mail/connect/x?y=1#z"
        _, parameters = self.launched_parameters(["open", url, echo])
        self.assertEqual(parameters, url)

    def test_missing_installer_fails_with_the_system_error(self):
        result = WINE.run([probe("shell_probe"), "nsis", r"C:\no\such\installer.exe"])
        self.assertEqual(result.returncode, 0, result.stderr)
        line = result.stdout.splitlines()[-1]
        self.assertTrue(line.startswith("error "), line)
        self.assertTrue(line.endswith("(os error 2)") or line.endswith("(os error 3)"), line)


class InstalledIdentityTest(unittest.TestCase):
    """An installed copy (the packaging marker names its installer family)
    takes the application id and serves the toast activator; a copy the
    build made does neither. Wine stores no process AppUserModelID
    (GetCurrentProcessExplicitAppUserModelID answers E_NOTIMPL), so the probe
    reports the id the system accepted from SetCurrentProcessExplicitAppUserModelID."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="tavrin-identity-")
        cls.copies = {}
        for family in ("---", "NSS", "MSI"):
            copy = os.path.join(cls.tmp.name, f"activation_probe-{family.strip('-') or 'build'}.exe")
            if family == "---":
                subprocess.run(["cp", probe("activation_probe"), copy], check=True)
            else:
                subprocess.run([sys.executable, ARGS.stamp, probe("activation_probe"), copy, family],
                               check=True)
            cls.copies[family] = copy

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_only_an_installed_copy_takes_the_application_id(self):
        for family, expected in [("---", "app-id none"), ("NSS", "app-id com.tavrinco.desktop"),
                                 ("MSI", "app-id com.tavrinco.desktop")]:
            with self.subTest(family=family):
                result = WINE.run([self.copies[family], "app-id"])
                self.assertEqual(result.stdout.strip(), expected, result.stderr)

    def test_activation_reaches_the_installed_copy_and_brings_its_window_forward(self):
        # Wine has no toast platform to click; the probe activates the
        # activator through COM by its class id, as the platform does, and
        # another process reaches the class object by that id. Wine has no
        # proxy for INotificationActivationCallback, so the call itself is
        # made from inside the serving process.
        for family, reached, activated in [("NSS", "reached", "forward"),
                                           ("---", "error 0x80040154", "error 0x80040154")]:
            with self.subTest(family=family):
                server = subprocess.Popen([wine_session.WINE, self.copies[family], "serve"],
                                          env=WINE.env, stdout=subprocess.PIPE,
                                          stderr=subprocess.DEVNULL, text=True)
                try:
                    self.assertEqual(server.stdout.readline().strip(), "ready")
                    result = WINE.run([self.copies[family], "reach"], timeout=120)
                    self.assertEqual(result.stdout.strip(), reached, result.stderr)
                    self.assertEqual(server.stdout.readline().strip(), activated)
                    server.wait(timeout=120)
                finally:
                    if server.poll() is None:
                        server.kill()
                    server.wait()
                    server.stdout.close()


class StackOverflowTest(unittest.TestCase):
    def overflow_report(self, thread):
        """The probe's first report line. Wine 8 leaves a process whose
        secondary thread overflowed hanging where Windows ends it, so the
        probe is ended here once the line is there."""
        process = subprocess.Popen([wine_session.WINE, probe("overflow_probe"), thread],
                                   env=WINE.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True)
        try:
            for line in process.stderr:
                if "overflowed" in line:
                    return line.strip()
            return None
        finally:
            if process.poll() is None:
                process.kill()
            process.wait()
            process.stderr.close()

    def test_report_names_the_overflowing_thread(self):
        for thread in ["main", "context-builder", "runtime-worker"]:
            with self.subTest(thread=thread):
                self.assertEqual(self.overflow_report(thread),
                                 f"thread '{thread}' has overflowed its stack")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--probes", required=True)
    parser.add_argument("--icon", required=True)
    parser.add_argument("--stamp", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])
