#pragma once
// A calendar as the date helpers use it: a calendar system (Gregorian, Buddhist, Julian, Persian,
// Islamic civil) with the week rules of the user's locale. The Buddhist calendar is the Gregorian one
// with the year counted from 543 BC.

#include <QCalendar>
#include <QDate>
#include <QString>

#include <optional>

class PLCalendar {
public:
    // Identifiers as the platform names them.
    static constexpr const char *kGregorian = "gregorian";
    static constexpr const char *kBuddhist = "buddhist";
    static constexpr const char *kJulian = "julian";
    static constexpr const char *kPersian = "persian";
    static constexpr const char *kIslamicCivil = "islamic-civil";
    static constexpr int kBuddhistYearOffset = 543;

    static PLCalendar gregorian();
    // The calendar of that identifier, none for an identifier this system does not know.
    static std::optional<PLCalendar> calendarWithIdentifier(const QString &identifier);

    const QString &identifier() const { return identifier_; }

    struct YearMonthDay {
        int year = 0;
        int month = 0;
        int day = 0;
    };
    YearMonthDay partsOf(QDate date) const;
    // The date of those parts; invalid when a part lies outside the calendar's range.
    QDate dateFrom(int year, int month, int day) const;
    // The date of those parts where months beyond the year and days beyond the month carry over
    // (month 13 is January of the next year, day 0 the last day of the previous month).
    QDate dateFromLenient(int year, int month, int day) const;
    // Length of the month; 0 for a month outside 1..12.
    int daysInMonth(int year, int month) const;
    QDate addMonths(QDate date, int months) const;
    QDate addYears(QDate date, int years) const;

    // Weekday numbering as the platform counts it: 1 Sunday ... 7 Saturday.
    static int weekdayOf(QDate date);
    int firstWeekday() const { return firstWeekday_; }
    int minimumDaysInFirstWeek() const { return minimumDaysInFirstWeek_; }
    void setFirstWeekday(int weekday);
    void setMinimumDaysInFirstWeek(int days);

private:
    PLCalendar(QCalendar system, int yearOffset, QString identifier);

    QCalendar system_;
    int yearOffset_ = 0;
    QString identifier_;
    int firstWeekday_ = 1;
    int minimumDaysInFirstWeek_ = 1;
};
