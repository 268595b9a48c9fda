// The time ruler: ticks, labels and their wraps at the three scales, bar and clip-mark positions,
// rescaling with the width, drags by mouse and wheel and what they report; the playback logic's
// conversions between ruler offsets and dates.
#include "foundation/SystemEnvironment.h"
#include "foundation/testing/AppTestSupport.h"
#include "playback/model/PLRecordingsController.h"
#include "playback/screens/PLTimeLineView.h"
#include "foundation/PLTimerSource.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWheelEvent>

#include <string>
#include <utility>
#include <vector>

namespace {

// What the ruler reported, in order: "offset X" and "drag STEP STATE".
class Reports : public PLTimeLineViewDelegate {
public:
    // Both callbacks write to one list, so a test can check their order against each other. The
    // cast drops fractions toward zero.
    void timeLine_offset(PLTimeLine *, double offset) override
    {
        seen.push_back("offset " + std::to_string(static_cast<int>(offset)));
    }
    void timeLine_drag_state(PLTimeLine *, double step, int state) override
    {
        seen.push_back("drag " + std::to_string(static_cast<int>(step)) + " " + std::to_string(state));
    }
    std::vector<std::string> seen;
};

using Majors = std::vector<std::pair<double, QString>>;

// Picks the labelled ticks and sorts them by x, because the ruler does not have to return its
// ticks from left to right.
Majors majorsOf(const std::vector<PLTimeLineView::Tick> &ticks)
{
    Majors out;
    for (const auto &tick : ticks) {
        if (tick.major) {
            out.emplace_back(tick.x, tick.label);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Ruler, TicksAndLabelsAtEachScale)
{
    // The scale is the number of minutes between two ticks, and every second tick is labelled.
    // Midnight lies at the centre plus the offset: with offset -100 it is at 160 - 100 = 60. With
    // offset 400 it is at 560, so the right edge is six half-hour ticks earlier, 21:00.
    const struct {
        const char *name;
        int scale;
        double xOffset;
        Majors majors; // on a ruler 320 pixels wide, 40 between ticks
        size_t minors;
    } cases[] = {
        {"30: hours, from 22:00 over midnight",
         30,
         0,
         {{0, "22:00"}, {80, "23:00"}, {160, "0:00"}, {240, "1:00"}, {320, "2:00"}},
         4},
        {"60: even hours from 20:00",
         60,
         0,
         {{0, "20:00"}, {80, "22:00"}, {160, "0:00"}, {240, "2:00"}, {320, "4:00"}},
         4},
        {"5: ten minutes from 23:40",
         5,
         0,
         {{0, "23:40"}, {80, "23:50"}, {160, "0:00"}, {240, "0:10"}, {320, "0:20"}},
         4},
        {"another scale is drawn as 60",
         45,
         0,
         {{0, "20:00"}, {80, "22:00"}, {160, "0:00"}, {240, "2:00"}, {320, "4:00"}},
         4},
        {"a negative offset draws only from x 0",
         30,
         -100,
         {{60, "0:00"}, {140, "1:00"}, {220, "2:00"}, {300, "3:00"}},
         4},
        {"an offset past the width: the left pass fills the view",
         30,
         400,
         {{0, "17:00"}, {80, "18:00"}, {160, "19:00"}, {240, "20:00"}, {320, "21:00"}},
         4},
        {"5 to the left of the offset counts back",
         5,
         80,
         {{0, "23:30"}, {80, "23:40"}, {160, "23:50"}, {240, "0:00"}, {320, "0:10"}},
         4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PLTimeLineView ruler;
        ruler.setHalfHourWidth(40);
        ruler.setGradutionState(c.scale);
        ruler.setXOffset(c.xOffset);
        const auto ticks = ruler.ticks(320);
        EXPECT_EQ(majorsOf(ticks), c.majors);
        // What is not labelled is a minor tick; here they fall halfway between the labels.
        EXPECT_EQ(ticks.size() - c.majors.size(), c.minors);
        for (const auto &tick : ticks) {
            EXPECT_GE(tick.x, 0);
            // Both edges belong to the view: several rows expect a label at exactly 0 and at 320.
            EXPECT_LE(tick.x, 320);
        }
    }
}

TEST(Ruler, BarsLieUnderTheirTimesAndTheClipMarkGrowsLeftFromTheCentre)
{
    PLTimeLineView ruler;
    ruler.setHalfHourWidth(40);
    ruler.setGradutionState(30);
    ruler.setXOffset(10);
    // The list holds pairs of start and width. A start is the ruler offset at which that bar
    // begins at the centre, so a later time has a smaller value.
    ruler.videoRecordList() = {100, 50, -20, 8};
    const auto bars = ruler.bars();
    ASSERT_EQ(bars.size(), 2u);
    // The left edge is offset plus centre minus start: 10 + 160 - 100 = 70. The second bar's start
    // of -20 puts it at 190, right of the centre.
    EXPECT_EQ(bars[0], QRectF(10 + 160 - 100, ruler.barTop(), 50, PLTimeLineView::kBarHeight));
    EXPECT_EQ(bars[1], QRectF(10 + 160 + 20, ruler.barTop(), 8, PLTimeLineView::kBarHeight));
    EXPECT_GT(ruler.barTop(), ruler.offsetY() + 10);

    EXPECT_TRUE(ruler.clipMark().isNull()) << "no mark while no clip records";
    ruler.setXOffset(30);
    // The mark's start is fixed at the offset where the clip began, while its end follows the
    // ruler.
    ruler.setClipRecordStart(30);
    ruler.setIsClipRecord(true);
    ruler.setXOffset(10); // playback moved forward 20 pixels
    // The width is the present offset less the start, 10 - 30 = -20. Being negative, it spans x
    // 140 to 160, left of the centre line.
    EXPECT_EQ(ruler.clipMark(), QRectF(160, ruler.barTop(), -20, PLTimeLineView::kBarHeight));

    // Painted: the bar's colour under the first bar, the base line's above it.
    ruler.resize(320, 80);
    QImage image(ruler.size(), QImage::Format_RGB32);
    ruler.render(&image);
    // x 90 lies within the first bar, which runs from 70 to 120; x 300 below is clear of both
    // bars.
    EXPECT_EQ(image.pixelColor(90, static_cast<int>(ruler.barTop()) + 15), PLTimeLineView::rectFillColor());
    EXPECT_EQ(image.pixelColor(300, 2), PLTimeLineView::lineAndTextColer());
}

TEST(Ruler, WidthChangesRescaleEveryOffsetOnce)
{
    PLTimeLineView ruler;
    ruler.setHalfHourWidth(40);
    ruler.setXOffset(-30);
    ruler.videoRecordList() = {100, 50};
    ruler.setClipRecordStart(12);
    Reports reports;
    // Attached after the setup, so the list starts empty and holds just what the rescale reports.
    ruler.setDelegate(&reports);

    // Doubling the width doubles each stored offset and bar width, so the bars stay under their
    // times: -30 becomes -60 and the clip start 12 becomes 24. The clip's end has to come out
    // equal to its start.
    ruler.setHalfHourWidth(80);
    EXPECT_EQ(ruler.videoRecordList(), (std::vector<double>{200, 100}));
    EXPECT_EQ(ruler.clipRecordStart(), 24);
    EXPECT_EQ(ruler.clipRecordEnd(), 24);
    EXPECT_EQ(ruler.xOffset(), -60);
    EXPECT_EQ(ruler.intervalHalfHour(), 80);
    EXPECT_EQ(reports.seen, (std::vector<std::string>{"offset -60"}));

    ruler.setHalfHourWidth(80);
    EXPECT_EQ(reports.seen.size(), 1u) << "the same width changes nothing";
    EXPECT_EQ(ruler.videoRecordList(), (std::vector<double>{200, 100}));
}

TEST(Ruler, MouseAndWheelDragsMoveTheRulerAndReportTheirSteps)
{
    PLManualTimerSource timers;
    PLTimeLineView ruler;
    ruler.setTimerSource(&timers);
    ruler.resize(320, 80);
    ruler.setHalfHourWidth(40);
    ruler.setGradutionState(30);
    ruler.setXOffset(0);
    Reports reports;
    ruler.setDelegate(&reports);

    QTest::mousePress(&ruler, Qt::LeftButton, {}, QPoint(100, 40));
    // Built by hand because a move has no button of its own: the held left button must appear in
    // the buttons state for this to count as a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(140, 40), ruler.mapToGlobal(QPointF(140, 40)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&ruler, &move);
    QTest::mouseRelease(&ruler, Qt::LeftButton, {}, QPoint(140, 40));
    // The press alone reports nothing. The first move gives the new offset and then a step of 40
    // with state 1, began; the release gives a step of 0 with state 3, ended, and no offset.
    EXPECT_EQ(reports.seen, (std::vector<std::string>{"offset 40", "drag 40 1", "drag 0 3"}));
    EXPECT_EQ(ruler.xOffset(), 40) << "the end does not move the ruler";
    EXPECT_EQ(ruler.clipRecordEnd(), 40);

    reports.seen.clear();
    for (int i = 0; i < 2; ++i) {
        // An angle delta of 120 is one notch, 15 degrees, and the ruler moves a pixel a degree:
        // from 40 to 25, then to 10. The first event begins the pan with state 1 and the second
        // continues it with state 2.
        QWheelEvent wheel(QPointF(100, 40), ruler.mapToGlobal(QPointF(100, 40)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&ruler, &wheel);
    }
    EXPECT_EQ(reports.seen, (std::vector<std::string>{"offset 25", "drag -15 1", "offset 10", "drag -15 2"}));
    // A wheel has no release, so a timer supplies the end of the pan.
    EXPECT_EQ(timers.interval(QStringLiteral("wheelEnd")), PLTimeLineView::kWheelEndSeconds);
    ASSERT_TRUE(timers.fire(QStringLiteral("wheelEnd")));
    EXPECT_EQ(reports.seen.back(), "drag 0 3");
    // The timer must not repeat, or the controller would be told of further ends without a new
    // drag.
    EXPECT_FALSE(timers.isScheduled(QStringLiteral("wheelEnd"))) << "one end per wheel pan";
}

// Fixes the clock at noon of 2026-03-10, so midnight and the offsets measured from it are the same
// on every run; the reset keeps that time from reaching other tests.
class RulerDates : public ::testing::Test {
protected:
    void SetUp() override
    {
        SystemEnvironment::setFixedNow(QDateTime(QDate(2026, 3, 10), QTime(12, 0), SystemEnvironment::timeZone()));
    }
    void TearDown() override { SystemEnvironment::reset(); }
};

TEST_F(RulerDates, ADragOfFortyPixelsAtScaleThirtyIsHalfAnHourEarlier)
{
    PLManualTimerSource timers;
    PLTimeLineView ruler;
    ruler.setHalfHourWidth(40);
    PLRecordingsController controller(&ruler, &timers);
    controller.initTime();
    ruler.setGradutionState(30);
    // Called after the width and the scale are set, since it works out the pixels per second that
    // the conversions use.
    controller.stepLength();
    const QDateTime noon(QDate(2026, 3, 10), QTime(12, 0), SystemEnvironment::timeZone());
    EXPECT_EQ(controller.zeroClock(), QDateTime(QDate(2026, 3, 10), QTime(0, 0), SystemEnvironment::timeZone()));
    // Noon is 43200 seconds after midnight, at 40 pixels per 1800 seconds 960 pixels, and later
    // times have lower offsets, so the ruler goes to -960.
    ruler.setXOffset(*controller.xOffsetFromAbsDate(noon));
    EXPECT_EQ(controller.rulerDate(), noon);
    EXPECT_EQ(controller.labelTime(), QStringLiteral("2026-03-10 12:00:00"));

    // Dragging right raises the offset to -920, which is 41400 seconds after midnight, or 11:30.
    ruler.handlePan(PLTimeLineView::kStateBegan, 40);
    EXPECT_EQ(controller.rulerDate(), noon.addSecs(-1800));
    EXPECT_EQ(controller.labelTime(), QStringLiteral("2026-03-10 11:30:00"));
    EXPECT_DOUBLE_EQ(controller.stepLengthValue(), 40.0 / 1800);
}

TEST_F(RulerDates, ConversionsWithoutAScaleOrAWidthGiveNoDate)
{
    // With either value at 0 there are no pixels per second to divide by, so the conversions must
    // give an invalid date and an empty optional, and the step length stays 0.
    const struct {
        const char *name;
        double width;
        int scale;
        bool dates;
    } cases[] = {
        {"scale 0", 40, 0, false},
        {"width 0", 0, 60, false},
        {"both set", 40, 60, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PLManualTimerSource timers;
        PLTimeLineView ruler;
        PLRecordingsController controller(&ruler, &timers);
        controller.initTime();
        // Set after initTime(), so that the row's values are the ones in force when stepLength()
        // runs.
        ruler.setHalfHourWidth(c.width);
        ruler.setGradutionState(c.scale);
        controller.stepLength();
        // With both set, 40 pixels are an hour, so -480 is twelve hours after midnight.
        EXPECT_EQ(controller.absDateFromXoffset(-480).isValid(), c.dates);
        EXPECT_EQ(controller.xOffsetFromAbsDate(SystemEnvironment::now()).has_value(), c.dates);
        if (!c.dates) {
            EXPECT_EQ(controller.stepLengthValue(), 0);
        }
    }
}

TEST(PlaybackSpeed, TheRulerTicksOnceASecondOfRecordingAtEverySpeed)
{
    // Code 9 is normal speed. Each code above it doubles the speed and halves the interval, down
    // to 1/16 s at code 13; each code below doubles the interval. These are powers of two, so the
    // doubles compare exactly.
    const std::pair<int, double> cases[] = {{7, 4}, {8, 2}, {9, 1}, {10, 0.5}, {11, 0.25}, {12, 0.125}, {13, 0.0625}};
    for (const auto &[code, interval] : cases) {
        EXPECT_EQ(PLRecordingsController::intervalOfSpeed(code), interval) << code;
    }
}

} // namespace
