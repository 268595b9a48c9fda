#!/usr/bin/python3
"""The camera-list button in PTZ mode, and back: the live screen is in live mode again - its title
reads 实况, no PTZ row shows, the PTZ button is off - and its pane plays."""
import journey
import live_screen


def main(s):
    live_screen.open_playing(s, channels=4)
    live_screen.ptz_mode_on(s)

    s.step("the camera list")
    s.press("通道列表")
    s.find("push button", "开始实况", contains=True)

    s.step("back to the live screen")
    back = s.wait_for(lambda: (s.find_all("push button", "返回") or s.find_all("push button", "\u2039") or [None])[0],
                      "the back button")
    s.press(back)
    s.find("label", "实况")
    s.gone("check box", "变倍")
    s.check(not s.find_all("label", "云台控制"), "the title still reads 云台控制")
    s.check("checked" not in s.states(s.find("check box", "云台")), "the PTZ button stays on")

    s.step("the pane plays in live mode")
    pane = s.wait_for(lambda: s.find_all("frame")[:1] or None, "a pane")
    s.shows_moving_pictures(pane, "pane-after")
    s.quit_program()


journey.run(main)
