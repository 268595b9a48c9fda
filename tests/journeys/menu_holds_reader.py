#!/usr/bin/python3
"""The side menu holds a screen reader as a modal dialog does: opened over the playing live screen,
nothing of the screen shows in the tree (its panes and tool bar leave it), and a reader's press on
抓拍 (the node it kept from before the menu came) takes no snapshot; the menu's backdrop, pressed as
a reader does, closes the menu, and 抓拍 then takes one snapshot, the only picture in the profile."""
import glob
import os

import journey
import live_screen

SNAPSHOT = "抓拍"
CLOSE_MENU = "关闭菜单"


def pictures(s):
    return glob.glob(os.path.join(s.work, "profile", "**", "*.jpg"), recursive=True)


def main(s):
    live_screen.open_playing(s, channels=4)
    snapshot = s.find("check box", SNAPSHOT)

    s.step("the menu opens over the live screen: the screen leaves the tree")
    s.press("菜单")
    backdrop = s.find("push button", CLOSE_MENU)
    s.find("push button", "回放")  # the menu's rows
    s.wait_for(lambda: not s.find_all("check box", SNAPSHOT, showing=False) and not s.find_all("frame", showing=False),
               "the tool bar and the panes out of the tree")

    s.step("a reader's press on the snapshot button it kept takes no snapshot")
    mark = s.mark()
    s.press_as_reader(snapshot)
    # The backdrop's press, delivered the same way after it, closes the menu: a snapshot that got
    # through would be written by the time the live screen's own snapshot below is.
    s.press_as_reader(backdrop)
    s.gone("push button", CLOSE_MENU)
    s.check(not [n for r, n in s.shown[mark:] if r == "label" and n == s.tr("截图保存成功")],
            "a snapshot was saved while the menu was open")

    s.step("the menu closed, the snapshot button takes one")
    mark = s.mark()
    s.press(s.find("check box", SNAPSHOT))
    s.find_shown("label", "截图保存成功", mark)
    s.wait_for(lambda: pictures(s), "the snapshot's file")
    s.check(len(pictures(s)) == 1, f"{len(pictures(s))} pictures in the profile after one snapshot: {pictures(s)}")
    s.quit_program()


journey.run(main)
