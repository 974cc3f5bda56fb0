#!/usr/bin/env python3
"""A stand-in desktop notification service for tests.

Owns org.freedesktop.Notifications on the session bus, answers one Notify call, writes what it
received as JSON to the file named by the first argument and exits. With "--fail" as the second
argument it records the call but answers it with an error, as a broken service would. It gives
up after 60 s.
"""
import json
import os
import sys

import dbus
import dbus.exceptions
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


class Notifications(dbus.service.Object):
    def __init__(self, bus, loop, out_path, fail):
        super().__init__(bus, PATH)
        self.loop = loop
        self.out_path = out_path
        self.fail = fail

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u", byte_arrays=True)
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        record = {
            "app_name": str(app_name),
            "replaces_id": int(replaces_id),
            "app_icon": str(app_icon),
            "summary": str(summary),
            "body": str(body),
            "actions": [str(a) for a in actions],
            "hint_keys": sorted(str(k) for k in hints.keys()),
            "expire_timeout": int(expire_timeout),
        }
        icon = hints.get("icon_data")
        if icon is not None:
            width, height, stride, has_alpha, bits, channels, data = icon
            record["icon_data"] = {
                "signature": icon.signature if hasattr(icon, "signature") else None,
                "width": int(width), "height": int(height), "stride": int(stride),
                "has_alpha": bool(has_alpha), "bits_per_sample": int(bits), "channels": int(channels),
                "data_length": len(data),
            }
        tmp = self.out_path + ".tmp"
        with open(tmp, "w") as f:
            json.dump(record, f)
        os.rename(tmp, self.out_path)
        GLib.idle_add(self.loop.quit)
        if self.fail:
            raise dbus.exceptions.DBusException("the display of notifications failed",
                                                name="org.freedesktop.DBus.Error.Failed")
        return dbus.UInt32(1)

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    loop = GLib.MainLoop()
    service = Notifications(bus, loop, sys.argv[1], len(sys.argv) > 2 and sys.argv[2] == "--fail")
    name = dbus.service.BusName(NAME, bus)
    GLib.timeout_add_seconds(60, loop.quit)
    loop.run()
    del name, service


if __name__ == "__main__":
    main()
