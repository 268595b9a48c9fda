"""What the checks of failure records share (tests/journeys/journey_record.py, the test programs'
app/shell/tests/program_record_check.py): a planted failure is run as CTest runs it, and its output
must say what happened to its program, some of it in the last lines, which are what CI keeps of a
failed test."""
import re

LAST_LINES = 40


def last_lines(output):
    return "\n".join(output.splitlines()[-LAST_LINES:])


def missing(text, patterns, where):
    """A problem for each (what -> regular expression) of PATTERNS that TEXT does not match; WHERE
    names TEXT with its verb ("the output does")."""
    return [f"{where} not show {what} ('{pattern}')" for what, pattern in patterns.items()
            if not re.search(pattern, text)]


def verdict(output, problems, name):
    """Prints the whole output and each problem (status 1), or the last lines and that the record
    of NAME passed (status 0)."""
    if problems:
        print(output)
        print("\n".join("FAILED: " + p for p in problems))
        return 1
    print(last_lines(output))
    print(f"the record of {name}: passed")
    return 0
