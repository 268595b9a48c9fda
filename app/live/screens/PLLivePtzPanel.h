#pragma once
// The live screen's PTZ panel: the sub-mode row (zoom, focus, presets), the zoom and focus panel
// with its - and + buttons, and the preset picker, over the selected pane. A held - or + moves the
// camera until the press ends, however it ends (a release beside the button, the window losing
// the pointer, the panel going); a preset picked goes to the camera at once. While the panel shows,
// a tap on the screen outside its controls leaves the sub-mode.
//
// Commands go to the SDK on the device's serial PTZ queue, never on the GUI thread. The panel's
// views are the screen's children; which channel the commands steer and which pane shows the
// sub-mode are the screen's to say (the delegate).

#include "live/model/PLLiveModel.h"
#include "live/screens/PLPTZPresetView.h"

#include "foundation/PLTimerSource.h"

#include <QObject>

#include <functional>
#include <memory>
#include <utility>

class PLLiveCollectionViewCell;
class QLabel;
class QPushButton;
class QWidget;

class PLLivePtzPanelDelegate {
public:
    virtual ~PLLivePtzPanelDelegate() = default;
    // The channel the commands steer (the first pane of the page shown) and its device.
    virtual std::pair<PLLiveModel::ChannelPtr, PLLiveModel::DevicePtr> ptzTarget() const = 0;
    // The selected pane's view, null when none shows: its arrows hide while a sub-mode is chosen.
    virtual PLLiveCollectionViewCell *ptzPane() const = 0;
};

class PLLivePtzPanel : public QObject, public PLPTZPresetViewDelegate {
    Q_OBJECT

public:
    // Sub-modes.
    static constexpr int32_t kZoom = 0;
    static constexpr int32_t kFocus = 1;
    static constexpr int32_t kPreset = 2;
    static constexpr int32_t kNoSubMode = 3;
    // Commands of the - and + buttons.
    static constexpr int32_t kPtzZoomIn = 0x302;
    static constexpr int32_t kPtzZoomOut = 0x304;
    static constexpr int32_t kPtzFocusNear = 0x204;
    static constexpr int32_t kPtzFocusFar = 0x202;
    static constexpr int32_t kPtzIrisOpen = 0x104;
    static constexpr int32_t kPtzIrisClose = 0x102;
    // Sees every PTZ and preset call just before it goes to the SDK (command -1: a preset, then
    // `option` is the preset number); runs on the thread that makes the call.
    using PtzCallObserver = std::function<void(int32_t command, int32_t option, int32_t speed)>;
    static void setPtzCallObserver(PtzCallObserver observer);

    // The views are made hidden, as children of `screen`.
    PLLivePtzPanel(QWidget *screen, PLLivePtzPanelDelegate &delegate);
    ~PLLivePtzPanel() override;

    QWidget *toolView() const { return toolView_; }
    QPushButton *zoomButton() const { return zoomButton_; }
    QPushButton *focusButton() const { return focusButton_; }
    QPushButton *presetButton() const { return presetButton_; }
    QWidget *zoomView() const { return zoomView_; }
    QPushButton *addButton() const { return addButton_; }
    QPushButton *cutDownButton() const { return cutDownButton_; }
    QLabel *zoomFocusLabel() const { return zoomFocusLabel_; }
    PLPTZPresetView *presetView() const { return presetView_; }
    int32_t subMode() const { return subMode_; }
    bool isHeld() const { return held_; }
    bool tapLeavesSubMode() const { return tapLeavesSubMode_; }

    // The panel shows (PTZ mode) with its sub-mode's view, or goes; `panels`: the screen shows its
    // panels now (in landscape they hide with the tool bar). `alsoControls`: a view beside the
    // panel whose taps do not leave the sub-mode (the tool bar).
    void show(bool ptz, bool panels, QWidget *alsoControls);
    // Laid out above the bottom bar's strip at `stripTop`, each row `bar` high.
    void layout(int width, int stripTop, int bar);
    // Brings the views shown to the front, the row first.
    void raiseShown();
    void raiseAll();
    // Back to no sub-mode: a held button stops, the sub-mode's view goes.
    void reset();
    // A held - or + stops (the window lost the pointer, the screen went).
    void stopIfHeld();

    // A sub-mode button: chosen, or left when it is the one chosen.
    void subModeClicked(int32_t subMode);
    void leaveSubMode();
    // - or + pressed: its command goes until the press ends.
    void pressed(bool add);

    // The preset picker's answers.
    void getPresetWithNumber(int64_t number) override;
    void ptzCancelBtnClicked() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The zoom panel's two buttons named for the sub-mode: zoom out and in, focus near and far.
    void nameZoomFocusButtons(int32_t subMode);
    void uncheckSubModes();
    void hideSubModeViews();
    void send(int32_t command, int32_t option);

    QWidget *screen_;
    PLLivePtzPanelDelegate &delegate_;
    QWidget *alsoControls_ = nullptr;
    int32_t subMode_ = kNoSubMode;
    int32_t command_ = 0x901;
    bool held_ = false;
    bool tapLeavesSubMode_ = false;
    bool tapStartedOutside_ = false;
    QWidget *toolView_ = nullptr;
    QPushButton *zoomButton_ = nullptr;
    QPushButton *focusButton_ = nullptr;
    QPushButton *presetButton_ = nullptr;
    QPushButton *apertureButton_ = nullptr;
    QWidget *zoomView_ = nullptr;
    QPushButton *addButton_ = nullptr;
    QPushButton *cutDownButton_ = nullptr;
    QLabel *zoomFocusLabel_ = nullptr;
    PLPTZPresetView *presetView_ = nullptr;
};
