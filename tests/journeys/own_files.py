#!/usr/bin/python3
"""The program keeps its own files in its profile: started from an empty folder, it searches the
LAN for devices (the discovery engine writes its log) and is closed; the folder it was started from
is still empty, and the search's log is in the profile's cache."""
import os

import journey


def main(s):
    start_folder = os.path.join(s.work, "start-folder")
    os.makedirs(start_folder)
    profile = s.empty_profile()
    s.start_program(profile, cwd=start_folder)

    s.open_section("设备管理")
    s.step("search the LAN for devices")
    s.press("选择添加方式")
    s.press("自动搜索")
    log = os.path.join(profile, "cache", "voldex", "logs", "common.log")
    s.wait_for(lambda: os.path.exists(log), "the LAN search's log in the profile")
    s.quit_program()

    s.step("the folder the program started from is still empty")
    left = sorted(os.listdir(start_folder))
    s.check(not left, f"the program left {left} in the folder it was started from")


journey.run(main)
