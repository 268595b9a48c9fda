"""The interface in the language of the system: the program started with LANG set opens every
section from the side menu, each with its title in that language and what only its own screen has
(section_screens.py: the demonstration recorder's row in the device list); in English no screen of
the tour shows a Chinese text (a key without its translation). Each section's screen is kept as
<lang>-NN-<section>.png in the journey's folder, and also in VOLDEX_JOURNEY_KEEP when that is set."""
import os
import re
import shutil

import journey
from section_screens import shows_own_screen

CHINESE = re.compile(r"[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]")

# The menu's rows (keys: the harness finds them by their text in the program's language).
SECTIONS = ["实况", "回放", "设备管理", "文件管理", "收藏夹", "告警推送", "事件列表", "本地配置", "帮助", "云账号"]

# Texts that stay as they are in an English interface: the language's own name on the options screen.
OWN_NAMES = {"中文"}


def tour(language, part):
    """Part 1: the first five sections over a demonstration recorder; part 2: the other five."""
    first = 0 if part == 1 else 5

    def main(s):
        s.use_language(language)
        if part == 1:
            _, http, password = s.start_recorder(channels=4)
            s.start_program(s.demo_profile(http, password))
        else:
            s.start_program(s.empty_profile())
        for number, row in enumerate(SECTIONS[first:first + 5], start=first + 1):
            s.open_section(row)
            word = s.tr(row)
            seen = []
            try:
                s.wait_for(lambda: word in _remember(seen, s.screen_title()), f"the title of {word} names it")
            except journey.JourneyFailure as failure:
                raise journey.JourneyFailure(f"{failure}; the title reads '{seen[-1] if seen else ''}'") from None
            shows_own_screen(s, row, devices=["Demo"] if part == 1 else ())
            if language == "en":
                shown = _chinese_texts(s)
                s.check(not shown, f"{word}: texts left in Chinese: {shown}")
            _keep(s, f"{language}-{number:02d}-{_file_name(word)}")
        s.quit_program()

    journey.run(main, name=f"interface_{language}_{part}")


def _remember(seen, title):
    seen.append(title)
    return title


def _chinese_texts(s):
    found = []
    for role in ("label", "push button", "text", "page tab", "list item", "table cell", "check box"):
        for node in s.find_all(role):
            for text in (node.name or "", node.description or ""):
                if CHINESE.search(text) and text not in OWN_NAMES:
                    found.append(text)
    return found


def _file_name(row):
    return re.sub(r"[^0-9A-Za-z\u4e00-\u9fff]+", "-", row).strip("-").lower()


def _keep(s, name):
    path = s.screenshot(name)
    keep = os.environ.get("VOLDEX_JOURNEY_KEEP")
    if path and keep:
        os.makedirs(keep, exist_ok=True)
        shutil.copy(path, os.path.join(keep, os.path.basename(path)))
