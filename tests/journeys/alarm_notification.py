#!/usr/bin/python3
"""An alarm reaches the user: with a cloud recorder's alarm push on, the recorder raises an alarm;
within the pull period the event list shows it, the menu's badge counts it, and the desktop's
notification server is asked to show it with its text; a click on the notification opens the
event list. Started again, the program opens in the event list."""
import re

import journey

import alarm_common as alarm

CHANNEL_NAME = "Camera 01"  # the recorder's name of the channel that raised the alarm


def main(s):
    profile, account, password, control = alarm.cloud_world(s)
    alarm.fake_notification_server(s)
    s.start_program(profile)
    alarm.sign_in(s, account, password)
    alarm.turn_alarm_on(s)

    s.step("the recorder raises a motion alarm")
    alarm.raise_alarm(s, control)
    s.step("the desktop notification server is asked to show it")
    shown = s.wait_for(lambda: alarm.notifications(s) or None, "a notification of the alarm", seconds=30)
    shown_id, summary, body = shown[0]
    s.check(summary.startswith(s.tr(alarm.MOTION_TEXT)), f"the notification reads '{summary}'")
    s.check(alarm.ACCOUNT_DEVICE in body, f"the notification does not name the device: '{body}'")

    s.open_section("实况")
    s.step("the menu's badge counts the alarm")
    s.press("菜单")
    # The recorder's older log came in with the first pull (unread, not notified): the badge counts
    # every unread event, and the event list's title the same number.
    badge = s.wait_for(lambda: next((n.name for n in s.find_all("label") if (n.name or "").isdigit()), None),
                       "a count on the menu's event list row")
    s.press("实况")
    s.wait_for(lambda: s.screen_title() == s.tr("实况"), "the live screen back, the menu at rest")

    s.step("a click on the notification opens the event list with the alarm")
    alarm.click_notification(s, shown_id)
    s.wait_for(lambda: s.screen_title() == f"{s.tr('事件列表')}({badge})", "the event list counts the badge's events")
    s.step("the alarm's row reads its whole text: time, type, device and channel")
    row = s.wait_for(lambda: next(iter(s.find_all("list item")), None), "the newest event's row")
    text = row.name or ""
    for part in (s.tr(alarm.MOTION_TEXT), alarm.ACCOUNT_DEVICE, CHANNEL_NAME):
        s.check(part in text, f"the newest row reads '{text}', without '{part}'")
    s.check(re.search(r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d", text), f"the newest row reads '{text}', without its time")
    s.check(len(alarm.notifications(s)) == 1, "one alarm, one notification")
    s.quit_program()

    s.start_program(profile)
    s.step("started again, the program opens in the event list")
    s.wait_for(lambda: s.screen_title() == f"{s.tr('事件列表')}({badge})", "the event list is the first screen")
    s.quit_program()


journey.run(main)
