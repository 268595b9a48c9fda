#!/usr/bin/python3
"""The network's own down-and-up, five times: three recorders added by address through the form;
the network status the program follows (the status file given with --network-status, where the
system's network information would tell it) goes down for 2 s and comes back. At each down the
program gives its sessions up and no recorder keeps a binding of them; once the network is back each
recorder has the program logged in again and holds exactly one alarm binding, the new session's."""
import os
import socket
import time

import journey
from device_steps import add_recorder_by_address
from outage_steps import NETWORK_DOWN as DOWN, NETWORK_UP as UP, set_network

RECORDERS = ("Hall", "Gate", "Yard")
FLAPS = 5
DOWN_SECONDS = 2


def control(port, line):
    with socket.create_connection(("127.0.0.1", port), timeout=journey.WAIT_SECONDS) as link:
        link.sendall((line + "\n").encode())
        return link.makefile("r").readline().strip()


def bindings(recorders):
    """Each recorder's count of alarm bindings ("bound N" of its control port), by name."""
    return {name: int(control(port, "bound").split()[1]) for name, port in recorders.items()}


def lines(s, name, prefix):
    return sum(1 for line in s.log_of(name).splitlines() if line.startswith(prefix))


def every_recorder_logged(s, recorders, prefix, count, what):
    s.wait_for(lambda: all(lines(s, name, prefix) >= count for name in recorders), what)


def main(s):
    s.step("three recorders, each with its control port")
    logins = {}
    recorders = {}
    for name in RECORDERS:
        _, http, password = s.start_recorder(channels=1, extra=("--control-port", "0"), label=name)
        logins[name] = (http, password)
        recorders[name] = int(s.wait_for_line(name, "control ").split()[1])

    status = os.path.join(s.work, "network-status")
    set_network(status, UP)
    s.start_program(s.empty_profile(), args=("--network-status", status))
    for name in RECORDERS:
        http, password = logins[name]
        add_recorder_by_address(s, name, http, password)
    every_recorder_logged(s, recorders, "bind admin", 1, "each recorder's alarm binding after its login")
    bound = bindings(recorders)
    s.check(all(n == 1 for n in bound.values()), f"bindings after the logins: {bound}")

    for flap in range(1, FLAPS + 1):
        s.step(f"flap {flap}: the network goes down for {DOWN_SECONDS} s")
        set_network(status, DOWN)
        went = time.monotonic()
        every_recorder_logged(s, recorders, "logout admin", flap, "each recorder's session given up at the down")
        bound = bindings(recorders)
        s.check(all(n == 0 for n in bound.values()), f"flap {flap}: bindings left while the network is down: {bound}")
        # The fault lasts its seconds: the program is watched, not waited for.
        s.wait_for(lambda: time.monotonic() - went >= DOWN_SECONDS, "the down's seconds", seconds=DOWN_SECONDS + 5)

        s.step(f"flap {flap}: the network is back")
        set_network(status, UP)
        every_recorder_logged(s, recorders, "bind admin", flap + 1, "each recorder's new session binds")
        bound = bindings(recorders)
        s.check(all(n == 1 for n in bound.values()), f"flap {flap}: bindings once the network is back: {bound}")
        s.check(all(lines(s, name, "login admin ok") == flap + 1 for name in recorders),
                f"flap {flap}: one new login per recorder")

    s.quit_program()


journey.run(main)
