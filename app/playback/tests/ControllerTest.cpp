// The playback logic without a recorder: what it does while no channel or no file is chosen.
#include "devices/model/PLChannelInfoBean.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/testing/AppTestSupport.h"
#include "playback/screens/PLRecordingsController.h"
#include "playback/screens/PLTimeLineView.h"
#include "foundation/PLTimerSource.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

TEST(PlaybackLogic, WithoutAChannelTheApplicationsForegroundAndAppearanceDoNothing)
{
    PLManualTimerSource timers;
    PLTimeLineView ruler;
    PLRecordingsController controller(&ruler, &timers);
    controller.initTime();
    QSignalSpy toasts(&controller, &PLRecordingsController::toastShown);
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
