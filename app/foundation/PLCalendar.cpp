/*
 * Wraps a QCalendar with a year offset and week rules. Years are shifted on the way in and out, so
 * callers see only the calendar's own year numbers while Qt works with unshifted ones.
 */
#include "foundation/PLCalendar.h"

#include <QLocale>

namespace {
constexpr int kMonthsPerYear = 12;
constexpr int kWeekLength = 7;

// C++ division rounds toward zero, so -1 / 12 is 0; here it gives -1, which month carrying needs
// for months before January.
int floorDivide(int a, int b)
{
    int q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}
} // namespace

PLCalendar::PLCalendar(QCalendar system, int yearOffset, QString identifier)
    : system_(system), yearOffset_(yearOffset), identifier_(std::move(identifier))
{
    // Qt numbers Monday 1 ... Sunday 7; the platform's weekday numbering starts on Sunday.
    const int qtFirst = static_cast<int>(QLocale::system().firstDayOfWeek());
    // Monday 1 becomes 2, Saturday 6 becomes 7 and Sunday 7 becomes 1.
    firstWeekday_ = qtFirst % kWeekLength + 1;
    // Week-based years as most locales count them: a Monday-first week needs four days of the new
    // year (ISO 8601), a Sunday-first week one.
    minimumDaysInFirstWeek_ = firstWeekday_ == 2 ? 4 : 1;
}

PLCalendar PLCalendar::gregorian()
{
    return PLCalendar(QCalendar(QCalendar::System::Gregorian), 0, QLatin1String(kGregorian));
}

std::optional<PLCalendar> PLCalendar::calendarWithIdentifier(const QString &identifier)
{
    const QString id = identifier.toLower();
    if (id == QLatin1String(kGregorian)) {
        return gregorian();
    }
    if (id == QLatin1String(kBuddhist)) {
        // Buddhist year 2567 is thus handled as Gregorian 2024.
        return PLCalendar(QCalendar(QCalendar::System::Gregorian), kBuddhistYearOffset, id);
    }
    if (id == QLatin1String(kJulian)) {
        return PLCalendar(QCalendar(QCalendar::System::Julian), 0, id);
    }
    if (id == QLatin1String(kPersian)) {
        return PLCalendar(QCalendar(QCalendar::System::Jalali), 0, id);
    }
    if (id == QLatin1String(kIslamicCivil)) {
        return PLCalendar(QCalendar(QCalendar::System::IslamicCivil), 0, id);
    }
    return std::nullopt;
}

PLCalendar::YearMonthDay PLCalendar::partsOf(QDate date) const
{
    const QCalendar::YearMonthDay ymd = system_.partsFromDate(date);
    return {ymd.year + yearOffset_, ymd.month, ymd.day};
}

QDate PLCalendar::dateFrom(int year, int month, int day) const
{
    return system_.dateFromParts(year - yearOffset_, month, day);
}

QDate PLCalendar::dateFromLenient(int year, int month, int day) const
{
    // Month 0 of 2024 has index -1, carries -1 year and becomes month 12 of 2023.
    const int monthIndex = month - 1;
    const int carryYears = floorDivide(monthIndex, kMonthsPerYear);
    const int normalisedMonth = monthIndex - carryYears * kMonthsPerYear + 1;
    const QDate first = dateFrom(year + carryYears, normalisedMonth, 1);
    if (!first.isValid()) {
        return {};
    }
    // Days are counted on from the 1st, so 31 February 2023 becomes 3 March. Widening first keeps
    // the subtraction from overflowing.
    return first.addDays(static_cast<qint64>(day) - 1);
}

int PLCalendar::daysInMonth(int year, int month) const
{
    if (month < 1 || month > kMonthsPerYear) {
        return 0;
    }
    return system_.daysInMonth(month, year - yearOffset_);
}

QDate PLCalendar::addMonths(QDate date, int months) const
{
    // Qt shortens the day where the target month is too short: 31 January plus one month is the
    // last of February.
    return date.addMonths(months, system_);
}

QDate PLCalendar::addYears(QDate date, int years) const
{
    return date.addYears(years, system_);
}

int PLCalendar::weekdayOf(QDate date)
{
    // An invalid date has dayOfWeek 0 and therefore yields 1, the same as Sunday.
    return date.dayOfWeek() % kWeekLength + 1;
}

void PLCalendar::setFirstWeekday(int weekday)
{
    // A value outside 1..7 is ignored and the previous one stays.
    if (weekday >= 1 && weekday <= kWeekLength) {
        firstWeekday_ = weekday;
    }
}

void PLCalendar::setMinimumDaysInFirstWeek(int days)
{
    if (days >= 1 && days <= kWeekLength) {
        minimumDaysInFirstWeek_ = days;
    }
}
