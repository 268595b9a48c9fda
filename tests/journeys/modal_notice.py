#!/usr/bin/python3
"""A modal notice holds a screen reader as it holds the pointer: on the options screen the 'do not
disturb' row opens the system notice, which fits inside the window; presses through the tree on the
rows behind it (the language list, the password protection) open nothing; its own 确定 closes it,
and the language row then opens the language list."""
import journey

BEHIND = ("语言", "密码保护")


def notice_window(s, ok):
    """The notice's window: the top of the 确定 button's ancestors."""
    node = ok
    while node.parent is not None and node.parent.getRoleName() != "application":
        node = node.parent
    return node


def main(s):
    profile = s.empty_profile()
    s.start_program(profile)
    s.open_section("本地配置")

    s.step("the do-not-disturb row opens the system notice, inside the window")
    s.press("消息免打扰")
    ok = s.find("push button", "确定")
    x, y, w, h = s.extents(s.main_window())

    def fits():
        nx, ny, nw, nh = s.extents(notice_window(s, ok))
        return nx >= x and nx + nw <= x + w and ny >= y and ny + nh <= y + h

    s.wait_for(fits, f"the notice inside the window {w}x{h} at ({x}, {y})")

    s.step("presses behind the notice open nothing")
    for name in BEHIND:
        s.press_as_reader(s.find("push button", name, showing=False))
    # The notice's own button, pressed after them the same way, closes it: a press behind that got
    # through would have opened its screen by then.
    s.press_as_reader(ok)
    s.gone("push button", "确定")
    s.check(s.screen_title() == s.tr("本地配置"), f"a screen opened behind the notice: '{s.screen_title()}'")

    s.step("closed, the language row opens the language list")
    s.press_as_reader(s.find("push button", "语言"))
    s.wait_for(lambda: s.screen_title() == s.tr("语言"), "the language list's title")
    s.quit_program()


journey.run(main)
