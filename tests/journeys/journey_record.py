#!/usr/bin/python3
"""The harness's own checks: a planted journey is run as CTest runs a journey, and the last lines
of its output (what CI keeps of a failed test) must say what happened to its program.

    journey_record.py [hang|stopped|starved]

hang: a program that never shows its window fails its journey, and the record says that the
program is alive, its CPU time, and where its main thread waits. stopped: a program stopped by
SIGSTOP while the journey waits for it fails at once, the stopped program named. starved: a program
whose start is held runnable but starved of the processor passes, its wait gone past its bound."""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from record_check import last_lines, missing, verdict  # noqa: E402


class Case:
    def __init__(self, script, passes, expected, unexpected=(), state_kept=False):
        self.script = script
        self.passes = passes
        self.expected = expected  # what -> a text the last 40 lines must hold
        self.unexpected = unexpected  # patterns they must not hold
        self.state_kept = state_kept  # program-state.txt kept beside the screenshots


CASES = {
    "hang": Case("planted_hang.py", passes=False, state_kept=True, expected={
        "the wait that ran out": "waited 10 s for: the voldex window shows",
        "the program alive, with its CPU time": "voldex: alive (pid ",
        "that it made no progress": "voldex: no progress in the last",
        "where the main thread waits": "voldex_planted_hang_before_first_show",
        "who called it": "xcb_map_window",
    }),
    "stopped": Case("planted_stop.py", passes=False, state_kept=True, expected={
        "the stopped program": "voldex (pid ",
        "that it is stopped": "is stopped (state T",
        "the wait it stopped": "waiting for: a button no screen has",
        "its state when it was found": "), stopped, cpu ",
        "its main thread's stack": "main thread's stack",
    }, unexpected=(r"waited \d+ s.* for: a button no screen has", r"the journey took more than")),
    "starved": Case("planted_starved.py", passes=True, expected={
        "the wait past its bound while the program was kept from the processor":
            "the voldex window shows: past 5 s, of which",
        "the journey's end": "journey planted_starved: passed",
    }),
}


def main():
    name = sys.argv[1] if len(sys.argv) > 1 else "hang"
    case = CASES[name]
    with tempfile.TemporaryDirectory(prefix="journey-record-") as out:
        env = dict(os.environ, VOLDEX_JOURNEY_OUT=out)
        result = subprocess.run([sys.executable, os.path.join(HERE, case.script)], env=env,
                                capture_output=True, text=True, errors="replace", timeout=280)
        output = result.stdout + result.stderr
        record = last_lines(output)
        problems = []
        if (result.returncode == 0) != case.passes:
            problems.append(f"the journey {'failed' if case.passes else 'passed'} (status {result.returncode})")
        problems += missing(record, {what: re.escape(text) for what, text in case.expected.items()},
                            "the last 40 lines do")
        for pattern in case.unexpected:
            if re.search(pattern, record):
                problems.append(f"the last 40 lines hold '{pattern}'")
        if case.state_kept and not os.path.exists(os.path.join(out, "program-state.txt")):
            problems.append("no program-state.txt kept beside the screenshots")
        return verdict(output, problems, f"the {name} case")

sys.exit(main())
