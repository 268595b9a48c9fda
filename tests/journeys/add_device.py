#!/usr/bin/python3
"""Adding, editing and deleting a recorder by hand: the form refuses an empty address, port 99999
and a 300-character name with a message and stores nothing; filled in right, the recorder is
stored and the device list shows it; renamed, the list follows the new name; deleted, the list no
longer shows it."""
import journey
from device_steps import open_address_form, save_address_form

TOO_LONG = "n" * 300


def main(s):
    _, http, password = s.start_recorder(channels=1)
    s.start_program(s.empty_profile())
    s.open_section("设备管理")
    fields = open_address_form(s, password)

    for name, address, port, message in (("Lobby", "", str(http), "地址不能为空"),
                                         ("Lobby", "127.0.0.1", "99999", "端口不正确"),
                                         (TOO_LONG, "127.0.0.1", str(http), "设备名不能超过64个字符")):
        s.step(f"name of {len(name)} characters, address '{address}', port {port}: refused with '{message}'")
        s.set_text(fields["设备名称"], name)
        s.set_text(fields["地址"], address)
        s.set_text(fields["端口"], port)
        s.check(s.text_of(fields["设备名称"]) == name, "the name field changed the name it was given")
        mark = s.mark()
        s.press("保存")
        s.find_shown("label", message, mark)
        s.check(s.find_all("push button", "保存"), "the form closed on bad input")

    s.step("filled in right: stored, and the list shows it")
    row = save_address_form(s, fields, "Lobby", "127.0.0.1", http)

    s.step("edit it: a 300-character name is refused, a new name is stored and listed")
    s.press(row)
    s.press("编辑")
    name = s.find("text", "设备名称")
    s.wait_for(lambda: s.text_of(name) == "Lobby", "the edit form with the stored name")
    # The add form's refusal of the same name may still show: its message must be gone first, or the
    # edit form's refusal could not be told from it (and the press, which clicks a moment later,
    # would meet the next name instead).
    s.gone("label", "设备名不能超过64个字符")
    s.set_text(name, TOO_LONG)
    mark = s.mark()
    s.press("保存")
    s.find_shown("label", "设备名不能超过64个字符", mark)
    s.check(s.find_all("push button", "保存"), "the edit form closed on a name too long")
    s.set_text(name, "Hall")
    s.press("保存")
    s.wait_for(lambda: s.tr("设备管理") in s.screen_title(), "back on the device list")
    s.find("push button", "Hall")
    s.check(not s.find_all("push button", "Lobby"), "the list still shows the old name")

    s.step("delete it: the list no longer shows it")
    if not s.find_all("push button", "删除"):  # the row stays open after an edit
        s.press("Hall")
    s.press("删除")
    s.press("是")
    s.gone("push button", "Hall")
    s.quit_program()


journey.run(main)
