// Calendar arithmetic in the user's calendar and the phone's time zone (fixed here).

#include "foundation/PLDateUtil.h"
#include "foundation/SystemEnvironment.h"

#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Checks date arithmetic against fixed local times, so results do not depend on the machine's zone
// or clock. The fixture sets the zone in SystemEnvironment before each test and resets that shared
// state afterwards; tests add a fixed "now" or week rules where they need them. Expected values
// come from one helper that turns local wall time into UTC, and they are compared as instants.
// Month lengths need none of this and are tested without the fixture.
class Calendar : public ::testing::Test {
protected:
    void SetUp() override { SystemEnvironment::setTimeZone(zone); }
    void TearDown() override { SystemEnvironment::reset(); }

    // Reads the numbers as wall time in the fixed zone, eight hours ahead of UTC: local(2016, 2,
    // 17) is 16:00 UTC on 16 February. Comparing QDateTime values compares instants, so the UTC
    // form does not disturb the checks.
    QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) const
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), zone).toUTC();
    }

    // Weekdays count from 1 for Sunday, so 2 means Monday. minimumDays is how many days of the new
    // year or month a week needs to count as its first week.
    void useWeekRules(int firstWeekday, int minimumDays)
    {
        PLCalendar calendar = PLCalendar::gregorian();
        calendar.setFirstWeekday(firstWeekday);
        calendar.setMinimumDaysInFirstWeek(minimumDays);
        SystemEnvironment::setCurrentCalendar(calendar);
    }

    QTimeZone zone{"Asia/Shanghai"};
};

TEST(MonthLengths, LeapYearsFollowTheGregorianRule)
{
    // Years divisible by 100 are leap years only if 400 divides them too: 2000 and 2400 have 29
    // days in February, 1900 and 2100 have 28.
    const struct {
        int year;
        int february;
    } cases[] = {{2000, 29}, {2016, 29}, {1900, 28}, {2015, 28}, {2100, 28}, {2400, 29}};
    for (const auto &c : cases) {
        EXPECT_EQ(PLDateUtil::getDaysInMonthWithYear(c.year, 2), c.february) << c.year;
    }
    const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int month = 1; month <= 12; ++month) {
        EXPECT_EQ(PLDateUtil::getDaysInMonthWithYear(2015, month), lengths[month - 1]) << month;
    }
    EXPECT_EQ(PLDateUtil::getDaysInMonthWithYear(2015, 0), 0) << "outside the table";
    EXPECT_EQ(PLDateUtil::getDaysInMonthWithYear(2015, 13), 0) << "outside the table";
}

struct PickerCase {
    const char *name;
    int hour;
    int minute;
    int expectedYear, expectedMonth, expectedDay, expectedHour;
};

// Takes the fixed zone from Calendar and the table row from the parameter interface.
class PickerNumbers : public Calendar, public ::testing::WithParamInterface<PickerCase> {};

TEST_P(PickerNumbers, LookFourHoursBack)
{
    const PickerCase &c = GetParam();
    // The picker numbers lie four hours before this moment. At 00:10 on 1 March 2016 that is 20:10
    // on 29 February, so hour, day and month all change, while minute and second pass through.
    SystemEnvironment::setFixedNow(local(2016, 3, 1, c.hour, c.minute, 7));
    EXPECT_EQ(PLDateUtil::getYearNumber(), c.expectedYear);
    EXPECT_EQ(PLDateUtil::getMonthNumber(), c.expectedMonth);
    EXPECT_EQ(PLDateUtil::getDayNumber(), c.expectedDay);
    EXPECT_EQ(PLDateUtil::getHourNumber(), c.expectedHour);
    EXPECT_EQ(PLDateUtil::getMinuteNumber(), c.minute);
    EXPECT_EQ(PLDateUtil::getSecondNumber(), 7);
}

const PickerCase kPickerCases[] = {
    {"JustAfterMidnightIsPreviousEvening", 0, 10, 2016, 2, 29, 20},
    {"HalfPastTwoIsTwentyTwo", 2, 30, 2016, 2, 29, 22},
    {"FourOClockIsMidnightOfToday", 4, 0, 2016, 3, 1, 0},
    {"NoonIsEightInTheMorning", 12, 0, 2016, 3, 1, 8},
};

// The names become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Dates, PickerNumbers, ::testing::ValuesIn(kPickerCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Calendar, MonthAndDayBoundaries)
{
    const QDateTime leapDay = local(2016, 2, 17, 13, 45, 10);
    EXPECT_EQ(nsdate::dateMonthStart(leapDay), local(2016, 2, 1));
    EXPECT_EQ(nsdate::dateMonthEnd(leapDay), local(2016, 2, 29));
    // The end of a month is midnight at the start of its last day, not its last second, so the
    // result can lie before the input.
    EXPECT_EQ(nsdate::dateMonthEnd(local(2015, 12, 31, 23, 59, 59)), local(2015, 12, 31));
    EXPECT_EQ(nsdate::dateToday(leapDay), local(2016, 2, 17));
    EXPECT_EQ(nsdate::dateYesterday(local(2016, 3, 1, 9)), local(2016, 2, 29));
    EXPECT_EQ(nsdate::dateTomorrow(local(2016, 12, 31, 9)), local(2017, 1, 1));
    EXPECT_EQ(nsdate::dateYearStart(leapDay), local(2016, 1, 1));
    EXPECT_EQ(nsdate::dateYearEnd(leapDay), local(2016, 12, 31));
    EXPECT_EQ(nsdate::daysInMonth(leapDay), 29);
    // Midnight local is not midnight UTC in this zone.
    EXPECT_EQ(nsdate::dateToday(local(2016, 2, 17, 3)).toUTC().time(), QTime(16, 0));
}

TEST_F(Calendar, SettingAndAddingComponents)
{
    const QDateTime jan31 = local(2016, 1, 31, 10, 20, 30);
    // Adding cuts the day to the month's length: 31 January plus one month is 29 February 2016.
    EXPECT_EQ(nsdate::dateByAddingMonth(jan31, 1), local(2016, 2, 29, 10, 20, 30)) << "the day stays where it can";
    EXPECT_EQ(nsdate::dateByAddingYear(local(2016, 2, 29, 8), 1), local(2017, 2, 28, 8));
    // Setting does not cut. 31 February 2016 is two days past the 29th, which gives 2 March.
    EXPECT_EQ(nsdate::dateBySettingMonth(jan31, 2), local(2016, 3, 2, 10, 20, 30)) << "set components carry over";
    EXPECT_EQ(nsdate::dateBySettingHour(jan31, 23, 59, 59), local(2016, 1, 31, 23, 59, 59));
    // 10:20:30 plus 23:59:59 is 34:20:29, which is 10:20:29 on the next day.
    EXPECT_EQ(nsdate::dateByAddingHour(jan31, 23, 59, 59), local(2016, 2, 1, 10, 20, 29));
    EXPECT_EQ(nsdate::dateByAddingDays(jan31, -31), local(2015, 12, 31, 10, 20, 30));
    EXPECT_EQ(nsdate::dateWithYear(2016, 13, 1), local(2017, 1, 1));
}

TEST_F(Calendar, WeeksFollowTheCalendarsRules)
{
    const QDateTime sunday = local(2016, 1, 10, 15); // a Sunday
    EXPECT_EQ(nsdate::weekday(sunday), 1);

    useWeekRules(2, 4); // Monday first, ISO weeks
    EXPECT_EQ(nsdate::dateWeekStart(sunday), local(2016, 1, 4)) << "back to the Monday, not on to the next";
    EXPECT_EQ(nsdate::dateWeekEnd(sunday), local(2016, 1, 10));
    // 1 January 2016 is a Friday, so its Monday-first week holds only three days of January. That
    // is below the minimum of four, so the week is still week 53 of 2015 and week 0 of the month.
    const PLDateComponents newYear = nsdate::dateComponentsWeek(local(2016, 1, 1, 12));
    EXPECT_EQ(newYear.weekOfYear, 53);
    EXPECT_EQ(newYear.yearForWeekOfYear, 2015);
    EXPECT_EQ(newYear.weekOfMonth, 0);

    // With a minimum of one day, 1 and 2 January already form week 1. Week 2 runs from the 3rd to
    // the 9th, so Sunday the 10th opens week 3.
    useWeekRules(1, 1); // Sunday first
    EXPECT_EQ(nsdate::dateWeekStart(sunday), local(2016, 1, 10));
    EXPECT_EQ(nsdate::weekOfYear(local(2016, 1, 1, 12)), 1);
    EXPECT_EQ(nsdate::weekOfMonth(sunday), 3);
    // Day 7 is the Saturday of the week that starts on this Sunday, and the time of day is kept.
    EXPECT_EQ(nsdate::dateBySettingWeekday(sunday, 7), local(2016, 1, 16, 15));
}

TEST_F(Calendar, ComparisonsAndIntervals)
{
    // These share a local day but not a UTC day: a is 15:00 on 1 May in UTC, b is 17:00 on 30
    // April. The same-day check therefore has to use the local zone.
    const QDateTime a = local(2016, 5, 1, 23, 0);
    const QDateTime b = local(2016, 5, 1, 1, 0);
    EXPECT_TRUE(nsdate::isEqualToDay(a, b));
    EXPECT_FALSE(nsdate::isEqualToTime(a, b));
    EXPECT_TRUE(nsdate::isLessOrEqualToDate(a, a));
    EXPECT_FALSE(nsdate::isLessDate(a, a));
    EXPECT_TRUE(nsdate::isGreaterDate(a, b));
    EXPECT_FALSE(PLDateUtil::getNewDateWithDate(a, 0.0).isValid()) << "an interval of exactly 0 gives no date";
    EXPECT_EQ(PLDateUtil::getNewDateWithDate(a, 1.5), a.addMSecs(1500));
    EXPECT_EQ(PLDateUtil::getDateWithDateString(QStringLiteral("2016-05-01 23:00:00")), a);
    const PLDateComponents c = PLDateUtil::getDateComponentsWithDate(a);
    EXPECT_EQ(c.year, 2016);
    EXPECT_EQ(c.hour, 23);
    // The weekday is not filled in by this call and keeps its marker for an unset component.
    EXPECT_EQ(c.weekday, PLDateComponents::kUndefined);
}

} // namespace
