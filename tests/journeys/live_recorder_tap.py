#!/usr/bin/python3
"""Taps on the panes of a recorder that went, in Chinese: four panes play; the recorder stops
(killed, no goodbye) and the program's login of it is refused; a tap on a pane while it is away:
every pane keeps saying the same thing, the connection to the device was lost, the tapped one too,
each caption keeps its stream type and gives no figure. The recorder starts again on its own ports;
a tap on a pane 3 s later logs it in at once (no pane starts as offline, no wait for the re-login
period) and the pane shows its own channel's moving picture again."""
import os
import time

import journey

import outage_steps as outage

# The recorder's loss is seen by the keep-alive (its bound) before the program's login of it is
# refused: the journey's own bound leaves room for it.
journey.JOURNEY_SECONDS = int(os.environ.get("VOLDEX_JOURNEY_SECONDS", "210"))
# How long every pane is watched after the tap while the recorder is away: past the 3 s after which
# a failed start would show its own text.
AWAY_WATCH_SECONDS = 6
# How long the recorder listens again before the tap, as the user met it.
BACK_BEFORE_TAP_SECONDS = 3
REFUSED_LOGIN = "PLSDK localLogin end: userId -1"
STARTED_OFFLINE = "PLSDK startLive end: device offline"


def main(s):
    ports, panes, pictures = outage.four_panes_play(s, "zh")

    s.step("the recorder stops; the program's login of it is refused")
    outage.stop_recorder(s)
    outage.every_pane_keeps_saying_lost(s, panes, seconds=0)
    s.wait_for(lambda: REFUSED_LOGIN in s.program_log(), "a login of the recorder is refused",
               seconds=outage.KEEP_ALIVE_BOUND_SECONDS + journey.WAIT_SECONDS)

    s.step("a tap on the second pane while the recorder is away: every pane says the same")
    refused = s.program_log().count(REFUSED_LOGIN)
    s.click_at(panes[1])
    s.wait_for(lambda: s.program_log().count(REFUSED_LOGIN) > refused, "the tap's login of the recorder is refused")
    outage.every_pane_keeps_saying_lost(s, panes, seconds=AWAY_WATCH_SECONDS)

    s.step("the recorder starts again on its own ports")
    outage.start_recorder_again(s, ports)
    # The fault's own script: the recorder listens a moment before the user taps.
    outage.wait_since(s, time.monotonic(), BACK_BEFORE_TAP_SECONDS, "the recorder listens 3 s")

    s.step("a tap on the third pane: it logs the recorder in and plays at once")
    mark = len(s.program_log())
    s.click_at(panes[2])
    s.wait_for(lambda: outage.live_starts(s, "recorder-sim-again") >= 1, "the recorder serves a pane again")
    s.shows_moving_pictures(panes[2], "pane-3-again", pictures[2])
    after = s.program_log()[mark:]
    s.check(STARTED_OFFLINE not in after, "a pane was started as offline after the tap, not after a login")
    s.step("every pane plays its channel again")
    outage.panes_play_again_then_quit(s, panes, pictures, "recorder-sim-again")


journey.run(main)
