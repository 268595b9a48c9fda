#!/usr/bin/python3
"""A screen reader selects a live pane as a click does: four panes play; the reader presses the third
(its accessible press), which then reads as selected, and the tool bar's 抓拍 takes that pane's
snapshot: the picture saved in the profile is the third channel's."""
import glob
import os

from PIL import Image

import journey
import live_screen


def pictures(s):
    return glob.glob(os.path.join(s.work, "profile", "**", "*.jpg"), recursive=True)


def main(s):
    panes = live_screen.open_playing(s, channels=4)
    # Row by row: the third pane is the second row's first.
    third = sorted(panes, key=lambda p: s.extents(p)[1::-1])[2]

    s.step("the reader presses the third pane: it reads as selected")
    s.press_as_reader(third)
    s.wait_for(lambda: "selected" in s.states(third), "the third pane selected")
    s.check(sum("selected" in s.states(p) for p in s.find_all("frame")) == 1, "more than one pane reads as selected")

    s.step("the tool bar's snapshot is the third pane's")
    mark = s.mark()
    s.press_as_reader(s.find("check box", "抓拍"))
    s.find_shown("label", "截图保存成功", mark)
    saved = s.wait_for(lambda: pictures(s), "the snapshot's file")
    shown = journey.picture_in(Image.open(saved[0]))
    s.check(shown == s.picture("recorder-sim", 3),
            f"the snapshot shows {s.picture_name(shown) if shown is not None else 'no recorder picture'}, "
            f"not {s.picture_name(s.picture('recorder-sim', 3))}")
    s.quit_program()


journey.run(main)
