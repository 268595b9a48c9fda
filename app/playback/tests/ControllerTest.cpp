// The playback logic without a recorder: what it does while no channel or no file is chosen, and
// what it tells its screen (toasts with their tone, the busy indicator) over the ruler's bare state,
// without a widget of its own.
#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLSDK.h"
#include "foundation/PLLocalization.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/testing/AppTestSupport.h"
#include "playback/model/PLRecordingsController.h"
#include "playback/screens/PLTimeLineView.h"
#include "foundation/PLTimerSource.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>

#include <functional>

namespace {

using Tone = PLRecordingsController::Tone;

// The logic over the ruler's state alone (no ruler widget), a channel of a device that is not logged
// in (the SDK refuses its searches at once), manual timers and Wi-Fi. Every test ends by checking
// that the logic made no widget: its toasts and busy indicator are the screen's to show.
class PlaybackLogicTells : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool sdkReady = PLSDK::init() == 0;
        ASSERT_TRUE(sdkReady);
        TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kReachableViaWiFi);
        widgetsBefore = QApplication::allWidgets();
        ruler.setHalfHourWidth(48);
        controller = std::make_unique<PLRecordingsController>(&ruler, &timers);
        controller->initTime();
        toasts = std::make_unique<QSignalSpy>(controller.get(), &PLRecordingsController::toastAsked);
        busy = std::make_unique<QSignalSpy>(controller.get(), &PLRecordingsController::busyChanged);
    }
    void TearDown() override
    {
        controller->waitForQueuedWork();
        apptest::spin(10);
        for (QWidget *widget : QApplication::allWidgets()) {
            EXPECT_TRUE(widgetsBefore.contains(widget))
                << "the logic made a widget: " << widget->metaObject()->className();
        }
        controller.reset();
        TOBRNetworkUtil::setStatusOverride(std::nullopt);
    }

    // The busy indicator's steps asked for so far: true on, false off.
    std::vector<bool> busySteps() const
    {
        std::vector<bool> steps;
        for (const auto &args : *busy) {
            steps.push_back(args.first().toBool());
        }
        return steps;
    }
    // Text and tone of the n-th toast asked for.
    QString toastText(qsizetype n) const { return toasts->at(n).at(0).toString(); }
    Tone toastTone(qsizetype n) const { return toasts->at(n).at(1).value<Tone>(); }

    PLManualTimerSource timers;
    PLTimeLine ruler;
    std::unique_ptr<PLRecordingsController> controller;
    std::shared_ptr<PLChannelInfoBean> channel = std::make_shared<PLChannelInfoBean>();
    QWidgetList widgetsBefore;
    std::unique_ptr<QSignalSpy> toasts;
    std::unique_ptr<QSignalSpy> busy;
};

TEST_F(PlaybackLogicTells, ARefusedSearchSaysSoAndEndsTheBusyIndicatorItBegan)
{
    controller->startPlayback(channel, QStringLiteral("2026-03-10 12:00:00"));
    EXPECT_TRUE(busySteps().empty()) << "nothing searches before the screen comes on";
    controller->viewWillAppear();
    ASSERT_TRUE(apptest::waitUntil([&] { return busy->count() >= 2; }, 90000));
    EXPECT_EQ(busySteps(), (std::vector<bool>{true, false}));
    ASSERT_EQ(toasts->count(), 1);
    EXPECT_EQ(toastText(0), PLLocalizedString(PLRecordingsController::kSearchFailedText));
    EXPECT_EQ(toastTone(0), Tone::Note);
    EXPECT_TRUE(controller->videoRecordList().empty());
}

TEST_F(PlaybackLogicTells, AChoiceThatCannotSearchEndsTheChoosersBusyIndicator)
{
    // The chooser began the indicator before its choice came: the logic ends it without a search.
    struct Case {
        const char *name;
        int network;
        bool withChannel;
        int noNetworkSignals;
    };
    const Case cases[] = {{"no network", TOBRNetworkUtil::kNotReachable, true, 1},
                          {"no channel", TOBRNetworkUtil::kReachableViaWiFi, false, 0}};
    controller->viewWillAppear();
    for (const Case &c : cases) {
        TOBRNetworkUtil::setStatusOverride(c.network);
        QSignalSpy noNetwork(controller.get(), &PLRecordingsController::noNetwork);
        busy->clear();
        controller->startPlayback(c.withChannel ? channel : nullptr, QStringLiteral("2026-03-10 12:00:00"));
        controller->waitForQueuedWork();
        apptest::spin(10);
        EXPECT_EQ(busySteps(), std::vector<bool>{false}) << c.name;
        EXPECT_EQ(noNetwork.count(), c.noNetworkSignals) << c.name;
        EXPECT_EQ(toasts->count(), 0) << c.name;
    }
}

TEST(PlaybackLogic, WithoutAChannelTheApplicationsForegroundAndAppearanceDoNothing)
{
    PLManualTimerSource timers;
    PLTimeLineView ruler;
    PLRecordingsController controller(&ruler, &timers);
    controller.initTime();
    QSignalSpy toasts(&controller, &PLRecordingsController::toastAsked);
    const QString shown = controller.labelTime();
    controller.enterForeground();
    controller.viewWillAppear();
    controller.enterBackground();
    controller.waitForQueuedWork();
    apptest::spin(10);
    EXPECT_EQ(toasts.count(), 0) << "no search without a channel";
    EXPECT_FALSE(timers.isScheduled(QLatin1String(PLRecordingsController::kPlayerTimer)));
    EXPECT_FALSE(timers.isScheduled(QLatin1String(PLRecordingsController::kTimeLineTimer)));
    EXPECT_EQ(controller.labelTime(), shown);
}

TEST(PlaybackLogic, TheRulerTimerStopsWhenNoFileIsChosen)
{
    PLManualTimerSource timers;
    PLTimeLineView ruler;
    ruler.setHalfHourWidth(48);
    PLRecordingsController controller(&ruler, &timers);
    controller.initTime();
    controller.setChannelInfoBean(std::make_shared<PLChannelInfoBean>());
    controller.viewWillAppear(); // the ruler timer starts with the screen
    ASSERT_TRUE(timers.isScheduled(QLatin1String(PLRecordingsController::kTimeLineTimer)));
    const double before = ruler.xOffset();
    EXPECT_EQ(timers.fire(QLatin1String(PLRecordingsController::kTimeLineTimer), 5), 1);
    EXPECT_FALSE(timers.isScheduled(QLatin1String(PLRecordingsController::kTimeLineTimer)));
    EXPECT_DOUBLE_EQ(ruler.xOffset(), before - controller.stepLengthValue());
    controller.waitForQueuedWork();
}

} // namespace
