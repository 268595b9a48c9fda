#!/usr/bin/python3
"""Starts the program many times the way the journeys do and counts how often its window never
showed; keeps each failure's record (the program's state and stacks, its log, the screen).

    tests/journeys/start_loop.py BUILD STARTS [--parallel N] [--silent-sound] [--program FILE] [--out DIR]

BUILD is a configured and built build folder (the journeys' environment is read from its CTest
registration); N starts run side by side, each with its own X server, buses and recorder. Prints
one line per start and the totals; exits 1 when any start failed."""
import argparse
import json
import os
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))


def journey_environment(build):
    """The environment CTest gives journey.startup in BUILD (its ENVIRONMENT and
    ENVIRONMENT_MODIFICATION properties applied to this one)."""
    shown = subprocess.run(["ctest", "--show-only=json-v1", "-R", "^journey.startup$"], cwd=build, check=True,
                           capture_output=True, text=True)
    tests = json.loads(shown.stdout)["tests"]
    if not tests:
        sys.exit(f"start_loop: {build} has no journey.startup test (configured with the tests?)")
    env = dict(os.environ)
    for prop in tests[0].get("properties", []):
        if prop["name"] == "ENVIRONMENT":
            for entry in prop["value"]:
                name, _, value = entry.partition("=")
                env[name] = value
        elif prop["name"] == "ENVIRONMENT_MODIFICATION":
            for entry in prop["value"]:
                name, _, rest = entry.partition("=")
                operation, _, value = rest.partition(":")
                if operation == "set":
                    env[name] = value
                elif operation == "reset":
                    env.pop(name, None)
                elif operation == "string_prepend":
                    env[name] = value + env.get(name, "")
                elif operation == "string_append":
                    env[name] = env.get(name, "") + value
    return env


def one_start(number, journey, env, out):
    folder = os.path.join(out, f"start-{number:04d}")
    began = time.monotonic()
    result = subprocess.run(["/usr/bin/python3", os.path.join(HERE, journey + ".py")],
                            env=dict(env, VOLDEX_JOURNEY_OUT=folder), capture_output=True, text=True,
                            errors="replace", timeout=400)
    seconds = time.monotonic() - began
    output = result.stdout + result.stderr
    if result.returncode == 0:
        return number, "shown", seconds, ""
    kind = "never shown" if "for: the voldex window shows" in output else "failed otherwise"
    with open(os.path.join(folder, "record.txt"), "w") as record:
        record.write(output)
    last = [line for line in output.splitlines() if line.startswith(f"journey {journey}: step")]
    tail = output.strip().splitlines()
    return number, kind, seconds, last[-1] if last else (tail[-1] if tail else "")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("starts", type=int)
    parser.add_argument("--parallel", type=int, default=1)
    parser.add_argument("--journey", default="start_once")
    parser.add_argument("--out", default=None)
    parser.add_argument("--silent-sound", action="store_true",
                        help="each start beside a sound server that takes the connection and never answers")
    parser.add_argument("--program", default=None, help="another voldex binary than the build's")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    out = os.path.abspath(options.out or os.path.join(build, "tests", "journeys", "start-loop"))
    os.makedirs(out, exist_ok=True)
    env = journey_environment(build)
    if options.silent_sound:
        env["VOLDEX_START_SILENT_SOUND"] = "1"
    if options.program:
        env["VOLDEX_PROGRAM"] = os.path.abspath(options.program)
    counts = {"shown": 0, "never shown": 0, "failed otherwise": 0}
    began = time.monotonic()
    with ThreadPoolExecutor(options.parallel) as pool:
        for number, kind, seconds, detail in pool.map(
                lambda n: one_start(n, options.journey, env, out), range(1, options.starts + 1)):
            counts[kind] += 1
            note = f": {detail}" if detail else ""
            print(f"start {number}: {kind} ({seconds:.1f} s){note}", flush=True)
    load = os.getloadavg()
    print(f"starts: {options.starts}, windows shown: {counts['shown']}, never shown: {counts['never shown']}, "
          f"failed otherwise: {counts['failed otherwise']}; {options.parallel} side by side on {len(os.sched_getaffinity(0))} "
          f"cores, load {load[0]:.1f}/{load[1]:.1f}/{load[2]:.1f}, {time.monotonic() - began:.0f} s; records in {out}")
    return 0 if counts["shown"] == options.starts else 1


sys.exit(main())
