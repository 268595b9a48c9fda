"""From a maximised window, every screen that fills it is left through what the user sees: live's
head bar leads to playback; on playback the pointer at the top brings its title bar with the menu
button into sight (out of sight again, still in the tree, when the pointer leaves), Esc keeps it
with the bars, and its menu leads to the files section; the picture pager and the clip player
opened from there (their tiles pressed as a screen reader does) show their back button, which leads
back. Run in the language the journey's name says (LANG), the harness reading the English names
from the translation file."""
import time

import journey
import live_screen

MENU = "菜单"
BACK = "返回"


def tiles(s):
    """The files section's tiles now, as (tile, is_clip): a clip's tile carries the play mark."""
    return [(image.parent, bool(s.find_all("label", "▶", root=image.parent))) for image in s.find_all("image")]


def full_window(language):
    def main(s):
        s.use_language(language)
        live_screen.open_playing(s, channels=4)

        s.step("a snapshot and a short clip for the files section")
        mark = s.mark()
        s.press(s.find("check box", "抓拍"))
        s.find_shown("label", "截图保存成功", mark)
        mark = s.mark()
        s.press(s.find("check box", "录像"))
        s.find_shown("label", "开始录像", mark)
        started = time.monotonic()
        s.wait_for(lambda: time.monotonic() - started >= 2, "2 s of recording")  # the clip's own length
        mark = s.mark()
        s.press(s.find("check box", "录像"))
        s.find_shown("label", "录像保存成功", mark)

        s.step("maximised: live's head bar shows with the pointer at the top; its menu opens playback")
        s.maximise()
        x, y, w, h = s.extents(s.main_window())
        middle, top = (x + w // 2, y + h // 2), (x + w // 2, y + 12)

        def menu_from_the_top():
            s.point_at(*middle)
            s.point_at(top[0], top[1] + 8)
            s.point_at(*top)
            button = s.find("push button", MENU)
            s.wait_for(lambda: s.in_sight(button), "the menu button in sight in the window")
            return button

        menu_from_the_top()
        s.open_section("回放")
        s.find(None, "回放画面")
        s.check((lambda e: e[2] > e[3])(s.extents(s.main_window())), "the window is no longer maximised")

        s.step("playback, maximised: the pointer at the top brings the title bar, which hides again")
        menu_from_the_top()
        s.check(s.find_all("push button", "添加回放"), "the chooser button is not on the title bar")
        s.point_at(*middle)
        s.wait_for(lambda: not s.in_sight(s.find("push button", MENU)), "the title bar out of sight")

        s.step("Esc keeps the title bar and the bars in sight")
        s.focus_window()
        s.key("Escape")
        s.find("push button", MENU)
        s.find("push button", "慢放")
        s.open_section("文件管理")
        s.wait_for(lambda: s.tr("文件管理") in s.screen_title(), "the files section")

        s.step("the picture pager, opened by a screen reader's press of its tile, shows its way back")
        shown = s.wait_for(lambda: (lambda t: t if len(t) == 2 else None)(tiles(s)), "two tiles in the files section")
        s.press_as_reader(next(tile for tile, clip in shown if not clip))
        s.press(s.find("push button", BACK))
        s.wait_for(lambda: s.screen_title() == s.tr("文件管理"), "back in the files section")

        s.step("the clip player, opened the same way, shows its way back")
        s.press_as_reader(next(tile for tile, clip in tiles(s) if clip))
        s.wait_for(lambda: s.screen_title() == s.tr("视频"), "the clip player")
        s.find("push button", "慢放")  # its controls, named in words (the short clip may have ended)
        s.press(s.find("push button", BACK))
        s.wait_for(lambda: s.screen_title() == s.tr("文件管理"), "back in the files section")
        s.quit_program()

    journey.run(main, name=f"full_window_{language}")
