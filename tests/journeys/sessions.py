#!/usr/bin/python3
"""The harness's own check that one session never ends another's programs: session A runs on the
machine's network namespace, session B in a network namespace of its own, where A's display number
is free (X servers' abstract sockets are per namespace). B must take a number no socket or lock
file on the machine holds, and its end must leave A's program, A's display and a process outside
both sessions that carries B's display and bus address running, while ending B's own detached
process, which only B's token names. Then A ends, leaving the outsider too."""
import json
import os
import shutil
import socket
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import journey  # noqa: E402 - the harness's own helpers, found beside this script

HOLDER = os.path.join(HERE, "session_holder.py")
# The sessions' evidence folders go under this one; a passing run leaves nothing.
OUT = os.environ.get("VOLDEX_JOURNEY_OUT", "/tmp/journey-sessions")
# A generous bound for a session to end; never reached when the harness works.
SESSION_SECONDS = 120


def display_numbers_taken():
    """The display numbers whose socket or lock file exists on the machine, each with the process
    its lock file names (0 when there is none, or none can be read)."""
    taken = {}
    for n in journey.DISPLAY_NUMBERS:
        if os.path.lexists(journey.DISPLAY_SOCKET.format(n)) or os.path.lexists(journey.DISPLAY_LOCK.format(n)):
            try:
                with open(journey.DISPLAY_LOCK.format(n)) as lock:
                    taken[n] = int(lock.read().strip() or 0)
            except (OSError, ValueError):
                taken[n] = 0
    return taken


def still_held(taken, number):
    """True when NUMBER was taken (see display_numbers_taken) by a server that still runs, or by a
    socket no lock file explained: a number whose server ended meanwhile was free to take again
    (sessions of other test runs on the machine come and go)."""
    return number in taken and (taken[number] == 0 or alive(taken[number]))


def listens(address):
    """True when a server takes a connection at the Unix socket ADDRESS."""
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        probe.connect(address)
        return True
    except OSError:
        return False
    finally:
        probe.close()


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def start_session(name, argv):
    """A holder session, its evidence in a folder of its own; returns its process, the JSON line it
    printed once its session ran, and the lines it printed before (a holder that fails ends by its
    journey's own bound at the latest)."""
    out = os.path.join(OUT, name)
    process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, errors="replace",
                               env=dict(os.environ, VOLDEX_JOURNEY_OUT=out))
    before = []
    for line in process.stdout:
        if line.startswith("{"):
            return process, json.loads(line), before
        print(line, end="")
        before.append(line.strip())
    raise SystemExit(f"session {name} did not start (status {process.wait()})")


def end_session(process):
    process.stdin.write("\n")
    process.stdin.close()
    rest = process.stdout.read()
    print(rest, end="")
    return process.wait(timeout=SESSION_SECONDS)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--inside":
        # In B's namespace, before B starts: A's number is free here; then this process becomes B.
        print(f"free inside: {not listens(chr(0) + journey.DISPLAY_SOCKET.format(sys.argv[2]))}", flush=True)
        os.execv("/usr/bin/python3", ["/usr/bin/python3", HOLDER])
    problems = []
    started = []
    try:
        a_process, a, _ = start_session("a", ["/usr/bin/python3", HOLDER])
        started.append(a_process)
        a_number = int(a["display"][1:])
        taken = display_numbers_taken()
        b_process, b, said = start_session("b", ["unshare", "--net", "--", "/usr/bin/python3",
                                                 os.path.abspath(__file__), "--inside", str(a_number)])
        started.append(b_process)
        if "free inside: True" not in said:
            problems.append(f"A's display {a['display']} is not free inside B's namespace ({said})")
        print(f"A: display {a['display']}, program {a['program']}; B (own namespace): display {b['display']}, "
              f"detached {b['detached']}")
        if b["display"] == a["display"] or still_held(taken, int(b["display"][1:])):
            problems.append(f"B took {b['display']}, whose socket or lock file existed and whose server still "
                            f"runs (taken before B started: {sorted(taken.items())})")
        # Outside both sessions, with B's display and bus address in its environment.
        outsider = subprocess.Popen(["sleep", "infinity"], env=dict(os.environ, DISPLAY=b["display"],
                                                                    DBUS_SESSION_BUS_ADDRESS=b["bus"],
                                                                    DBUS_STARTER_ADDRESS=b["bus"]))
        started.append(outsider)

        status = end_session(b_process)
        if status != 0:
            problems.append(f"session B ended with status {status}")
        if not alive(a["program"]):
            problems.append("session B's end ended session A's program")
        if not listens(journey.DISPLAY_SOCKET.format(a_number)):
            problems.append(f"session A's display {a['display']} takes no connection at its socket after B's end")
        if not alive(outsider.pid):
            problems.append("session B's end ended a process outside it that carried its display and bus address")
        if alive(b["detached"]) or journey.session_processes(b["token"]):
            problems.append(f"session B left processes carrying its token: {journey.session_processes(b['token'])}")

        status = end_session(a_process)
        if status != 0:
            problems.append(f"session A ended with status {status}")
        if alive(a["program"]) or alive(a["detached"]):
            problems.append("session A left its own processes running")
        if not alive(outsider.pid):
            problems.append("session A's end ended a process outside it")
    finally:
        for process in started:
            if process.poll() is None:
                process.kill()
                process.wait()
    if problems:
        print("\n".join("FAILED: " + p for p in problems))
        return 1
    shutil.rmtree(OUT, ignore_errors=True)
    print("each session ended only its own processes: passed")
    return 0


sys.exit(main())
