#!/usr/bin/python3
"""Not a user's journey: the program with a planted hang before its first window (a library
preloaded only here), started as every journey starts it. It must fail; journey_record.py reads
what its failure recorded."""
import os

import journey


def main(s):
    _, http, password = s.start_recorder(channels=1)
    profile = s.demo_profile(http, password)
    env = {"LD_PRELOAD": os.environ["VOLDEX_PLANTED_HANG"],
           # The preloaded library comes before the address checker's runtime in the load order.
           "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}
    s.start_program(profile, env=env, seconds=int(os.environ.get("VOLDEX_PLANTED_WAIT", "10")))


journey.run(main)
