/*
 * Turns instants into wall-clock fields of the current calendar and zone, changes them there and
 * turns the result back into a UTC instant. Setting a field goes through fields and rebuild, where
 * excess values carry over; moving by days, weeks, months or years goes through localDate and
 * onDay, which keep the time of day. Adding hours, minutes or seconds skips the calendar and moves
 * the instant itself. Texts are parsed through the strict side of the same conversion, so
 * out-of-range times are refused there instead of carried.
 */
#include "foundation/PLDateUtil.h"

#include "foundation/SystemEnvironment.h"

#include <QRegularExpression>

#include <algorithm>

namespace {
constexpr int kDaysPerWeek = 7;
constexpr int64_t kSecondsPerMinute = 60;
constexpr int64_t kSecondsPerHour = 3600;
constexpr int64_t kSecondsPerDay = 86400;
constexpr int kMaxHour = 23;
constexpr int kMaxMinuteOrSecond = 59;

// Stops at half the int range, which leaves room for later int sums such as year + 1.
int clampToInt(int64_t v)
{
    return static_cast<int>(
        std::clamp<int64_t>(v, std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2));
}

// C++ division truncates towards zero, but a negative time must borrow a whole day. For -1 / 86400
// the quotient 0 is lowered to -1, which leaves 86399 seconds, the last second of the previous
// day.
int64_t floorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// Snapshot of calendar and zone, read once when constructed. Using the same one for reading and
// rebuilding keeps both directions consistent if the settings change in between.
struct Context {
    PLCalendar calendar = SystemEnvironment::currentCalendar();
    QTimeZone zone = SystemEnvironment::timeZone();
};

pldate::LocalFields fields(const QDateTime &date, const Context &ctx)
{
    return pldate::fieldsOf(date, ctx.calendar, ctx.zone);
}

QDateTime rebuild(const pldate::LocalFields &f, const Context &ctx)
{
    return pldate::dateFromFields(f, ctx.calendar, ctx.zone, true);
}

// The date with one local field set (clamped to int) and the others kept; overflow carries over.
QDateTime withField(const QDateTime &date, int pldate::LocalFields::*field, int64_t value)
{
    const Context ctx;
    pldate::LocalFields f = fields(date, ctx);
    f.*field = clampToInt(value);
    return rebuild(f, ctx);
}

QDate localDate(const QDateTime &date, const Context &ctx)
{
    return date.toTimeZone(ctx.zone).date();
}

QDateTime startOfDay(QDate day, const Context &ctx)
{
    return day.startOfDay(ctx.zone).toUTC();
}

// The same wall-clock time on another day.
QDateTime onDay(const QDateTime &date, QDate newDay, const Context &ctx)
{
    const QTime time = date.toTimeZone(ctx.zone).time();
    // The time of day keeps its milliseconds here, unlike the route through LocalFields, which
    // holds whole seconds.
    QDateTime moved(newDay, time, ctx.zone);
    if (!moved.isValid()) {
        // The time doesn't exist on that day, so it is counted as elapsed seconds from the day's
        // start. For 02:30 with clocks jumping from 02:00 to 03:00, 9000 seconds after midnight is
        // 03:30.
        moved = newDay.startOfDay(ctx.zone).addSecs(time.msecsSinceStartOfDay() / 1000);
    }
    return moved.toUTC();
}

QDate weekStartDay(QDate day, int firstWeekday)
{
    // The difference of two weekdays can be negative, so 7 is added before the modulo. With weeks
    // starting on Monday (2), a Sunday (1) gives (1 - 2 + 7) % 7 = 6 days back.
    const int back = (PLCalendar::weekdayOf(day) - firstWeekday + kDaysPerWeek) % kDaysPerWeek;
    return day.addDays(-back);
}

// Start of week 1 of a period beginning on `first`: the week that holds at least the calendar's
// minimum number of the period's days.
QDate firstWeekStart(QDate first, const PLCalendar &calendar)
{
    // Example: 1 January 2021 is a Friday (6). With weeks starting on Monday (2) the offset is 4,
    // so the week starts on 28 December and holds 3 days of the new year. A minimum of 4 pushes
    // week 1 to 4 January; a minimum of 1 leaves it at 28 December.
    const int offset = (PLCalendar::weekdayOf(first) - calendar.firstWeekday() + kDaysPerWeek) % kDaysPerWeek;
    QDate start = first.addDays(-offset);
    if (kDaysPerWeek - offset < calendar.minimumDaysInFirstWeek()) {
        start = start.addDays(kDaysPerWeek);
    }
    return start;
}

// Week number and the year that the week counts towards, which can differ from the calendar year
// of the day at either end of the year. Both results are written on every path.
void weekOfYearOf(QDate day, const PLCalendar &calendar, int &week, int &yearForWeek)
{
    int y = calendar.partsOf(day).year;
    QDate start = firstWeekStart(calendar.dateFrom(y, 1, 1), calendar);
    // The day precedes week 1 of its own year, so it is counted from the previous year's week 1.
    // With Monday weeks and a minimum of 4, 1 January 2021 is counted from 30 December 2019: 364
    // days to its week start, so week 53 of 2020.
    if (day < start) {
        --y;
        start = firstWeekStart(calendar.dateFrom(y, 1, 1), calendar);
    } else {
        // Late December can already lie in week 1 of the next year: under the same rules, 30
        // December 2024 is in week 1 of 2025.
        const QDate next = firstWeekStart(calendar.dateFrom(y + 1, 1, 1), calendar);
        if (day >= next) {
            ++y;
            start = next;
        }
    }
    week = static_cast<int>(start.daysTo(weekStartDay(day, calendar.firstWeekday())) / kDaysPerWeek) + 1;
    yearForWeek = y;
}

// Unlike weekOfYearOf, days before week 1 are not handed to the previous period but get 0. With
// Monday weeks and a minimum of 4, 1 January 2021 is in week 0 and 4 January in week 1.
int weekOfMonthOf(QDate day, const PLCalendar &calendar)
{
    const PLCalendar::YearMonthDay ymd = calendar.partsOf(day);
    const QDate start = firstWeekStart(calendar.dateFrom(ymd.year, ymd.month, 1), calendar);
    if (day < start) {
        return 0;
    }
    return static_cast<int>(start.daysTo(weekStartDay(day, calendar.firstWeekday())) / kDaysPerWeek) + 1;
}
} // namespace

// ---------------------------------------------------------------------------------------------
namespace pldate {
// Date and time come from one zone conversion, so they belong to the same local moment.
// Milliseconds are dropped, so an instant rebuilt from these fields falls on a whole second.
LocalFields fieldsOf(const QDateTime &date, const PLCalendar &calendar, const QTimeZone &zone)
{
    const QDateTime local = date.toTimeZone(zone);
    const PLCalendar::YearMonthDay ymd = calendar.partsOf(local.date());
    const QTime t = local.time();
    return {ymd.year, ymd.month, ymd.day, t.hour(), t.minute(), t.second()};
}

QDateTime dateFromFields(const LocalFields &f, const PLCalendar &calendar, const QTimeZone &zone, bool lenient)
{
    QDate day;
    int64_t secondsOfDay = 0;
    if (lenient) {
        // The 64-bit constants make this sum 64-bit, so large field values don't overflow. Hour 25
        // gives 90000 seconds: one carried day and 3600 seconds, 01:00 on the next day.
        const int64_t total = f.hour * kSecondsPerHour + f.minute * kSecondsPerMinute + f.second;
        const int64_t carryDays = floorDiv(total, kSecondsPerDay);
        secondsOfDay = total - carryDays * kSecondsPerDay;
        // Day and carry are added in 64 bits and clamped again, since their sum may not fit an
        // int.
        day = calendar.dateFromLenient(f.year, f.month, clampToInt(static_cast<int64_t>(f.day) + carryDays));
    } else {
        // Only the time is checked here; year, month and day are left to the calendar and to the
        // validity check below. A second of 60 is refused.
        if (f.hour < 0 || f.hour > kMaxHour || f.minute < 0 || f.minute > kMaxMinuteOrSecond || f.second < 0 ||
            f.second > kMaxMinuteOrSecond) {
            return {};
        }
        day = calendar.dateFrom(f.year, f.month, f.day);
        secondsOfDay = f.hour * kSecondsPerHour + f.minute * kSecondsPerMinute + f.second;
    }
    if (!day.isValid()) {
        return {};
    }
    // Both branches leave secondsOfDay within 0..86399, so the milliseconds stay below 86,400,000
    // and fit an int.
    QDateTime result(day, QTime::fromMSecsSinceStartOfDay(static_cast<int>(secondsOfDay * 1000)), zone);
    if (!result.isValid()) {
        // A wall-clock time skipped by a daylight-saving change: count from the start of the day.
        result = day.startOfDay(zone).addSecs(secondsOfDay);
    }
    return result.toUTC();
}

// The widths are minimums: year 12 prints as 0012, and a five-digit year prints in full, which
// parseLongText accepts. Fractions of a second are not written. An invalid date gives an empty
// string.
QString longText(const QDateTime &date, const PLCalendar &calendar, const QTimeZone &zone)
{
    if (!date.isValid()) {
        return {};
    }
    const LocalFields f = fieldsOf(date, calendar, zone);
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute, f.second);
}

QDateTime parseLongText(const QString &text, const PLCalendar &calendar, const QTimeZone &zone)
{
    // Compiled once and reused by later calls. The digit limits also ensure that each captured
    // number fits an int, so toInt needs no error check.
    static const QRegularExpression re(
        QStringLiteral("^(\\d{1,5})-(\\d{1,2})-(\\d{1,2}) (\\d{1,2}):(\\d{1,2}):(\\d{1,2})$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) {
        return {};
    }
    const LocalFields f{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                        m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt()};
    // Strict conversion: "2024-01-02 25:00:00" matches the pattern but gives null because its hour
    // is above 23.
    return dateFromFields(f, calendar, zone, false);
}

QDateTime parseShortText(const QString &text, const PLCalendar &calendar, const QTimeZone &zone)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{1,5})-(\\d{1,2})-(\\d{1,2})$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) {
        return {};
    }
    // The zero time means the day's midnight, or its first existing moment where midnight is
    // skipped by a clock change.
    const LocalFields f{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), 0, 0, 0};
    return dateFromFields(f, calendar, zone, false);
}
} // namespace pldate

// ---------------------------------------------------------------------------------------------
namespace nsdate {
// Fills only the fields whose bits are set in units and leaves the rest at kUndefined. An invalid
// date leaves every field at kUndefined, so callers must test for that value before calculating
// with one.
PLDateComponents dateComponents(const QDateTime &date, unsigned units)
{
    PLDateComponents c;
    if (!date.isValid()) {
        return c;
    }
    const Context ctx;
    const pldate::LocalFields f = fields(date, ctx);
    const QDate day = localDate(date, ctx);
    if (units & kPLCalendarUnitYear)
        c.year = f.year;
    if (units & kPLCalendarUnitMonth)
        c.month = f.month;
    if (units & kPLCalendarUnitDay)
        c.day = f.day;
    if (units & kPLCalendarUnitHour)
        c.hour = f.hour;
    if (units & kPLCalendarUnitMinute)
        c.minute = f.minute;
    if (units & kPLCalendarUnitSecond)
        c.second = f.second;
    if (units & kPLCalendarUnitWeekday)
        c.weekday = PLCalendar::weekdayOf(day);
    if (units & kPLCalendarUnitWeekOfMonth)
        c.weekOfMonth = weekOfMonthOf(day, ctx.calendar);
    // Both values come from one calculation, so it runs when either is wanted. The week number is
    // meaningful only with yearForWeekOfYear, not with year, around New Year.
    if (units & (kPLCalendarUnitWeekOfYear | kPLCalendarUnitYearForWeekOfYear)) {
        int week = 0;
        int weekYear = 0;
        weekOfYearOf(day, ctx.calendar, week, weekYear);
        if (units & kPLCalendarUnitWeekOfYear)
            c.weekOfYear = week;
        if (units & kPLCalendarUnitYearForWeekOfYear)
            c.yearForWeekOfYear = weekYear;
    }
    return c;
}

namespace {
constexpr unsigned kTimeUnits = kPLCalendarUnitHour | kPLCalendarUnitMinute | kPLCalendarUnitSecond;
constexpr unsigned kDateUnits = kPLCalendarUnitYear | kPLCalendarUnitMonth | kPLCalendarUnitDay;
// Contains the year but neither month nor day, so those two stay kUndefined in the week variants
// below.
constexpr unsigned kWeekUnits = kPLCalendarUnitYear | kPLCalendarUnitWeekday | kPLCalendarUnitWeekOfMonth |
                                kPLCalendarUnitWeekOfYear | kPLCalendarUnitYearForWeekOfYear;
} // namespace

PLDateComponents dateComponentsTime(const QDateTime &date)
{
    return dateComponents(date, kTimeUnits);
}
PLDateComponents dateComponentsDate(const QDateTime &date)
{
    return dateComponents(date, kDateUnits);
}
PLDateComponents dateComponentsDateTime(const QDateTime &date)
{
    return dateComponents(date, kDateUnits | kTimeUnits);
}
PLDateComponents dateComponentsWeekday(const QDateTime &date)
{
    return dateComponents(date, kDateUnits | kPLCalendarUnitWeekday);
}
PLDateComponents dateComponentsWeek(const QDateTime &date)
{
    return dateComponents(date, kWeekUnits);
}
PLDateComponents dateComponentsWeekTime(const QDateTime &date)
{
    return dateComponents(date, kWeekUnits | kTimeUnits);
}

// Year ------------------------------------------------------------------------------------------
int year(const QDateTime &date)
{
    return fields(date, Context()).year;
}

QDateTime dateYearStart(const QDateTime &date)
{
    const Context ctx;
    const pldate::LocalFields f = fields(date, ctx);
    return rebuild({f.year, 1, 1, 0, 0, 0}, ctx);
}

// Gives the start of the year's last day, not its last moment: noon on 31 December is later than
// this result.
QDateTime dateYearEnd(const QDateTime &date)
{
    const Context ctx;
    const pldate::LocalFields f = fields(date, ctx);
    return rebuild({f.year + 1, 1, 0, 0, 0, 0}, ctx); // day 0 of next January: 31 December
}

QDateTime dateYearAgo(const QDateTime &date)
{
    return dateByAddingYear(date, -1);
}
QDateTime dateYearAhead(const QDateTime &date)
{
    return dateByAddingYear(date, 1);
}

// Year and day are rebuilt together, so 29 February 2024 set to 2023 carries over into 1 March.
// dateByAddingYear instead leaves such a day to the calendar's addYears.
QDateTime dateBySettingYear(const QDateTime &date, int64_t year)
{
    return withField(date, &pldate::LocalFields::year, year);
}

// Moves the local day and keeps the local time of day, so the elapsed time varies with leap years
// and clock changes.
QDateTime dateByAddingYear(const QDateTime &date, int64_t years)
{
    const Context ctx;
    return onDay(date, ctx.calendar.addYears(localDate(date, ctx), clampToInt(years)), ctx);
}

// Month -----------------------------------------------------------------------------------------
int month(const QDateTime &date)
{
    return fields(date, Context()).month;
}

QDateTime dateMonthStart(const QDateTime &date)
{
    const Context ctx;
    const pldate::LocalFields f = fields(date, ctx);
    return rebuild({f.year, f.month, 1, 0, 0, 0}, ctx);
}

// Start of the month's last day. In December this passes month 13 with day 0, which relies on the
// lenient rebuild to roll over the year and step back one day.
QDateTime dateMonthEnd(const QDateTime &date)
{
    const Context ctx;
    const pldate::LocalFields f = fields(date, ctx);
    return rebuild({f.year, f.month + 1, 0, 0, 0, 0}, ctx); // day 0 of the next month
}

QDateTime dateMonthAgo(const QDateTime &date)
{
    return dateByAddingMonth(date, -1);
}
QDateTime dateMonthAhead(const QDateTime &date)
{
    return dateByAddingMonth(date, 1);
}

// A day that the target month lacks spills into the following month, as when 31 January is set to
// month 2.
QDateTime dateBySettingMonth(const QDateTime &date, int64_t month)
{
    return withField(date, &pldate::LocalFields::month, month);
}

QDateTime dateByAddingMonth(const QDateTime &date, int64_t months)
{
    const Context ctx;
    return onDay(date, ctx.calendar.addMonths(localDate(date, ctx), clampToInt(months)), ctx);
}

// Week ------------------------------------------------------------------------------------------
int weekOfMonth(const QDateTime &date)
{
    return dateComponents(date, kPLCalendarUnitWeekOfMonth).weekOfMonth;
}
int weekOfYear(const QDateTime &date)
{
    return dateComponents(date, kPLCalendarUnitWeekOfYear).weekOfYear;
}
int weekday(const QDateTime &date)
{
    return dateComponents(date, kPLCalendarUnitWeekday).weekday;
}

QDateTime dateWeekStart(const QDateTime &date)
{
    const Context ctx;
    // A day before the calendar's first weekday (a Sunday when weeks start on Monday) belongs to the
    // week that started on the previous first weekday, never to the next one.
    return startOfDay(weekStartDay(localDate(date, ctx), ctx.calendar.firstWeekday()), ctx);
}

// Start of the seventh day of the week, found by adding 6 days to the first, so the rest of that
// day lies after the result.
QDateTime dateWeekEnd(const QDateTime &date)
{
    const Context ctx;
    return startOfDay(weekStartDay(localDate(date, ctx), ctx.calendar.firstWeekday()).addDays(6), ctx);
}

QDateTime dateWeekAgo(const QDateTime &date)
{
    return dateByAddingWeek(date, -1);
}
QDateTime dateWeekAhead(const QDateTime &date)
{
    return dateByAddingWeek(date, 1);
}

// Shifts by the difference in weeks, so weekday and time of day stay. The number counts within the
// week's own year: with Monday weeks and a minimum of 4, 1 January 2021 is in week 53 of 2020, and
// setting week 1 moves it 52 weeks back to 3 January 2020. Numbers past the last week run on into
// the next year.
QDateTime dateBySettingWeekOfYear(const QDateTime &date, int64_t week)
{
    return dateByAddingWeek(date, week - weekOfYear(date));
}

// Same shift, counted from a week number that may be 0: from week 0, setting week 1 moves the date
// 7 days ahead.
QDateTime dateBySettingWeekOfMonth(const QDateTime &date, int64_t week)
{
    return dateByAddingWeek(date, week - weekOfMonth(date));
}

// Moves by the plain difference of weekday numbers, whatever the calendar's first weekday is: from
// Wednesday (4) to Sunday (1) is three days back.
QDateTime dateBySettingWeekday(const QDateTime &date, int64_t weekday)
{
    // The namespace is needed because the parameter hides the function of the same name.
    return dateByAddingDays(date, weekday - nsdate::weekday(date));
}

// Counts calendar days rather than multiples of 604800 seconds, so the local time stays the same
// across a clock change.
QDateTime dateByAddingWeek(const QDateTime &date, int64_t weeks)
{
    return dateByAddingDays(date, weeks * kDaysPerWeek);
}

// Day -------------------------------------------------------------------------------------------
int day(const QDateTime &date)
{
    return fields(date, Context()).day;
}

// Asks the current calendar, unlike PLDateUtil::getDaysInMonthWithYear, which uses a fixed table.
int daysInMonth(const QDateTime &date)
{
    const Context ctx;
    const pldate::LocalFields f = fields(date, ctx);
    return ctx.calendar.daysInMonth(f.year, f.month);
}

// Start of the local day that holds the given date; the current time plays no part.
QDateTime dateToday(const QDateTime &date)
{
    const Context ctx;
    return startOfDay(localDate(date, ctx), ctx);
}

// The day is stepped before its start is looked up, so days of 23 or 25 hours need no special
// care.
QDateTime dateYesterday(const QDateTime &date)
{
    const Context ctx;
    return startOfDay(localDate(date, ctx).addDays(-1), ctx);
}

QDateTime dateTomorrow(const QDateTime &date)
{
    const Context ctx;
    return startOfDay(localDate(date, ctx).addDays(1), ctx);
}

QDateTime dateBySettingDay(const QDateTime &date, int64_t day)
{
    return withField(date, &pldate::LocalFields::day, day);
}

// Keeps the local time, so one day may be 23 or 25 hours long at a clock change; dateByAddingHour
// with 24 hours shifts the local time there instead. An invalid date stays invalid.
QDateTime dateByAddingDays(const QDateTime &date, int64_t days)
{
    const Context ctx;
    return onDay(date, localDate(date, ctx).addDays(days), ctx);
}

// Time ------------------------------------------------------------------------------------------
int hour(const QDateTime &date)
{
    return fields(date, Context()).hour;
}
int minute(const QDateTime &date)
{
    return fields(date, Context()).minute;
}
int second(const QDateTime &date)
{
    return fields(date, Context()).second;
}

// Out-of-range hours move the day: for 10:30, hour 24 gives 00:30 on the next day, and hour -1
// totals -1800 seconds, which becomes 23:30 on the day before.
QDateTime dateBySettingHour(const QDateTime &date, int64_t hour)
{
    return withField(date, &pldate::LocalFields::hour, hour);
}

QDateTime dateBySettingMinute(const QDateTime &date, int64_t minute)
{
    return withField(date, &pldate::LocalFields::minute, minute);
}

QDateTime dateBySettingSecond(const QDateTime &date, int64_t second)
{
    return withField(date, &pldate::LocalFields::second, second);
}

// Sets all three fields before a single rebuild, so no intermediate time can fall into a clock
// change and be shifted.
QDateTime dateBySettingHour(const QDateTime &date, int64_t hour, int64_t minute, int64_t second)
{
    const Context ctx;
    pldate::LocalFields f = fields(date, ctx);
    f.hour = clampToInt(hour);
    f.minute = clampToInt(minute);
    f.second = clampToInt(second);
    return rebuild(f, ctx);
}

QDateTime dateByAddingHour(const QDateTime &date, int64_t hours)
{
    return dateByAddingHour(date, hours, 0, 0);
}
QDateTime dateByAddingMinute(const QDateTime &date, int64_t minutes)
{
    return dateByAddingHour(date, 0, minutes, 0);
}
QDateTime dateByAddingSecond(const QDateTime &date, int64_t seconds)
{
    return dateByAddingHour(date, 0, 0, seconds);
}

// The shorter overloads end here. The parts are summed into elapsed seconds and may have mixed
// signs. The result keeps the input's time zone representation, where the calendar operations
// return UTC.
QDateTime dateByAddingHour(const QDateTime &date, int64_t hours, int64_t minutes, int64_t seconds)
{
    if (!date.isValid()) {
        return {};
    }
    return date.addSecs(hours * kSecondsPerHour + minutes * kSecondsPerMinute + seconds);
}

// Compare ---------------------------------------------------------------------------------------
bool isEqualToDay(const QDateTime &a, const QDateTime &b)
{
    const Context ctx;
    const pldate::LocalFields fa = fields(a, ctx);
    const pldate::LocalFields fb = fields(b, ctx);
    return fa.year == fb.year && fa.month == fb.month && fa.day == fb.day;
}

// Compares the time of day only: dates on different days can match, and milliseconds are ignored.
bool isEqualToTime(const QDateTime &a, const QDateTime &b)
{
    const Context ctx;
    const pldate::LocalFields fa = fields(a, ctx);
    const pldate::LocalFields fb = fields(b, ctx);
    return fa.hour == fb.hour && fa.minute == fb.minute && fa.second == fb.second;
}

// These four compare the instants themselves, so two values in different zones are equal when they
// mean the same moment.
bool isLessDate(const QDateTime &a, const QDateTime &b)
{
    return a < b;
}
bool isGreaterDate(const QDateTime &a, const QDateTime &b)
{
    return a > b;
}
bool isLessOrEqualToDate(const QDateTime &a, const QDateTime &b)
{
    return a <= b;
}
bool isGreaterOrEqualToDate(const QDateTime &a, const QDateTime &b)
{
    return a >= b;
}

// DateTime --------------------------------------------------------------------------------------
QDateTime dateWithYear(int year, int month, int day)
{
    return dateWithYear(year, month, day, 0, 0, 0);
}

// Lenient like the setters: hour 24 gives midnight of the next day rather than null.
QDateTime dateWithYear(int year, int month, int day, int hour, int minute, int second)
{
    return rebuild({year, month, day, hour, minute, second}, Context());
}

// Stores the numbers unchecked, without asking a calendar; the other fields stay kUndefined.
PLDateComponents dateComponentsWith(int year, int month, int day)
{
    PLDateComponents c;
    c.year = year;
    c.month = month;
    c.day = day;
    return c;
}
} // namespace nsdate

// ---------------------------------------------------------------------------------------------
int PLDateUtil::getDaysInMonthWithYear(int year, int month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Also guards the table index below, which is month - 1.
    if (month < 1 || month > 12) {
        return 0;
    }
    // Gregorian leap rule, whatever the current calendar: 1900 has 28 days in February, 2000 and
    // 2024 have 29.
    const bool leap = (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0);
    return (month == 2 && leap) ? 29 : kDays[month - 1];
}

namespace {
// At 02:30 this yields 22:30 of the day before, if no clock change intervenes, so the date fields
// move too. Each call reads the clock anew, so numbers taken one by one belong to slightly
// different moments. The look-back must not be 0, for which getNewDateWithDate returns null.
pldate::LocalFields pickerFields()
{
    const QDateTime past = PLDateUtil::getNewDateWithDate(SystemEnvironment::now(), PLDateUtil::kPickerLookBackSeconds);
    return pldate::fieldsOf(past, SystemEnvironment::currentCalendar(), SystemEnvironment::timeZone());
}
} // namespace

int PLDateUtil::getYearNumber()
{
    return pickerFields().year;
}
int PLDateUtil::getMonthNumber()
{
    return pickerFields().month;
}
int PLDateUtil::getDayNumber()
{
    return pickerFields().day;
}
int PLDateUtil::getHourNumber()
{
    return pickerFields().hour;
}
int PLDateUtil::getMinuteNumber()
{
    return pickerFields().minute;
}
int PLDateUtil::getSecondNumber()
{
    return pickerFields().second;
}

PLDateComponents PLDateUtil::getDateComponentsWithDate(const QDateTime &date)
{
    return nsdate::dateComponentsDateTime(date);
}

QDateTime PLDateUtil::getNewDateWithDate(const QDateTime &date, double timeInterval)
{
    if (timeInterval == 0.0 || !date.isValid()) {
        return {};
    }
    // Rounds to whole milliseconds. A tiny interval such as 0.0004 is not 0 and so passes the test
    // above, but it rounds to 0 and returns the date unchanged.
    return date.addMSecs(qRound64(timeInterval * 1000.0));
}

// Accepts the long form only; a text with just a date gives null.
QDateTime PLDateUtil::getDateWithDateString(const QString &text)
{
    return pldate::parseLongText(text, SystemEnvironment::currentCalendar(), SystemEnvironment::timeZone());
}
