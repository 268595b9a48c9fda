#!/usr/bin/python3
"""PTZ mode on the live screen: the selected pane goes alone on the screen with the PTZ row under it
and keeps showing moving pictures (read from the screen) while PTZ mode is on."""
import journey
import live_screen


def main(s):
    live_screen.open_playing(s, channels=4)
    live_screen.ptz_mode_on(s)
    s.step("the pane shown alone still shows moving pictures")
    pane = s.live_panes(1, "the selected pane alone")
    s.shows_moving_pictures(pane, "ptz-pane")
    s.quit_program()


journey.run(main)
