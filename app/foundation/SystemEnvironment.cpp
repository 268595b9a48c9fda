/*
 * Answers the date helpers from process-wide overrides, falling back to the system clock, the
 * system zone and the Gregorian calendar where none is set. The overrides sit in one lazily built
 * object whose mutex guards both the setters and the getters.
 */
#include "foundation/SystemEnvironment.h"

#include <mutex>

namespace {
struct Environment {
    std::mutex lock;
    std::function<QDateTime()> clock;
    std::optional<QTimeZone> zone;
    std::optional<PLCalendar> calendar;
};

Environment &environment()
{
    static Environment env;
    return env;
}
} // namespace

QDateTime SystemEnvironment::now()
{
    // Copied under the lock but called after its release, so a clock that itself asks for
    // timeZone() does not deadlock on the non-recursive mutex.
    std::function<QDateTime()> clock;
    {
        std::lock_guard<std::mutex> guard(environment().lock);
        clock = environment().clock;
    }
    return clock ? clock() : QDateTime::currentDateTimeUtc();
}

QTimeZone SystemEnvironment::timeZone()
{
    std::lock_guard<std::mutex> guard(environment().lock);
    return environment().zone ? *environment().zone : QTimeZone::systemTimeZone();
}

PLCalendar SystemEnvironment::currentCalendar()
{
    std::lock_guard<std::mutex> guard(environment().lock);
    return environment().calendar ? *environment().calendar : PLCalendar::gregorian();
}

void SystemEnvironment::setClock(std::function<QDateTime()> clock)
{
    std::lock_guard<std::mutex> guard(environment().lock);
    environment().clock = std::move(clock);
}

void SystemEnvironment::setFixedNow(const QDateTime &now)
{
    // Captures the instant by value, so later now() calls return it until the clock is replaced or
    // reset.
    setClock([now] { return now; });
}

void SystemEnvironment::setTimeZone(std::optional<QTimeZone> zone)
{
    std::lock_guard<std::mutex> guard(environment().lock);
    environment().zone = std::move(zone);
}

void SystemEnvironment::setCurrentCalendar(std::optional<PLCalendar> calendar)
{
    std::lock_guard<std::mutex> guard(environment().lock);
    environment().calendar = std::move(calendar);
}

void SystemEnvironment::reset()
{
    std::lock_guard<std::mutex> guard(environment().lock);
    environment().clock = {};
    environment().zone.reset();
    environment().calendar.reset();
}
