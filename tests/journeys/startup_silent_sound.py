#!/usr/bin/python3
"""Start-up while the sound server takes the connection and never answers (a stuck or overloaded
one): the window shows, the live screen plays its four panes, and the window closes cleanly. Sound
is opened when there is sound to play, never before the first window."""
import journey


def main(s):
    s.step("a recorder with four channels, a demo profile, a sound server that never answers")
    _, http, password = s.start_recorder(channels=4)
    profile = s.demo_profile(http, password)
    s.start_program(profile, env=s.silent_sound_server())
    s.live_screen_plays(4)
    s.quit_program()


journey.run(main)
