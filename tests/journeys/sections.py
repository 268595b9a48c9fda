#!/usr/bin/python3
"""A new user's tour of the side menu: each of the ten sections opens its own screen - what only
that screen has shows (section_screens.py) - and the bar over it says which one it is (no page
without a word of what it is for)."""
import journey
from section_screens import shows_own_screen

# The menu's rows and the word the screen's title must carry.
SECTIONS = [
    ("回放", "回放"),
    ("设备管理", "设备管理"),
    ("文件管理", "文件管理"),
    ("收藏夹", "收藏夹"),
    ("告警推送", "告警推送"),
    ("事件列表", "事件列表"),
    ("本地配置", "本地配置"),
    ("帮助", "帮助"),
    ("云账号", "云账号"),
    ("实况", "实况"),
]


def main(s):
    s.start_program(s.empty_profile())
    s.step("the first screen has a title")
    s.check(s.screen_title(), "the first screen has no title")
    for row, word in SECTIONS:
        s.open_section(row)
        seen = []
        try:
            s.wait_for(lambda: s.tr(word) in _remember(seen, s.screen_title()), f"the title of {row} names it")
        except journey.JourneyFailure as failure:
            raise journey.JourneyFailure(f"{failure}; the title reads '{seen[-1] if seen else ''}'") from None
        shows_own_screen(s, row)
    s.quit_program()


def _remember(seen, title):
    seen.append(title)
    return title


journey.run(main)
