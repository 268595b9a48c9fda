#!/usr/bin/python3
"""A program started without a network, in Chinese: the live screen says there is none (its alert,
and each of the demo recorder's four panes says it, not "connecting"), and nothing logs in; the
network comes up (the status the program follows, given with --network-status): with no click,
within 10 s the four panes show the recorder's four channels moving, and the alert is gone."""
import os
import time

import journey

import outage_steps as outage

NO_NETWORK_TEXT = "当前网络不可用"
# How long the panes may take to move once the network is up, as the user judges it.
UP_SECONDS = 10


def main(s):
    s.use_language("zh")
    _, http, password = s.start_recorder(channels=4)
    status = os.path.join(s.work, "network-status")
    outage.set_network(status, outage.NETWORK_DOWN)
    s.start_program(s.demo_profile(http, password), args=("--network-status", status))

    s.step("no network: the alert, and each pane says so")
    s.find("label", NO_NETWORK_TEXT)
    panes = s.live_panes(4)
    s.wait_for(lambda: all(NO_NETWORK_TEXT in outage.pane_says(s, p) for p in panes),
               f"every pane says '{NO_NETWORK_TEXT}'")
    s.check(not any(line.startswith("login ") for line in s.log_of("recorder-sim").splitlines()),
            "the recorder was logged in without a network")

    s.step(f"the network comes up: within {UP_SECONDS} s the four panes play")
    outage.set_network(status, outage.NETWORK_UP)
    up = time.monotonic()
    s.shows_moving_pictures(panes, "pane", seconds=UP_SECONDS)
    print(f"every pane moving {time.monotonic() - up:.1f} s after the network came up", flush=True)
    shown = sorted(outage.pictures_shown(s, panes))
    s.check(shown == sorted(s.picture("recorder-sim", c) for c in range(1, 5)),
            f"the panes show {shown}, not the recorder's four channels")
    s.gone("label", NO_NETWORK_TEXT)
    s.quit_program()


journey.run(main)
