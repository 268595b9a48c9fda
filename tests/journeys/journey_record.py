#!/usr/bin/python3
"""The harness's record of a program that never shows its window: the journey fails, and the last
lines of its output (what CI keeps of a failed test) say that the program is alive, its CPU time,
and where its main thread waits."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    with tempfile.TemporaryDirectory(prefix="journey-record-") as out:
        env = dict(os.environ, VOLDEX_JOURNEY_OUT=out)
        result = subprocess.run([sys.executable, os.path.join(HERE, "planted_hang.py")], env=env,
                                capture_output=True, text=True, errors="replace", timeout=280)
        output = result.stdout + result.stderr
        record = "\n".join(output.splitlines()[-40:])
        problems = []
        if result.returncode == 0:
            problems.append("the journey passed although the program never showed its window")
        expected = {
            "the wait that ran out": "waited 10 s for: the voldex window shows",
            "the program alive, with its CPU time": "voldex: alive (pid ",
            "where the main thread waits": "voldex_planted_hang_before_first_show",
            "who called it": "xcb_map_window",
        }
        for what, text in expected.items():
            if text not in record:
                problems.append(f"the last 40 lines do not name {what} ('{text}')")
        state = os.path.join(out, "program-state.txt")
        if not os.path.exists(state):
            problems.append("no program-state.txt kept beside the screenshots")
        if problems:
            print(output)
            print("\n".join("FAILED: " + p for p in problems))
            return 1
        print(record)
        print("the record names the hang: passed")
        return 0


sys.exit(main())
