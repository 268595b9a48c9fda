#!/usr/bin/python3
"""A desktop of 1280 x 800 (a 224-pixel panel under it on the 1280 x 1024 display): the first window
opens inside the work area, frame included, and the live screen's tool bar (snapshot, record) is
in sight; the rotate key turns the window into one wider than tall that fits too, and back."""
import journey

PANEL = 224


def inside(s, box, area, what):
    x, y, w, h = box
    ax, ay, aw, ah = area
    s.check(ax <= x and ay <= y and x + w <= ax + aw and y + h <= ay + ah,
            f"{what} at {box} is not inside the work area {area}")


def frame_of(s):
    """The program's window with the window manager's frame, from X (x, y, w, h on the screen)."""
    window = s._program_windows()[0]
    frame = window
    while True:
        parent = frame.query_tree().parent
        if parent == s.x.screen().root:
            break
        frame = parent
    geometry = frame.get_geometry()
    origin = frame.translate_coords(s.x.screen().root, 0, 0)
    return (-origin.x, -origin.y, geometry.width, geometry.height)


def main(s):
    area = s.add_panel(PANEL)
    _, http, password = s.start_recorder(channels=4)
    s.start_program(s.demo_profile(http, password))
    s.wait_for(lambda: s.screen_title() == s.tr("实况"), "the live screen")

    s.step("the first window and its frame fit the work area; the tool bar is in sight")
    s.wait_for(lambda: frame_of(s)[3] > s.extents(s.main_window())[3], "the window manager's frame")
    s.wait_for(lambda: (lambda f: f[1] >= 0 and f[1] + f[3] <= area[3])(frame_of(s)), "the frame inside the work area")
    inside(s, frame_of(s), area, "the window's frame")
    for name in ("抓拍", "录像"):
        inside(s, s.extents(s.find("check box", name)), area, f"the tool bar's {name}")
    _, _, width, height = s.extents(s.main_window())
    s.check(height > width, f"the first window {width} x {height} is not portrait")

    s.step("rotated: wider than tall, and inside the work area")
    s.focus_window()
    s.key("ctrl+r")
    s.wait_for(lambda: (lambda e: e[2] > e[3])(s.extents(s.main_window())), "the window wider than tall")
    s.wait_for(lambda: (lambda f: f[0] >= 0 and f[1] >= 0 and f[0] + f[2] <= area[2] and f[1] + f[3] <= area[3])(
        frame_of(s)), "the turned window's frame inside the work area")

    s.step("rotated back: portrait again, inside the work area")
    s.focus_window()
    s.key("ctrl+r")
    s.wait_for(lambda: (lambda e: e[3] > e[2])(s.extents(s.main_window())), "the window taller than wide")
    s.wait_for(lambda: (lambda f: f[0] >= 0 and f[1] >= 0 and f[0] + f[2] <= area[2] and f[1] + f[3] <= area[3])(
        frame_of(s)), "the window's frame inside the work area")
    for name in ("抓拍", "录像"):
        inside(s, s.extents(s.find("check box", name)), area, f"the tool bar's {name}")
    s.quit_program()


journey.run(main)
