#!/usr/bin/python3
"""The playback speed: 快放 twice plays at 4X, 慢放 twice back at 1X. Each speed is the last one the
recorder is asked for while it shows, the picture keeps moving, and the time under the ruler runs
four times as fast at 4X as at 1X before it, and at 1X again as fast as before (each compared with
the first 1X, so a slow machine slows all alike)."""
import re
import time

import journey
from playback_steps import (choose, open_playback, opened, plays_from, quit_with_every_stream_closed, recording,
                            shown_time)

SPEED_CODES = {"1X": 9, "2X": 10, "4X": 11}
# How far the ruler's rate at a speed may lie from that speed times its first 1X rate, as a share of
# it: the time under the ruler shows whole seconds (a stretch of four seconds counts one more or one
# fewer) and moves to the device's own play time now and then. Runs on a machine loaded 25 on 8
# cores stayed within 15 %; half a speed step (2X taken for 4X) is 50 %.
RATE_JITTER = 0.3
# How long a new speed plays before its rate is taken.
SETTLE_SECONDS = 2.0
# Readings of a speed's rate before it is judged off: on a busy machine the program shows its time
# late and then catches up, and what the recorder sent at the former speed can play out for longer
# than the settling time (1X after 4X read 1.33 times the first 1X, its stretches from 0.2 to 2.4 s
# a second). A speed that was not taken reads off every time: 4X read as 1X, or 2X for 4X, is off
# by 50 % or more each time.
READINGS = 3


def last_speed(s, stream):
    """The last speed code (7 to 13) the recorder took for STREAM, or None."""
    codes = [int(c) for c in re.findall(rf"^playback control stream {stream} code (\d+) ", s.log_of("recorder-sim"),
                                        re.M)]
    speeds = [c for c in codes if 7 <= c <= 13]
    return speeds[-1] if speeds else None


def set_speed(s, button, steps):
    """Presses BUTTON once for each speed label of STEPS, each shown before the next press; the
    last speed is the last one the recorder is asked for."""
    stream = opened(s)[-1][0]
    for label in steps:
        s.press(button)
        s.find("label", label)
    code = SPEED_CODES[steps[-1]]
    s.wait_for(lambda: last_speed(s, stream) == code, f"the recorder plays at {steps[-1]} (code {code})")
    return stream


def clock_rate(s, samples=7):
    """How fast the time under the ruler runs against the journey's clock, over SAMPLES - 1
    stretches of about a second: the time shown over the time taken, the fastest and the slowest
    stretch left out. The time shows whole seconds, so a stretch on a busy machine counts one tick
    in 1.3 s or two in one; what is left out is a move to the device's own play time (a jump now
    and then) and the last pictures of a former speed."""
    shown = []
    for i in range(samples):
        if i:
            journey._pump_events(1.0)
        shown.append((time.monotonic(), shown_time(s)))
    in_order = [((b - a) / (t - u), b - a, t - u) for (u, a), (t, b) in zip(shown, shown[1:])]
    kept = sorted(in_order)[1:-1]
    rate = sum(d for _, d, _ in kept) / sum(t for _, _, t in kept)
    print("the time under the ruler runs " + ", ".join(f"{r:.1f}" for r, _, _ in in_order) +
          f" s a second ({rate:.2f} without the fastest and the slowest)", flush=True)
    return rate


def rate_near(s, expected):
    """The first of up to READINGS clock rates within RATE_JITTER of EXPECTED, else the last."""
    for _ in range(READINGS):
        rate = clock_rate(s)
        if abs(rate - expected) <= RATE_JITTER * expected:
            break
    return rate


def main(s):
    first = open_playback(s)
    at = recording(first, 1, into=60)  # nineteen minutes of recording ahead: over four at 4X
    choose(s, "Camera 01", at)
    plays_from(s, at)
    picture = s.find(None, "回放画面")
    stream = opened(s)[-1][0]

    s.step("at 1X, the time under the ruler runs")
    normal = clock_rate(s)
    s.check(normal > 0, "the time under the ruler stands still at 1X")
    s.check(last_speed(s, stream) in (None, SPEED_CODES["1X"]), f"the recorder was asked for code "
                                                                  f"{last_speed(s, stream)} at 1X")

    for button, steps, factor in (("快放", ["2X", "4X"], 4), ("慢放", ["2X", "1X"], 1)):
        s.step(f"{button} twice: {steps[-1]}")
        stream = set_speed(s, button, steps)
        s.shows_moving_pictures(picture, f"picture at {steps[-1]}")
        # What the recorder sent at the former speed plays out first: on a busy machine the first
        # seconds at 1X after 4X still run fast (stretches of 1.8 and 2.6 s a second were seen).
        journey._pump_events(SETTLE_SECONDS)
        rate = rate_near(s, factor * normal)
        code = last_speed(s, stream)
        s.check(code == SPEED_CODES[steps[-1]], f"the recorder was last asked for code {code} at {steps[-1]}")
        s.check(abs(rate - factor * normal) <= RATE_JITTER * factor * normal,
                f"the time under the ruler runs {rate:.2f} s a second at {steps[-1]}, {rate / normal:.2f} times "
                f"its {normal:.2f} at the first 1X")
    quit_with_every_stream_closed(s)


journey.run(main)
