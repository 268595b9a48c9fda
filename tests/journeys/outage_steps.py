"""Faults of a recorder's journeys: the recorder stopped and started again on its own ports, its
network path cut silently (nftables rules on the loopback interface that name only the recorder's
ports, in a table of the journey's own that goes when the journey ends), its media connections
reset, the network status the program follows down and up, and what the live panes say
meanwhile."""
import atexit
import os
import re
import signal
import subprocess
import tempfile
import time

import journey

# The live pane's text while its device is gone (the key; journey.Session.tr gives the English).
STREAM_LOST_TEXT = "与设备的连接已中断"
# The SDK gives up a silent recorder at its third failed keep-alive check (a check every 15 s,
# three requests of 5 s each), one that answers that it no longer knows the session at once; the
# program logs a lost device in again at once, and every 30 s.
KEEP_ALIVE_BOUND_SECONDS = 60
KEEP_ALIVE_PERIOD_SECONDS = 15
RELOGIN_PERIOD_SECONDS = 30
# A pane that receives nothing stops giving its stream's rate within this (its message comes at 3 s).
FIGURE_GONE_SECONDS = 1


# The network status file's words (see --network-status): not reachable, Wi-Fi.
NETWORK_DOWN, NETWORK_UP = "0", "2"


def set_network(path, status):
    """The status file at PATH says STATUS: written beside it and renamed over it, so the program
    never reads half of it."""
    fd, partial = tempfile.mkstemp(dir=os.path.dirname(path))
    with os.fdopen(fd, "w") as f:
        f.write(status + "\n")
    os.replace(partial, path)


def four_panes_play(s, language):
    """A recorder of four channels, the program in LANGUAGE on a demo profile of it, its live screen
    playing: returns (the recorder's ports, the panes, the picture each pane shows)."""
    s.use_language(language)
    _, http, password = s.start_recorder(channels=4)
    ports = recorder_ports(s)
    profile = s.demo_profile(http, password)
    s.start_program(profile)
    panes = s.live_screen_plays(4)
    return ports, panes, pictures_shown(s, panes)


def recorder_ports(s, label="recorder-sim"):
    """The ports the recorder LABEL took: {"sdk", "http", "live", "control"?}."""
    log = s.log_of(label)
    ready = re.search(r"^ready (\d+) (\d+)$", log, re.M)
    live = re.search(r"^live (\d+)$", log, re.M)
    if not ready or not live:
        raise journey.JourneyFailure(f"{label} did not print its ports")
    ports = {"sdk": int(ready.group(1)), "http": int(ready.group(2)), "live": int(live.group(1))}
    control = re.search(r"^control (\d+)$", log, re.M)
    if control:
        ports["control"] = int(control.group(1))
    return ports


def _process(s, label):
    return next(p for each, p, _ in reversed(s.processes) if each == label)


def log_of_newest(s, label):
    """The output of the process LABEL started last."""
    path = next(path for each, _, path in reversed(s.processes) if each == label)
    with open(path, "rb") as log:
        return log.read().decode(errors="replace")


def stop_recorder(s, label="recorder-sim"):
    """Kills the recorder LABEL (no goodbye to its clients: as a device that loses power)."""
    process = _process(s, label)
    os.killpg(process.pid, signal.SIGKILL)
    s.wait_for(lambda: process.poll() is not None, f"{label} ends", pump=False)


def start_recorder_again(s, ports, label="recorder-sim", new_label="recorder-sim-again"):
    """Starts the recorder LABEL again with its own options on the same PORTS (recorder_ports);
    its output goes to NEW_LABEL.log. Waits until it listens."""
    argv = list(_process(s, label).args)

    def set_option(name, value):
        if name in argv:
            argv[argv.index(name) + 1] = str(value)
        else:
            argv.extend([name, str(value)])

    set_option("--sdk-port", ports["sdk"])
    set_option("--http-port", ports["http"])
    set_option("--live-port", ports["live"])
    if "control" in ports:
        set_option("--control-port", ports["control"])
    # The ports were just given up: the system may hold one a moment longer.
    def started():
        s.spawn(new_label, argv)
        process = _process(s, new_label)
        while process.poll() is None:
            if any(line.startswith("ready ") for line in log_of_newest(s, new_label).splitlines()):
                return True
            time.sleep(0.05)
        return False

    s.wait_for(started, f"{new_label} listens on the recorder's ports again", pump=False)


def wait_since(s, began, seconds, what):
    """The fault's own script: waits until SECONDS have passed since BEGAN (a time.monotonic()), the
    program watched meanwhile."""
    s.wait_for(lambda: time.monotonic() - began >= seconds, what, seconds=seconds + journey.WAIT_SECONDS)


def restart_recorder_after(s, ports, panes, down_seconds):
    """A quick restart: the recorder killed just after it answered the program's keep-alive check
    (the check that could tell the program of the restart then comes last, a period later), every
    pane of PANES then saying the connection to the device was lost, and started again on its own
    PORTS DOWN_SECONDS after it went, having forgotten the program's session. Returns the
    time.monotonic() at which it listens again."""
    s.step("the recorder answers the program's keep-alive check")
    checks = keep_alives(s, "recorder-sim")
    s.wait_for(lambda: keep_alives(s, "recorder-sim") > checks, "a keep-alive check reaches the recorder",
               seconds=KEEP_ALIVE_PERIOD_SECONDS + journey.WAIT_SECONDS)
    s.step("the recorder stops")
    stop_recorder(s)
    went = time.monotonic()
    s.step("every pane says the connection to the device was lost")
    every_pane_says_lost(s, panes, seconds=journey.WAIT_SECONDS)
    wait_since(s, went, down_seconds, f"the recorder down {down_seconds} s")
    s.step("the recorder starts again on its own ports")
    start_recorder_again(s, ports)
    return time.monotonic()


class PathCut:
    """Packets to and from the recorder's PORTS on the loopback interface dropped, both ways, TCP
    and UDP, while the cut is in force: silent, no reset, as a cable pulled."""

    def __init__(self, ports, name=None):
        self.table = name or f"voldex_journey_cut_{os.getpid()}"
        self.ports = sorted(set(ports))
        self.active = False
        atexit.register(self.end)

    def begin(self):
        ports = ", ".join(str(p) for p in self.ports)
        rules = [f'oifname "lo" {proto} {end} {{ {ports} }} drop' for proto in ("tcp", "udp")
                 for end in ("sport", "dport")]
        body = "\n".join(f"    {r}" for r in rules)
        script = (f"table inet {self.table} {{\n  chain out {{\n    type filter hook output priority 0; policy accept;\n"
                  f"{body}\n  }}\n}}\n")
        result = subprocess.run(["nft", "-f", "-"], input=script, text=True, capture_output=True,
                                timeout=journey.WAIT_SECONDS)
        if result.returncode != 0:
            raise journey.JourneyFailure(f"nft could not cut the path: {result.stderr.strip()}")
        self.active = True

    def end(self):
        if self.active:
            self.active = False
            subprocess.run(["nft", "delete", "table", "inet", self.table], capture_output=True,
                           timeout=journey.WAIT_SECONDS)


def reset_connections(s, port):
    """Aborts the recorder's established TCP connections from its PORT on 127.0.0.1 (ss -K): the
    recorder's side ends and the program's gets a reset."""
    result = subprocess.run(["ss", "-K", "-t", "state", "established", f"( sport = :{port} )"],
                            capture_output=True, text=True, timeout=s.tool_seconds())
    s.check(result.returncode == 0, f"ss -K failed: {result.stderr.strip()}")


def pictures_shown(s, panes):
    """The picture number each of PANES shows (see journey.picture_in), waited for until every pane
    shows one of the recorder's pictures: a pane that just began to move may still show the grey
    of a picture not whole yet, or its caption over most of it."""
    last = []

    def shown():
        last[:] = [journey.picture_in(s.grab(s.extents(p))) for p in panes]
        return list(last) if None not in last else None

    try:
        return s.wait_for(shown, "every pane shows one of the recorder's pictures")
    except journey.JourneyFailure as failure:
        raise journey.JourneyFailure(f"{failure}: a pane shows no recorder's picture: {last}") from None


def pane_says(s, pane):
    """The texts of the labels that show over PANE."""
    return [n.name for n in s.find_all("label", root=pane) if n.name]


def every_pane_says_lost(s, panes, seconds):
    """Waits until each of PANES shows the lost-device text, and nothing else, then returns."""
    text = s.tr(STREAM_LOST_TEXT)

    def all_say():
        said = [pane_says(s, p) for p in panes]
        return all(text in each for each in said)

    s.wait_for(all_say, f"every pane says '{text}'", seconds=seconds)
    # One cause, one message: no pane shows another error text beside or instead of it.
    for i, pane in enumerate(panes):
        for name in pane_says(s, pane):
            s.check(name == text or not _looks_like_error(name),
                    f"pane {i + 1} says '{name}' beside '{text}'")


def _looks_like_error(name):
    return bool(re.search(r"\(\d+\)$", name))


def pane_with_figure(s, panes):
    """The first of PANES whose caption gives a figure of its stream (its rate, "...bps"), or None."""
    return next((pane for pane in panes if any("bps" in name for name in pane_says(s, pane))), None)


def figure_goes(s, panes, seconds=FIGURE_GONE_SECONDS):
    """From a cut just made: within SECONDS no pane's caption gives a figure any more (a pane that
    receives nothing shows no rate, long before it says the connection was lost)."""
    s.wait_for(lambda: pane_with_figure(s, panes) is None,
               f"no pane's caption gives a figure within {seconds} s of the cut", seconds=seconds)


def no_figure_until(s, panes, done, what, seconds):
    """Waits until DONE() (WHAT, within SECONDS) while no pane's caption gives a figure: nothing
    arrives, so none may show, beside the lost-device text or not. Fails at once when one does."""
    def check():
        pane = pane_with_figure(s, panes)
        if pane is not None:
            raise journey.JourneyFailure(f"pane {panes.index(pane) + 1} gives a figure though nothing arrives: "
                                         f"{pane_says(s, pane)}")
        return done()

    s.wait_for(check, what, seconds=seconds)


def every_pane_keeps_saying_lost(s, panes, seconds):
    """Waits until each of PANES says the lost-device text and no other error, with a caption that
    names its stream type and gives no figure (nothing arrives); then checks that this holds for
    SECONDS (a span of the fault's own, watched)."""
    text = s.tr(STREAM_LOST_TEXT)

    def problem():
        for i, pane in enumerate(panes):
            said = pane_says(s, pane)
            if text not in said:
                return f"pane {i + 1} says {said}, not '{text}'"
            for name in said:
                if name != text and _looks_like_error(name):
                    return f"pane {i + 1} says '{name}' beside '{text}'"
            if not any(_names_stream(s, name) for name in said):
                return f"pane {i + 1}'s caption names no stream type: {said}"
            if any("bps" in name for name in said):
                return f"pane {i + 1} shows a figure though nothing arrives: {said}"
        return None

    last = []

    def alike():
        last[:] = [problem()]
        return last[0] is None

    try:
        s.wait_for(alike, f"every pane says '{text}' alike, its caption with no figure")
    except journey.JourneyFailure as failure:
        raise journey.JourneyFailure(f"{failure}; last seen: {last[0] if last else 'nothing'}") from None
    began = time.monotonic()

    def held():
        found = problem()
        s.check(found is None, f"{found}, {time.monotonic() - began:.1f} s after every pane said '{text}'")
        return time.monotonic() - began >= seconds

    s.wait_for(held, f"every pane keeps saying '{text}' for {seconds} s", seconds=seconds + journey.WAIT_SECONDS)


def _names_stream(s, name):
    words = "|".join(re.escape(s.tr(word)) for word in STREAM_WORDS)
    return bool(re.search(rf"\(({words})\)$", name))


# The stream types' words a pane's caption ends with (keys).
STREAM_WORDS = ("清晰", "均衡", "流畅")




def no_pane_says_lost(s, panes, seconds):
    text = s.tr(STREAM_LOST_TEXT)
    s.wait_for(lambda: all(text not in pane_says(s, p) for p in panes), f"no pane says '{text}' any more",
               seconds=seconds)


def panes_play_again_then_quit(s, panes, pictures, label, seconds=journey.WAIT_SECONDS):
    """Within SECONDS no pane says the lost-device text any more and each of PANES shows its own
    channel's moving picture (PICTURES) again; then the program quits and the recorder LABEL is
    left with no stream open."""
    no_pane_says_lost(s, panes, seconds=seconds)
    s.shows_moving_pictures(panes, "pane-again", pictures)
    s.quit_program()
    s.step("the recorder has no stream left open")
    no_stream_left_open(s, label)


def keep_alives(s, label):
    """How many of the program's keep-alive checks the recorder LABEL answered."""
    return sum(1 for line in log_of_newest(s, label).splitlines() if line == "keep-alive")


def live_starts(s, label):
    """How many live streams the recorder LABEL started."""
    return sum(1 for line in log_of_newest(s, label).splitlines() if line.startswith("live start ch "))


def streams_left_open(s, label):
    """The live streams the recorder LABEL started that neither a stop nor their connection's end
    closed (its log's "live start ch C stream N", "live stop stream N", "media gone stream N")."""
    log = log_of_newest(s, label)
    started = set(re.findall(r"^live start ch \d+ stream (\d+)", log, re.M))
    closed = set(re.findall(r"^live stop stream (\d+)", log, re.M)) | set(
        re.findall(r"^media gone stream (\d+)", log, re.M))
    return sorted(started - closed, key=int)


def no_stream_left_open(s, label):
    """Waits until every stream the recorder LABEL started is closed (after the program ended)."""
    s.wait_for(lambda: not streams_left_open(s, label),
               f"{label} closes every live stream it started (open: {streams_left_open(s, label)})", pump=False)
