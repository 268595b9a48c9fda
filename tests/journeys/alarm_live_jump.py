#!/usr/bin/python3
"""An alarm's live view gives the user's screen back: the live screen plays the user's four panes;
from the event list an alarm's 实况 opens its channel alone under one head bar, the live screen's own
with its menu button; back in the live section through that menu, the user's four panes play
again."""
import journey

import alarm_common as alarm

CHANNEL_NAME = "Camera 01"  # the cloud recorder's name of its one channel


def channels_playing(s, count):
    """The pictures the COUNT live panes show once they all move, in any order of the panes."""
    panes = s.live_panes(count)
    s.shows_moving_pictures(panes, "pane")
    return sorted(journey.picture_in(s.grab(s.extents(pane))) for pane in panes)


def head_buttons(s):
    return [(name, node) for name in ("菜单", "返回") for node in s.find_all("push button", name)]


def main(s):
    profile, account, password, _ = alarm.cloud_world(s, demo_channels=4)
    s.start_program(profile)
    own = sorted(s.picture(channel=channel) for channel in range(1, 5))
    s.step("the user's four panes play, each its own channel")
    shown = channels_playing(s, 4)
    s.check(shown == own, f"the panes show pictures {shown}, the recorder's channels are {own}")
    alarm.sign_in(s, account, password)
    alarm.turn_alarm_on(s)
    alarm.open_events(s)

    s.step("an alarm's 实况: its channel alone, under one head bar")
    # The recorder's log names channels it does not have too: the row of one it has (its name read).
    row = s.wait_for(lambda: next((r for r in s.find_all("list item")
                                   if CHANNEL_NAME in (r.name or "") and s.find_all("push button", "实况", root=r)),
                                  None), f"an alarm row of {CHANNEL_NAME} with its live button")
    s.press("实况", root=row)
    pane = s.live_panes(1, "the alarm's one pane")
    s.shows_moving_pictures(pane, "alarm pane", pictures=[s.picture("cloud-recorder", 1)])
    buttons = [name for name, _ in head_buttons(s)]
    s.check(buttons == ["菜单"], f"the head bars' buttons read {buttons}: one bar with its menu button expected")

    s.step("the live section through the menu: the user's four panes again")
    s.open_section("实况")
    s.wait_for(lambda: channels_playing(s, 4) == own, "the four panes play the user's four channels again")
    s.quit_program()


journey.run(main)
