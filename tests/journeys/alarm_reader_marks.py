#!/usr/bin/python3
"""A screen reader marks events read: in the event list's edit mode it ticks one row through the
row's tick box and another through the row itself, as a screen reader presses them; both ticks show
on the screen and stay through the recorder's next alarm pull (a reader's user is slower than a
pointer's), and 标记已读 takes both: the title's count drops by two and their unread markers go."""
import journey

import alarm_common as alarm

TICK = (0x4A, 0x96, 0xE5)     # a ticked box is drawn in this blue
UNREAD = (0xE5, 0x39, 0x35)   # the unread marker's red


def shows(s, node, colour):
    image = s.grab(s.extents(node))
    return any(all(abs(a - b) < 24 for a, b in zip(pixel[:3], colour)) for pixel in image.getdata())


def pull_count(s):
    """How many alarm pulls the program has made (its log says each)."""
    return sum(1 for line in s.program_log().splitlines() if "alarm pull of" in line)


def tick_box(s, row):
    return s.wait_for(lambda: next(iter(s.find_all("check box", root=row)), None), f"the tick box of '{row.name}'")


def main(s):
    profile, account, password, _ = alarm.cloud_world(s)
    s.start_program(profile)
    alarm.sign_in(s, account, password)
    alarm.turn_alarm_on(s)
    unread = alarm.open_events(s)
    s.check(unread >= 2, f"{unread} unread events, two are needed")

    s.step("edit mode: every row shows its tick box")
    s.press_as_reader(s.find("check box", "编辑"))
    s.find("push button", "标记已读")
    rows = s.wait_for(lambda: s.find_all("list item")[:2] if len(s.find_all("list item")) >= 2 else None,
                      "two event rows")
    names = [row.name for row in rows]

    s.step("the first row ticked through its tick box, the second through the row itself")
    s.press_as_reader(tick_box(s, rows[0]))
    s.press_as_reader(rows[1])
    for row in rows:
        box = tick_box(s, row)
        s.wait_for(lambda: "checked" in s.states(box) and shows(s, box, TICK),
                   f"the tick of '{row.name}' read checked and shown")

    s.step("the recorder's next alarm pull answers the same events: the ticks stay")
    pulls = pull_count(s)
    s.wait_for(lambda: pull_count(s) > pulls, "the next alarm pull")
    for name in names:
        box = tick_box(s, s.find("list item", name))
        s.check("checked" in s.states(box) and shows(s, box, TICK), f"the tick of '{name}' went with the pull")

    s.step("marked read: the count drops by two, the two rows' unread markers go")
    s.press_as_reader(s.find("push button", "标记已读"))
    s.wait_for(lambda: s.screen_title() == alarm.events_title(s, unread - 2), alarm.events_title(s, unread - 2))
    for name in names:
        row = s.find("list item", name)
        s.wait_for(lambda: not shows(s, row, UNREAD), f"the unread marker of '{name}' goes")
    s.quit_program()


journey.run(main)
