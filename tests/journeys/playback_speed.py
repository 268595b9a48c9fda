#!/usr/bin/python3
"""The playback speed: 快放 twice plays at 4X, 慢放 twice back at 1X. Each speed reaches the
recorder, the picture keeps moving, and the time under the ruler runs about four times as fast at
4X as at 1X (measured against each other over equal stretches, so a slow machine slows both)."""
import time

import journey
from playback_steps import (choose, open_playback, opened, plays_from, quit_with_every_stream_closed, recording,
                            shown_time)

SPEED_CODES = {"1X": 9, "2X": 10, "4X": 11}


def set_speed(s, button, steps):
    """Presses BUTTON once for each speed label of STEPS, each shown before the next press; the
    last speed reaches the recorder."""
    stream = opened(s)[-1][0]
    command = f"playback control stream {stream} code {SPEED_CODES[steps[-1]]} "
    sent = s.log_of("recorder-sim").count(command)
    for label in steps:
        s.press(button)
        s.find("label", label)
    s.wait_for(lambda: s.log_of("recorder-sim").count(command) > sent, f"the recorder plays at {steps[-1]}")


def clock_rate(s, seconds=4):
    """Seconds the time under the ruler advances in SECONDS of the journey's clock, per second."""
    started, begun = shown_time(s), time.monotonic()
    journey._pump_events(seconds)
    return (shown_time(s) - started) / (time.monotonic() - begun)


def main(s):
    first = open_playback(s)
    at = recording(first, 1, into=60)  # nineteen minutes of recording ahead: over four at 4X
    choose(s, "Camera 01", at)
    plays_from(s, at)
    picture = s.find(None, "回放画面")

    s.step("快放 twice: 4X")
    set_speed(s, "快放", ["2X", "4X"])
    s.shows_moving_pictures(picture, "picture at 4X")
    fast = clock_rate(s)

    s.step("慢放 twice: 1X")
    set_speed(s, "慢放", ["2X", "1X"])
    s.shows_moving_pictures(picture, "picture at 1X")
    normal = clock_rate(s)
    s.check(normal > 0, "the time under the ruler stands still at 1X")
    s.check(2 <= fast / normal <= 8, f"the time under the ruler runs {fast:.2f} s a second at 4X and "
                                     f"{normal:.2f} at 1X")
    quit_with_every_stream_closed(s)


journey.run(main)
