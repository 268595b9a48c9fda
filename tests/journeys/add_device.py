#!/usr/bin/python3
"""Adding a recorder by hand: the form refuses an empty address and port 99999 with a message
and stores nothing; filled in right, the recorder is stored and the device list shows it."""
import journey


def main(s):
    _, http, password = s.start_recorder(channels=1)
    s.start_program(s.empty_profile())
    s.open_section("设备管理")
    s.step("the add-device form, by IP address")
    s.press("+")
    s.press("手动添加")
    s.wait_for(lambda: s.tr("添加设备") in s.screen_title(), "the add-device form with its title")
    s.press(s.find("push button", ">"))  # the way of adding
    s.choose("IP/Domain")
    fields = {name: s.find("text", name) for name in ("设备名称", "地址", "端口", "用户名")}
    s.set_text(fields["设备名称"], "Lobby")
    s.set_text(fields["用户名"], "admin")
    s.set_text(s.find("password text", "密码"), password)

    for address, port, message in (("", str(http), "地址不能为空"), ("127.0.0.1", "99999", "端口不正确")):
        s.step(f"address '{address}', port {port}: refused with '{message}'")
        s.set_text(fields["地址"], address)
        s.set_text(fields["端口"], port)
        s.press("保存")
        s.find("label", message)
        s.check(s.find_all("push button", "保存"), "the form closed on bad input")

    s.step("filled in right: stored, and the list shows it")
    s.set_text(fields["地址"], "127.0.0.1")
    s.set_text(fields["端口"], str(http))
    s.press("保存")
    s.wait_for(lambda: s.tr("设备管理") in s.screen_title(), "back on the device list")
    rows = s.wait_for(lambda: s.find_all("push button", "Lobby"), "the new recorder in the list")
    s.check(len(rows) == 1, f"the list shows the recorder {len(rows)} times")
    s.quit_program()


journey.run(main)
