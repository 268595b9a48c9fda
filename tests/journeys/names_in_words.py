#!/usr/bin/python3
"""Names in words, read through the accessibility tree of the program in English: each live pane is
named by its device and channel and says that it plays; on the sign-up screen the show-password
button is named "Show password" and shows an eye that the program draws itself (its blue strokes,
where a glyph of a missing emoji font would draw an empty box), and a press on it shows the password
as plain text."""
import journey

# The eye's strokes (app/foundation/icons/eye.svg) and how far a smoothed pixel of them may differ.
EYE_BLUE = (0x4a, 0x96, 0xe5)
EYE_TOLERANCE = 60
EYE_PIXELS = 12


def blue_pixels(image):
    return sum(1 for pixel in image.getdata()
               if sum(abs(channel - blue) for channel, blue in zip(pixel, EYE_BLUE)) <= EYE_TOLERANCE)


def main(s):
    s.use_language("en")
    _, http, password = s.start_recorder(channels=4)
    s.start_program(s.demo_profile(http, password))
    s.live_screen_plays(4)

    s.step("each pane is named by its device and channel and says that it plays")
    playing = s.tr("正在播放")

    def named():
        names = sorted(pane.name or "" for pane in s.live_panes(4))
        return names if all(playing in name for name in names) else None

    names = s.wait_for(named, "four panes named as playing")
    for channel in range(1, 5):
        s.check(any(name.startswith("Demo - ") and f"{channel:02d}," in name for name in names),
                f"no pane named by the demo recorder's channel {channel}: {names}")

    s.open_section("云账号")
    s.click_at(s.find("label", "请选择服务区", contains=True))  # the first visit's guide
    s.press("注册")
    s.step("the show-password button: named in words, an eye drawn by the program")
    eye = s.find("check box", "显示密码")
    shown = blue_pixels(s.grab(s.extents(eye)))
    s.check(shown >= EYE_PIXELS, f"the show-password button draws {shown} pixels of the eye's blue")
    s.find("password text", "密码")
    s.press(eye)
    s.wait_for(lambda: s.find_all("text", "密码"), "the password shown as plain text")
    s.quit_program()


journey.run(main)
