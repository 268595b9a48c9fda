#!/usr/bin/python3
"""The network path to a recorder cut silently (its packets dropped, no reset), in English: four
panes play, the selected pane's caption giving its stream's rate. Cut for 2 s: within a second no
pane gives a rate (a picture that stands still does not look live), and none does until the path is
back and the pictures come again. Cut for a minute: within a second no pane gives a rate; every pane
then says the same thing, the connection to the device was lost, within the keep-alive's bound, and
never beside a rate; the path back: with no click, every pane shows its own channel's moving picture
again."""
import os
import time

import journey

import outage_steps as outage

# A minute's cut, the keep-alive's bound and the program's re-login period: the journey's own
# bound leaves room for them.
journey.JOURNEY_SECONDS = int(os.environ.get("VOLDEX_JOURNEY_SECONDS", "210"))
CUT_SECONDS = 60
# A drop shorter than the panes' lost message (3 s).
SHORT_CUT_SECONDS = 2


def a_pane_gives_its_rate(s, panes, seconds=journey.WAIT_SECONDS):
    s.wait_for(lambda: outage.pane_with_figure(s, panes), "a pane's caption gives its stream's rate", seconds=seconds)


def main(s):
    ports, panes, pictures = outage.four_panes_play(s, "en")
    cut = outage.PathCut([ports["sdk"], ports["http"], ports["live"]])

    s.step(f"the path to the recorder drops for {SHORT_CUT_SECONDS} s: within a second no pane gives a rate")
    a_pane_gives_its_rate(s, panes)
    cut.begin()
    began = time.monotonic()
    try:
        outage.figure_goes(s, panes)
        outage.no_figure_until(s, panes, lambda: time.monotonic() - began >= SHORT_CUT_SECONDS,
                               f"the drop's {SHORT_CUT_SECONDS} s", seconds=SHORT_CUT_SECONDS + 5)
    finally:
        cut.end()
    s.step("the path is back: the pictures come again, and with them the rate")
    a_pane_gives_its_rate(s, panes)

    s.step(f"the path to the recorder is cut silently for {CUT_SECONDS} s")
    cut.begin()
    began = time.monotonic()
    try:
        outage.figure_goes(s, panes)
        text = s.tr(outage.STREAM_LOST_TEXT)
        outage.no_figure_until(s, panes, lambda: all(text in outage.pane_says(s, p) for p in panes),
                               f"every pane says '{text}', none beside a rate",
                               seconds=outage.KEEP_ALIVE_BOUND_SECONDS)
        outage.every_pane_says_lost(s, panes, seconds=journey.WAIT_SECONDS)
        # The fault lasts its minute: the program's state is watched, not waited for.
        s.wait_for(lambda: time.monotonic() - began >= CUT_SECONDS, "the cut's minute", seconds=CUT_SECONDS + 5)
        outage.every_pane_says_lost(s, panes, seconds=journey.WAIT_SECONDS)
    finally:
        cut.end()

    s.step("the path is back: with no click, every pane plays its channel again")
    back = outage.KEEP_ALIVE_BOUND_SECONDS + outage.RELOGIN_PERIOD_SECONDS + journey.WAIT_SECONDS
    outage.panes_play_again_then_quit(s, panes, pictures, "recorder-sim", seconds=back)


journey.run(main)
