#!/usr/bin/python3
"""Not a user's journey: the session's display takes a key once however late its release comes. A
typing tool held back from the processor between a key's press and its release (a busy machine)
must not type that key again and again: a window of the journey's own, given the keyboard, gets one
press of a key released well past the X server's repeat delay, then the next key typed."""
import subprocess

import journey

# Far past the repeat delay a display has by default (660 ms).
HELD_SECONDS = 1.5


def main(s):
    from Xlib import X, XK
    s.step("a window of the journey's own takes the keyboard")
    screen = s.x.screen()
    window = screen.root.create_window(0, 0, 200, 100, 0, screen.root_depth, X.InputOutput, X.CopyFromParent,
                                       override_redirect=True,
                                       event_mask=X.KeyPressMask | X.StructureNotifyMask)
    window.map()
    s.x.flush()
    events = []

    def read_events():
        while s.x.pending_events():
            event = s.x.next_event()
            if getattr(event, "window", None) == window or getattr(event, "event", None) == window:
                events.append(event)

    def mapped():
        read_events()
        return any(e.type == X.MapNotify for e in events)

    s.wait_for(mapped, "the window is mapped", pump=False)
    window.set_input_focus(X.RevertToParent, X.CurrentTime)
    s.x.sync()

    s.step(f"'a' released {HELD_SECONDS} s after its press, then 'b' typed")
    held, then = (s.x.keysym_to_keycode(XK.string_to_keysym(name)) for name in ("a", "b"))
    subprocess.run(["xdotool", "keydown", "a", "sleep", str(HELD_SECONDS), "keyup", "a", "key", "b"],
                   env=s._env(), check=True, timeout=s.tool_seconds())

    def presses(keycode):
        return sum(1 for e in events if e.type == X.KeyPress and e.detail == keycode)

    def typed():
        read_events()
        return presses(then) > 0

    s.wait_for(typed, "the window gets the press of 'b'", pump=False)
    s.check(presses(held) == 1, f"the window got {presses(held)} presses of 'a' for one key held {HELD_SECONDS} s")


journey.run(main)
