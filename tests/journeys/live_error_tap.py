#!/usr/bin/python3
"""In Chinese, the recorder's media connections reset under the panes while the recorder stays
logged in: the panes say the connection to the device was lost; a click on one pane's message
starts that pane again at once, and it shows its own channel's moving picture."""
import journey

import outage_steps as outage


def main(s):
    ports, panes, pictures = outage.four_panes_play(s, "zh")

    s.step("the recorder's media connections are reset")
    outage.reset_connections(s, ports["live"])
    outage.every_pane_says_lost(s, panes, seconds=journey.WAIT_SECONDS)

    s.step("a click on the second pane's message starts it again")
    starts = outage.live_starts(s, "recorder-sim")
    s.click_at(panes[1])
    s.wait_for(lambda: outage.live_starts(s, "recorder-sim") > starts, "the recorder starts the pane's stream again")
    s.wait_for(lambda: s.tr(outage.STREAM_LOST_TEXT) not in outage.pane_says(s, panes[1]),
               "the second pane's message goes")
    s.shows_moving_pictures(panes[1], "pane-2-again", pictures[1])
    s.quit_program()
    s.step("the recorder has no stream left open")
    outage.no_stream_left_open(s, "recorder-sim")


journey.run(main)
