#!/usr/bin/python3
"""One start as every journey starts the program (a recorder, a demo profile, `voldex` on its own
display with the accessibility bus), its window waited for, then closed: what start_loop.py
repeats. Not registered as a test of its own (journey.startup covers the start)."""
import os

import journey


def main(s):
    _, http, password = s.start_recorder(channels=4)
    profile = s.demo_profile(http, password)
    # VOLDEX_START_SILENT_SOUND=1: the sound server takes the connection and never answers.
    env = s.silent_sound_server() if os.environ.get("VOLDEX_START_SILENT_SOUND") == "1" else None
    s.start_program(profile, env=env)
    s.quit_program()


journey.run(main)
