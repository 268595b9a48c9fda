#!/usr/bin/python3
"""The check of the records that test programs take of a program they waited for in vain
(tests/support/program_record.h): a planted test (PlantedHeldProgram.cpp) holds its program with
SIGSTOP, so that its wait runs out, and is run as CTest runs a test. It must fail, and its output
must hold the held program's state and its threads' stacks, its output and its detailed log, and in
its last 40 lines (what CI keeps of a failed test) where the program's main thread waits.

    program_record_check.py PLANTED_PROGRAM voldex|simulator"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from record_check import last_lines, missing, verdict  # noqa: E402


class Case:
    def __init__(self, test, expected, last_lines):
        self.test = test
        self.expected = expected  # what -> a pattern the whole output must hold
        self.last_lines = last_lines  # what -> a pattern the last 40 lines must hold


CASES = {
    "voldex": Case("PlantedHeldProgram.VoldexStoppedWhileTheTestWaitsForItsEnd", expected={
        "the wait that ran out": r"voldex did not end within 3 s; its record:",
        "the program stopped, with its threads": r"voldex: alive \(pid \d+\), stopped, cpu .* threads",
        "every thread's stack": r"TID \d+:\n#0 |Thread \d+ .*\n#0 ",
        "its standard error": r"==== voldex: its standard error, the last 40 lines ====",
        "its detailed log": r"==== voldex: its detailed log .*voldex\.log, the last 40 lines ====(.|\n)*launch step 22/22",
    }, last_lines={
        "where it waits": r"==== voldex: where it waits ====",
        "its main thread's stack": r"voldex: main thread's stack \(full stacks above\):\n  #0 ",
    }),
    "simulator": Case("PlantedHeldProgram.SimulatorStoppedWhileTheTestStopsIt", expected={
        "the wait that ran out": r"recorder-sim \(pid \d+\): not ended 3000 ms after SIGTERM; its record:",
        "the program stopped, with its threads": r"recorder-sim: alive \(pid \d+\), stopped, cpu ",
        "every thread's stack": r"TID \d+:\n#0 |Thread \d+ .*\n#0 ",
        "its output": r"==== recorder-sim: its standard output, the last 40 lines ====\n(.*\n)*ready \d+",
    }, last_lines={
        "its main thread's stack": r"recorder-sim: main thread's stack \(full stacks above\):\n  #0 ",
        "that the test failed": r"ended by SIGKILL",
    }),
}


def main():
    planted, name = sys.argv[1], sys.argv[2]
    case = CASES[name]
    # Both channels on one pipe, in the order they were written, as CTest keeps a test's output.
    result = subprocess.run([planted, f"--gtest_filter={case.test}"], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, errors="replace", timeout=600)
    output = result.stdout
    problems = [] if result.returncode != 0 else ["the planted test passed"]
    problems += missing(output, case.expected, "the output does")
    problems += missing(last_lines(output), case.last_lines, "the last 40 lines do")
    return verdict(output, problems, f"the held {name}")


sys.exit(main())
