"""A maximised window on the live screen: the panes fill it with the head bar out of sight (above the
window, where a screen reader still has its menu button); the pointer moved to the top brings the
head bar with the menu button and "leave full screen" into sight, which goes again a few seconds
after the pointer left it; Esc keeps both bars in sight (the button now offers "full screen"); the
menu button opens the menu, and the device section opens from it. Run in the language the journey's
name says (LANG), the harness reading the English names from the translation file."""
import journey
from section_screens import shows_own_screen

MENU = "菜单"
LEAVE_FULL_SCREEN = "退出全屏"
FULL_SCREEN = "全屏"


def landscape(language):
    def main(s):
        s.use_language(language)
        _, http, password = s.start_recorder(channels=4)
        s.start_program(s.demo_profile(http, password))
        s.wait_for(lambda: s.screen_title() == s.tr("实况"), "the live screen")

        s.step("maximise the window: the panes fill it, the head bar out of sight but in the tree")
        s.maximise()
        menu = s.find("push button", MENU)
        s.wait_for(lambda: not s.in_sight(menu), "the head bar out of sight")
        x, y, w, h = s.extents(s.main_window())
        s.point_at(x + w // 2, y + h // 2)

        s.step("the pointer moves to the top: the head bar shows the menu and the way out of full screen")
        s.point_at(x + w // 2, y + 20)
        s.point_at(x + w // 2 + 8, y + 12)
        s.wait_for(lambda: s.in_sight(menu), "the head bar in sight")
        s.check(s.in_sight(s.find("push button", LEAVE_FULL_SCREEN)), "no way out of full screen in sight")

        s.step("the pointer leaves the top: the head bar goes out of sight again")
        s.point_at(x + w // 2, y + h // 2)
        s.wait_for(lambda: not s.in_sight(menu), "the head bar out of sight")

        s.step("Esc keeps the bars in sight: the bar now offers full screen again")
        s.focus_window()
        s.key("Escape")
        s.find("push button", FULL_SCREEN)
        s.check(s.in_sight(s.find("push button", MENU)), "the menu button is not in sight with the bars kept")

        s.open_section("设备管理")
        s.wait_for(lambda: s.tr("设备管理") in s.screen_title(), "the device section's title")
        shows_own_screen(s, "设备管理")
        s.quit_program()

    journey.run(main, name=f"live_landscape_{language}")

