#pragma once
// The platform's idle timer on the desktop: while a screen switches it off (video playing), the
// session's screen saver is inhibited through org.freedesktop.ScreenSaver on the session bus, when
// the session offers that service; without it only the state is kept. GUI thread only.

#include <QString>

struct UIApplicationIdleTimer {
    static constexpr const char *kService = "org.freedesktop.ScreenSaver";
    static constexpr const char *kPath = "/org/freedesktop/ScreenSaver";
    static constexpr const char *kInterface = "org.freedesktop.ScreenSaver";

    static bool isIdleTimerDisabled();
    // true: inhibits the screen saver (once, however often it is called); false: lifts it.
    static void setIdleTimerDisabled(bool disabled);
    // The inhibition the session granted (0 while none is held).
    static quint32 inhibitionCookie();
};
