#!/usr/bin/python3
"""A camera's stream path cut silently for a minute while its control port stays, in Chinese: the
camera, added by address, plays in a pane; its RTSP port's packets are dropped (no reset): the pane
says the connection to the device was lost and its caption keeps its stream type with no figure; the
path back: with no click, and with no new login of the camera (it never logged out), the pane shows
the camera's moving picture again."""
import os
import time

import journey

import device_steps
import outage_steps as outage

# A minute's cut and the program's re-login period, on which a lost stream of a device still logged
# in starts again: the journey's own bound leaves room for them.
journey.JOURNEY_SECONDS = int(os.environ.get("VOLDEX_JOURNEY_SECONDS", "210"))
CUT_SECONDS = 60


def camera_logins(s):
    return sum(1 for line in s.log_of("camera-sim").splitlines() if line.startswith("request SDK-Login"))


def main(s):
    s.use_language("zh")
    http, rtsp, password = s.start_camera(extra=["--print-requests"])
    s.start_program(s.empty_profile())
    device_steps.start_live_from_address_form(s, "Porch", "127.0.0.1", http, password)
    s.step("the camera's pane plays")
    pane = s.live_panes(4)[0]
    picture = s.picture("camera-sim")
    s.shows_moving_pictures(pane, "pane", picture)
    logins = camera_logins(s)
    s.check(logins >= 1, "the camera saw no login")

    cut = outage.PathCut([rtsp])
    s.step(f"the camera's RTSP port is cut silently for {CUT_SECONDS} s, its control port stays")
    cut.begin()
    began = time.monotonic()
    try:
        outage.every_pane_keeps_saying_lost(s, [pane], seconds=0)
        # The fault lasts its minute: the program's state is watched, not waited for.
        outage.every_pane_keeps_saying_lost(s, [pane], seconds=max(0, CUT_SECONDS - (time.monotonic() - began)))
    finally:
        cut.end()

    s.step("the path is back: with no click, the pane plays the camera again")
    back = outage.RELOGIN_PERIOD_SECONDS + journey.WAIT_SECONDS
    outage.no_pane_says_lost(s, [pane], seconds=back)
    s.shows_moving_pictures(pane, "pane-again", picture)
    s.check(camera_logins(s) == logins, "the camera was logged in again: the pane came back with a new login")
    s.quit_program()


journey.run(main)
