#!/usr/bin/python3
"""The network-test sheet over the device list holds a screen reader and closes as a sheet does:
signed in to the cloud account, the cloud device's row offers 网络测试; the sheet shows, and the
list under it (the row's 编辑) leaves the tree; a reader's press on the 编辑 it kept opens nothing;
Esc closes the sheet while its test runs; opened again, its close button, pressed as a reader does,
closes it too."""
import alarm_common
import journey

TITLE = "设备网速测试"


def open_sheet(s):
    s.press(s.find("push button", "网络测试"))
    s.find("label", TITLE)


def main(s):
    profile, account, password, _ = alarm_common.cloud_world(s)
    s.start_program(profile)
    alarm_common.sign_in(s, account, password)

    s.open_section("设备管理")
    s.step("the cloud device's row, unfolded, offers the network test")
    s.press(s.find("push button", alarm_common.ACCOUNT_DEVICE))
    edit = s.find("push button", "编辑")
    open_sheet(s)

    s.step("the list under the sheet is out of the tree; a reader's press on the kept 编辑 opens nothing")
    s.wait_for(lambda: not s.find_all("push button", "编辑", showing=False), "the row's buttons out of the tree")
    title = s.screen_title()
    s.press_as_reader(edit)
    # The sheet's own start button, pressed the same way after it, shows the test running: a press on
    # 编辑 that got through has opened the edit screen by then.
    s.press_as_reader(s.find("push button", "开始测速"))
    s.find("label", "测试中，请稍等")
    s.check(s.screen_title() == title, f"a screen opened under the sheet: '{s.screen_title()}'")

    s.step("Esc closes the sheet, its test running")
    s.focus_window()
    s.key("Escape")
    s.gone("label", TITLE)
    s.find("push button", "编辑")

    s.step("opened again, its close button closes it")
    open_sheet(s)
    s.press_as_reader(s.find("push button", "关闭"))
    s.gone("label", TITLE)
    s.check(s.screen_title() == title, f"another screen after the sheet closed: '{s.screen_title()}'")
    s.quit_program()


journey.run(main)
