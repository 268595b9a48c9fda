#!/usr/bin/python3
"""The playback speed: 快放 twice plays at 4X, 慢放 twice back at 1X. Each speed reaches the
recorder, the picture keeps moving, and the time under the ruler runs about four times as fast at
4X as at 1X (the two compared with each other, so a slow machine slows both alike)."""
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


def clock_rates(s, samples=5):
    """How fast the time under the ruler runs against the journey's clock, over SAMPLES - 1
    stretches of about a second: (the middle of the stretches' rates, the rate over all of them).
    The middle leaves out the pulls of the device's own play time (a jump now and then); the whole
    is the measure where a stretch counts only a second or two (the time shows whole seconds)."""
    shown = []
    for i in range(samples):
        if i:
            journey._pump_events(1.0)
        shown.append((time.monotonic(), shown_time(s)))
    rates = sorted((b - a) / (t - u) for (u, a), (t, b) in zip(shown, shown[1:]))
    whole = (shown[-1][1] - shown[0][1]) / (shown[-1][0] - shown[0][0])
    print("the time under the ruler runs " + ", ".join(f"{r:.1f}" for r in rates) + f" s a second ({whole:.1f} in all)",
          flush=True)
    return rates[(len(rates) - 1) // 2], whole


def main(s):
    first = open_playback(s)
    at = recording(first, 1, into=60)  # nineteen minutes of recording ahead: over four at 4X
    choose(s, "Camera 01", at)
    plays_from(s, at)
    picture = s.find(None, "回放画面")

    s.step("快放 twice: 4X")
    set_speed(s, "快放", ["2X", "4X"])
    s.shows_moving_pictures(picture, "picture at 4X")
    fast, _ = clock_rates(s)

    s.step("慢放 twice: 1X")
    set_speed(s, "慢放", ["2X", "1X"])
    s.shows_moving_pictures(picture, "picture at 1X")
    _, normal = clock_rates(s)
    s.check(normal > 0, "the time under the ruler stands still at 1X")
    s.check(2 * normal <= fast <= 8 * normal, f"the time under the ruler runs {fast:.1f} s a second at 4X and "
                                              f"{normal:.1f} at 1X")
    quit_with_every_stream_closed(s)


journey.run(main)
