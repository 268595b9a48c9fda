#!/usr/bin/python3
"""Not a user's journey: the program is stopped (SIGSTOP) while the journey waits for a button that
never shows, so that the harness is inside a call the stopped program never answers. It must fail
at once, naming the stopped program, long before the wait's own bound; journey_record.py reads
what its failure recorded."""
import os
import signal

import journey


def main(s):
    s.start_program(s.empty_profile())
    s.step("the program is stopped while the journey waits for it")
    stopped = []

    def never_shows():
        if not stopped:
            os.kill(s.program.pid, signal.SIGSTOP)
            stopped.append(True)
        return s.find_all("push button", "a button no screen has")

    s.wait_for(never_shows, "a button no screen has", seconds=journey.JOURNEY_SECONDS)


journey.run(main)
