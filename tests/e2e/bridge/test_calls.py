#!/usr/bin/env python3
"""Page calls through the bridge, in the real shell: one table of calls with
the answer or the rejection text each must get, made one at a time and
again all in one task (then they travel together)."""

import json
import unittest

import bridge_session
from bridge_session import harness

ACL = "Command {} not allowed by ACL"
NOTIFY_SHAPE = "invalid args `options` for command `notify`: invalid type: {}, expected a map"
NOTIFY_BYTES = "command notify expected a value for key options but the IPC call used a bytes payload"

# Admitted for the hosted page, but not a command on this platform.
ABSENT = ["batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
          "get_pending", "list_channels", "permission_state", "register_action_types",
          "register_listener", "remove_active", "show"]


def call(cmd, args=None, options=None):
    """A bridge call; args and options are JavaScript source."""
    c = {"cmd": cmd}
    if args is not None:
        c["args"] = args
    if options is not None:
        c["options"] = options
    return c


def expr(source):
    """Any JavaScript expression; its value (awaited) is the outcome."""
    return {"expr": source}


def ok(value):
    return (True, value)


def error(text):
    return (False, text)


TOO_DEEP = "Command channel: the call nests arrays and objects deeper than 128 levels"
TOO_LARGE = "Command channel: the call is larger than 4 MiB (4194304 bytes)"
BODY_CAP = 4 * 1024 * 1024


def nested_notify(levels):
    """A notify call whose `extra` nests `levels` objects: the call body
    (itself, args, options, then extra) nests 3 + levels deep."""
    return expr("(() => { let extra = {}; for (let i = 1; i < %d; i++) extra = {a: extra};"
                " return hostBridge.invoke('plugin:notification|notify',"
                " {options: {title: 'deep', extra}}); })()" % levels)


def padded_call(size):
    """An admitted call whose body, as the bridge sends it, is `size` bytes."""
    return expr("(() => { const cmd = 'plugin:notification|is_permission_granted';"
                " const base = JSON.stringify({cmd, headers: {}, args: {pad: ''}}).length;"
                " return hostBridge.invoke(cmd, {pad: 'x'.repeat(%d - base)}); })()" % size)


# (name, what the page does, outcome)
CASES = [
    ("admitted, no arguments", call("plugin:notification|is_permission_granted"), ok(True)),
    ("admitted, answers a string", call("plugin:notification|request_permission"), ok("granted")),
    ("admitted with its argument",
     call("plugin:notification|notify", "{options: {title: 'Hi', body: 'x'}}"), ok(None)),
    ("extra keys are ignored",
     call("plugin:notification|notify", "{options: {title: 'Hi'}, channelId: 5, other: [1, 2]}"), ok(None)),
    ("extra keys for a command without parameters",
     call("plugin:notification|request_permission", "{unused: true}"), ok("granted")),
    ("headers travel and are ignored",
     call("plugin:notification|is_permission_granted", "{}", "{headers: {'X-Trace': '1'}}"), ok(True)),
    *[(f"admitted, absent: {c}", call(f"plugin:notification|{c}"), error(f"Command {c} not found"))
      for c in ABSENT],
    ("not admitted: confirm", call("plugin:dialog|confirm", "{message: 'x'}"),
     error(ACL.format("plugin:dialog|confirm"))),
    ("not admitted: dialog message", call("plugin:dialog|message", "{message: 'x'}"),
     error(ACL.format("plugin:dialog|message"))),
    ("camel-case variant", call("plugin:notification|listChannels"),
     error(ACL.format("plugin:notification|listChannels"))),
    ("camel-case variant of a working command", call("plugin:notification|isPermissionGranted"),
     error(ACL.format("plugin:notification|isPermissionGranted"))),
    ("misspelled module", call("plugin:notifcation|notify", "{options: {}}"),
     error(ACL.format("plugin:notifcation|notify"))),
    ("upper-case module", call("plugin:Notification|notify", "{options: {}}"),
     error(ACL.format("plugin:Notification|notify"))),
    ("trailing space", call("plugin:notification|notify ", "{options: {}}"),
     error(ACL.format("plugin:notification|notify "))),
    ("unknown module", call("plugin:nosuchmodule|run"), error(ACL.format("plugin:nosuchmodule|run"))),
    ("updater commands are refused", call("plugin:updater|check"), error(ACL.format("plugin:updater|check"))),
    ("application-level command", call("get_version"), error(ACL.format("get_version"))),
    ("missing key", call("plugin:notification|notify", "{}"),
     error("command notify missing required key options")),
    ("missing key, arguments null", call("plugin:notification|notify", "null"),
     error("command notify missing required key options")),
    ("wrong type: integer", call("plugin:notification|notify", "{options: 5}"),
     error(NOTIFY_SHAPE.format("integer `5`"))),
    ("wrong type: string", call("plugin:notification|notify", "{options: 'a\"b'}"),
     error(NOTIFY_SHAPE.format('string "a\\"b"'))),
    ("wrong type: float", call("plugin:notification|notify", "{options: 2.5}"),
     error(NOTIFY_SHAPE.format("floating point `2.5`"))),
    ("wrong type: boolean", call("plugin:notification|notify", "{options: false}"),
     error(NOTIFY_SHAPE.format("boolean `false`"))),
    ("wrong type: array", call("plugin:notification|notify", "{options: []}"),
     error(NOTIFY_SHAPE.format("sequence"))),
    ("null for a required parameter", call("plugin:notification|notify", "{options: null}"),
     error(NOTIFY_SHAPE.format("null"))),
    ("bytes payload: Uint8Array", call("plugin:notification|notify", "new Uint8Array([1, 2, 3])"),
     error(NOTIFY_BYTES)),
    ("bytes payload: ArrayBuffer", call("plugin:notification|notify", "new Uint8Array([1, 2]).buffer"),
     error(NOTIFY_BYTES)),
    ("bytes payload to a command without parameters",
     call("plugin:notification|is_permission_granted", "new Uint8Array([1])"), ok(True)),
    ("URL object as a value arrives as its href",
     call("plugin:notification|notify", "{options: new URL('https://example.test/a b?c#d')}"),
     error(NOTIFY_SHAPE.format('string "https://example.test/a%20b?c#d"'))),
    ("Map as the arguments becomes an object",
     call("plugin:notification|notify", "new Map([['options', new Map([['title', 'x']])]])"), ok(None)),
    ("Uint8Array inside the arguments becomes byte values",
     call("plugin:notification|notify", "{options: new Uint8Array([7, 8])}"), error(NOTIFY_SHAPE.format("sequence"))),
    ("object with the to-wire method",
     call("plugin:notification|notify", "{options: {[hostBridge.toWire]() { return 7; }}}"),
     error(NOTIFY_SHAPE.format("integer `7`"))),
    ("arguments that cannot be serialised reject with a text",
     expr("hostBridge.invoke('plugin:notification|notify', {options: {n: 1n}})"
          ".then(() => 'resolved', (e) => typeof e)"), ok("string")),
    # Bounds checked before a call is parsed; the shell answers on.
    ("nested at the limit", nested_notify(125), ok(None)),
    ("nested one level over the limit", nested_notify(126), error(TOO_DEEP)),
    ("nested ten thousand levels", nested_notify(10000), error(TOO_DEEP)),
    ("answers after a deep call", call("plugin:notification|is_permission_granted"), ok(True)),
    ("at the size cap", padded_call(BODY_CAP), ok(True)),
    ("one byte over the size cap", padded_call(BODY_CAP + 1), error(TOO_LARGE)),
    ("ten times the size cap", padded_call(10 * BODY_CAP), error(TOO_LARGE)),
    ("answers after a large call", call("plugin:notification|is_permission_granted"), ok(True)),
    # The page API global.
    ("page API namespaces", expr("Object.keys(hostApi).sort()"),
     ok(sorted(["app", "core", "dpi", "event", "image", "menu", "mocks", "path", "tray", "webview",
                "webviewWindow", "window", "dialog", "notification", "opener", "updater"]))),
    ("page API namespaces are read-only",
     expr("Object.values(Object.getOwnPropertyDescriptors(hostApi))"
          ".every((d) => !d.writable && !d.configurable && Object.isFrozen(d.value))"), ok(True)),
    ("dialog functions", expr("Object.keys(hostApi.dialog).sort()"),
     ok(["ask", "confirm", "message", "open", "save"])),
    ("opener functions", expr("Object.keys(hostApi.opener).sort()"),
     ok(["openPath", "openUrl", "revealItemInDir"])),
    ("updater namespace", expr("Object.keys(hostApi.updater).sort()"), ok(["Update", "check"])),
    ("notification namespace", expr("Object.keys(hostApi.notification).sort()"),
     ok(sorted(["ScheduleEvery", "Importance", "Visibility", "Schedule", "isPermissionGranted",
                "requestPermission", "sendNotification", "active", "pending", "cancel", "cancelAll",
                "removeActive", "removeAllActive", "registerActionTypes", "createChannel",
                "removeChannel", "channels", "onNotificationReceived", "onAction"]))),
    ("notification schedule builder",
     expr("hostApi.notification.Schedule.every(hostApi.notification.ScheduleEvery.TwoWeeks, 2)"),
     ok({"every": {"interval": "twoWeeks", "count": 2, "allowWhileIdle": False}})),
    ("notification constants", expr("[hostApi.notification.Importance.High, hostApi.notification.Visibility.Secret]"),
     ok([4, -1])),
    ("core invoke", expr("hostApi.core.invoke('plugin:notification|request_permission')"), ok("granted")),
    ("notification active()", expr("hostApi.notification.active()"), error("Command get_active not found")),
    ("notification cancel(ids)", expr("hostApi.notification.cancel([1, 2])"), error("Command cancel not found")),
    ("notification createChannel()", expr("hostApi.notification.createChannel({id: 'c', name: 'n'})"),
     error("Command create_channel not found")),
    ("notification removeChannel()", expr("hostApi.notification.removeChannel('c')"),
     error("Command delete_channel not found")),
    ("notification channels()", expr("hostApi.notification.channels()"),
     error(ACL.format("plugin:notification|listChannels"))),
    ("notification onAction()", expr("hostApi.notification.onAction(() => {})"),
     error(ACL.format("plugin:notification|registerListener"))),
    ("dialog confirm()", expr("hostApi.dialog.confirm('x')"), error(ACL.format("plugin:dialog|message"))),
    ("dialog open()", expr("hostApi.dialog.open({multiple: true})"), error(ACL.format("plugin:dialog|open"))),
    ("opener openPath()", expr("hostApi.opener.openPath('/tmp')"), error(ACL.format("plugin:opener|open_path"))),
    ("opener revealItemInDir()", expr("hostApi.opener.revealItemInDir('/tmp')"),
     error(ACL.format("plugin:opener|reveal_item_in_dir"))),
    ("updater check()", expr("hostApi.updater.check()"), error(ACL.format("plugin:updater|check"))),
    ("window namespace", expr("hostApi.window.currentWindow().setTitle('x')"),
     error(ACL.format("plugin:window|set_title"))),
    ("path namespace", expr("hostApi.path.appDataDir()"), error(ACL.format("plugin:path|resolve_directory"))),
    ("event namespace", expr("hostApi.event.emit('x', 1)"), error(ACL.format("plugin:event|emit"))),
]


class BridgeCalls(unittest.TestCase):
    def test_call_table(self):
        harness.needs_shell(self)
        with harness.Session(self, start_server=False) as s:
            cases = s.root / "cases.json"
            cases.write_text(json.dumps([dict(what, name=name) for name, what, _ in CASES]))
            s.start_server("--route", f"/app={bridge_session.PAGES / 'calls.html'}",
                           "--route", f"/cases.json={cases}")
            shell = s.launch()
            results = {r["name"]: r for r in bridge_session.report(s, "calls", shell)}

            with self.subTest("a call made before the bridge is ready"):
                self.assertEqual(results["early call"], {"name": "early call", "ok": True, "value": True})
            for name, what, outcome in CASES:
                with self.subTest(name, **what):
                    got = results[name]
                    self.assertEqual((got["ok"], got.get("value")), outcome)
            together = {r["name"]: r for r in results["together"]["value"]}
            for name, what, outcome in CASES:
                with self.subTest("made in one task: " + name, **what):
                    got = together[name]
                    self.assertEqual((got["ok"], got.get("value")), outcome)
            with self.subTest("1000 calls at once settle once each, with their own answers"):
                self.assertEqual(results["crowd"]["value"], {"settled": 1000, "wrong": 0})


if __name__ == "__main__":
    harness.main()
