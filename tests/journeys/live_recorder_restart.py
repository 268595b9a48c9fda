#!/usr/bin/python3
"""A recorder that restarts quickly, in Chinese: four panes play its channels; just after it
answered the program's keep-alive check the recorder stops (killed, no goodbye): every pane says the
same thing, the connection to the device was lost; 5 s after it went the recorder starts again on
its own ports, having forgotten the program's session: with no click, within 10 s of its listening
again every pane shows its own channel's moving picture again (the program logs in anew once the
recorder refuses the old session)."""
import time

import journey

import outage_steps as outage

# The fault's own script: the recorder is down this long, as a quick restart (a firmware update,
# the power) takes.
DOWN_SECONDS = 5
# How long the panes may take to move again once the recorder listens, as the user judges it.
BACK_SECONDS = 10


def main(s):
    ports, panes, pictures = outage.four_panes_play(s, "zh")

    back = outage.restart_recorder_after(s, ports, panes, DOWN_SECONDS)
    s.step(f"with no click, within {BACK_SECONDS} s every pane plays its channel again")
    s.shows_moving_pictures(panes, "pane-again", pictures, seconds=BACK_SECONDS)
    print(f"every pane moving {time.monotonic() - back:.1f} s after the recorder listened again", flush=True)
    s.check(outage.live_starts(s, "recorder-sim-again") >= 4, "the recorder serves the four panes again")
    s.quit_program()
    s.step("the recorder has no stream left open")
    outage.no_stream_left_open(s, "recorder-sim-again")


journey.run(main)
