// The live tools' rules without a display: the stall hint's count on a fixed clock, the user-defined
// stream sheet's lists and check, the preset picker's number, and the six-button tool bar's taps,
// drags and re-layout.
#include "live/screens/PLAnimationTabBarView.h"
#include "live/screens/PLPTZPresetView.h"
#include "live/model/PLFavoritesName.h"
#include "live/model/PLStreamDefineLists.h"
#include "live/model/PLStreamHealthCheck.h"

#include "foundation/SystemEnvironment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Time stands still unless a test calls advance(), so waits of seconds or half an hour take no
// real time and land on exact seconds.
class FakeClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambda reads `now` through this fixture, so later changes show at once. It must not
        // outlive the fixture, which is why TearDown resets the environment.
        SystemEnvironment::setClock([this] { return now; });
    }
    void TearDown() override { SystemEnvironment::reset(); }
    void advance(int seconds) { now = now.addSecs(seconds); }

    QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
};

using HealthCheck = FakeClock;

// This needs no clock and so uses plain TEST under a suite name of its own; GoogleTest does not
// allow TEST and TEST_F to share a suite name.
TEST(HealthCheckText, LossFigureOfTheDiagnosis)
{
    // 7.5 and 5.0 have exact float values, so comparing with == is reliable here. An absent figure
    // is nullopt rather than 0, because 0 would read as a good second and reset the count.
    struct Case {
        const char *text;
        std::optional<float> loss;
    } cases[] = {
        {"512Kbps 7.5%", 7.5F}, {"1.20Mbps 5.0%", 5.0F},    {"512Kbps", std::nullopt},
        {"", std::nullopt},     {"512 Kbps", std::nullopt}, // a blank but no figure: neither counts nor resets
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLStreamHealthCheck::lossOf(QString::fromUtf8(c.text)), c.loss) << c.text;
    }
}

TEST_F(HealthCheck, CountResetsShowsAfterTwentyOneBadSecondsAndHidesFiveSecondsLater)
{
    PLStreamHealthCheck check;
    // All steps run on one check, so the count carries over: 10 bad seconds, 3 that leave it at
    // 10, a good one that clears it, then 20 with no hint, the 21st that shows it, and 5 more up
    // to 26.
    struct Step {
        const char *text;
        int times;
        int64_t count;
        bool visible;
    } steps[] = {
        {"512Kbps 5.1%", 10, 10, false}, {"512Kbps", 3, 10, false}, // no figure keeps the count
        {"512Kbps 5.0%", 1, 0, false},                              // 5.0 % is good
        {"512Kbps 5.1%", 20, 20, false}, {"512Kbps 5.1%", 1, 21, true}, {"512Kbps 9%", 5, 26, true},
    };
    for (const Step &s : steps) {
        for (int i = 0; i < s.times; ++i) {
            advance(1);
            // The second argument is the stream type. The tests below show 1 labelled as clear and
            // 3 as fluent; 2 is the balanced type between them.
            check.tick(QString::fromUtf8(s.text), 2);
        }
        EXPECT_EQ(check.count(), s.count) << s.text;
        EXPECT_EQ(check.hintVisible(), s.visible) << s.text;
    }
    // Good seconds ask for one hide, due 5 s after the first of them.
    advance(1);
    check.tick(QStringLiteral("512Kbps 1.0%"), 2);
    // The deadline is taken from the first good second. Four more good ticks follow at one to four
    // seconds after it, and none of them may push it back.
    const QDateTime due = now.addSecs(5);
    for (int i = 0; i < 4; ++i) {
        advance(1);
        check.tick(QStringLiteral("512Kbps 1.0%"), 2);
        EXPECT_TRUE(check.hintVisible()) << i;
        EXPECT_EQ(check.hideDueAt(), due);
    }
    advance(1);
    // At exactly five seconds the hide is due, and it is applied here without another tick. The
    // return value reports that a pending hide was carried out.
    EXPECT_TRUE(check.applyPendingHide());
    EXPECT_FALSE(check.hintVisible());
}

TEST_F(HealthCheck, FluentStreamHidesAtOnceAndLabelsCarryTheWord)
{
    PLStreamHealthCheck check;
    // The clock is not advanced here: the count goes up per tick and not by elapsed time, so 21
    // ticks at one instant are enough to show the hint.
    for (int i = 0; i < 21; ++i) {
        check.tick(QStringLiteral("512Kbps 8.0%"), 2);
    }
    ASSERT_TRUE(check.hintVisible());
    EXPECT_EQ(check.remindText(), QString::fromUtf8(PLStreamHealthCheck::kToFluentText));
    // A loss of 8% would keep the hint up on type 2. On type 3 it goes within the same tick,
    // without the five-second delay that good seconds get.
    EXPECT_EQ(check.tick(QStringLiteral("512Kbps 8.0%"), 3), QStringLiteral("512Kbps 8.0%(流畅)"));
    EXPECT_FALSE(check.hintVisible());
    EXPECT_EQ(check.tick(QStringLiteral("2.00Mbps 8.0%"), 1), QStringLiteral("2.00Mbps 8.0%(清晰)"));
    // The advice depends on the type of the latest tick: from type 2 it points to fluent, from
    // type 1 to balanced.
    EXPECT_EQ(check.remindText(), QString::fromUtf8(PLStreamHealthCheck::kToBalancedText));
    EXPECT_EQ(check.tick(QString(), 1), QString()) << "an empty diagnosis clears the label";
}

TEST_F(HealthCheck, ClosedHintStaysAwayUntilACheckHalfAnHourLater)
{
    PLStreamHealthCheck check;
    for (int i = 0; i < 21; ++i) {
        check.tick(QStringLiteral("512Kbps 8.0%"), 2);
    }
    ASSERT_TRUE(check.hintVisible());
    check.close();
    EXPECT_FALSE(check.hintVisible());
    // One second short of the half hour, a bad tick must leave the hint closed.
    advance(1799);
    check.tick(QStringLiteral("512Kbps 8.0%"), 2);
    EXPECT_TRUE(check.isClosed());
    // No check falls on second 1800: the first one after it with a figure opens the way again.
    advance(2);
    check.tick(QStringLiteral("512Kbps"), 2);
    EXPECT_TRUE(check.isClosed()) << "a second without a loss figure does not reopen";
    // The tick that reopens is not counted itself, although its loss is bad: the count is 0
    // afterwards, so a full 21 bad ticks are needed before the hint returns.
    check.tick(QStringLiteral("512Kbps 8.0%"), 2);
    EXPECT_FALSE(check.isClosed());
    EXPECT_EQ(check.count(), 0);
    for (int i = 0; i < 21; ++i) {
        check.tick(QStringLiteral("512Kbps 8.0%"), 2);
    }
    EXPECT_TRUE(check.hintVisible());
}

TEST(StreamDefineLists, FrameRatesThatFitTheCapacityLeft)
{
    // The 792 is 704 x 288 / 256. By that measure 352 x 288 costs 396 and 720 x 576 costs 1620 a
    // frame, so 396 x 30 = 11880 and 1620 x 8 = 12960 fit 15840. In the row that ends at 12 the
    // maximum frame rate is the limit, not the capacity.
    struct Case {
        int64_t width;
        int64_t height;
        int64_t maxFrameRate;
        int64_t cap;
        const char *last;
    } cases[] = {
        {704, 288, 25, 15840, "20"}, // 792 x 20 fits exactly, 792 x 25 does not
        {704, 288, 60, 15840, "20"}, {704, 288, 12, 15840, "12"}, {352, 288, 60, 15840, "30"},
        {720, 576, 25, 15840, "8"},  {720, 576, 25, 100, "1"}, // nothing fits: "1" alone
    };
    for (const Case &c : cases) {
        const QStringList rates = PLStreamDefineLists::cutFrameRates(c.width, c.height, c.maxFrameRate, c.cap);
        EXPECT_EQ(rates.first(), QStringLiteral("1"));
        EXPECT_EQ(rates.last(), QString::fromUtf8(c.last)) << c.width << "x" << c.height << " cap " << c.cap;
        // The result must be an unbroken run from the start of the full list, since row numbers in
        // the sheet serve as indexes into it.
        EXPECT_EQ(rates, PLStreamDefineLists::allFrameRateList().mid(0, rates.size()));
    }
}

TEST(StreamDefineLists, SettingsOutsideTheListsAreInvalid)
{
    const QStringList rates = PLStreamDefineLists::cutFrameRates(704, 288, 25, 15840);
    EXPECT_EQ(PLStreamDefineLists::displayTexts(704, 288, 20, 512, rates),
              (QStringList{QStringLiteral("2CIF(704*288)"), QStringLiteral("20"), QStringLiteral("512K")}));
    // Each row has one wrong value. 25 is within the maximum but was cut from `rates` by the
    // capacity, and 704 x 576 is refused because the D1 on offer is 720 x 576.
    struct Case {
        int64_t width, height, frameRate, bitRate;
    } invalid[] = {{1280, 720, 20, 512}, {704, 288, 25, 512}, {704, 288, 20, 500}, {704, 576, 20, 512}};
    for (const Case &c : invalid) {
        EXPECT_EQ(PLStreamDefineLists::displayTexts(c.width, c.height, c.frameRate, c.bitRate, rates), std::nullopt)
            << c.width << "x" << c.height << " " << c.frameRate << " " << c.bitRate;
    }
    // After a larger size is chosen, a frame rate no longer offered becomes the highest offered.
    const QStringList d1 = PLStreamDefineLists::cutFrameRates(720, 576, 25, 15840);
    // The D1 list ends at 8, so 20 drops to that last entry, while 6 is in the list and is
    // returned unchanged.
    EXPECT_EQ(PLStreamDefineLists::frameRateWithin(20, d1), 8);
    EXPECT_EQ(PLStreamDefineLists::frameRateWithin(6, d1), 6);
}

TEST(FavoritesName, BlankAndOverlongNamesAreRefusedAndLateEditsRejected)
{
    // A null refusal means the name is accepted. The limit counts characters and not bytes: the 32
    // copies of U+6536 would take 96 bytes in UTF-8 and still pass.
    struct Case {
        const char *name;
        QString text;
        const char *refusal;
    } cases[] = {
        {"empty", QString(), PLFavoritesName::kEmptyText},
        {"blanks and tabs", QStringLiteral(" \t "), PLFavoritesName::kEmptyText},
        {"32 characters", QString(32, QChar(0x6536)), nullptr},
        {"33 characters", QString(33, QLatin1Char('n')), PLFavoritesName::kTooLongText},
        {"a name between blanks", QStringLiteral(" Gate "), nullptr},
    };
    for (const Case &c : cases) {
        // EXPECT_STREQ treats two null pointers as equal and reports null against text as a
        // failure, so accepted names need no branch of their own.
        EXPECT_STREQ(PLFavoritesName::refusalOf(c.text), c.refusal) << c.name;
    }
    // The result is the index of the first difference. Cutting "abc" to "ab" gives 2, the place of
    // the lost character, and equal texts give their length, 3.
    struct Edit {
        const char *before;
        const char *after;
        int start;
    } edits[] = {{"", "abc", 0}, {"abc", "abXc", 2}, {"abc", "ab", 2}, {"abc", "abc", 3}, {"abc", "xbc", 0}};
    for (const Edit &e : edits) {
        EXPECT_EQ(PLFavoritesName::editStart(QString::fromUtf8(e.before), QString::fromUtf8(e.after)), e.start)
            << e.before << " -> " << e.after;
    }
    // The field judges an edit by where it starts, not by the length that results. An edit at 31
    // is taken even if it makes the text too long, so refusalOf() is still needed for the whole
    // name.
    for (const auto &[start, taken] : {std::pair{0, true}, {31, true}, {32, false}, {40, false}}) {
        EXPECT_EQ(PLFavoritesName::fieldAcceptsEdit(start), taken) << start;
    }
}

TEST(PresetPicker, ThreeDigitsMakeOneNumber)
{
    // Declared before the view, so it is destroyed after the view that was given its address.
    struct Delegate : PLPTZPresetViewDelegate {
        void getPresetWithNumber(int64_t n) override { numbers.push_back(n); }
        void ptzCancelBtnClicked() override { ++cancels; }
        std::vector<int64_t> numbers;
        int cancels = 0;
    } delegate;
    PLPTZPresetView view;
    view.setDelegate(&delegate);
    // The columns are hundreds, tens and units: 0, 4, 2 gives 42, and leading zeros drop out, so
    // 0, 0, 7 gives 7. Three zeros are a valid choice and are reported as 0.
    const std::vector<std::vector<int>> digits = {{0, 4, 2}, {0, 0, 0}, {0, 0, 7}, {9, 9, 9}};
    for (const auto &d : digits) {
        for (int c = 0; c < 3; ++c) {
            view.selectRow(c, d[static_cast<size_t>(c)]);
        }
        view.trueButton()->click();
    }
    EXPECT_EQ(delegate.numbers, (std::vector<int64_t>{42, 0, 7, 999}));
    view.cancelButton()->click();
    EXPECT_EQ(delegate.cancels, 1);
    // Four numbers came from four confirmations; cancelling must not add a fifth.
    EXPECT_EQ(delegate.numbers.size(), 4U);
}

// The six-button bar ------------------------------------------------------------------------------

struct Calls : PLAnimationTabBarViewDelegate {
    // std::to_string on a bool goes through int, so the log reads "camera 1" or "camera 0". Video
    // and sound get a button instead of a state and are logged by name alone.
    void onCameraButtonClickWithSelected(bool on) override { log.push_back("camera " + std::to_string(on)); }
    void onVideoButtonClickWithButton(QPushButton *) override { log.push_back("video"); }
    void onSoundButtonClickWithButton(QPushButton *) override { log.push_back("sound"); }
    void onEnlargeButtonClickWithSelected(bool on) override { log.push_back("enlarge " + std::to_string(on)); }
    void onPTZButtonClickWithSelected(bool on) override { log.push_back("ptz " + std::to_string(on)); }
    void onStreamSwitchButtonClickWithSelected(bool on) override { log.push_back("stream " + std::to_string(on)); }
    std::vector<std::string> log;
};

class TabBar : public ::testing::Test {
protected:
    // The bar receives the addresses of `timers` and `calls`, so both are declared before it and
    // outlive it. At 375 wide with five buttons to a page, one button is 75 wide.
    TabBar() : bar(QRect(0, 0, 375, 49), nullptr, &timers) { bar.setDelegate(&calls); }

    // Drags the button of `tag` by `dx` in steps of at most 20 points, then drops it.
    void drag(int tag, int dx)
    {
        QPushButton *b = bar.buttonWithTag(tag);
        const QPointF start(10, 10);
        bar.buttonLongPressed(b, PLAnimationTabBarView::PressState::Began, start);
        // A drag of 75 becomes steps of 20, 20, 20 and 15, and one of -75 the same with the sign
        // turned; the clamp makes `moved` end exactly on `dx`, which ends the loop.
        for (int moved = 0; moved != dx;) {
            const int step = std::clamp(dx - moved, -20, 20);
            // Each report is `start` plus this step alone, not the sum so far: the point is
            // relative to the button, which has already moved along with the earlier steps.
            bar.buttonLongPressed(b, PLAnimationTabBarView::PressState::Changed, start + QPointF(step, 0));
            moved += step;
        }
        bar.buttonLongPressed(b, PLAnimationTabBarView::PressState::Ended, start);
    }
    // Reads the order of the bar's own array, to be compared with visibleOrder(), which tells what
    // the user sees. A swap has to change both.
    std::vector<int> arrayOrder() const
    {
        std::vector<int> tags;
        for (const QPushButton *b : bar.itemArray()) {
            tags.push_back(b->property("tag").toInt());
        }
        return tags;
    }

    PLManualTimerSource timers;
    Calls calls;
    PLAnimationTabBarView bar;
};

TEST_F(TabBar, TapsAndTheToggleGroup)
{
    struct Case {
        int tag;
        std::vector<std::string> calls;
        std::vector<int> selected; // of the group, after the tap
    } cases[] = {
        {10000, {"camera 1"}, {}},      {10003, {"enlarge 1"}, {10003}},
        {10004, {"ptz 1"}, {10004}}, // enlarge goes off without a call of its own
        {10005, {"stream 1"}, {10005}}, {10005, {"stream 0"}, {}},
        {10001, {"video"}, {}},         {10002, {"sound"}, {}},
    };
    // The cases share one bar, so their order matters: ptz is tapped while enlarge is on, stream
    // while ptz is on, and the second stream tap turns it off again.
    for (const Case &c : cases) {
        calls.log.clear();
        bar.buttonWithTag(c.tag)->click();
        // Comparing the whole log also proves that a button switched off by its neighbour makes no
        // call.
        EXPECT_EQ(calls.log, c.calls) << c.tag;
        std::vector<int> selected;
        for (int tag : {10003, 10004, 10005}) {
            if (bar.buttonWithTag(tag)->isChecked()) {
                selected.push_back(tag);
            }
        }
        EXPECT_EQ(selected, c.selected) << c.tag;
    }
}

TEST_F(TabBar, DragsSwapOrReturnAndTheLayoutKeepsTheOrder)
{
    const std::vector<int> built = {10000, 10001, 10002, 10003, 10004, 10005};
    ASSERT_EQ(bar.visibleOrder(), built);
    // Six buttons of 75 make the content 450 wide, so the sixth lies beyond the right edge of the
    // 375-wide bar.
    EXPECT_DOUBLE_EQ(bar.contentView()->width(), 375.0 / 5 * 6);

    // A short drag over no other button goes back to where it started.
    const QRect before = bar.buttonWithTag(10002)->geometry();
    // 20 points is well short of a 75-wide slot, so no swap happens and the release has to restore
    // the exact geometry.
    drag(10002, 20);
    EXPECT_EQ(bar.buttonWithTag(10002)->geometry(), before);
    EXPECT_EQ(bar.visibleOrder(), built);

    // Three swaps: the array follows what is seen each time.
    drag(10000, 75);  // camera past video
    // The order goes from 0 1 2 3 4 5 (last digits of the tags) to 1 0 2 3 4 5, then 1 0 3 2 4 5,
    // and last 1 3 0 2 4 5. Each drag starts from the result of the one before.
    drag(10003, -75); // enlarge past sound
    drag(10000, 75);  // camera past enlarge
    const std::vector<int> swapped = {10001, 10003, 10000, 10002, 10004, 10005};
    EXPECT_EQ(bar.visibleOrder(), swapped);
    EXPECT_EQ(arrayOrder(), swapped);

    // Rotation: six to a page, the content as wide as the bar, the user's order kept.
    bar.setIsLandScreen(true);
    // 600 / 6 gives slots of 100, so the first button starts at 0 and the last at 500. The layout
    // has to go by the swapped order, not by the tags.
    bar.refreshWithFrame(QRect(0, 0, 600, 49));
    EXPECT_EQ(bar.contentView()->width(), 600);
    EXPECT_EQ(bar.visibleOrder(), swapped);
    EXPECT_EQ(bar.buttonWithTag(10001)->geometry().x(), 0);
    EXPECT_EQ(bar.buttonWithTag(10005)->geometry().x(), 500);

    // No edge scroll in landscape: dragging the last button to the right edge keeps offset 0.
    drag(10005, 60);
    EXPECT_EQ(bar.contentOffsetX(), 0);
}

TEST_F(TabBar, PortraitEdgeScrollBringsTheSixthButtonIntoView)
{
    // The sound button (centre 187.5) dragged to x 0.9 W = 337.5 on a 375-wide bar.
    QPushButton *b = bar.buttonWithTag(10002);
    bar.buttonLongPressed(b, PLAnimationTabBarView::PressState::Began, QPointF(10, 10));
    bar.buttonLongPressed(b, PLAnimationTabBarView::PressState::Changed, QPointF(10 + 150, 10));
    // 75 is as far as the content can scroll: 450 of content less 375 of bar, which brings the
    // sixth button fully into view.
    EXPECT_EQ(bar.contentOffsetX(), 75);
    bar.buttonLongPressed(b, PLAnimationTabBarView::PressState::Ended, QPointF(10, 10));
}

TEST_F(TabBar, TiltAlternatesAndWearsOffAfterTwentySeconds)
{
    bar.startAnimation();
    // Either sign may come first, so the size is checked against the constant and the sign is kept
    // to compare with the neighbour and with the next start.
    const double first = bar.itemArray()[0]->rotation;
    EXPECT_NEAR(std::abs(first), PLAnimationTabBarView::kTiltRadians, 1e-12);
    EXPECT_EQ(bar.itemArray()[1]->rotation, -first);
    EXPECT_EQ(timers.interval(QLatin1String(PLAnimationTabBarView::kWobbleTimer)), 20);
    // The manual timer source fires on request, so the 20 seconds are not waited for; firing must
    // level all the buttons.
    ASSERT_TRUE(timers.fire(QLatin1String(PLAnimationTabBarView::kWobbleTimer)));
    for (const auto *b : bar.itemArray()) {
        EXPECT_EQ(b->rotation, 0);
    }
    bar.startAnimation();
    EXPECT_EQ(bar.itemArray()[0]->rotation, -first) << "the first sign flips on every start";
}

} // namespace
