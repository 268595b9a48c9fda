#!/usr/bin/python3
"""The live screen's camera list left open while its recorder goes and comes back: a recorder added
by address; in the live screen's camera list its device icon says online and is drawn blue; the
recorder killed (no goodbye), the icon turns grey and says the device cannot be reached, once the
program has given the recorder up; the recorder started again on its own ports, the icon turns
blue and says online again at the program's next login, the camera list open all along."""
import journey

import outage_steps as outage
from device_steps import add_recorder_by_address

NAME = "Gate"
# The words of the device's states (keys) the icon is named by.
ONLINE_TEXT = "在线"
UNREACHABLE_TEXT = "无法连接设备"
# The icon's colours: a device online, and one that is not.
ONLINE_BLUE = (0x4A, 0x96, 0xE5)
OFFLINE_GREY = (0x9A, 0x9A, 0x9A)
PICKER_TITLE = "请选择通道"


def colour_count(image, colour, spread=24):
    """How many pixels of IMAGE are within SPREAD of COLOUR on each of red, green and blue."""
    return sum(1 for pixel in image.getdata() if all(abs(a - b) <= spread for a, b in zip(pixel, colour)))


def icon_shows(s, word, colour):
    """The device icon named by the state's WORD, drawn in COLOUR and in no other of the two: the
    icon, or None while it is not so."""
    icons = s.find_all("label", word)
    if len(icons) != 1:
        return None
    image = s.grab(s.extents(icons[0]))
    other = OFFLINE_GREY if colour == ONLINE_BLUE else ONLINE_BLUE
    return icons[0] if colour_count(image, colour) >= 20 and colour_count(image, other) == 0 else None


def picker_still_open(s):
    s.check(s.screen_title() == s.tr(PICKER_TITLE), f"the camera list was left: the title reads '{s.screen_title()}'")
    s.check(s.find_all("push button", f"{NAME}，已收起") or s.find_all("push button", f"{NAME}, collapsed"),
            f"the camera list no longer shows {NAME}")


def main(s):
    _, http, password = s.start_recorder(channels=2)
    ports = outage.recorder_ports(s)
    s.start_program(s.empty_profile())
    add_recorder_by_address(s, NAME, http, password)

    s.open_section("实况")
    s.step("the live screen's camera list: the recorder's icon says online, in blue")
    s.press("通道列表")
    s.wait_for(lambda: s.screen_title() == s.tr(PICKER_TITLE), "the camera list with its title")
    s.wait_for(lambda: icon_shows(s, ONLINE_TEXT, ONLINE_BLUE), "the device icon online and blue")
    picker_still_open(s)

    s.step("the recorder is killed: with the list open, the icon turns grey and says the device cannot be reached")
    outage.stop_recorder(s)
    s.wait_for(lambda: icon_shows(s, UNREACHABLE_TEXT, OFFLINE_GREY), "the device icon unreachable and grey",
               seconds=outage.KEEP_ALIVE_BOUND_SECONDS + journey.WAIT_SECONDS)
    picker_still_open(s)

    s.step("the recorder starts again: the icon turns blue and says online, the list still open")
    outage.start_recorder_again(s, ports)
    s.wait_for(lambda: icon_shows(s, ONLINE_TEXT, ONLINE_BLUE), "the device icon online and blue again",
               seconds=outage.RELOGIN_PERIOD_SECONDS + journey.WAIT_SECONDS)
    picker_still_open(s)
    s.quit_program()


journey.run(main)
