#!/usr/bin/python3
"""A tap on a pane of a recorder that restarted quickly, in English: four panes play; the recorder
stops (killed, no goodbye) and every pane says the connection to the device was lost; 5 s after it
went it starts again on its own ports, having forgotten the program's session. 1 s after it listens
again the user taps the second pane: within 5 s that pane shows its own channel's moving picture
(the program logs in anew, then starts it), and no toast says the device does not support the
stream type (a start refused for the session is not tried as another type); then every pane plays
again."""
import time

import journey

import outage_steps as outage

DOWN_SECONDS = 5
# The user taps this long after the recorder listens again, and expects the pane back within TAP_SECONDS.
TAP_AFTER_SECONDS = 1
TAP_SECONDS = 5
# The stream-type fall-back's toast (the key) and the program's line when it tries another type.
FALLBACK_TEXT = "当前设备不支持该模式，正在尝试为您切换到均衡模式..."
FALLBACK_LINE = "stream type 3 refused"


def main(s):
    ports, panes, pictures = outage.four_panes_play(s, "en")

    back = outage.restart_recorder_after(s, ports, panes, DOWN_SECONDS)
    outage.wait_since(s, back, TAP_AFTER_SECONDS, f"the recorder listens {TAP_AFTER_SECONDS} s")

    s.step(f"a tap on the second pane: within {TAP_SECONDS} s it plays its channel, no toast")
    shown = s.mark()
    logged = len(s.program_log())
    s.click_at(panes[1])
    tapped = time.monotonic()
    s.shows_moving_pictures(panes[1], "pane-2-again", pictures[1], seconds=TAP_SECONDS)
    print(f"the tapped pane moving {time.monotonic() - tapped:.1f} s after the tap", flush=True)
    names = {FALLBACK_TEXT, s.tr(FALLBACK_TEXT)}
    s.check(not any(name in names for _, name in s.shown[shown:]) and not s.find_all("label", FALLBACK_TEXT),
            f"a toast said '{s.tr(FALLBACK_TEXT)}'")
    s.check(FALLBACK_LINE not in s.program_log()[logged:], "the start was tried as another stream type")

    s.step("every pane plays its channel again")
    outage.panes_play_again_then_quit(s, panes, pictures, "recorder-sim-again")


journey.run(main)
