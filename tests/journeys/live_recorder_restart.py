#!/usr/bin/python3
"""A recorder that goes and comes back, in Chinese: four panes play its channels; the recorder stops (killed,
no goodbye): every pane says the same thing, the connection to the device was lost; the recorder
starts again on its own ports: with no click, the program logs in again and every pane shows its
own channel's moving picture again."""
import os

import journey

import outage_steps as outage

# The recorder's return is seen by the keep-alive (its bound), then the program logs in again and
# the panes start: the journey waits that long, and its own bound leaves room for it.
journey.JOURNEY_SECONDS = int(os.environ.get("VOLDEX_JOURNEY_SECONDS", "210"))


def main(s):
    ports, panes, pictures = outage.four_panes_play(s, "zh")

    s.step("the recorder stops")
    outage.stop_recorder(s)
    s.step("every pane says the connection to the device was lost")
    outage.every_pane_says_lost(s, panes, seconds=journey.WAIT_SECONDS)

    s.step("the recorder starts again on its own ports")
    outage.start_recorder_again(s, ports)
    s.step("with no click, every pane plays its channel again")
    back = outage.KEEP_ALIVE_BOUND_SECONDS + outage.RELOGIN_PERIOD_SECONDS + journey.WAIT_SECONDS
    s.wait_for(lambda: outage.live_starts(s, "recorder-sim-again") >= 4, "the recorder serves the four panes again",
               seconds=back)
    outage.panes_play_again_then_quit(s, panes, pictures, "recorder-sim-again")


journey.run(main)
