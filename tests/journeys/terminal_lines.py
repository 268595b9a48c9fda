"""What the program wrote on its terminal (standard output and error): the application log writes
there only at the user's level, as "[date time.ms] [app] [level] text"; anything else came from
somewhere that bypassed the log."""
import re

_LINE = re.compile(r"\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[app\] \[(\w+)\] ")


def lines_other_than(text, levels):
    """The non-empty lines of TEXT that are not log lines at one of LEVELS ("warning", "error",
    "critical")."""
    found = []
    for line in text.splitlines():
        match = _LINE.match(line)
        if line.strip() and not (match and match.group(1) in levels):
            found.append(line)
    return found
