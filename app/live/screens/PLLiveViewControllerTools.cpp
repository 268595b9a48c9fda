// The live screen's tools: snapshot, recording and sound of the selected pane; PTZ mode (its panel:
// PLLivePtzPanel); the stream-type strip, the stall hint and the user-defined (fluent) stream (its
// sheet: PLLiveStreamSheet); dimming.
//
// Reading and writing a channel's stream configuration runs on a background thread under the busy
// indicator.
#include "live/screens/PLLiveViewController.h"

#include "live/screens/PLLiveToolButton.h"

#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "devices/model/PLPreviewInfoBean.h"
#include "devices/model/PLSDK.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLSettings.h"
#include "foundation/PLCodeManager.h"
#include "foundation/PLLocalization.h"
#include "foundation/SerialDispatchQueue.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/TOBRLogger.h"
#include "foundation/ThreadHandoff.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/TOBRToast.h"
#include "foundation/PLStreamType.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

QString PLLiveViewController::titleText() const
{
    return titleLabel_->text();
}

// Follows the selected pane to its channel and the channel's device id to the device. The result
// is null when there is no model, no selected pane or no channel in it, so the callers test it
// before use.
PLLiveModel::DevicePtr PLLiveViewController::selectedDevice() const
{
    const auto cell = liveModel_ ? liveModel_->getSelectLiveCell() : nullptr;
    const auto channel = cell ? cell->channelInfo() : nullptr;
    if (!channel) {
        return nullptr;
    }
    // Services given to the screen win over the shared ones.
    const PLLiveModel::Services services = services_ ? *services_ : PLLiveModel::Services::shared();
    return services.devices.deviceInfoByDeviceId(channel->deviceId());
}

namespace {

// Landscape: the grid ends where the bars in sight begin, so each bar's coming and going lays it out.
class LiveBarsWatch : public QObject {
public:
    // The screen is the filter's QObject parent as well as its target, so Qt deletes the filter
    // together with the screen and nobody else has to own it.
    explicit LiveBarsWatch(PLLiveViewController *screen) : QObject(screen), screen_(screen) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Qt sends these two events when a child is shown or hidden relative to its parent, even
        // while the parent itself is not visible, so a bar that changes on a hidden screen still
        // refits the grid.
        if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
            screen_->fitGridToBars();
        }
        // Returning false lets the bar handle its own event; the filter only listens.
        return false;
    }

private:
    PLLiveViewController *screen_;
};

} // namespace

// Views ------------------------------------------------------------------------------------------

void PLLiveViewController::initToolViews()
{
    // The panel comes first because the bars watch below asks it for its views. layoutToolViews
    // and applyMode also take a null panel to mean that the tool views do not exist yet.
    ptzPanel_ = std::make_unique<PLLivePtzPanel>(this, *this);

    highView_ = new QWidget(this);
    // layoutToolViews stretches this sheet over the whole screen, so without the attribute it
    // would swallow every click meant for the panes and bars while it is shown.
    highView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    highView_->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 90);"));
    highView_->hide();

    streamStrip_ = new PLLiveStreamStrip(this);
    connect(streamStrip_, &PLLiveStreamStrip::typeClicked, this, [this](int type) { actionStreamButton(type); });
    connect(streamStrip_, &PLLiveStreamStrip::userDefinedClicked, this, [this] { onstreamButton4Click(); });

    // Stall hint.
    remindView_ = new QWidget(this);
    remindView_->setAutoFillBackground(true);
    remindView_->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 180); color: white;"));
    auto *remindRow = new QHBoxLayout(remindView_);
    remindLabel_ = new QLabel(remindView_);
    remindLabel_->setWordWrap(true);
    changeButton_ = new QPushButton(PLLocalizedString("切换模式"), remindView_);
    closeButton_ = new QPushButton(QStringLiteral("✕"), remindView_);
    remindRow->addWidget(remindLabel_, 1);
    remindRow->addWidget(changeButton_);
    remindRow->addWidget(closeButton_);
    connect(changeButton_, &QPushButton::clicked, this, [this] { changeStreamViewShow(); });
    connect(closeButton_, &QPushButton::clicked, this, [this] { closeViewAction(); });
    remindView_->hide();

    auto *barsWatch = new LiveBarsWatch(this);
    for (QWidget *bar : {bottomTabBar_, ptzPanel_->toolView(), ptzPanel_->zoomView(),
                         static_cast<QWidget *>(ptzPanel_->presetView()), streamStrip_->view()}) {
        bar->installEventFilter(barsWatch);
    }

    streamSheet_ = std::make_unique<PLLiveStreamSheet>(this);
    connect(streamSheet_.get(), &PLLiveStreamSheet::confirmed, this,
            [this](const PLLiveStreamSheet::Stream &stream) { writeUserDefinedStream(stream); });
}

void PLLiveViewController::layoutToolViews()
{
    // The tool views are all built together in initToolViews, so this one test covers the strip,
    // the hint and the sheet too.
    if (!ptzPanel_) {
        return;
    }
    const int w = width();
    const int bar = height() == 480 ? kSmallBarHeight : kBarHeight;
    // Two bar heights are kept free at the bottom: one for the strip or PTZ panel that starts
    // here, one for the tab bar beneath it.
    const int stripTop = height() - 2 * bar;
    ptzPanel_->layout(w, stripTop, bar);
    streamStrip_->view()->setGeometry(0, stripTop, w, bar);
    highView_->setGeometry(rect());
    // The hint leaves 10 pixels on either side and stops growing at 360: a width of 320 gives 300,
    // a width of 800 gives 360.
    const int remindWidth = std::min(w - 20, 360);
    remindView_->resize(remindWidth, 60);
    // In portrait the hint, 60 high, floats 10 pixels above the strip. In landscape the PTZ and
    // stream button handlers place it instead, because the number of bars beneath it changes
    // there.
    if (!isLandSreen_) {
        updateRemindViewFrameWithOriginY(stripTop - 60 - 10);
    }
    streamSheet_->layout();
    // The order of the raise calls is the stacking order: PTZ views lowest, then the strip, then
    // the hint, with the tab bar on top of them all.
    ptzPanel_->raiseAll();
    for (QWidget *v : {streamStrip_->view(), remindView_}) {
        v->raise();
    }
    bottomTabBar_->raise();
}

void PLLiveViewController::updateRemindViewFrameWithOriginY(double y)
{
    // Centring uses the hint's present width, so a resize has to come before this call, as it does
    // in layoutToolViews.
    remindView_->move((width() - remindView_->width()) / 2, static_cast<int>(y));
}

// Snapshot, recording, sound ----------------------------------------------------------------------

void PLLiveViewController::onCameraButtonClick()
{
    if (!cameraButton()->isChecked() && !checkLiveSelectCell()) {
        return;
    }
    QPointer<PLLiveViewController> self(this);
    // The picture callback hands the writer's result to the GUI thread.
    liveModel_->setSnapshotObserver([self](const QString &path, bool written) {
        if (!written) {
            appLog().warn("snapshot {} was not written", path.toStdString());
            TOBRToast::showErrorWithText(PLLocalizedString(kSnapshotFailedText));
            return;
        }
        TOBRToast::showWithText(PLLocalizedString(kSnapshotSavedText));
    });
    // The number of pictures comes from the settings. It is set after the observer, so that a
    // result finds someone to report it.
    liveModel_->setCaptureNum(PLAppStorage::sharedInstance().setting(PLSettings::kCaptureCount));
    startHideBottomTabBarTimer();
}

void PLLiveViewController::onVideoButtonClickWithButton()
{
    // A checked button means a recording is under way, and stopping it skips the pane check. Only
    // a start has to pass checkLiveSelectCell.
    if (!videoButton()->isChecked() && !checkLiveSelectCell()) {
        return;
    }
    if (!liveModel_) {
        return;
    }
    const int64_t item = liveModel_->getSelectIndex();
    const auto cells = liveModel_->getLiveCellList();
    // The index may be negative or lie past the end of the list, so it is checked before it is
    // used to reach a pane.
    if (item < 0 || item >= static_cast<int64_t>(cells.size())) {
        return;
    }
    const auto &bean = cells[static_cast<size_t>(item)];
    PLLiveCollectionViewCell *view = cellForItem(item);
    // The pane's own state, not the button, decides between stop and start. The view is only
    // needed for the recording mark and may be null; the recording then starts or stops without
    // it.
    if (bean->isRecording()) {
        // stopRecording tells whether the clip was saved, and the toast depends on that, so a stop
        // is not reported as a success by itself.
        const bool saved = liveModel_->stopRecording();
        if (view) {
            view->videoButton()->hide();
        }
        if (saved) {
            TOBRToast::showWithText(PLLocalizedString(kRecordSavedText));
        } else {
            TOBRToast::showErrorWithText(PLLocalizedString(kRecordSaveFailedText));
        }
    } else if (liveModel_->startRecording()) {
        if (view) {
            view->videoButton()->show();
        }
        TOBRToast::showWithText(PLLocalizedString(kRecordStartText));
    } else {
        TOBRToast::showErrorWithText(PLLocalizedString(kRecordOpenFailedText));
    }
    updateBarStatus();
}

void PLLiveViewController::onSoundButtonClickWithButton()
{
    if (!soundButton()->isChecked() && !checkLiveSelectCell()) {
        return;
    }
    const auto bean = liveModel_ ? liveModel_->getSelectLiveCell() : nullptr;
    if (!bean) {
        return;
    }
    // The button still shows the state from before the click: checked means the sound is on and
    // this click turns it off. The pane's flag therefore gets the opposite value.
    const bool on = soundButton()->isChecked();
    bean->setIsPlayAudio(!on);
    if (on) {
        liveModel_->stopAudio();
        TOBRToast::showWithText(PLLocalizedString("停止扬声器"));
    } else {
        liveModel_->startAudio();
        TOBRToast::showWithText(PLLocalizedString("开始扬声器"));
    }
    updateBarStatus();
}

// PTZ mode -----------------------------------------------------------------------------------------

void PLLiveViewController::onPTZButtonClick()
{
    if (!ptzButton()->isChecked() && !checkLiveSelectCell()) {
        return;
    }
    // Stream mode is left before PTZ is entered, since mode_ holds one mode at a time and both
    // panels use the same place above the tab bar.
    hideStreamView();
    if (ptzButton()->isChecked()) {
        hideSuperPTZView();
    } else {
        showSuperPTZView();
        // PTZ works on a single pane: applyMode shows the direction control only when one pane is
        // on screen. With one pane already there, just its zoom is undone; with more, the grid is
        // reduced to the selected pane.
        if (screenNumbersState() == 1) {
            if (PLLiveCollectionViewCell *cell = selectCell()) {
                cell->setZoomScale(1.0);
            }
        } else {
            screenNumberTo1FromNumber(screenNumbersState(), liveModel_->getSelectIndex());
        }
    }
    if (isLandSreen_) {
        const bool ptz = mode_ == Mode::Ptz;
        // One bar counts 49 on a 480 high screen and 70 otherwise, and PTZ mode has two of them.
        // At 480 with a hint 60 high, entering PTZ puts its top at 480 - 98 - 60 - 10 = 312,
        // leaving it at 361. mode_ is read after the switch and so describes the new state.
        const int bars = height() == 480 ? (ptz ? 98 : 49) : (ptz ? 140 : 70);
        updateRemindViewFrameWithOriginY(height() - bars - remindView_->height() - 10);
    }
    updateBarStatus();
    layoutToolViews();
}

// Tells the three modes apart, whereas applyMode stores only 1 for PTZ and 0 for the rest. A
// stored value therefore cannot be compared with this one in stream mode.
int32_t PLLiveViewController::playStyle() const
{
    switch (mode_) {
    case Mode::Ptz:
        return 1;
    case Mode::Stream:
        return 3;
    default:
        return 0;
    }
}

// The mode changes here, and applyMode then draws the screen from the new value. The panel is
// reset only when PTZ is really left, so setting PTZ again keeps its state.
void PLLiveViewController::setMode(Mode mode)
{
    if (mode_ == Mode::Ptz && mode != Mode::Ptz) {
        ptzPanel_->reset();
    }
    mode_ = mode;
    applyMode();
}

// Derives title, panels, pane controls and button states from mode_, the selection and
// barsAutoHidden_. It changes none of these three, so it can be called again whenever one of them
// has changed.
void PLLiveViewController::applyMode()
{
    if (!ptzPanel_) {
        return;
    }
    const bool ptz = mode_ == Mode::Ptz;
    const bool stream = mode_ == Mode::Stream;
    // Bars hidden by the timer do not end a mode: the panels vanish, but title, buttons and mode_
    // stay, and the next call with the bars back shows the panels again.
    const bool panels = !barsAutoHidden_;
    titleLabel_->setText(
        PLLocalizedString(ptz ? "云台控制" : (stream ? "图像画质" : PLScreenNames::kLiveSectionTitle)));
    isShowPTZDirectionView_ = ptz;
    PLAppStorage::sharedInstance().writePlayStyle(ptz ? 1 : 0);
    ptzPanel_->show(ptz, panels, bottomTabBar_);
    streamStrip_->view()->setVisible(stream && panels);
    const int64_t selected = liveModel_ ? liveModel_->getSelectIndex() : -1;
    // All visible panes are visited, not just the selected one, so that a pane that lost the
    // selection also loses its direction control.
    for (auto &[item, cell] : visibleCells_) {
        const auto bean = cell->liveCellBean();
        const bool bound = bean && bean->cellStatus() == PLLiveCellBean::kBoundCell;
        cell->ptzControlView()->setVisible(ptz && item == selected && bound && screenNumbersState() == 1);
    }
    // The button accessors are used only once all five tab buttons exist.
    if (tabButtons_.size() == 5) {
        ptzButton()->setChecked(ptz);
        streamButton()->setChecked(stream);
    }
    // Raising the tab bar last keeps it above whichever panel has just been shown.
    ptzPanel_->raiseShown();
    if (streamStrip_->view()->isVisible()) {
        streamStrip_->view()->raise();
    }
    bottomTabBar_->raise();
}

void PLLiveViewController::exitMode()
{
    setMode(Mode::Live);
}

void PLLiveViewController::showSuperPTZView()
{
    setMode(Mode::Ptz);
}

void PLLiveViewController::hideSuperPTZView()
{
    // The test makes this harmless in other modes: a caller can leave PTZ without knowing the mode
    // and without closing an open stream strip.
    if (mode_ == Mode::Ptz) {
        exitMode();
    }
}

std::pair<PLLiveModel::ChannelPtr, PLLiveModel::DevicePtr> PLLiveViewController::ptzTarget() const
{
    // Takes the first pane of the current page rather than the selected index; with the single
    // pane that PTZ mode shows, that is the pane in view. Without a channel both halves of the
    // pair are null.
    const auto page = liveModel_ ? liveModel_->getCurrentPageCellList() : PLLiveModel::CellList{};
    const auto channel = page.empty() ? nullptr : page.front()->channelInfo();
    if (!channel) {
        return {nullptr, nullptr};
    }
    const PLLiveModel::Services services = services_ ? *services_ : PLLiveModel::Services::shared();
    return {channel, services.devices.deviceInfoByDeviceId(channel->deviceId())};
}

PLLiveCollectionViewCell *PLLiveViewController::ptzPane() const
{
    return selectCell();
}

void PLLiveViewController::changeEvent(QEvent *event)
{
    PLBaseHomeViewController::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && ptzPanel_) {
        ptzPanel_->stopIfHeld(); // the window lost the pointer with a button held
    }
}

void PLLiveViewController::hideEvent(QHideEvent *event)
{
    PLBaseHomeViewController::hideEvent(event);
    // A hidden screen gets no release of the button that is held, so a movement in progress has to
    // be stopped here.
    if (ptzPanel_) {
        ptzPanel_->stopIfHeld();
    }
}

// Dimming --------------------------------------------------------------------------------------------

void PLLiveViewController::onDimmingButtonClickWithSelected(bool selected)
{
    if (!selected) {
        highView_->hide();
        return;
    }
    highView_->show();
    highView_->raise();
    // Dimming and PTZ mode exclude each other in this direction: switching dimming on leaves PTZ,
    // and switching it off does not bring PTZ back.
    hideSuperPTZView();
}

// Stream types --------------------------------------------------------------------------------------

void PLLiveViewController::onStreamButtonClick()
{
    // The check for an empty pane applies only to opening; an open strip can be closed whatever is
    // selected.
    if (!streamButton()->isChecked() && checkSelectCellEmpty()) {
        return;
    }
    hideSuperPTZView();
    // Kept in a variable because hideStreamView unchecks the button through applyMode, and the
    // placement below still needs the earlier state.
    const bool wasOpen = streamButton()->isChecked();
    if (wasOpen) {
        hideStreamView();
    } else {
        showStreamView();
    }
    if (isLandSreen_) {
        // The bars are counted from wasOpen and not from mode_, because the strip opens only after
        // the background read. On a screen 800 high, opening puts a hint 60 high at 800 - 140 - 60
        // - 10 = 590, closing at 660.
        const int bars = height() == 480 ? (wasOpen ? 49 : 98) : (wasOpen ? 70 : 140);
        updateRemindViewFrameWithOriginY(height() - bars - remindView_->height() - 10);
    }
    updateBarStatus();
    updateStreamStatus();
}

void PLLiveViewController::showStreamView()
{
    const auto cell = liveModel_ ? liveModel_->getSelectLiveCell() : nullptr;
    const auto channel = cell ? cell->channelInfo() : nullptr;
    const auto device = selectedDevice();
    // A click during a running read is dropped. The flag is set and cleared on the GUI thread
    // only, so it needs no lock.
    if (!device || !channel || streamReadBusy_) {
        return;
    }
    // The configuration read waits for the device: off the GUI thread, the strip opens after it.
    streamReadBusy_ = true;
    TOBRProgressHUD::showLoading();
    QPointer<PLLiveViewController> self(this);
    // The task carries its own model, device and channel, so it does not depend on the screen
    // while it waits. The guarded pointer to the screen is tested only back on the GUI thread.
    NSObjectThreadExtendsMethod::postBackgroundThread([self, model = liveModel_, device, channel] {
        model->getAllstreamInfoWithDevice(device, channel);
        NSObjectThreadExtendsMethod::postMainThread([self, channel] {
            // The busy indicator goes before the screen is tested; otherwise it would stay up when
            // the screen was closed during the read.
            TOBRProgressHUD::dismiss();
            if (!self) {
                return;
            }
            // Cleared before the visibility test, or a read that ends on a hidden screen would
            // block the strip from then on.
            self->streamReadBusy_ = false;
            if (!self->isVisible()) {
                return; // left while the configuration was read
            }
            // The mode is set first because updateStreamStatus returns at once in any other mode.
            self->setMode(Mode::Stream);
            self->streamStrip_->arrange(channel->isThirdStreamSupport(), self->width(),
                                        self->height() == 480 ? 25 : 40);
            self->updateBarStatus();
            self->updateStreamStatus();
        });
    });
}

void PLLiveViewController::hideStreamView()
{
    if (mode_ == Mode::Stream) {
        exitMode();
    }
}

// Brings the strip in line with the stream that is playing. Types 1 to 3 are marked as they are;
// any other value, or a pane without preview data, is passed on as 0.
void PLLiveViewController::updateStreamStatus()
{
    if (mode_ != Mode::Stream || !liveModel_) {
        return;
    }
    streamStrip_->setClearOffered(!liveModel_->selectLiveCellIsDemo());
    const auto cell = liveModel_->getSelectLiveCell();
    const auto channel = cell ? cell->channelInfo() : nullptr;
    const auto preview = channel ? channel->previewInfoBean() : nullptr;
    const int32_t playing = preview ? preview->liveStreamTypePlaying() : 0;
    streamStrip_->mark(playing >= 1 && playing <= 3 ? playing : 0);
}

void PLLiveViewController::actionStreamButton(int64_t streamType)
{
    const auto cell = liveModel_ ? liveModel_->getSelectLiveCell() : nullptr;
    const auto channel = cell ? cell->channelInfo() : nullptr;
    const auto preview = channel ? channel->previewInfoBean() : nullptr;
    // Choosing the type that already plays does nothing, so neither a recording nor the picture is
    // interrupted.
    if (preview && preview->liveStreamTypePlaying() == streamType) {
        return;
    }
    // The mark moves at once as an answer to the click; updateStreamStatus sets it again from the
    // playing type after the restart.
    streamStrip_->mark(static_cast<int>(streamType));
    if (cell && cell->isRecording()) {
        // Checking the button first makes the handler skip its pane check, and since the pane is
        // recording, the call can only stop it.
        videoButton()->setChecked(true);
        onVideoButtonClickWithButton(); // the clip is saved before the stream changes
    }
    resetRemindView();
    if (!preview) {
        return;
    }
    const auto type = static_cast<int32_t>(streamType);
    // The wanted type is written to the preview data before the restart.
    preview->setLiveStreamType(type);
    QPointer<PLLiveViewController> self(this);
    liveModel_->restartLiveWithSuccess([self, type] {
        if (!self) {
            return;
        }
        self->updateBarStatus();
        self->updateStreamStatus();
        // The choice is saved in the success callback only, so a switch that did not work is not
        // remembered.
        self->liveModel_->saveSelectLiveCellLiveStream(type);
    });
}

// Health check ------------------------------------------------------------------------------------

void PLLiveViewController::updateRate()
{
    const auto cell = liveModel_ ? liveModel_->getSelectLiveCell() : nullptr;
    // An empty pane, or one without preview data, leaves hint and caption as they are.
    if (!cell || cell->cellStatus() == PLLiveCellBean::kEmptyCell) {
        return;
    }
    const auto channel = cell->channelInfo();
    const auto preview = channel ? channel->previewInfoBean() : nullptr;
    if (!preview) {
        return;
    }
    // A pane that receives nothing gives no figure: the stream's last bit rate would stand there
    // while nothing arrives (the redraw takes it away as soon as the pictures stop).
    const bool receiving = cell->receivesPictures(SystemEnvironment::now().toMSecsSinceEpoch());
    // A quiet pane still ticks the health check, but with an empty text, so the check also runs
    // while nothing arrives.
    const QString text = receiving ? PLSDK::queryStreamDiagnosisWithDevice(preview->streamHandle()) : QString();
    const QString label = health_.tick(text, preview->liveStreamTypePlaying());
    applyRemind();
    // The pane's view may be missing; the health check above has run by then and does not depend
    // on it.
    if (PLLiveCollectionViewCell *view = cellForItem(liveModel_->getSelectIndex())) {
        // A quiet pane names its stream as the others do; one whose stream gives no diagnosis (it
        // failed or is gone) keeps its channel's name, not a blank.
        const auto detail = channel->channelDetailInfo();
        // Filled for a quiet pane only. A receiving pane whose label is empty therefore falls
        // through to the channel name.
        const QString caption = receiving ? QString() : captionOf(cell);
        view->infoLabel()->setText(!label.isEmpty()     ? label
                                   : !caption.isEmpty() ? caption
                                   : detail             ? detail->channelName()
                                                        : QString());
    }
}

// Draws what health_ currently says and keeps at most one timer for a hide that is due later.
// Whoever changes health_ calls this afterwards; the widget holds no state of its own that counts.
void PLLiveViewController::applyRemind()
{
    remindLabel_->setText(health_.remindText());
    remindView_->setVisible(health_.hintVisible());
    if (health_.hintVisible()) {
        remindView_->raise();
    }
    if (const auto due = health_.hideDueAt()) {
        // This runs on every rate update, so a timer that is already waiting is left alone instead
        // of being replaced each time.
        if (!remindHideTimer_) {
            // A due time in the past counts as zero and hides the hint as soon as the timer can
            // fire; one 2500 ms ahead gives 2.5 seconds.
            const double seconds = std::max<qint64>(0, SystemEnvironment::now().msecsTo(*due)) / 1000.0;
            remindHideTimer_ = timers_.schedule(QLatin1String(kRemindHideTimer), seconds, false, [this] {
                // The handle is released first, because the applyRemind call below arms a new
                // timer only when there is none.
                remindHideTimer_.reset();
                health_.applyPendingHide();
                applyRemind();
            });
        }
    } else {
        // No hide is due any more, so a timer left from an earlier state must not act on the new
        // one.
        remindHideTimer_.reset();
    }
}

void PLLiveViewController::showRemindView()
{
    remindView_->show();
    remindView_->raise();
}

void PLLiveViewController::hideRemindView()
{
    remindView_->hide();
}

void PLLiveViewController::resetRemindView()
{
    // The test allows a call before the tool views are built.
    if (!remindView_) {
        return;
    }
    health_.reset();
    applyRemind();
}

void PLLiveViewController::changeStreamViewShow()
{
    // The hint has done its work once the user follows it, so the health check starts over before
    // the strip opens.
    resetRemindView();
    if (isLandSreen_) {
        // In landscape the tab bar may be out of sight and is brought back first; if it is there
        // already, its hide timer starts again so that it does not vanish under the user.
        if (bottomTabBar_->isHidden()) {
            toggleLandscapeTabBar();
        } else {
            startHideBottomTabBarTimer();
        }
    }
    // onStreamButtonClick is a toggle, so calling it with the strip open would close what the user
    // asked for.
    if (!streamButton()->isChecked()) {
        onStreamButtonClick();
    }
}

void PLLiveViewController::closeViewAction()
{
    // The closing is recorded in health_ rather than on the widget, because the next updateRate
    // draws the hint from health_ again.
    health_.close();
    applyRemind();
}

// User-defined stream --------------------------------------------------------------------------------

void PLLiveViewController::onstreamButton4Click()
{
    const auto cell = liveModel_ ? liveModel_->getSelectLiveCell() : nullptr;
    const auto channel = cell ? cell->channelInfo() : nullptr;
    const auto device = selectedDevice();
    if (!device || !channel) {
        return;
    }
    // The sheet opens only when all three capabilities are present. It starts with the values the
    // model holds.
    if (channel->isNvrStreamCapSupport() && channel->isIpcStreamCapSupport() && channel->isThirdStreamSupport()) {
        const PLLiveStreamSheet::Stream stream{liveModel_->userDefinedWidth(), liveModel_->userDefinedHeight(),
                                               liveModel_->userDefinedFrameRate(), liveModel_->userDefinedBitRate()};
        // open refuses values it cannot work with, and the user then gets a message instead of the
        // sheet.
        if (!streamSheet_->open(stream, liveModel_->userDefinedMaxFrameRate(), channel->remainStreamCap())) {
            TOBRToast::showWithText(PLLocalizedString(kInvalidParamText));
        }
        return;
    }
    // The first missing capability picks the message: IPC first, then NVR with the device's last
    // error. The last branch is reached only when both are present and the third stream is what is
    // missing.
    if (!channel->isIpcStreamCapSupport()) {
        TOBRToast::showWithText(PLLocalizedString("获取配置失败，请升级IPC版本"));
    } else if (!channel->isNvrStreamCapSupport()) {
        TOBRToast::showWithText(PLCodeManager::errorStringByCode(device->lastErrorCode()));
    } else {
        TOBRToast::showWithText(PLLocalizedString("请确认设备侧已开启多路码流"));
    }
}

void PLLiveViewController::writeUserDefinedStream(const PLLiveStreamSheet::Stream &stream)
{
    const auto cell = liveModel_ ? liveModel_->getSelectLiveCell() : nullptr;
    if (!cell) {
        TOBRToast::showWithText(PLLocalizedString("请选择通道"));
        return;
    }
    const auto channel = cell->channelInfo();
    if (cell->cellStatus() == PLLiveCellBean::kEmptyCell || !channel) {
        TOBRToast::showWithText(PLLocalizedString("暂无视频信息"));
        return;
    }
    const auto device = selectedDevice();
    if (!device) {
        TOBRToast::showWithText(PLLocalizedString("device not playing"));
        return;
    }
    // The write below gets no stream argument, so the chosen values have to be in the model before
    // the task is posted.
    liveModel_->setUserDefinedWidth(stream.width);
    liveModel_->setUserDefinedHeight(stream.height);
    liveModel_->setUserDefinedFrameRate(stream.frameRate);
    liveModel_->setUserDefinedBitRate(stream.bitRate);
    const auto preview = channel->previewInfoBean();
    // Only a pane that is playing the fluent stream needs a restart to show the new values; this
    // is decided now, before the write starts.
    const bool restart = preview && preview->liveStreamTypePlaying() == PLStreamType::kFluent;
    TOBRProgressHUD::showLoading();
    QPointer<PLLiveViewController> self(this);
    NSObjectThreadExtendsMethod::postBackgroundThread([self, model = liveModel_, device, channel, restart] {
        int32_t code = 0;
        const bool ok = model->setAllstreamInfoWithDevice(device, channel, &code);
        NSObjectThreadExtendsMethod::postMainThread([self, ok, code, restart, model] {
            // The result is reported before the screen is tested, so the user learns of it even
            // after leaving the screen.
            if (ok) {
                TOBRToast::showWithText(PLLocalizedString(kSuccessText));
            } else if (code == 0) {
                // The device took the write but reads back something else.
                TOBRToast::showWithText(PLLocalizedString(kSetFailedText));
            } else {
                TOBRToast::showWithText(PLCodeManager::errorStringByCode(code));
            }
            TOBRProgressHUD::dismiss();
            if (!self || !restart) {
                return;
            }
            model->restartLiveWithSuccess([self] {
                if (self) {
                    self->updateBarStatus();
                    self->updateStreamStatus();
                }
            });
        });
    });
}
