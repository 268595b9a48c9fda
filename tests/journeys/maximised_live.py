#!/usr/bin/python3
"""Live opened from the menu in a maximised window draws nothing over its panes: with the tool bar in
sight every pane ends above it, and on the X screen each pane's foot (its name strip) shows, not the
tool bar's grey (read with the pointer resting on the bar, which keeps it); once the pointer has left
and the bar has hidden itself the panes take the whole height. The way out stays in the tree without
a hover: the menu button, out of sight above the screen, opens the menu."""
import os

import journey

# A maximised window's four panes, drawn at their full rate by a program built with the address
# checker, keep its main thread busy: on a loaded machine the tree's answers come slowly, and the
# journey's own bound leaves room for them.
journey.JOURNEY_SECONDS = int(os.environ.get("VOLDEX_JOURNEY_SECONDS", "210"))
TOOL_BAR = ("抓拍", "录像", "声音", "云台", "码流")
BAR_GREY = (0x4A, 0x4A, 0x4A)


def bar_share(image):
    """The share of IMAGE's pixels in the tool bar's grey."""
    pixels = list(image.convert("RGB").getdata())
    return sum(all(abs(a - b) <= 12 for a, b in zip(p, BAR_GREY)) for p in pixels) / max(1, len(pixels))


def main(s):
    _, http, password = s.start_recorder(channels=4)
    s.start_program(s.demo_profile(http, password))
    s.live_panes(4)
    s.maximise()
    x, y, w, h = s.extents(s.main_window())
    s.point_at(x + w // 2, y + h // 2)

    s.step("the menu button, out of sight, is in the tree: live from the menu")
    menu = s.find("push button", "菜单")
    mx, my, mw, mh = s.extents(menu)
    s.check(my + mh <= y, f"the menu button is in sight at ({mx}, {my}) without a hover")
    s.open_section("实况")
    s.point_at(x + w // 2, y + h // 2)
    s.live_panes(4)

    s.step("the tool bar in sight: no pane under it")

    # Read from the nodes themselves: the bar's buttons (in the tree, shown or not) and the panes.
    bar = [s.find("check box", name, showing=False) for name in TOOL_BAR]
    panes = sorted(s.find_all("frame"), key=lambda p: s.extents(p)[1::-1])

    def bar_shows():
        return all("showing" in s.states(b) for b in bar)

    # The bar stays while the pointer rests on it (at its left end, clear of the buttons' tips); a
    # reader's press on a pane brings it back when it hid itself before the pointer got there.
    for _ in range(5):
        if not bar_shows():
            s.press_as_reader(panes[0])
            s.wait_for(bar_shows, "the tool bar back")
        s.point_at(x + 2, min(s.extents(b)[1] for b in bar) + 4)
        if bar_shows():
            break
    else:
        s.check(False, "the tool bar hid itself each time before the pointer rested on it")
    bar_top = min(s.extents(b)[1] for b in bar)
    boxes = [s.extents(p) for p in panes]
    feet = [s.grab((px + 4, py + ph - 20, pw - 8, 16)) for px, py, pw, ph in boxes]
    s.check(bar_shows(), "the tool bar hid itself under the pointer")
    s.check(bar_top < y + h, "the tool bar is not in the window")
    for i, ((px, py, pw, ph), foot) in enumerate(zip(boxes, feet)):
        s.check(py + ph <= bar_top, f"pane {i + 1} ends at {py + ph}, under the tool bar at {bar_top}")
        share = bar_share(foot)
        if share > 0.5:
            foot.save(os.path.join(s.out, f"pane-{i + 1}-foot.png"))
            s.check(False, f"pane {i + 1}'s foot shows the tool bar's grey ({share:.0%})")

    s.step("the pointer leaves the bar, which hides itself: the panes take the whole height")
    s.point_at(x + w // 2, y + h // 2)
    s.wait_for(lambda: not s.find_all("check box", TOOL_BAR[0]), "the tool bar hides itself", seconds=15)
    s.wait_for(lambda: max(s.extents(p)[1] + s.extents(p)[3] for p in s.find_all("frame")) >= y + h - 2,
               "the panes down to the window's foot")
    s.quit_program()


journey.run(main)
