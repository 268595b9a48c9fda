#!/usr/bin/python3
"""The playback ruler dragged by the pointer: into a gap between recordings the playback pauses (the
screen says so, the recorder holds the stream, the time under the ruler stands still); onto a
recording it plays from the dragged time, in a new stream, the old one closed."""
import journey
from playback_steps import (GAP, RECORDING, choose, controlled, in_gap, open_playback, opened, plays_from,
                            quit_with_every_stream_closed, recording, ruler_pixels, shown_time, streams)

PAUSE = 100  # the recorder's play command that holds a stream


def drag_to(s, when):
    """Drags the ruler from the time it shows to WHEN (later times lie to the right: the ruler
    moves left); returns the time it shows after the drag."""
    s.drag(s.find(None, "时间轴"), -ruler_pixels(s, when - shown_time(s)))
    return shown_time(s)


def main(s):
    first = open_playback(s)
    at = recording(first, 1)
    choose(s, "Camera 01", at)
    plays_from(s, at)
    playing = opened(s)[-1][0]

    s.step("drag the ruler into the gap after the recording")
    dragged = drag_to(s, recording(first, 1, into=RECORDING + GAP // 2))
    s.check(in_gap(first, dragged), f"the drag ended at {dragged}, not between two recordings")
    s.step("the playback pauses: the screen says so and the time stands still")
    s.find("label", "暂停")
    s.wait_for(lambda: controlled(s, playing, PAUSE), "the recorder holds the stream")
    held = shown_time(s)
    journey._pump_events(1.5)
    s.check(shown_time(s) == held, "the time under the ruler runs on in a gap")
    s.check(streams(s) == (1, 0), f"a drag into a gap opens or closes no stream: {streams(s)}")

    s.step("drag the ruler onto the next recording")
    dragged = drag_to(s, recording(first, 2))
    s.check(not in_gap(first, dragged), f"the drag ended at {dragged}, in a gap")
    s.chosen_at = journey.time.monotonic()
    s.wait_for(lambda: len(opened(s)) == 2, "the recorder opens a stream at the dragged time")
    begin = opened(s)[-1][1]
    s.check(abs(begin - dragged) <= 2, f"the stream begins at {begin}, the drag ended at {dragged}")
    plays_from(s, dragged)
    s.wait_for(lambda: streams(s) == (2, 1), "the held stream closes")
    quit_with_every_stream_closed(s)


journey.run(main)
