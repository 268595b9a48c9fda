#!/usr/bin/python3
"""Remote playback as a new user starts it: menu -> 回放 -> "+" -> the recorder -> a channel -> a
time -> 确定. A picture shows within 3 s, then moves, and the time under the ruler runs; the same
channel chosen again draws again and leaves one stream open at the recorder."""
import journey
from playback_steps import choose, open_playback, plays_from, quit_with_every_stream_closed, recording, streams


def main(s):
    first = open_playback(s)
    at = [recording(first, 1), recording(first, 3)]
    choose(s, "Camera 01", at[0])
    plays_from(s, at[0])
    s.check(streams(s) == (1, 0), f"one stream opened, none closed: {streams(s)}")

    choose(s, "Camera 01", at[1])
    plays_from(s, at[1])
    s.wait_for(lambda: streams(s) == (2, 1), "the same channel's first stream closes")
    quit_with_every_stream_closed(s)


journey.run(main)
