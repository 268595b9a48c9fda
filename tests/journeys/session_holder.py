#!/usr/bin/python3
"""Not a user's journey: one harness session held open for sessions.py. On its display it runs a
program of its own (an X client that ends when its display goes) and, detached from the harness,
a process that carries only the session's token; it prints them as one JSON line, then ends as a
journey ends when a line comes on its standard input."""
import json
import os
import subprocess
import sys

import journey

X_CLIENT = ("from Xlib import display\n"
            "d = display.Display()\n"
            "print('connected', flush=True)\n"
            "d.next_event()\n")


def main(s):
    client = s.spawn("x-client", ["/usr/bin/python3", "-c", X_CLIENT])
    s.wait_for_line("x-client", "connected")
    # Its parent (the shell) ends at once: no spawn of the session knows it, only its token does.
    shell = subprocess.run(["sh", "-c", "sleep infinity </dev/null >/dev/null 2>&1 & echo $!"], env=s._env(),
                           capture_output=True, text=True, check=True, timeout=s.tool_seconds())
    print(json.dumps({"display": s.display, "token": s.token, "bus": os.environ["DBUS_SESSION_BUS_ADDRESS"],
                      "program": client.pid, "detached": int(shell.stdout)}), flush=True)
    sys.stdin.readline()
    s.check(client.poll() is None, f"the session's own program ended ({client.returncode}) before the session")


journey.run(main)
