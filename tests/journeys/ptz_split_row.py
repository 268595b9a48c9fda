#!/usr/bin/python3
"""PTZ mode's row stands over the split row it replaces: once PTZ mode is on, "9 panes" (and the
rest of the split row: 4 and 16 panes, remember, favourite) is not in the accessibility tree, and a
reader's press on the "9 panes" node it kept from before does nothing: the screen keeps its one pane
under the PTZ title."""
import journey
import live_screen



def panes(s, count):
    """The split button's name for COUNT panes in the interface's language."""
    return s.tr("%1画面").replace("%1", str(count))


def main(s):
    live_screen.open_playing(s, channels=4)
    nine = s.find("check box", panes(s, 9))
    split_row = (panes(s, 4), panes(s, 9), panes(s, 16), "记忆", "收藏")

    live_screen.ptz_mode_on(s)
    s.step("the split row is out of the tree")
    s.live_panes(1, "the selected pane alone")
    for name in split_row:
        s.check(not s.find_all(None, name, showing=False), f"'{name}' is still in the tree in PTZ mode")

    s.step("a reader's press on the kept '9 panes' does nothing")
    s.press_as_reader(nine)
    # The zoom sub-mode's press, delivered the same way after it, shows its row: a press on "9 panes"
    # that got through has made nine panes by then.
    s.press_as_reader(s.find("check box", "变倍"))
    s.find("push button", "拉近")
    s.check(len(s.find_all("frame")) == 1, f"{len(s.find_all('frame'))} panes under the PTZ title")
    s.check(s.find_all("label", "云台控制"), "the PTZ title is gone")
    s.quit_program()


journey.run(main)
