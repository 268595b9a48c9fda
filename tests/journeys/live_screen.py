"""What the live-screen journeys share: a recorder and a demo profile for it, the program on its
live screen with every pane playing, and PTZ mode switched on from the tool bar."""


def open_playing(s, channels=4, extra=()):
    """recorder-sim with CHANNELS channels (EXTRA options), the program on a demo profile for it;
    waits until the CHANNELS panes show moving pictures and returns them."""
    s.step(f"a recorder with {channels} channel(s) and a demo profile for it")
    _, http, password = s.start_recorder(channels=channels, extra=extra)
    s.start_program(s.demo_profile(http, password))
    s.step("the panes play")
    panes = s.live_panes(channels)
    s.shows_moving_pictures(panes, "pane")
    return panes


def ptz_mode_on(s):
    """PTZ mode from the tool bar, its button toggled through its accessible action as a screen
    reader does: the title and the PTZ row show."""
    s.step("PTZ mode on from the tool bar")
    s.press("云台", role="check box")
    s.find("label", "云台控制")
    s.find("check box", "变倍")
