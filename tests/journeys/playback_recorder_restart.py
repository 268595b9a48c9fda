#!/usr/bin/python3
"""Playback of a recorder that goes and comes back: a recorder added by address (or, with the
argument "demo", the demo profile's recorder) plays a recording; the recorder is killed
(no goodbye) and stays away 60 s: the picture says the connection to the device was lost, the play
button shows the stopped state and the time under the ruler stands at the last picture the recorder
sent, never past it on the way. Started again on its own ports, with no click: the recorder's new
playback opens at that time (within 2 s: no stretch of the recording skipped), the pictures move
again and the time runs on, never past the last second the recorder sent."""
import os
import re
import sys
import time

import journey
import outage_steps as outage
from device_steps import add_recorder_by_address
from playback_steps import (choose, opened, plays_from, quit_with_every_stream_closed, recording,
                            shown_time, start_recorder_with_recordings)

# The start, the recorder's 60 s away, the keep-alive's bound and a re-login period after its return:
# longer than a playback journey's own bound.
journey.JOURNEY_SECONDS = int(os.environ.get("VOLDEX_JOURNEY_SECONDS", "300"))
AWAY_SECONDS = 60
# The program reads the recorder's position every 10 s: a watch of play that takes one in.
WATCH_SECONDS = 12
ADDED_NAME = "Lobby"


def last_position_sent(s, stream, label="recorder-sim"):
    """The last second of recording the recorder LABEL sent on STREAM ("playback stream N at T")."""
    sent = re.findall(rf"^playback stream {stream} at (\d+)$", outage.log_of_newest(s, label), re.M)
    s.check(sent, f"{label} reported no position of stream {stream}")
    return int(sent[-1])


def clock(seconds):
    """A time in seconds since 1970 as the ruler shows it."""
    return time.strftime("%H:%M:%S", time.localtime(seconds))


def never_past_sent(s, stream, label, seconds):
    """For SECONDS of play, each time read under the ruler is no later than the last second the
    recorder LABEL had sent on STREAM by then."""
    began = time.monotonic()

    def watched():
        shown = shown_time(s)
        sent = last_position_sent(s, stream, label)
        s.check(shown <= sent, f"the time under the ruler shows {clock(shown)}, past the last second {label} "
                               f"sent ({clock(sent)})")
        return time.monotonic() - began >= seconds

    s.wait_for(watched, f"{seconds} s of play", seconds=seconds + journey.WAIT_SECONDS)


def main(s):
    demo = sys.argv[1:] == ["demo"]
    s.step("a recorder with recordings and gaps")
    first, http, password = start_recorder_with_recordings(s)
    ports = outage.recorder_ports(s)
    if demo:
        s.start_program(s.demo_profile(http, password))
        device_name = "Demo"
    else:
        s.start_program(s.empty_profile())
        add_recorder_by_address(s, ADDED_NAME, http, password)
        device_name = ADDED_NAME
    s.open_section("回放")
    at = recording(first, 1)
    choose(s, "Camera 01", at, device_name=device_name)
    plays_from(s, at, channel=1)
    picture = s.find(None, "回放画面")
    stream = opened(s)[-1][0]

    s.step("the recorder is killed")
    outage.stop_recorder(s)
    killed = time.monotonic()
    sent = last_position_sent(s, stream)
    s.step("the picture says the connection to the device was lost, the time under the ruler never past "
           "the last second the recorder sent meanwhile; the play button shows the stopped state")

    def lost_and_never_past():
        shown = shown_time(s)
        s.check(shown <= sent, f"the time under the ruler shows {clock(shown)}, past the last second the "
                               f"recorder sent ({clock(sent)})")
        return s.find_all("push button", outage.STREAM_LOST_TEXT)

    s.wait_for(lost_and_never_past, "the picture says the connection to the device was lost")
    s.find("push button", "播放")
    s.step("the time under the ruler stands at the last picture sent")
    held = shown_time(s)
    journey._pump_events(2)
    s.check(shown_time(s) == held, "the time under the ruler runs on without pictures")
    s.check(sent - 2 <= held <= sent, f"the time stands at {held}, the last second the recorder sent was {sent}")

    s.step(f"the recorder stays away {AWAY_SECONDS} s")
    journey._pump_events(max(0.0, AWAY_SECONDS - (time.monotonic() - killed)))
    s.find("push button", outage.STREAM_LOST_TEXT)
    s.check(shown_time(s) == held, "the time under the ruler moved while the recorder was away")

    s.step("the recorder starts again on its own ports")
    outage.start_recorder_again(s, ports)
    s.step("with no click, the recorder's new playback opens at the time that stood")
    back = outage.KEEP_ALIVE_BOUND_SECONDS + outage.RELOGIN_PERIOD_SECONDS + journey.WAIT_SECONDS
    s.wait_for(lambda: opened(s, "recorder-sim-again"), "the recorder opens a playback again", seconds=back)
    begin = opened(s, "recorder-sim-again")[0][1]
    s.check(begin == held, f"the new playback begins at {begin}, the time stood at {held}")
    s.check(abs(begin - sent) <= 2, f"the new playback begins at {begin}, the last second sent was {sent}")
    s.step("the pictures move again, the message gone, the time running")
    s.gone("push button", outage.STREAM_LOST_TEXT)
    s.shows_moving_pictures(picture, "playback-again", s.picture("recorder-sim", 1))
    s.wait_for(lambda: shown_time(s) > held, "the time under the ruler runs on from where it stood")
    s.find("push button", "暂停")
    s.step(f"over {WATCH_SECONDS} s of play (a proofread among them) the time under the ruler is never past "
           "the last second the recorder sent")
    never_past_sent(s, opened(s, "recorder-sim-again")[-1][0], "recorder-sim-again", WATCH_SECONDS)
    quit_with_every_stream_closed(s, "recorder-sim-again")


journey.run(main)
