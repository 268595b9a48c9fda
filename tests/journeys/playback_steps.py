"""The playback section's steps shared by the playback journeys: a recorder with recordings and gaps,
the chooser's choice of a channel and a time, and what the screen and the recorder show of it."""
import os
import re
import time

import journey

# Under the sanitizers the program's start and the menu alone take half a minute of a busy machine:
# a playback journey's own bound is 165 s unless VOLDEX_JOURNEY_SECONDS sets another.
journey.JOURNEY_SECONDS = int(os.environ.get("VOLDEX_JOURNEY_SECONDS", "165"))
DAY = 86400
RECORDING = 1200  # recordings of 20 minutes with 10-minute gaps over the last day
GAP = 600


def start_recorder_with_recordings(s):
    """A recorder of four channels with recordings and gaps over the last day; returns (the first
    recording's start, its HTTP port, its password)."""
    first = int(time.time()) - DAY
    _, http, password = s.start_recorder(channels=4, extra=(
        "--recordings", "48", "--recording-start", str(first), "--recording-seconds", str(RECORDING),
        "--recording-gap", str(GAP)))
    return first, http, password


def open_playback(s):
    """A recorder with recordings over the last day, the program on a demo profile for it, the
    playback section open; returns the first recording's start."""
    s.step("a recorder with recordings and gaps, and a demo profile for it")
    first, http, password = start_recorder_with_recordings(s)
    s.start_program(s.demo_profile(http, password))
    s.open_section("回放")
    return first


def recording(first, k, into=600):
    """A time INTO seconds into the K-th recording."""
    return first + k * (RECORDING + GAP) + into


def choose(s, channel, when, device_name="Demo"):
    """The chooser from the title bar's "+": the device DEVICE_NAME's channel, the time, 确定."""
    s.step(f"choose {channel} at {time.strftime('%H:%M:%S', time.localtime(when))}")
    s.press("添加回放")
    # The rows pressed as a screen reader does: the device's row unfolds it, the channel's asks the time.
    device = s.find("list item", device_name)
    if not s.find_all("list item", channel):  # the list may keep the device unfolded from an earlier visit
        s.press_as_reader(device)
    s.press_as_reader(s.find("list item", channel))
    s.step("the time, then 确定")
    confirm = s.find("push button", "确定")
    t = time.localtime(when)
    for name, value in zip(("年", "月", "日", "时", "分", "秒"),
                           (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec)):
        s.set_text(s.find("text", name, root=confirm.parent), f"{value:02d}")
    s.press(confirm)
    s.chosen_at = time.monotonic()
    s.find("push button", "添加回放")  # back on the playback screen
    s.step("the choice plays")


def plays_from(s, when, channel=None):
    """A picture (not one flat colour) within 3 s of 确定, then moving pictures (as long as any
    wait), CHANNEL's own when given, and the time under the ruler running from WHEN."""
    picture = s.find(None, "回放画面")
    box = s.extents(picture)
    s.wait_for(lambda: not journey._is_flat(s.grab(box)), "a picture within 3 s",
               seconds=max(0.5, 3 - (time.monotonic() - s.chosen_at)))
    own = None if channel is None else s.picture("recorder-sim", channel)
    s.shows_moving_pictures(picture, "playback picture", own)

    def from_when():
        # At 1X the time runs no faster than the journey's clock since the choice.
        shown = shown_time(s)
        return shown if when - 1 <= shown <= when + time.monotonic() - s.chosen_at + 2 else None

    shown = s.wait_for(from_when, f"the time under the ruler from {time.strftime('%H:%M:%S', time.localtime(when))}")
    s.wait_for(lambda: shown_time(s) != shown, "the time under the ruler runs")


def shown_time(s):
    """The date and time under the ruler's centre line, in seconds since 1970 (waited for)."""
    def read():
        body = s.find(None, "时间轴").parent  # the ruler's area, with the date and time under it
        names = [label.name or "" for label in s.find_all("label", root=body)]
        clock = next((n for n in names if re.fullmatch(r"\d\d:\d\d:\d\d", n)), None)
        day = next((n for n in names if re.fullmatch(r"\d{4}-\d\d-\d\d", n)), None)
        return clock and day and int(time.mktime(time.strptime(f"{day} {clock}", "%Y-%m-%d %H:%M:%S")))

    return s.wait_for(read, "the date and time under the ruler")


def in_gap(first, when):
    """Whether WHEN lies between two recordings."""
    return when >= first and (when - first) % (RECORDING + GAP) >= RECORDING


def ruler_pixels(s, seconds):
    """The ruler's pixels for SECONDS at its first scale: an hour for each eighth of its width."""
    width = s.extents(s.find(None, "时间轴"))[2]
    return round(seconds * width / 8 / 3600)


def streams(s, recorder="recorder-sim"):
    """Playback streams the recorder opened and closed."""
    log = s.log_of(recorder)
    return log.count("playback open ch "), log.count("playback close stream ")


def opened(s, recorder="recorder-sim"):
    """The playback streams the recorder opened, in order: (stream, begin in seconds since 1970)."""
    found = re.findall(r"^playback open ch \d+ stream (\d+) begin (\d+) ", s.log_of(recorder), re.M)
    return [(int(stream), int(begin)) for stream, begin in found]


def controlled(s, stream, code):
    """Whether the recorder took the play command CODE for STREAM."""
    return f"playback control stream {stream} code {code} " in s.log_of("recorder-sim")


def quit_with_every_stream_closed(s, recorder="recorder-sim"):
    """Closes the program; every playback stream the recorder opened is closed by then."""
    s.quit_program()
    s.wait_for(lambda: streams(s, recorder)[0] == streams(s, recorder)[1],
               f"every playback stream {recorder} opened is closed", seconds=10, pump=False)
