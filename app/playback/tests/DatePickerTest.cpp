// The date-time picker with a fixed clock: the carrying buttons, the corrections of a field the user
// left, the input filter and the confirmation.
#include "foundation/SystemEnvironment.h"
#include "foundation/testing/AppTestSupport.h"
#include "playback/screens/PLUICustomDatePickerView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

#include <memory>

namespace {

using F = PLUICustomDatePickerView::Field;

// Records what the picker reports, so that a test can tell one confirmation from none or from
// several. The spelling of tureDatePickerWithTime has to match the interface, or the override
// would not compile.
struct Delegate : PLUICustomDatePickerViewDelegate {
    QStringList picked;
    int cancelled = 0;
    void tureDatePickerWithTime(const QString &time) override { picked << time; }
    void cancelDatePicker() override { ++cancelled; }
};

class DatePicker : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The zone and the clock are fixed before the picker exists, so anything it reads of the
        // time, when created or later, gives the same fields on every run.
        SystemEnvironment::setTimeZone(QTimeZone::utc());
        setNow(QDateTime(QDate(2015, 6, 10), QTime(14, 20, 30), QTimeZone::utc()));
        picker.reset(PLUICustomDatePickerView::instanceDatePickerView());
        picker->setDelegate(&delegate);
    }
    void TearDown() override
    {
        picker.reset();
        // A refused time raises a toast that can outlast the picker. Waiting here, for up to ten
        // seconds, keeps it from showing up in the next test.
        apptest::waitUntil(apptest::noToastLeft, 10000);
        SystemEnvironment::reset();
    }
    static void setNow(const QDateTime &now) { SystemEnvironment::setFixedNow(now); }
    // "yyyy-MM-dd HH:mm:ss" into the six fields, as the user could have typed them.
    void show(const QString &date)
    {
        // The split at dashes, spaces and colons gives the parts in the order of the Field values,
        // year first, which the cast below relies on. Nothing is corrected on the way, so an
        // impossible date such as 2015-02-31 can be entered; a missing part leaves its field
        // empty.
        const QStringList parts = date.split(QRegularExpression(QStringLiteral("[- :]")));
        for (int i = 0; i < PLUICustomDatePickerView::kFieldCount; ++i) {
            picker->setText(static_cast<F>(i), parts.value(i));
        }
    }
    QString shown() const
    {
        // The fields are joined exactly as they read. No padding is added here, so an expected
        // "05" shows that the picker itself wrote the zero.
        return QStringLiteral("%1-%2-%3 %4:%5:%6")
            .arg(picker->text(F::Year), picker->text(F::Month), picker->text(F::Day), picker->text(F::Hour),
                 picker->text(F::Minute), picker->text(F::Second));
    }

    // Declared before the picker so that it is destroyed after it: the picker is handed this
    // object's address.
    Delegate delegate;
    std::unique_ptr<PLUICustomDatePickerView> picker;
};

TEST_F(DatePicker, ButtonsCarryIntoTheNextUnitAndEndOnAValidDate)
{
    struct Case {
        const char *from;
        F field;
        bool add;
        const char *to;
    };
    // A carry may run through all six fields: one second added to 2015-12-31 23:59:59 gives
    // 2016-01-01 00:00:00. The last day of a month stays the last day when the month or year
    // changes, so 2015-04-30 less a month is 03-31 and 2015-02-28 plus a year is 2016-02-29, while
    // 04-15 less a month keeps its 15.
    const Case cases[] = {
        {"2015-12-15 10:00:00", F::Month, true, "2016-01-15 10:00:00"},
        {"2015-02-28 10:00:00", F::Day, true, "2015-03-01 10:00:00"},
        {"2016-02-28 10:00:00", F::Day, true, "2016-02-29 10:00:00"},
        {"2016-02-29 10:00:00", F::Day, true, "2016-03-01 10:00:00"},
        {"2016-03-01 10:00:00", F::Day, false, "2016-02-29 10:00:00"},
        {"2015-03-01 10:00:00", F::Day, false, "2015-02-28 10:00:00"},
        {"2015-01-01 10:00:00", F::Day, false, "2014-12-31 10:00:00"},
        {"2015-04-30 23:00:00", F::Hour, true, "2015-05-01 00:00:00"},
        {"2015-04-10 10:59:00", F::Minute, true, "2015-04-10 11:00:00"},
        {"2015-04-10 10:20:59", F::Second, true, "2015-04-10 10:21:00"},
        {"2015-12-31 23:59:59", F::Second, true, "2016-01-01 00:00:00"},
        {"2016-03-01 00:00:00", F::Second, false, "2016-02-29 23:59:59"},
        {"2015-04-10 00:00:00", F::Hour, false, "2015-04-09 23:00:00"},
        {"2015-01-31 10:00:00", F::Month, true, "2015-02-28 10:00:00"},
        {"2016-01-31 10:00:00", F::Month, true, "2016-02-29 10:00:00"},
        {"2015-04-30 10:00:00", F::Month, false, "2015-03-31 10:00:00"},
        {"2015-04-15 10:00:00", F::Month, false, "2015-03-15 10:00:00"},
        {"2015-01-15 10:00:00", F::Month, false, "2014-12-31 10:00:00"},
        {"2016-02-29 10:00:00", F::Year, true, "2017-02-28 10:00:00"},
        {"2016-02-29 10:00:00", F::Year, false, "2015-02-28 10:00:00"},
        {"2015-02-28 10:00:00", F::Year, true, "2016-02-29 10:00:00"},
        {"2015-00-10 10:00:00", F::Year, false, "2014-00-31 10:00:00"},
        {"2015-05-09 08:07:06", F::Second, true, "2015-05-09 08:07:07"},
    };
    for (const Case &c : cases) {
        show(QLatin1String(c.from));
        if (c.add) {
            picker->addButton(c.field)->click();
        } else {
            picker->cutbackButton(c.field)->click();
        }
        EXPECT_EQ(shown(), QLatin1String(c.to)) << c.from << (c.add ? " + " : " - ") << c.field;
    }
    // The labels are compared with the outcome of the table's last row, 08:07:06 plus one second,
    // so that row has to stay last or these two values must change with it.
    EXPECT_EQ(picker->myYearTimeLabel()->text(), QStringLiteral("2015/05/09"));
    EXPECT_EQ(picker->myHourTimeLabel()->text(), QStringLiteral("08:07:07"));
}

TEST_F(DatePicker, LeavingAFieldCorrectsThatFieldAlone)
{
    // Four hours before the fixed now: 2015-06-10 10:20:30.
    struct Case {
        F field;
        const char *typed;
        const char *after;
    };
    // An empty field takes its part of 2015-06-10 10:20:30, so an empty minute becomes 20. Zero
    // counts as empty for the year and the day but is kept as 00 for the hour and the second. Too
    // large a value is cut to the highest allowed: month 13 to 12, day 31 to April's 30, hour 24
    // to 23. Month 2 leaves the day at 30, since the other fields are not touched.
    const Case cases[] = {
        {F::Year, "", "2015-04-30 08:09:07"},     {F::Year, "0", "2015-04-30 08:09:07"},
        {F::Year, "1999", "1999-04-30 08:09:07"}, {F::Month, "13", "2014-12-30 08:09:07"},
        {F::Month, "", "2014-06-30 08:09:07"},    {F::Month, "2", "2014-02-30 08:09:07"},
        {F::Day, "31", "2014-04-30 08:09:07"},    {F::Day, "", "2014-04-10 08:09:07"},
        {F::Day, "0", "2014-04-10 08:09:07"},     {F::Day, "5", "2014-04-05 08:09:07"},
        {F::Hour, "", "2014-04-30 10:09:07"},     {F::Hour, "0", "2014-04-30 00:09:07"},
        {F::Hour, "24", "2014-04-30 23:09:07"},   {F::Minute, "75", "2014-04-30 08:59:07"},
        {F::Minute, "", "2014-04-30 08:20:07"},   {F::Second, "75", "2014-04-30 08:09:59"},
        {F::Second, "", "2014-04-30 08:09:30"},   {F::Second, "0", "2014-04-30 08:09:00"},
    };
    for (const Case &c : cases) {
        show(QStringLiteral("2014-04-30 08:09:07"));
        picker->setText(c.field, QLatin1String(c.typed));
        // The end of editing is reported by a direct call, so the test needs neither focus nor a
        // visible window.
        picker->textFieldDidEndEditing(c.field);
        EXPECT_EQ(shown(), QLatin1String(c.after)) << c.field << " typed \"" << c.typed << '"';
    }
}

TEST_F(DatePicker, TypingTakesDigitsOnlyAndNoMoreThanTheFieldHolds)
{
    picker->show();
    struct Case {
        F field;
        const char *keys;
        const char *text;
    };
    const Case cases[] = {
        {F::Year, "20165", "2016"}, {F::Month, "123", "12"},  {F::Day, "3a1", "31"},
        {F::Hour, "x", ""},         {F::Minute, "5-9", "59"}, {F::Second, " 7", "7"},
    };
    for (const Case &c : cases) {
        QLineEdit *field = picker->textField(c.field);
        // The field already holds a date from the picker's opening; a full field would turn the
        // typed digits away.
        field->clear();
        // The keys arrive one by one, as from a user, and a refused key does not stop those after
        // it: "3a1" leaves 31, and "20165" stops at 2016 because the year holds four digits.
        QTest::keyClicks(field, QLatin1String(c.keys));
        EXPECT_EQ(field->text(), QLatin1String(c.text)) << c.keys;
    }
}

TEST_F(DatePicker, OpensFourHoursBeforeNow)
{
    struct Case {
        QDateTime now;
        const char *shown;
    };
    // Each start crosses midnight, and with it a month or a year: 02:00 on 1 March less four hours
    // is 22:00 on 29 February in 2016 but on the 28th in 2015.
    const Case cases[] = {
        {QDateTime(QDate(2016, 3, 1), QTime(2, 0), QTimeZone::utc()), "2016-02-29 22:00:00"},
        {QDateTime(QDate(2015, 3, 1), QTime(2, 0), QTimeZone::utc()), "2015-02-28 22:00:00"},
        {QDateTime(QDate(2016, 1, 1), QTime(3, 5, 9), QTimeZone::utc()), "2015-12-31 23:05:09"},
    };
    for (const Case &c : cases) {
        setNow(c.now);
        // The clock has changed since the picker was created, so it is asked to read the time
        // again.
        picker->initDate();
        EXPECT_EQ(shown(), QLatin1String(c.shown)) << c.now.toString(Qt::ISODate).toStdString();
    }
    EXPECT_EQ(picker->myYearTimeLabel()->text(), QStringLiteral("2015/12/31"));
    EXPECT_EQ(picker->myHourTimeLabel()->text(), QStringLiteral("23:05:09"));
}

TEST_F(DatePicker, ConfirmationCutsADayPastTheMonthAndRefusesTimesTheRecorderCannotSearch)
{
    struct Case {
        const char *shown;
        const char *picked; // empty: refused
        const char *dayAfter;
    };
    // The accepted range is pinned at both ends to the second: 1970-01-01 00:00:00 and 2037-12-31
    // 23:59:59 pass, while the second before and the second after are refused. A day past the end
    // of its month is no reason to refuse; it is cut to 28 or 29 by the year.
    const Case cases[] = {
        {"2015-02-31 10:00:00", "2015-02-28 10:00:00", "28"},
        {"2016-02-31 10:00:00", "2016-02-29 10:00:00", "29"},
        {"2015-06-10 08:07:06", "2015-06-10 08:07:06", "10"},
        {"2037-12-31 23:59:59", "2037-12-31 23:59:59", "31"},
        {"1970-01-01 00:00:00", "1970-01-01 00:00:00", "01"},
        {"2040-01-01 10:00:00", "", "01"},
        {"2038-01-01 00:00:00", "", "01"},
        {"1969-12-31 23:59:59", "", "31"},
    };
    for (const Case &c : cases) {
        delegate.picked.clear();
        show(QLatin1String(c.shown));
        picker->trueButton()->click();
        const QString expected = QLatin1String(c.picked);
        // Comparing whole lists demands exactly one report for an accepted time and none for a
        // refused one.
        EXPECT_EQ(delegate.picked, expected.isEmpty() ? QStringList() : QStringList{expected}) << c.shown;
        // The cut day must also appear in the field, so that the user sees the date that was
        // reported.
        EXPECT_EQ(picker->text(F::Day), QLatin1String(c.dayAfter)) << c.shown;
        if (expected.isEmpty()) {
            EXPECT_TRUE(apptest::waitUntil(
                [] {
                    return apptest::toastTexts().contains(QString::fromUtf8(PLUICustomDatePickerView::kOutOfRangeText));
                },
                10000))
                << c.shown;
        }
    }
    picker->cancelButton()->click();
    // The counter is not cleared in the loop, so a count of one also shows that none of the
    // confirmations or refusals was reported as a cancellation.
    EXPECT_EQ(delegate.cancelled, 1);
}

} // namespace
