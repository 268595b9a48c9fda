#!/usr/bin/python3
"""Not a user's journey: the program starts held runnable but starved, its processes limited to a
share of one processor by a CPU cgroup of their own, while the journey gives its window a wait
that the squeezed start outlasts. The wait must give the program the time it was kept from the
processor: the window shows; the squeeze lifted, the program closes cleanly. journey_record.py
checks that it passed, and that the wait did go past its own bound."""
import os
import stat

import journey

# The program's share of one processor while it starts, and the wait its window gets. The start
# takes about 0.8 s on a processor and a second or so asleep (on the display, the bus): at this
# share it lasts some 17 s, far past the wait's bound, while its time not kept from the processor
# stays far below it. (At 15 % the squeezed start lasted 5.4 s on a busy machine, and whether the
# wait went past a 5 s bound was chance.)
STARVED_SHARE = 0.05
STARVED_WAIT = 5


class CpuGroup:
    """A CPU cgroup of its own (v2 where the unified tree offers the cpu controller, else v1's cpu
    hierarchy) limited to SHARE of one processor."""

    def __init__(self, share):
        period = 100000
        name = f"voldex-journey-{os.getpid()}"
        if "cpu" in _read("/sys/fs/cgroup/cgroup.controllers").split():
            self.parent = "/sys/fs/cgroup"
            if "cpu" not in _read(f"{self.parent}/cgroup.subtree_control").split():
                _write(f"{self.parent}/cgroup.subtree_control", "+cpu")
            self.path = f"{self.parent}/{name}"
            os.mkdir(self.path)
            _write(f"{self.path}/cpu.max", f"{int(period * share)} {period}")
        elif os.path.exists("/sys/fs/cgroup/cpu/cpu.cfs_quota_us"):
            self.parent = "/sys/fs/cgroup/cpu"
            self.path = f"{self.parent}/{name}"
            os.mkdir(self.path)
            _write(f"{self.path}/cpu.cfs_period_us", str(period))
            _write(f"{self.path}/cpu.cfs_quota_us", str(int(period * share)))
        else:
            raise journey.JourneyFailure("no CPU cgroup controller to squeeze the program with")

    def release(self):
        """Moves every process of the group back to its parent and removes the group."""
        if not os.path.isdir(self.path):
            return
        for pid in _read(f"{self.path}/cgroup.procs").split():
            try:
                _write(f"{self.parent}/cgroup.procs", pid)
            except OSError:
                pass  # it ended meanwhile
        try:
            os.rmdir(self.path)
        except OSError as error:
            print(f"the CPU group {self.path} stays: {error}", flush=True)


def _read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def _write(path, text):
    with open(path, "w") as f:
        f.write(text)


def main(s):
    group = CpuGroup(STARVED_SHARE)
    try:
        # The program enters the group before it runs: a launcher moves itself in, then becomes it.
        launcher = os.path.join(s.work, "squeezed-voldex")
        with open(launcher, "w") as f:
            f.write(f'#!/bin/sh\necho $$ > "{group.path}/cgroup.procs" || exit 1\nexec "{s.voldex}" "$@"\n')
        os.chmod(launcher, stat.S_IRWXU)
        s.voldex = launcher
        s.start_program(s.empty_profile(), seconds=STARVED_WAIT)
        s.step("the squeeze lifted")
        group.release()
        s.quit_program()
    finally:
        group.release()


journey.run(main)
