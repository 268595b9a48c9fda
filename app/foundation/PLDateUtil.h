#pragma once
// Calendar arithmetic on dates (instants as QDateTime). Every operation works in the user's current
// calendar and the phone's time zone (SystemEnvironment); none keeps state. A null QDateTime stands
// for "no date".

#include "foundation/PLCalendar.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <limits>

// Date components; a field not asked for is kUndefined.
struct PLDateComponents {
    static constexpr int kUndefined = std::numeric_limits<int>::max();
    int year = kUndefined;
    int month = kUndefined;
    int day = kUndefined;
    int hour = kUndefined;
    int minute = kUndefined;
    int second = kUndefined;
    int weekday = kUndefined;     // 1 Sunday ... 7 Saturday
    int weekOfMonth = kUndefined; // 0 for days before the month's first full-enough week
    int weekOfYear = kUndefined;
    int yearForWeekOfYear = kUndefined;
};

enum PLCalendarUnit : unsigned {
    kPLCalendarUnitYear = 1u << 0,
    kPLCalendarUnitMonth = 1u << 1,
    kPLCalendarUnitDay = 1u << 2,
    kPLCalendarUnitHour = 1u << 3,
    kPLCalendarUnitMinute = 1u << 4,
    kPLCalendarUnitSecond = 1u << 5,
    kPLCalendarUnitWeekday = 1u << 6,
    kPLCalendarUnitWeekOfMonth = 1u << 7,
    kPLCalendarUnitWeekOfYear = 1u << 8,
    kPLCalendarUnitYearForWeekOfYear = 1u << 9,
};

// Conversions between instants and wall-clock fields of a calendar and a zone.
namespace pldate {
struct LocalFields {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};
LocalFields fieldsOf(const QDateTime &date, const PLCalendar &calendar, const QTimeZone &zone);
// The instant of those wall-clock fields. Lenient: overflowing months, days and times carry over.
// Strict: null when a field lies outside its range.
QDateTime dateFromFields(const LocalFields &fields, const PLCalendar &calendar, const QTimeZone &zone, bool lenient);
// "yyyy-MM-dd HH:mm:ss" (long form) and "yyyy-MM-dd" (short form) texts in a calendar and zone;
// parsing accepts one or two digits for month, day and time fields and gives null on anything else.
QString longText(const QDateTime &date, const PLCalendar &calendar, const QTimeZone &zone);
QDateTime parseLongText(const QString &text, const PLCalendar &calendar, const QTimeZone &zone);
QDateTime parseShortText(const QString &text, const PLCalendar &calendar, const QTimeZone &zone);
} // namespace pldate

// The extension families of the platform date type, as free functions on an instant.
namespace nsdate {
// Components
PLDateComponents dateComponents(const QDateTime &date, unsigned units);
PLDateComponents dateComponentsTime(const QDateTime &date);
PLDateComponents dateComponentsDate(const QDateTime &date);
PLDateComponents dateComponentsDateTime(const QDateTime &date);
PLDateComponents dateComponentsWeekday(const QDateTime &date);
PLDateComponents dateComponentsWeek(const QDateTime &date);
PLDateComponents dateComponentsWeekTime(const QDateTime &date);

// Year
int year(const QDateTime &date);
QDateTime dateYearStart(const QDateTime &date);
QDateTime dateYearEnd(const QDateTime &date);
QDateTime dateYearAgo(const QDateTime &date);
QDateTime dateYearAhead(const QDateTime &date);
QDateTime dateBySettingYear(const QDateTime &date, int64_t year);
QDateTime dateByAddingYear(const QDateTime &date, int64_t years);

// Month
int month(const QDateTime &date);
QDateTime dateMonthStart(const QDateTime &date);
QDateTime dateMonthEnd(const QDateTime &date);
QDateTime dateMonthAgo(const QDateTime &date);
QDateTime dateMonthAhead(const QDateTime &date);
QDateTime dateBySettingMonth(const QDateTime &date, int64_t month);
QDateTime dateByAddingMonth(const QDateTime &date, int64_t months);

// Week
int weekOfMonth(const QDateTime &date);
int weekOfYear(const QDateTime &date);
int weekday(const QDateTime &date);
QDateTime dateWeekStart(const QDateTime &date);
QDateTime dateWeekEnd(const QDateTime &date);
QDateTime dateWeekAgo(const QDateTime &date);
QDateTime dateWeekAhead(const QDateTime &date);
QDateTime dateBySettingWeekOfYear(const QDateTime &date, int64_t week);
QDateTime dateBySettingWeekOfMonth(const QDateTime &date, int64_t week);
QDateTime dateBySettingWeekday(const QDateTime &date, int64_t weekday);
QDateTime dateByAddingWeek(const QDateTime &date, int64_t weeks);

// Day
int day(const QDateTime &date);
int daysInMonth(const QDateTime &date);
QDateTime dateToday(const QDateTime &date);
QDateTime dateYesterday(const QDateTime &date);
QDateTime dateTomorrow(const QDateTime &date);
QDateTime dateBySettingDay(const QDateTime &date, int64_t day);
QDateTime dateByAddingDays(const QDateTime &date, int64_t days);

// Time
int hour(const QDateTime &date);
int minute(const QDateTime &date);
int second(const QDateTime &date);
QDateTime dateBySettingHour(const QDateTime &date, int64_t hour);
QDateTime dateBySettingMinute(const QDateTime &date, int64_t minute);
QDateTime dateBySettingSecond(const QDateTime &date, int64_t second);
QDateTime dateBySettingHour(const QDateTime &date, int64_t hour, int64_t minute, int64_t second);
QDateTime dateByAddingHour(const QDateTime &date, int64_t hours);
QDateTime dateByAddingMinute(const QDateTime &date, int64_t minutes);
QDateTime dateByAddingSecond(const QDateTime &date, int64_t seconds);
QDateTime dateByAddingHour(const QDateTime &date, int64_t hours, int64_t minutes, int64_t seconds);

// Compare
bool isEqualToDay(const QDateTime &a, const QDateTime &b);
bool isEqualToTime(const QDateTime &a, const QDateTime &b);
bool isLessDate(const QDateTime &a, const QDateTime &b);
bool isGreaterDate(const QDateTime &a, const QDateTime &b);
bool isLessOrEqualToDate(const QDateTime &a, const QDateTime &b);
bool isGreaterOrEqualToDate(const QDateTime &a, const QDateTime &b);

// DateTime
QDateTime dateWithYear(int year, int month, int day);
QDateTime dateWithYear(int year, int month, int day, int hour, int minute, int second);
PLDateComponents dateComponentsWith(int year, int month, int day);
} // namespace nsdate

// Class operations of the date pickers and playback screens.
struct PLDateUtil {
    // Seconds that the six number operations look back from now: the pickers start four hours ago.
    static constexpr double kPickerLookBackSeconds = -14400.0;

    // Month length, 0 for a month outside 1..12.
    static int getDaysInMonthWithYear(int year, int month);
    static int getYearNumber();
    static int getMonthNumber();
    static int getDayNumber();
    static int getHourNumber();
    static int getMinuteNumber();
    static int getSecondNumber();
    static PLDateComponents getDateComponentsWithDate(const QDateTime &date);
    // The date moved by the interval; an interval of exactly 0 gives null.
    static QDateTime getNewDateWithDate(const QDateTime &date, double timeInterval);
    static QDateTime getDateWithDateString(const QString &text);
};
