#!/usr/bin/python3
"""Pages that show nothing to list or nothing to change say why, in English (a text without its
translation is not found): with the demonstration recorder as the only device, the alarm push list
says that it has no alarm push; the demonstration device's edit screen has its title and says why
nothing can be edited, with no save button; a LAN search that finds nothing says so and what to
check, and offers to search again, with neither "Select all" nor the batch add."""
import re

import journey

# A device the search found: its row shows "address(model)".
FOUND_ROW = re.compile(r"\d+\.\d+\.\d+\.\d+\(")


def main(s):
    s.use_language("en")
    _, http, password = s.start_recorder(channels=1)
    s.start_program(s.demo_profile(http, password))

    s.open_section("告警推送")
    s.step("the push list says why it lists nothing while the device list shows the demonstration device")
    s.find("label", "暂无设备")
    s.find("label", "演示设备和他人分享给你的设备不能设置告警推送")

    s.open_section("设备管理")
    s.step("the demonstration device's edit screen: its title and why it is locked")
    s.press(s.find("push button", "Demo"))
    s.press("编辑")
    s.wait_for(lambda: s.tr("编辑设备") in s.screen_title(), "the edit screen's title")
    s.find("label", "演示设备供试用本程序，不能编辑")
    s.check(not s.find_all("push button", "保存"), "the locked edit screen offers to save")
    s.press("返回")
    s.wait_for(lambda: s.tr("设备管理") in s.screen_title(), "back on the device list")

    s.step("a LAN search that finds nothing says so")
    s.press("选择添加方式")
    s.press("自动搜索")
    s.wait_for(lambda: s.find_all("label", "局域网内未搜索到设备") or found_rows(s), "the search's end")
    if found_rows(s):
        # A device of the machine's own network answered: the list shows it, and no note.
        s.check(not s.find_all("label", "局域网内未搜索到设备"), "the note shows beside the devices found")
    else:
        s.find("label", "请确认设备已通电，并与本机连接在同一局域网")
        s.check(not s.find_all(None, "全选"), "\"Select all\" shows with nothing found")
        s.check(not s.find_all("push button", "批量添加"), "the batch add shows with nothing found")
        s.step("search again: the note goes while the search runs, and comes back")
        s.press("重新搜索")
        s.gone("label", "局域网内未搜索到设备")
        s.wait_for(lambda: s.find_all("label", "局域网内未搜索到设备") or found_rows(s), "the second search's end")
    s.quit_program()


def found_rows(s):
    return [node for node in s.find_all("label") if FOUND_ROW.match(node.name or "")]


journey.run(main)
