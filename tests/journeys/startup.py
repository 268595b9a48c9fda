#!/usr/bin/python3
"""Start-up with a demonstration profile: the window has a title, the program opens on the live
screen with its title, and the four panes of the recorder's channels show moving pictures on the
screen. Closing the window ends the program cleanly."""
import journey


def main(s):
    s.step("a recorder with four channels and a demo profile for it")
    _, http, password = s.start_recorder(channels=4)
    profile = s.demo_profile(http, password)
    s.start_program(profile)

    s.step("the window has a title")
    title = s.main_window().name
    s.check(title.strip(), "the window has no title")

    s.live_screen_plays(4)
    s.quit_program()


journey.run(main)
