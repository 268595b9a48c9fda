#!/usr/bin/python3
"""A device deleted with its events: with a cloud recorder's alarm push on and its events in the
event list, unread, the menu's badge counts them; the recorder deleted from the device list, the
badge goes, and the event list shows no event and counts none."""
import journey

import alarm_common as alarm


def badge(s):
    """The count on the menu's event list row, None when it shows none (the menu open)."""
    return next((n.name for n in s.find_all("label") if (n.name or "").isdigit()), None)


def main(s):
    profile, account, password, control = alarm.cloud_world(s)
    s.start_program(profile)
    alarm.sign_in(s, account, password)
    alarm.turn_alarm_on(s)
    s.step("the recorder raises a motion alarm")
    alarm.raise_alarm(s, control)
    unread = alarm.open_events(s)

    s.step("the menu's badge counts the unread events")
    s.press("菜单")
    s.wait_for(lambda: badge(s) == str(unread), f"the count {unread} on the menu's event list row")
    s.press("设备管理")
    s.wait_for(lambda: not s.find_all("push button", "设备管理"), "the menu closes")

    s.step(f"delete {alarm.ACCOUNT_DEVICE} from the device list")
    s.press(alarm.ACCOUNT_DEVICE)
    s.press("删除")
    s.press("是")
    s.gone("push button", alarm.ACCOUNT_DEVICE)

    s.step("the menu's badge goes with the device's events")
    s.press("菜单")
    s.find("push button", alarm.EVENT_LIST)
    s.wait_for(lambda: badge(s) is None, "no count on the menu's event list row")
    s.press(alarm.EVENT_LIST)
    s.step("the event list shows no event and counts none")
    s.wait_for(lambda: s.screen_title() == alarm.events_title(s, 0), "the event list counts no unread event")
    s.find("label", "暂无事件")
    s.check(not s.find_all("list item"), "the event list still shows rows")
    s.quit_program()


journey.run(main)
