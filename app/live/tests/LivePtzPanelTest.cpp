// The live screen's PTZ panel on its own, steering a channel of no logged-in device (the SDK
// refuses each call; the calls are seen as they go to it): each sub-mode's - and + commands and the
// stop that ends every press however it ends, presets, and the ways a sub-mode is left.
#include "live/screens/PLLivePtzPanel.h"
#include "live/screens/PLLiveCollectionViewCell.h"

#include "devices/model/PLChannelInfoBean.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLSettings.h"
#include "foundation/SerialDispatchQueue.h"
#include "foundation/testing/AppTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <mutex>
#include <vector>

namespace {

using apptest::kEventWaitMs;
constexpr int32_t kStop = PLLiveCollectionViewCell::kPtzStop;
using Call = std::array<int32_t, 3>; // command (-1: a preset), option (the preset's number), speed

// The fixture is the panel's delegate as well, so a test changes what the panel steers by setting
// `hasTarget`. The observer notes each call off the GUI thread, which is why the tests read the
// list through callsWhen() or callCount() and not directly.
class PtzPanel : public ::testing::Test, public PLLivePtzPanelDelegate {
protected:
    PtzPanel()
    {
        channel->setDeviceId(QStringLiteral("ptz-panel-test"));
        // Not the default of 6, so a panel that ignored the stored speed would fail every
        // comparison of a move or a stop.
        PLAppStorage::sharedInstance().setSetting(PLSettings::kPTZSpeed, 4);
        PLLivePtzPanel::setPtzCallObserver([this](int32_t command, int32_t option, int32_t speed) {
            std::lock_guard<std::mutex> guard(lock);
            calls.push_back({command, option, speed});
        });
        // The sizes fit together: the bar's 774 + 70 is the screen's height of 844, and the panel
        // is laid out with 704 and 70, which add up to the bar's top. `other` ends at 400, well
        // clear of the bar.
        screen.resize(390, 844);
        bottomBar = new QWidget(&screen);
        bottomBar->setGeometry(0, 774, 390, 70);
        barButton = new QPushButton(QStringLiteral("tool"), bottomBar);
        barButton->setGeometry(0, 0, 78, 70);
        other = new QWidget(&screen);
        other->setGeometry(0, 0, 390, 400);
        panel.layout(390, 704, 70);
        panel.show(true, true, bottomBar);
        screen.show();
    }
    ~PtzPanel() override
    {
        panel.show(false, true, bottomBar);
        // The refusals' toasts come from the queue's last call: it is over before they are cleared.
        PLLiveCollectionViewCell::ptzQueueOfDevice(channel->deviceId()).sync([] {});
        apptest::spin(0);
        apptest::clearToasts();
        EXPECT_TRUE(apptest::waitUntil(apptest::noToastLeft, kEventWaitMs));
        // The observer holds `this` and is not tied to the panel's life. It goes only after the
        // queue has run dry, so no late call can reach a fixture that is gone.
        PLLivePtzPanel::setPtzCallObserver({});
        // The speed lives in shared storage and would carry over into later tests.
        PLAppStorage::sharedInstance().setSetting(PLSettings::kPTZSpeed, PLSettings::kPTZSpeed.defaultValue);
    }

    // The device is null in either case. `hasTarget` changes in the middle of a test, so the panel
    // has to ask at the time of a press instead of keeping an earlier answer.
    std::pair<PLLiveModel::ChannelPtr, PLLiveModel::DevicePtr> ptzTarget() const override
    {
        return {hasTarget ? channel : nullptr, nullptr};
    }
    PLLiveCollectionViewCell *ptzPane() const override { return nullptr; }

    // The calls once `n` have been made.
    std::vector<Call> callsWhen(size_t n)
    {
        // On a timeout the expectation fails and the calls made so far are still returned. The
        // result is the whole list, which may be longer than `n`, so comparing it also shows a
        // surplus call that has already arrived.
        EXPECT_TRUE(apptest::waitUntil(
            [&] {
                std::lock_guard<std::mutex> guard(lock);
                return calls.size() >= n;
            },
            kEventWaitMs));
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }
    // For showing that nothing more was sent, which callsWhen() cannot do as it returns once `n`
    // calls are there. The queue is serial, so the empty block runs after every call queued before
    // it and the count is final.
    size_t callCount()
    {
        PLLiveCollectionViewCell::ptzQueueOfDevice(channel->deviceId()).sync([] {});
        std::lock_guard<std::mutex> guard(lock);
        return calls.size();
    }
    void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center()); }

    PLLiveModel::ChannelPtr channel = std::make_shared<PLChannelInfoBean>();
    bool hasTarget = true;
    // Guards `calls`, which the PTZ queue fills while the test's thread reads it.
    std::mutex lock;
    std::vector<Call> calls;
    QWidget screen;
    QWidget *bottomBar = nullptr;
    QPushButton *barButton = nullptr;
    QWidget *other = nullptr;
    // Declared last, so it is built on a finished `screen` and destroyed before it.
    PLLivePtzPanel panel{&screen, *this};
};

TEST_F(PtzPanel, EachSubModesButtonsMoveTheCameraUntilThePressEnds)
{
    struct Case {
        const char *name;
        int32_t subMode;
        bool add;
        int32_t command;
        const char *buttonName;
    } cases[] = {
        {"zoom +", PLLivePtzPanel::kZoom, true, PLLivePtzPanel::kPtzZoomIn, "拉近"},
        {"zoom -", PLLivePtzPanel::kZoom, false, PLLivePtzPanel::kPtzZoomOut, "拉远"},
        {"focus +", PLLivePtzPanel::kFocus, true, PLLivePtzPanel::kPtzFocusNear, "聚焦远"},
        {"focus -", PLLivePtzPanel::kFocus, false, PLLivePtzPanel::kPtzFocusFar, "聚焦近"},
    };
    // Grows through both halves of the test and is compared whole each time, so order and strays
    // of earlier rounds are checked too. Each press adds two calls: four rows make 8, the four
    // endings below bring it to 16.
    std::vector<Call> expected;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        panel.subModeClicked(c.subMode);
        ASSERT_TRUE(panel.zoomView()->isVisible());
        EXPECT_EQ(panel.zoomFocusLabel()->text(),
                  QString::fromUtf8(c.subMode == PLLivePtzPanel::kZoom ? "变倍" : "聚焦"));
        // The same two buttons serve zoom and focus, so their spoken names and commands have to
        // change with the sub-mode.
        QPushButton *button = c.add ? panel.addButton() : panel.cutDownButton();
        EXPECT_EQ(button->accessibleName(), QString::fromUtf8(c.buttonName));
        QTest::mousePress(button, Qt::LeftButton);
        EXPECT_TRUE(panel.isHeld());
        QTest::mouseRelease(button, Qt::LeftButton);
        EXPECT_FALSE(panel.isHeld());
        // The move carries option 0 and the stop option 1, both with the stored speed.
        expected.push_back({c.command, 0, 4});
        expected.push_back({kStop, 1, 4});
        EXPECT_EQ(callsWhen(expected.size()), expected);
        panel.subModeClicked(c.subMode);
        EXPECT_EQ(panel.subMode(), PLLivePtzPanel::kNoSubMode) << "its button again leaves the sub-mode";
    }

    // However a press ends, the camera is told to stop once: a release beside the button (no
    // click), the window losing the pointer, the sub-mode's view going, the panel reset.
    const std::function<void()> ends[] = {
        [&] {
            // A pressed widget keeps the mouse until the release, so a real release beside the
            // button reaches it with a position outside its rectangle. The event is sent straight
            // to the button to imitate that.
            const QPointF outside(-40, -40);
            QMouseEvent release(QEvent::MouseButtonRelease, outside, panel.addButton()->mapToGlobal(outside),
                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(panel.addButton(), &release);
        },
        [&] { panel.stopIfHeld(); },
        [&] { panel.ptzCancelBtnClicked(); },
        [&] { panel.reset(); },
    };
    for (const auto &end : ends) {
        panel.subModeClicked(PLLivePtzPanel::kZoom);
        // subModeClicked() toggles. If the last ending left the zoom view open, the click above
        // has just closed it and this one opens it again.
        if (!panel.zoomView()->isVisible()) {
            panel.subModeClicked(PLLivePtzPanel::kZoom);
        }
        ASSERT_TRUE(panel.zoomView()->isVisible());
        QTest::mousePress(panel.addButton(), Qt::LeftButton);
        end();
        EXPECT_FALSE(panel.isHeld());
        expected.push_back({PLLivePtzPanel::kPtzZoomIn, 0, 4});
        expected.push_back({kStop, 1, 4});
        EXPECT_EQ(callsWhen(expected.size()), expected);
        // The press is already over: neither this nor the button's late release may send a second
        // stop. One that did would show in the next round's comparison or in the final count.
        panel.stopIfHeld();
        QTest::mouseRelease(panel.addButton(), Qt::LeftButton);
    }
    EXPECT_EQ(callCount(), expected.size()) << "a press already stopped sends nothing more";
}

TEST_F(PtzPanel, APresetPickedGoesToTheCameraAndLeavesTheSubMode)
{
    for (const std::array<int, 3> &digits : {std::array<int, 3>{0, 4, 2}, std::array<int, 3>{0, 0, 0}}) {
        click(panel.presetButton());
        ASSERT_TRUE(panel.presetView()->isVisible());
        EXPECT_EQ(panel.subMode(), PLLivePtzPanel::kPreset);
        for (int c = 0; c < 3; ++c) {
            // One column for each digit, hundreds first: 0, 4, 2 is preset 42. 0, 0, 0 is preset
            // 0, which is sent like any other number.
            panel.presetView()->selectRow(c, digits[static_cast<size_t>(c)]);
        }
        panel.presetView()->trueButton()->click();
        EXPECT_FALSE(panel.presetView()->isVisible());
        EXPECT_EQ(panel.subMode(), PLLivePtzPanel::kNoSubMode);
        EXPECT_FALSE(panel.presetButton()->isChecked());
    }
    // A preset is a single call with speed 0, whatever speed is stored, and no stop follows it.
    EXPECT_EQ(callsWhen(2), (std::vector<Call>{{-1, 42, 0}, {-1, 0, 0}}));
    // Cancelled, nothing goes; with no channel on the page, nothing goes either.
    click(panel.presetButton());
    panel.presetView()->cancelButton()->click();
    EXPECT_EQ(panel.subMode(), PLLivePtzPanel::kNoSubMode);
    hasTarget = false;
    click(panel.presetButton());
    panel.presetView()->trueButton()->click();
    click(panel.zoomButton());
    QTest::mousePress(panel.addButton(), Qt::LeftButton);
    QTest::mouseRelease(panel.addButton(), Qt::LeftButton);
    EXPECT_EQ(callCount(), 2U);
}

TEST_F(PtzPanel, ATapOnTheScreenOutsideItsControlsLeavesTheSubMode)
{
    // Press and release have their own widgets because the press decides: the last row lets go
    // over `other`, where a whole tap leaves the sub-mode, yet it stays since the press began on
    // +.
    struct Case {
        const char *name;
        QWidget *pressOn;
        QWidget *releaseOn;
        bool leaves;
    } cases[] = {
        {"tap beside the panel", other, other, true},
        {"tap on the bottom bar's button", barButton, barButton, false},
        {"tap on +", panel.addButton(), panel.addButton(), false},
        {"press on + released beside it", panel.addButton(), other, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        panel.subModeClicked(PLLivePtzPanel::kFocus);
        ASSERT_EQ(panel.subMode(), PLLivePtzPanel::kFocus);
        QTest::mousePress(c.pressOn, Qt::LeftButton);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), c.releaseOn->mapToGlobal(QPointF(1, 1)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(c.releaseOn, &release);
        EXPECT_EQ(panel.subMode(), c.leaves ? PLLivePtzPanel::kNoSubMode : PLLivePtzPanel::kFocus);
        EXPECT_EQ(panel.zoomView()->isVisible(), !c.leaves);
        // Rows that stay in focus need this, or the next row's subModeClicked() would toggle the
        // sub-mode off.
        panel.reset();
    }
    // Out of PTZ mode the panel hears no taps and shows nothing.
    panel.subModeClicked(PLLivePtzPanel::kFocus);
    panel.show(false, true, bottomBar);
    EXPECT_FALSE(panel.tapLeavesSubMode());
    EXPECT_FALSE(panel.toolView()->isVisible());
    EXPECT_FALSE(panel.zoomView()->isVisible());
    click(other);
    // show(false) hides the views but keeps the sub-mode. Had the tap on `other` been heard, it
    // would have left focus as in the first row.
    EXPECT_EQ(panel.subMode(), PLLivePtzPanel::kFocus);
}

} // namespace
