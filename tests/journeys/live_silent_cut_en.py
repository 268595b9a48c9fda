#!/usr/bin/python3
"""The network path to a recorder cut silently for a minute (its packets dropped, no reset), in
English: four panes play; cut: every pane says the same thing, the connection to the device was
lost, within the keep-alive's bound; the path back: with no click, every pane shows its own
channel's moving picture again."""
import os
import time

import journey

import outage_steps as outage

# A minute's cut, the keep-alive's bound and the program's re-login period: the journey's own
# bound leaves room for them.
journey.JOURNEY_SECONDS = int(os.environ.get("VOLDEX_JOURNEY_SECONDS", "210"))
CUT_SECONDS = 60


def main(s):
    ports, panes, pictures = outage.four_panes_play(s, "en")

    cut = outage.PathCut([ports["sdk"], ports["http"], ports["live"]])
    s.step(f"the path to the recorder is cut silently for {CUT_SECONDS} s")
    cut.begin()
    began = time.monotonic()
    try:
        outage.every_pane_says_lost(s, panes, seconds=outage.KEEP_ALIVE_BOUND_SECONDS)
        # The fault lasts its minute: the program's state is watched, not waited for.
        s.wait_for(lambda: time.monotonic() - began >= CUT_SECONDS, "the cut's minute", seconds=CUT_SECONDS + 5)
        outage.every_pane_says_lost(s, panes, seconds=journey.WAIT_SECONDS)
    finally:
        cut.end()

    s.step("the path is back: with no click, every pane plays its channel again")
    back = outage.KEEP_ALIVE_BOUND_SECONDS + outage.RELOGIN_PERIOD_SECONDS + journey.WAIT_SECONDS
    outage.panes_play_again_then_quit(s, panes, pictures, "recorder-sim", seconds=back)


journey.run(main)
