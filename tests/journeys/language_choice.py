#!/usr/bin/python3
"""A user of the Chinese interface switches to English on the options screen: the language row
lists the choices as rows a screen reader reads and presses; English chosen, the row shows it and
a note says it applies from the next start; started again, the program speaks English."""
import journey


def main(s):
    s.use_language("zh")
    profile = s.empty_profile()
    s.start_program(profile)
    s.open_section("本地配置")

    s.step("the language row lists the choices as rows")
    s.press("语言")
    s.wait_for(lambda: s.screen_title() == "语言", "the language list's title")
    choices = s.wait_for(lambda: s.find_all("list item") or None, "the language rows")
    names = [row.name for row in choices]
    s.check(names == ["跟随系统", "中文", "English"], f"the language rows read {names}")

    s.step("English, chosen through its row")
    mark = s.mark()
    s.press(choices[2], role="list item")
    s.find_shown("label", "新的语言在程序下次启动时生效", mark)
    s.wait_for(lambda: s.screen_title() == "本地配置", "back on the options screen")
    s.find("label", "English")
    s.quit_program()

    s.step("started again with the same Chinese environment, the interface is English")
    s.start_program(profile)
    s.use_language("en")  # the harness reads the English names now; the program keeps its own
    s.wait_for(lambda: s.screen_title() == s.tr("实况"), "the live screen's English title")
    s.open_section("本地配置")
    s.find("label", "English")
    s.quit_program()


journey.run(main)
