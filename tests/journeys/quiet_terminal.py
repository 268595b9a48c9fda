#!/usr/bin/python3
"""A quiet terminal and a full log: the program starts on a demo profile whose recorder has
recordings, its four live panes play, then a recording plays back, and the window is closed. What the
program wrote on its terminal (standard output and error) is only lines of its log at the user's
level (warnings and errors); its detailed log in the profile holds the SDK's, the stream player's and
the decoder's lines, each with its source's own file name, never a path of the build machine or the
recorder's password."""
import os
import re

import journey
from playback_steps import choose, plays_from, recording, start_recorder_with_recordings
from terminal_lines import lines_other_than

# The clone this program was built from: no log line names a file by its place in it.
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Lines of the detailed log that show each part's lines reach it, with the source's own name.
PARTS = (
    ("the SDK's steps", r"\] \[debug\] sdk sdk_\w+\.cpp:\d+ "),
    ("the stream player's", r"\] \[\w+\] sdk player_\w+\.cpp:\d+ "),
    ("the H.264 decoder's", r"\] \[debug\] sdk dec_h264\.cpp:\d+ h264 call dec_h264_init"),
)


def main(s):
    s.step("a recorder with recordings, and a demo profile for it")
    first, http, password = start_recorder_with_recordings(s)
    profile = s.demo_profile(http, password)
    s.start_program(profile)
    s.live_screen_plays(4)

    s.open_section("回放")
    when = recording(first, 1)
    choose(s, "Camera 01", when)
    plays_from(s, when)
    s.quit_program()

    s.step("the terminal holds only lines the log wrote at the user's level")
    stray = lines_other_than(s.log_of(s.program_label), ("warning", "error", "critical"))
    s.check(not stray, f"{len(stray)} line(s) on the terminal that the log did not write at the user's level, "
                       "the first:\n" + "\n".join(stray[:20]))

    s.step("the detailed log holds every part's lines, by their sources' own names")
    with open(os.path.join(profile, "cache", "voldex", "logs", "voldex.log"), errors="replace") as file:
        log = file.read()
    for what, pattern in PARTS:
        s.check(re.search(pattern, log), f"none of {what} lines in the detailed log")
    s.check(SOURCE_DIR not in log, f"the detailed log names files by their place in {SOURCE_DIR}")
    s.check(password not in log, "the recorder's password is in the detailed log")


journey.run(main)
