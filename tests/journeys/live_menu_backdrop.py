#!/usr/bin/python3
"""The program started with its side menu open (as `make run`'s screenshot is taken), before any
pane has a picture: once the live panes play, the blurred live screen right of the menu shows their
colours, not the grey of panes still waiting for a picture."""
import journey

MENU_WIDTH = 280       # the menu panel's width in a portrait window (its widest)
COLOURFUL = 60         # a pixel whose largest and smallest channel differ this much has colour
COLOURFUL_SHARE = 0.2  # the share of such pixels the backdrop right of the menu must reach


def main(s):
    _, http, password = s.start_recorder(channels=4)
    s.start_program(s.demo_profile(http, password), args=("--open-menu",))
    s.step("the menu is open over the live screen")
    s.find("push button", "回放")
    x, y, w, h = s.extents(s.main_window())
    s.check(w - MENU_WIDTH > 40, f"the window is {w} wide: no room right of the menu")
    # Right of the panel, inside the pane grid: the live screen centres it between the head bar (64
    # pixels) and the two bottom bars (140), as tall as a quarter-pane grid of that width.
    grid_height = w / 1.218 + 28
    grid_top = 64 + (h - 204 - grid_height) / 2
    box = (x + MENU_WIDTH + 10, int(y + grid_top + 30), w - MENU_WIDTH - 20, int(grid_height - 60))

    s.step("the backdrop right of the menu shows the live pictures' colours")
    shares = []

    def colourful():
        image = s.grab(box)
        image.save(f"{s.out}/backdrop.png", compress_level=1)
        pixels = list(image.getdata())
        share = sum(1 for p in pixels if max(p) - min(p) >= COLOURFUL) / len(pixels)
        shares.append(share)
        return share >= COLOURFUL_SHARE

    try:
        s.wait_for(colourful, "colour in the backdrop behind the menu")
    except journey.JourneyFailure as failure:
        raise journey.JourneyFailure(f"{failure}; coloured share {shares[-1] if shares else 0:.2f} "
                                     "(backdrop.png)") from None
    s.quit_program()


journey.run(main)
