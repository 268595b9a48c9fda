#pragma once
// What the phone's system gives every date helper: the clock, the time zone and the user's current
// calendar. Each can be replaced (tests fix the clock and the zone; a user may choose a calendar).

#include "foundation/PLCalendar.h"

#include <QDateTime>
#include <QTimeZone>

#include <functional>
#include <optional>

class SystemEnvironment {
public:
    static QDateTime now();
    static QTimeZone timeZone();
    static PLCalendar currentCalendar();

    // An empty clock restores the system clock.
    static void setClock(std::function<QDateTime()> clock);
    static void setFixedNow(const QDateTime &now);
    static void setTimeZone(std::optional<QTimeZone> zone);
    static void setCurrentCalendar(std::optional<PLCalendar> calendar);
    // Back to the system clock, the system zone and the Gregorian calendar.
    static void reset();
};
