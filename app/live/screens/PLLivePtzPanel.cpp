/*
 * Steers a camera from the live screen through a start and stop pair for each held button, and
 * through single preset calls. A sub-mode button decides which view shows and, by its checked
 * state, which command - and + send; send() takes the target and speed on the calling thread and
 * queues the SDK call for the device. held_ records that a start still needs its stop, so paths
 * that hide the +/- view go through stopIfHeld(). During PTZ mode the panel also filters the whole
 * application's events, to notice taps outside its controls.
 */
#include "live/screens/PLLivePtzPanel.h"

#include "live/screens/PLLiveCollectionViewCell.h"
#include "live/screens/PLLiveToolButton.h"

#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLPreviewInfoBean.h"
#include "devices/model/PLSDK.h"
#include "foundation/widgets/PLLayers.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLSettings.h"
#include "foundation/PLLocalization.h"
#include "foundation/SerialDispatchQueue.h"
#include "foundation/TOBRLogger.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>
#include <array>
#include <mutex>

namespace {

std::mutex gPtzObserverLock;
PLLivePtzPanel::PtzCallObserver gPtzObserver;

// The observer is copied under the lock and called after it is released, so it may itself call
// setPtzCallObserver() without a deadlock. One that has just been replaced can still get a call
// already under way.
void notePtzCall(int32_t command, int32_t option, int32_t speed)
{
    PLLivePtzPanel::PtzCallObserver observer;
    {
        std::lock_guard<std::mutex> guard(gPtzObserverLock);
        observer = gPtzObserver;
    }
    if (observer) {
        observer(command, option, speed);
    }
}

// The preset picker's height above the strip.
constexpr int kPresetViewHeight = 160;

} // namespace

void PLLivePtzPanel::setPtzCallObserver(PtzCallObserver observer)
{
    std::lock_guard<std::mutex> guard(gPtzObserverLock);
    gPtzObserver = std::move(observer);
}

PLLivePtzPanel::PLLivePtzPanel(QWidget *screen, PLLivePtzPanelDelegate &delegate) : screen_(screen), delegate_(delegate)
{
    // The sub-mode row, then the +/- panel or the preset picker above it.
    toolView_ = new QWidget(screen);
    toolView_->setAutoFillBackground(true);
    toolView_->setStyleSheet(QStringLiteral("background: #f5f5f5;"));
    auto *modes = new QHBoxLayout(toolView_);
    modes->setContentsMargins(0, 0, 0, 0);
    zoomButton_ = liveToolButton(PLLocalizedString("变倍"), toolView_);
    focusButton_ = liveToolButton(PLLocalizedString("聚焦"), toolView_);
    presetButton_ = liveToolButton(PLLocalizedString("预置位"), toolView_);
    apertureButton_ = liveToolButton(PLLocalizedString("光圈"), toolView_);
    // The button is still created because uncheckSubModes() and pressed() read it without a null
    // check.
    apertureButton_->hide(); // no iris sub-mode is offered
    for (QPushButton *b : {zoomButton_, focusButton_, presetButton_}) {
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        modes->addWidget(b, 1);
    }
    connect(zoomButton_, &QPushButton::clicked, this, [this] { subModeClicked(kZoom); });
    connect(focusButton_, &QPushButton::clicked, this, [this] { subModeClicked(kFocus); });
    connect(presetButton_, &QPushButton::clicked, this, [this] { subModeClicked(kPreset); });
    toolView_->hide();

    zoomView_ = new QWidget(screen);
    zoomView_->setAutoFillBackground(true);
    zoomView_->setStyleSheet(QStringLiteral("background: white;"));
    auto *zoomRow = new QHBoxLayout(zoomView_);
    cutDownButton_ = liveToolButton(QStringLiteral("−"), zoomView_, false);
    zoomFocusLabel_ = new QLabel(zoomView_);
    zoomFocusLabel_->setAlignment(Qt::AlignCenter);
    addButton_ = liveToolButton(QStringLiteral("+"), zoomView_, false);
    nameZoomFocusButtons(kZoom);
    zoomRow->addWidget(cutDownButton_, 1);
    zoomRow->addWidget(zoomFocusLabel_, 1);
    zoomRow->addWidget(addButton_, 1);
    // A press starts the command; its end, wherever the pointer is, stops it.
    connect(addButton_, &QPushButton::pressed, this, [this] { pressed(true); });
    connect(cutDownButton_, &QPushButton::pressed, this, [this] { pressed(false); });
    for (QPushButton *b : {addButton_, cutDownButton_}) {
        // The end of one press can reach stopIfHeld() both from this signal and from the event
        // filter; held_ lets the first through and turns the second into a no-op.
        connect(b, &QPushButton::released, this, [this] { stopIfHeld(); });
        // A release beside the button emits nothing: the panel watches the buttons' releases itself.
        b->installEventFilter(this);
    }
    zoomView_->hide();

    presetView_ = PLPTZPresetView::instanceView(screen);
    presetView_->setDelegate(this);
    presetView_->hide();
    // Each stands over what it replaces while PTZ mode lasts (the row over the split row).
    for (QWidget *v : {toolView_, zoomView_, static_cast<QWidget *>(presetView_)}) {
        PLLayers::setLayer(v);
    }
}

// The views belong to the screen and are not deleted here. What has to be undone is the
// application-wide filter, which is in place exactly while tapLeavesSubMode_ is true.
PLLivePtzPanel::~PLLivePtzPanel()
{
    if (tapLeavesSubMode_) {
        qApp->removeEventFilter(this);
    }
}

void PLLivePtzPanel::show(bool ptz, bool panels, QWidget *alsoControls)
{
    // Kept as a plain pointer and used by eventFilter(), so the view must stay alive until PTZ
    // mode ends or another one is passed.
    alsoControls_ = alsoControls;
    toolView_->setVisible(ptz && panels);
    zoomView_->setVisible(ptz && panels && (subMode_ == kZoom || subMode_ == kFocus));
    presetView_->setVisible(ptz && panels && subMode_ == kPreset);
    // The filter follows the mode alone, not `panels`, and changes only when the mode does, so
    // repeated calls for layout or visibility leave it as it is. Clearing tapStartedOutside_ keeps
    // a press from before the switch from counting as half of a tap.
    if (ptz != tapLeavesSubMode_) {
        tapLeavesSubMode_ = ptz;
        tapStartedOutside_ = false;
        if (ptz) {
            qApp->installEventFilter(this);
        } else {
            qApp->removeEventFilter(this);
        }
    }
}

void PLLivePtzPanel::layout(int width, int stripTop, int bar)
{
    toolView_->setGeometry(0, stripTop, width, bar);
    zoomView_->setGeometry(0, stripTop - bar, width, bar);
    // With the strip at 600 the picker covers 440 to 600. With the strip at 100 its top stops at 0
    // instead of -60, and the picker then reaches down to 160, over the sub-mode row.
    presetView_->setGeometry(0, std::max(0, stripTop - kPresetViewHeight), width, kPresetViewHeight);
}

void PLLivePtzPanel::raiseShown()
{
    // The row is raised first, so a picker that overlaps it ends up on top. The cast gives the
    // braced list a single element type.
    for (QWidget *v : {toolView_, zoomView_, static_cast<QWidget *>(presetView_)}) {
        if (v->isVisible()) {
            v->raise();
        }
    }
}

void PLLivePtzPanel::raiseAll()
{
    for (QWidget *v : {toolView_, zoomView_, static_cast<QWidget *>(presetView_)}) {
        v->raise();
    }
}

void PLLivePtzPanel::reset()
{
    stopIfHeld();
    subMode_ = kNoSubMode;
    uncheckSubModes();
    hideSubModeViews();
}

void PLLivePtzPanel::stopIfHeld()
{
    if (!held_) {
        return;
    }
    // Cleared before sending, so one press yields at most one stop. send() asks the delegate for
    // the target anew, so a change of channel has to come after this call, or the stop goes to the
    // new channel while the old one keeps moving.
    held_ = false;
    command_ = PLLiveCollectionViewCell::kPtzStop;
    send(command_, 1);
}

void PLLivePtzPanel::uncheckSubModes()
{
    for (QPushButton *b : {zoomButton_, presetButton_, focusButton_, apertureButton_}) {
        b->setChecked(false);
    }
}

void PLLivePtzPanel::hideSubModeViews()
{
    stopIfHeld(); // the +/- panel goes while a button is held
    zoomView_->hide();
    presetView_->hide();
    // The arrows come back here for every way out of a sub-mode; subModeClicked() hides them again
    // when another one is chosen.
    if (PLLiveCollectionViewCell *pane = delegate_.ptzPane()) {
        pane->setPtzArrowHidden(false);
    }
}

void PLLivePtzPanel::nameZoomFocusButtons(int32_t subMode)
{
    const bool zoom = subMode == kZoom;
    cutDownButton_->setAccessibleName(PLLocalizedString(zoom ? "拉远" : "聚焦近"));
    addButton_->setAccessibleName(PLLocalizedString(zoom ? "拉近" : "聚焦远"));
    for (QPushButton *button : {cutDownButton_, addButton_}) {
        button->setToolTip(button->accessibleName());
    }
}

// Everything is closed first and then, for a new choice, opened again, so switching from zoom to
// focus needs no case of its own. Clicking the chosen button ends after the closing: zoom clicked
// during zoom leaves kNoSubMode and no button checked.
void PLLivePtzPanel::subModeClicked(int32_t subMode)
{
    hideSubModeViews();
    uncheckSubModes();
    if (subMode_ == subMode) {
        subMode_ = kNoSubMode;
        return;
    }
    QPushButton *button = subMode == kZoom ? zoomButton_ : subMode == kFocus ? focusButton_ : presetButton_;
    if (subMode == kPreset) {
        presetView_->show();
        presetView_->raise();
    } else {
        zoomFocusLabel_->setText(PLLocalizedString(subMode == kZoom ? "变倍" : "聚焦"));
        nameZoomFocusButtons(subMode);
        zoomView_->show();
        zoomView_->raise();
    }
    button->setChecked(true);
    subMode_ = subMode;
    if (PLLiveCollectionViewCell *pane = delegate_.ptzPane()) {
        pane->setPtzArrowHidden(true);
        pane->setPTZControlStyle(subMode);
    }
}

void PLLivePtzPanel::leaveSubMode()
{
    // Leaving is a click on the sub-mode already chosen. Without one there is nothing to close,
    // and the pane's arrows are left alone.
    if (subMode_ >= kZoom && subMode_ <= kPreset) {
        subModeClicked(subMode_);
    }
}

// Example: with zoom checked, + sends kPtzZoomIn with option 0, and letting go sends kPtzStop with
// option 1.
void PLLivePtzPanel::pressed(bool add)
{
    if (apertureButton_->isChecked()) {
        command_ = add ? kPtzIrisOpen : kPtzIrisClose;
    } else if (zoomButton_->isChecked()) {
        command_ = add ? kPtzZoomIn : kPtzZoomOut;
    } else if (focusButton_->isChecked()) {
        command_ = add ? kPtzFocusNear : kPtzFocusFar;
    }
    held_ = true;
    send(command_, 0);
}

void PLLivePtzPanel::send(int32_t command, int32_t option)
{
    const auto [channel, device] = delegate_.ptzTarget();
    // Without a channel the command is dropped, but held_ stays set by pressed(), so the release
    // still runs the usual stop path.
    if (!channel) {
        return;
    }
    const int32_t speed = PLAppStorage::sharedInstance().setting(PLSettings::kPTZSpeed);
    // The device's queue is serial, which keeps a stop behind the start it belongs to even when
    // the SDK call is slow. The task carries its own copies of the channel and device pointers, so
    // a later change of selection does not redirect it.
    PLLiveCollectionViewCell::ptzQueueOfDevice(channel->deviceId()).async([channel, device, command, option, speed] {
        notePtzCall(command, option, speed);
        PLSDK::ptzControl(channel.get(), device.get(), command, option, speed);
        const auto preview = channel->previewInfoBean();
        appLog().info("ptz 0x{:x} option {}: lastPtzErrorCode {}", command, option,
                      preview ? preview->lastPtzErrorCode() : 0);
    });
}

void PLLivePtzPanel::getPresetWithNumber(int64_t number)
{
    // The picker closes before the target is looked up, so it goes away even when there is no
    // channel. If a button was held, its stop is queued ahead of the preset.
    hideSubModeViews();
    uncheckSubModes();
    subMode_ = kNoSubMode;
    const auto [channel, device] = delegate_.ptzTarget();
    if (!channel) {
        return;
    }
    const auto preset = static_cast<int32_t>(number);
    PLLiveCollectionViewCell::ptzQueueOfDevice(channel->deviceId()).async([channel, device, preset] {
        notePtzCall(-1, preset, 0);
        PLSDK::ptzPreset(channel.get(), device.get(), preset);
        const auto preview = channel->previewInfoBean();
        appLog().info("preset {}: lastPtzErrorCode {}", preset, preview ? preview->lastPtzErrorCode() : 0);
    });
}

void PLLivePtzPanel::ptzCancelBtnClicked()
{
    hideSubModeViews();
    uncheckSubModes();
    subMode_ = kNoSubMode;
}

bool PLLivePtzPanel::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == addButton_ || watched == cutDownButton_) && event->type() == QEvent::MouseButtonRelease) {
        stopIfHeld();
    }
    // A tap on the screen outside the PTZ controls leaves the sub-mode.
    const bool press = event->type() == QEvent::MouseButtonPress;
    // A filter on the application also sees events sent to window objects that are not widgets;
    // the type check has to come before the cast.
    if (tapLeavesSubMode_ && (press || event->type() == QEvent::MouseButtonRelease) && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        const bool onScreen = w == screen_ || screen_->isAncestorOf(w);
        const std::array<QWidget *, 4> controls = {toolView_, zoomView_, presetView_, alsoControls_};
        const bool onControls = std::any_of(controls.begin(), controls.end(),
                                            [w](QWidget *c) { return c && (c == w || c->isAncestorOf(w)); });
        // A tap is a press and a release both outside the controls: a + held and released beside
        // the button only stops.
        if (press) {
            tapStartedOutside_ = onScreen && !onControls;
        } else if (tapStartedOutside_ && onScreen && !onControls) {
            // The flag is used up by the release, so one press can leave the sub-mode once. The
            // event is not swallowed: the base filter returns false and the widget under the tap
            // still gets it.
            tapStartedOutside_ = false;
            leaveSubMode();
        }
    }
    return QObject::eventFilter(watched, event);
}
