#!/usr/bin/python3
"""A snapshot and a 5 s clip from the live screen's tool bar, both pressed as a screen reader does,
appear in the files section; the picture opens in the pager (the tiles, too, pressed as a screen
reader does); the clip plays in the clip player at
its own proportions (the recorder's 704 x 576, not the player's area) while its running time
counts up. Closed then, the program left nothing above a warning on its terminal: a clip that plays
whole and its close are no failure, and the sound libraries (on a machine without a sound device)
speak through the log."""
import re
import time

import journey
import live_screen
from terminal_lines import lines_other_than

CLIP_ASPECT = 704 / 576
LENGTH = re.compile(r"\d\d:\d\d:\d\d")
DAY_TIME = re.compile(r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d")


def tiles(s):
    """The files section's tiles now, as (tile, is_clip): a clip's tile carries the play mark."""
    return [(image.parent, bool(s.find_all("label", "▶", root=image.parent))) for image in s.find_all("image")]


def labels_matching(s, pattern):
    return [node for node in s.find_all("label") if pattern.fullmatch(node.name or "")]


def picture_of(s):
    """The largest showing filler without showing children below the navigation bar: the picture."""
    bare = [n for n in s.find_all("filler") if not s.find_all(root=n)]
    return max(bare, key=lambda n: s.extents(n)[2] * s.extents(n)[3], default=None)


def main(s):
    live_screen.open_playing(s, channels=4)
    s.step("a snapshot from the tool bar")
    mark = s.mark()
    s.press(s.find("check box", "抓拍"))
    s.find_shown("label", "截图保存成功", mark)

    s.step("a 5 s clip from the tool bar")
    mark = s.mark()
    s.press(s.find("check box", "录像"))
    s.find_shown("label", "开始录像", mark)
    started = time.monotonic()
    s.wait_for(lambda: time.monotonic() - started >= 5, "5 s of recording")  # the clip's own length
    mark = s.mark()
    s.press(s.find("check box", "录像"))
    s.find_shown("label", "录像保存成功", mark)

    s.open_section("文件管理")
    s.step("the files section shows the picture and the clip")
    shown = s.wait_for(lambda: (lambda t: t if len(t) == 2 else None)(tiles(s)), "two tiles in the files section")
    s.check(sorted(clip for _, clip in shown) == [False, True], "the two tiles are not one picture and one clip")

    s.step("the picture opens in the pager (its tile pressed as a screen reader does)")
    s.press_as_reader(next(tile for tile, clip in shown if not clip))
    s.wait_for(lambda: labels_matching(s, DAY_TIME), "the pager with the picture's time")
    s.shows_a_picture(s.wait_for(lambda: picture_of(s), "the pager's picture"), "the snapshot")
    s.press("返回")
    s.wait_for(lambda: s.screen_title() == s.tr("文件管理"), "back in the files section")

    s.step("the clip plays in the clip player")
    s.press_as_reader(next(tile for tile, clip in tiles(s) if clip))
    s.wait_for(lambda: s.screen_title() == s.tr("视频"), "the clip player")
    running = s.wait_for(lambda: labels_matching(s, LENGTH)[:1], "the running time")[0]
    s.wait_for(lambda: s.text_of(running) not in ("", "00:00:00"), "the running time counts up")
    picture = s.wait_for(lambda: picture_of(s), "the clip's picture")
    s.shows_moving_pictures(picture, "the clip")
    _, _, width, height = s.extents(picture)
    s.check(abs(width / height - CLIP_ASPECT) <= 0.02 * CLIP_ASPECT,
            f"the clip shows at {width} x {height}, not at its own proportions 704 x 576")
    # At its end the clip player stops and offers to play again: the whole file was read.
    s.wait_for(lambda: s.find_all(None, "播放"), "the clip played to its end")
    s.quit_program()

    s.step("the terminal holds nothing above a warning")
    above = lines_other_than(s.log_of(s.program_label), ("warning",))
    s.check(not above, f"{len(above)} line(s) on the terminal above a warning or not from the log, the first:\n"
            + "\n".join(above[:20]))


journey.run(main)
