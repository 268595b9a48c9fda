#!/usr/bin/python3
"""A snapshot from the live screen's tool bar: the screen confirms that it was saved."""
import journey
import live_screen


def main(s):
    live_screen.open_playing(s, channels=4)
    s.step("a snapshot from the tool bar")
    mark = s.mark()
    s.press("抓拍", role="check box")
    s.find_shown("label", "截图保存成功", mark)
    s.quit_program()


journey.run(main)
