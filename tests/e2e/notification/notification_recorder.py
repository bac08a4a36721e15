"""A stand-in for the desktop's notification service on a test's session
bus: owns org.freedesktop.Notifications, appends every Notify call to a
JSON-lines log and answers as a service that reads body markup would.

  notification_recorder.py LOG READY_FILE

The bus is the one DBUS_SESSION_BUS_ADDRESS names. READY_FILE appears once
the name is owned; losing the name ends the recorder with status 1.
Needs python3-gi (Debian's python3)."""

import json
import pathlib
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTERFACE = f"""
<node>
  <interface name="{NAME}">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{{sv}}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>"""
FIELDS = ("app_name", "replaces_id", "app_icon", "summary", "body", "actions", "hints",
          "expire_timeout")


def main():
    log_path, ready_path = map(pathlib.Path, sys.argv[1:3])
    log = open(log_path, "a", encoding="utf-8")
    loop = GLib.MainLoop()
    counter = [0]

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "Notify":
            log.write(json.dumps(dict(zip(FIELDS, parameters.unpack()))) + "\n")
            log.flush()
            counter[0] += 1
            invocation.return_value(GLib.Variant("(u)", (counter[0],)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body", "body-markup"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("recorder", "tavrin-tests", "1", "1.2")))
        else:
            invocation.return_value(None)

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    bus.register_object(PATH, node.interfaces[0], on_call, None, None)

    def acquired(*_):
        ready_path.touch()

    def lost(*_):
        print("recorder: the name was not ours", file=sys.stderr)
        sys.exit(1)

    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, acquired, lost)
    loop.run()


if __name__ == "__main__":
    main()
