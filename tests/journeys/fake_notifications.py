#!/usr/bin/python3
"""A freedesktop notification server for journeys, on the journey's session bus.

Owns org.freedesktop.Notifications and prints one line per notification it is asked to show:
"notify ID<TAB>APP<TAB>SUMMARY<TAB>BODY<TAB>ACTIONS" (body lines joined by " / "), then "ready" once
it serves. Its own method org.voldex.Journey.Click(u id) has it send ActionInvoked(id, "default"),
as a click on that notification would; it prints "clicked ID".
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PATH = "/org/freedesktop/Notifications"
INTERFACE = "org.freedesktop.Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.next_id = 1

    @dbus.service.method(INTERFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces_id, icon, summary, body, actions, hints, timeout):
        shown = self.next_id
        self.next_id += 1
        fields = [str(app), str(summary), str(body).replace("\n", " / "), ",".join(str(a) for a in actions)]
        print(f"notify {shown}\t" + "\t".join(fields), flush=True)
        return dbus.UInt32(shown)

    @dbus.service.method(INTERFACE, out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"]

    @dbus.service.method(INTERFACE, out_signature="ssss")
    def GetServerInformation(self):
        return ("journey-notifications", "voldex", "1.0", "1.2")

    @dbus.service.method(INTERFACE, in_signature="u")
    def CloseNotification(self, shown):
        self.NotificationClosed(shown, dbus.UInt32(3))

    @dbus.service.signal(INTERFACE, signature="us")
    def ActionInvoked(self, shown, action):
        pass

    @dbus.service.signal(INTERFACE, signature="uu")
    def NotificationClosed(self, shown, reason):
        pass

    @dbus.service.method("org.voldex.Journey", in_signature="u")
    def Click(self, shown):
        self.ActionInvoked(dbus.UInt32(shown), "default")
        print(f"clicked {shown}", flush=True)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName("org.freedesktop.Notifications", bus, do_not_queue=True)
    server = Server(bus)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, server


if __name__ == "__main__":
    sys.exit(main())
