#!/usr/bin/python3
"""Remote playback of one channel, then another, each showing its own picture: the first channel's
stream closes. Leaving for the live section plays the channel live there, among the recorder's
four, each pane with its own channel's picture, and leaves no playback stream open at the
recorder."""
import journey
from playback_steps import choose, open_playback, plays_from, quit_with_every_stream_closed, recording, streams


def main(s):
    first = open_playback(s)
    at = [recording(first, 2), recording(first, 4)]
    choose(s, "Camera 01", at[0])
    plays_from(s, at[0], channel=1)
    choose(s, "Camera 02", at[1])
    plays_from(s, at[1], channel=2)
    s.wait_for(lambda: streams(s) == (2, 1), "the first channel's stream closes")
    s.check("playback open ch 2 " in s.log_of("recorder-sim"), "the second channel is played")

    s.open_section("实况")
    s.step("the live section plays the channel, and no playback stream is left open")
    panes = s.live_panes(4)
    panes.sort(key=lambda p: s.extents(p)[1::-1])  # row by row: channels 1 to 4, the played one's among them
    s.shows_moving_pictures(panes, "live pane", [s.picture("recorder-sim", ch) for ch in range(1, 5)])
    s.wait_for(lambda: streams(s)[0] == streams(s)[1], "every playback stream closes")
    quit_with_every_stream_closed(s)


journey.run(main)
