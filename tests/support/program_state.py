#!/usr/bin/python3
"""What a program a test waited for in vain was doing: whether it is alive, its CPU time against its
age, each thread's state and every thread's stack (eu-stack, else gdb), read from /proc and by
attaching to it for a moment. The journeys' harness imports it; a test program runs it:

    program_state.py PID LABEL [--output NAME FILE] [--log FILE]

prints the record of process PID (named LABEL) and of every process below it: first every
thread's state and stack, then the last lines of FILE as the program's output NAME ("standard
error") and of its detailed log, then a summary (each process's state and its main thread's stack),
so that the last lines of a failed test's output still say where the program waits. The program
is only read, never ended."""
import os
import re
import shutil
import subprocess
import sys

# The kernel's one-letter process states (proc(5)).
STATES = {"R": "running", "S": "sleeping", "D": "waiting on the disk (uninterruptible)", "Z": "a zombie",
          "T": "stopped", "t": "stopped by a tracer", "X": "dead", "I": "idle"}
# Frames of the main thread shown in the summary: enough to see what it waits in and who called it.
SUMMARY_FRAMES = 14
STACK_SECONDS = 60
# Lines of the program's output and of its log in the record.
TAIL_LINES = 40


class ProgramState:
    """What a program was doing when a wait for it ran out: `summary` (a few lines for the test's
    record) and `full` (every thread's state and stack)."""

    def __init__(self, summary, full):
        self.summary = summary
        self.full = full


def proc_stat(path):
    """The fields of /proc/<pid>/stat (or of a thread's) that the records use."""
    with open(path) as f:
        text = f.read()
    # The command name is in brackets and may hold spaces: the fields start after its last ')'.
    comm = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    return {"comm": comm, "state": fields[0], "ppid": int(fields[1]), "utime": int(fields[11]),
            "stime": int(fields[12]), "starttime": int(fields[19])}


def _read(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return None


def state_of(pid, label, full_at="above"):
    """The ProgramState of the running process PID, named LABEL; its summary says where the full
    stacks are (FULL_AT)."""
    try:
        stat = proc_stat(f"/proc/{pid}/stat")
        ticks = os.sysconf("SC_CLK_TCK")
        with open("/proc/uptime") as f:
            uptime = float(f.read().split()[0])
        cpu = (stat["utime"] + stat["stime"]) / ticks
        age = uptime - stat["starttime"] / ticks
        threads = []
        for tid in sorted(os.listdir(f"/proc/{pid}/task"), key=int):
            each = proc_stat(f"/proc/{pid}/task/{tid}/stat")
            wchan = _read(f"/proc/{pid}/task/{tid}/wchan") or "-"
            threads.append((int(tid), each["comm"], each["state"], (each["utime"] + each["stime"]) / ticks, wchan))
    except (OSError, ValueError, KeyError) as error:
        line = f"{label}: its state could not be read ({error})"
        return ProgramState([line], line)
    running = sum(1 for t in threads if t[2] == "R")
    main = next((t for t in threads if t[0] == pid), None)
    head = (f"{label}: alive (pid {pid}), {STATES.get(stat['state'], stat['state'])}, cpu {cpu:.2f} s in "
            f"{age:.1f} s, {len(threads)} threads ({running} running)")
    if main:
        head += f"; main thread {STATES.get(main[2], main[2])} in {main[4]}, cpu {main[3]:.2f} s"
    stacks = thread_stacks(pid)
    main_stack = main_thread_frames(stacks, pid)
    summary = [head]
    if main_stack:
        summary.append(f"{label}: main thread's stack (full stacks {full_at}):")
        summary += ["  " + frame for frame in main_stack[:SUMMARY_FRAMES]]
    else:
        summary.append(f"{label}: no stack could be taken")
    table = "\n".join(f"  thread {tid} {comm}: {STATES.get(state, state)}, cpu {cpu_s:.2f} s, in {wchan}"
                      for tid, comm, state, cpu_s, wchan in threads)
    return ProgramState(summary, f"{head}\n{table}\n\n{stacks}")


def thread_stacks(pid):
    """Every thread's stack of process PID as text, by attaching to it for a moment."""
    commands = []
    if shutil.which("eu-stack"):
        commands.append(["eu-stack", "-p", str(pid)])
    if shutil.which("gdb"):
        commands.append(["gdb", "-nx", "-batch", "-p", str(pid), "-ex", "thread apply all bt 40"])
    if not commands:
        return "no stack tool (eu-stack or gdb) is installed"
    problems = []
    for command in commands:
        try:
            result = subprocess.run(command, capture_output=True, text=True, errors="replace",
                                    timeout=STACK_SECONDS, stdin=subprocess.DEVNULL)
        except (OSError, subprocess.TimeoutExpired) as error:
            problems.append(f"{command[0]}: {error}")
            break  # a program that cannot be read in a minute will not be in the next one either
        if "#0" in result.stdout:
            return f"$ {' '.join(command)}\n{result.stdout}"
        problems.append(f"{command[0]} ({result.returncode}): {(result.stderr or result.stdout).strip()[-300:]}")
    return "no stack could be taken: " + "; ".join(problems)


def main_thread_frames(stacks, pid):
    """The frames of thread PID (the main thread) in eu-stack's or gdb's output, one line each."""
    frames = []
    inside = False
    for line in stacks.splitlines():
        if line.startswith("TID ") or line.startswith("Thread "):
            # eu-stack: "TID 1234:"; gdb: "Thread 1 (Thread 0x7f... (LWP 1234) "voldex"):"
            inside = re.match(rf"TID {pid}:|Thread \d+ .*\(LWP {pid}\)", line) is not None
            continue
        if inside and line.lstrip().startswith("#"):
            frames.append(re.sub(r"\s+", " ", line.strip()))
    return frames


def descendants(pid):
    """The processes below PID (its children, theirs, ...), parents first."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                children.setdefault(proc_stat(f"/proc/{entry}/stat")["ppid"], []).append(int(entry))
            except (OSError, ValueError, IndexError):
                continue
    found = []
    queue = list(children.get(pid, []))
    while queue:
        each = queue.pop(0)
        found.append(each)
        queue += children.get(each, [])
    return found


def _tail(path, lines):
    try:
        with open(path, errors="replace") as f:
            kept = f.read().splitlines()[-lines:]
    except OSError as error:
        return [f"(not readable: {error})"]
    return kept or ["(empty)"]


def record(pid, label, output=None, log=None):
    """The whole record of process PID and the processes below it (see the module's text)."""
    comm = _read(f"/proc/{pid}/comm")
    if comm and not label.startswith(comm):
        label = f"{label} (now {comm})"  # a wrapper that became the program it started
    states = [state_of(pid, label)]
    for child in descendants(pid):
        name = _read(f"/proc/{child}/comm") or "?"
        states.append(state_of(child, f"{label} > {name}"))
    lines = [f"==== {label} (pid {pid}): every thread's state and stack ===="]
    for each in states:
        lines += [each.full, ""]
    if output:
        name, path = output
        lines.append(f"==== {label}: its {name}, the last {TAIL_LINES} lines ====")
        lines += _tail(path, TAIL_LINES)
    if log:
        lines.append(f"==== {label}: its detailed log {log}, the last {TAIL_LINES} lines ====")
        lines += _tail(log, TAIL_LINES)
    lines.append(f"==== {label}: where it waits ====")
    for each in states:
        lines += each.summary
    return "\n".join(lines)


def main(argv):
    if len(argv) < 3 or not argv[1].isdigit():
        print(__doc__, file=sys.stderr)
        return 2
    pid, label, rest = int(argv[1]), argv[2], argv[3:]
    output = log = None
    while rest:
        if rest[0] == "--output" and len(rest) >= 3:
            output, rest = (rest[1], rest[2]), rest[3:]
        elif rest[0] == "--log" and len(rest) >= 2:
            log, rest = rest[1], rest[2:]
        else:
            print(__doc__, file=sys.stderr)
            return 2
    print(record(pid, label, output, log))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
