#!/usr/bin/python3
"""An alarm's playback jump: the cloud recorder, recording around now, raises a motion alarm; in the
event list the alarm's row's 回放 opens the playback screen, which plays the alarm's channel from
five seconds before the alarm: moving pictures, the time under the ruler there, one stream."""
import time

import journey

import alarm_common as alarm
from playback_steps import opened, plays_from, quit_with_every_stream_closed

OLDER_EVENTS = 3          # the recorder's log holds three older entries the first pull brings
LEAD = 5                  # the playback starts this long before the alarm


def main(s):
    now = int(time.time())
    profile, account, password, control = alarm.cloud_world(s, recorder_extra=(
        "--recordings", "1", "--recording-start", str(now - 3600), "--recording-seconds", "7200"))
    s.start_program(profile)
    alarm.sign_in(s, account, password)
    alarm.turn_alarm_on(s)

    s.step("the recorder raises a motion alarm; the event list shows it first")
    when = alarm.raise_alarm(s, control)
    s.open_section("事件列表")
    title = f"{s.tr('事件列表')}({OLDER_EVENTS + 1})"
    s.wait_for(lambda: s.screen_title() == title, f"the event list's title '{title}'")

    s.step("the alarm's 回放: the playback screen plays from five seconds before the alarm")
    row = s.wait_for(lambda: next(iter(s.find_all("list item")), None), "the newest event's row")
    s.press("回放", root=row)
    s.find(None, "回放画面")
    s.chosen_at = time.monotonic()
    s.wait_for(lambda: opened(s, "cloud-recorder"), "the recorder opens a playback stream")
    begin = opened(s, "cloud-recorder")[0][1]
    s.check(begin == when - LEAD, f"the stream begins at {begin}, the alarm was at {when}")
    plays_from(s, when - LEAD)
    s.check(len(opened(s, "cloud-recorder")) == 1, "one stream for one jump")
    quit_with_every_stream_closed(s, "cloud-recorder")


journey.run(main)
