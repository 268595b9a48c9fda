#!/usr/bin/python3
"""A pane dropped on the dustbin while its stream is still starting (a recorder that answers 2.5 s
late): the pane empties - its add mark shows and no picture of the channel, also once the late
answer has come - and, within 5 s, the recorder serves no stream for its channel."""
import subprocess
import time

import journey

LATE_MS = 2500
HOLD_SECONDS = 0.8  # the user's hold: a pane drags after 0.5 s


def main(s):
    s.step("a recorder with one channel that answers late, and a demo profile for it")
    _, http, password = s.start_recorder(channels=1, extra=["--late-answer", str(LATE_MS)])
    s.start_program(s.demo_profile(http, password))

    s.step("the recorder receives the pane's start")
    pane = s.wait_for(lambda: s.find_all("frame")[:1] or None, "the first pane")[0]
    s.wait_for_line("recorder-sim", "live start ch 1 ")

    s.step("the pane dragged onto the dustbin before the start is answered")
    box = s.extents(pane)
    _drag_up(s, pane)
    dropped = time.monotonic()

    s.step("the pane empties: its add mark shows")
    s.wait_for(lambda: _emptied(s, box), "the pane in its place shows its add mark")

    s.step("within 5 s the recorder serves no stream for channel 1")
    s.wait_for(lambda: not _served(s.log_of("recorder-sim"), 1), "the channel's stream stopped at the recorder",
               seconds=5)
    s.check(time.monotonic() - dropped <= 5.5, "the stream stopped too late")
    s.step("the pane is still empty, without the channel's picture")
    s.check(_emptied(s, box), "the pane in the dropped one's place no longer shows its add mark")
    image = s.grab(box)
    image.save(f"{s.out}/emptied-pane.png", compress_level=1)
    s.check(journey.picture_in(image) is None, "the emptied pane shows a recorder's picture (emptied-pane.png)")

    # Every request the program sends on its way out would wait 2.5 s: the recorder goes first.
    next(p for label, p, _ in s.processes if label == "recorder-sim").terminate()
    s.quit_program()


def _drag_up(s, node):
    """Press and hold in the middle of NODE, move it up past the top of the grid, release: one
    xdotool run, so the drop comes while the start still waits for its answer."""
    x, y, w, h = s.extents(node)
    cx, cy = x + w // 2, y + h // 2
    moves = []
    for step in range(1, 9):
        moves += ["mousemove", str(cx), str(cy - step * (h // 2 + 30) // 8)]
    subprocess.run(["xdotool", "mousemove", "--sync", str(cx), str(cy), "mousedown", "1", "sleep", str(HOLD_SECONDS),
                    *moves, "mouseup", "1"], env=s._env(), check=True, timeout=s.tool_seconds())


def _emptied(s, box):
    """Whether the pane at BOX is an empty one: it carries the add mark of a pane without a channel."""
    return any(s.extents(frame) == box and s.find_all("label", "+", root=frame) for frame in s.find_all("frame"))


def _served(log, channel):
    """Streams of CHANNEL the recorder started and has not stopped, from its log."""
    streams = set()
    for line in log.splitlines():
        words = line.split()
        if line.startswith(f"live start ch {channel} stream "):
            streams.add(words[5])
        elif line.startswith("live stop stream "):
            streams.discard(words[3])
    return streams


journey.run(main)
