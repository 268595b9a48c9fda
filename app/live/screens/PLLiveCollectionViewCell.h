#pragma once
// One pane of the live screen: the player view inside a digital zoom of 1 to 5 times, the cover
// until the first picture, the error overlay with its text, the name label, the loading animation
// and the marks (zoomed, recording). It turns the mouse into the screen's gestures: a click selects
// (and restarts a pane in error), a double-click toggles the one-pane view or resets the zoom, a
// press held for the hold time and then moved drags the pane, a drag without the hold moves the
// grid's pages (or pans while zoomed); Ctrl+wheel and a touchpad pinch zoom.
//
// PTZ mode (stored play style 1, one pane, PTZ area shown): a held press on the PTZ area steers
// the camera toward the region pressed until the press ends, however it ends; with a sub-mode
// chosen (arrows hidden) a pinch zooms or focuses the camera instead. Commands go, in order, through
// one serial queue per device: the GUI never waits for the device, and the moving flag follows the
// results back on the GUI thread.

#include "live/model/PLLiveCellBean.h"

#include "foundation/PLTimerSource.h"

#include <QFontMetrics>
#include <QFrame>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>

class PLAirPlayerView;
class PLDeviceInfoManager;
class PLLiveCollectionViewCell;
class QLabel;
class SerialDispatchQueue;

// The live screen's side of a pane's gestures. Locations are in the pane's coordinates.
class PLLiveCollectionViewCellDelegate {
public:
    enum class DragState {
        Began,
        Changed,
        Ended,
        Cancelled, // the press ended some other way (pane hidden, focus lost, a popup)
    };
    virtual ~PLLiveCollectionViewCellDelegate() = default;
    virtual void didSelectedCellWithIndexPath(int64_t item) = 0;
    virtual void refreshCellWithIndexPath(int64_t item) = 0;
    virtual void screenNumberTo1FromNumber(uint64_t split, int64_t item) = 0;
    virtual void dragCell(PLLiveCollectionViewCell *cell, DragState state, const QPointF &location) = 0;
    // A drag that started without the hold: the grid follows the pointer's global x.
    virtual void panGrid(DragState state, double globalX) = 0;
};

class PLLiveCollectionViewCell : public QFrame {
    Q_OBJECT

public:
    static constexpr const char *kReuseIdentifier = "PLLiveCollectionViewCell";
    static constexpr int kCoverTag = 1001;
    static constexpr int kErrorOverlayTag = 1002;
    static constexpr int kErrorLabelTag = 1003;
    static constexpr int kPlayerViewTag = 2;
    static constexpr double kHoldSeconds = 0.5;
    static constexpr const char *kHoldTimer = "livePaneHold";
    // A Ctrl+wheel pinch ends this long after its last step.
    static constexpr double kWheelPinchSeconds = 0.4;
    static constexpr const char *kWheelPinchTimer = "livePanePinchEnd";
    static constexpr double kMaxZoom = 5;
    // The loading animation's steps a turn.
    static constexpr int kLoadingImages = 8;
    static constexpr int32_t kPtzStop = 0x0901;
    static constexpr const char *kSelectedColor = "#6ba9e8";
    static constexpr const char *kNormalColor = "#bcbcbc";

    // Timers from `timers` (the event loop when null); devices from `devices` (the shared manager
    // when null).
    explicit PLLiveCollectionViewCell(QWidget *parent = nullptr, PLTimerSource *timers = nullptr,
                                      PLDeviceInfoManager *devices = nullptr);
    ~PLLiveCollectionViewCell() override;

    void cellSetDelegate(PLLiveCollectionViewCellDelegate *delegate, uint64_t screenNumbersState, int64_t indexPath,
                         std::shared_ptr<PLLiveCellBean> liveCellBean, bool isShowPTZControl,
                         uint64_t currentScreenNumbersState);

    // The PTZ command of a point of a pane of that size: corners of two fifths, edges of one fifth,
    // nothing in the middle fifth or beyond the whole fifths.
    static std::optional<int32_t> ptzCommandForPoint(double width, double height, double x, double y);
    // The label's font size for the split to return to.
    static int labelFontSize(uint64_t screenNumberState);
    // "device - channel" in the one-pane view, the channel alone otherwise.
    static QString labelText(const QString &deviceName, const QString &channelName, uint64_t currentSplit);

    void setPTZControlStyle(int32_t style) { PTZControlStyle_ = style; }
    int32_t PTZControlStyle() const { return PTZControlStyle_; }
    void setPtzArrowHidden(bool hidden);
    bool ptzArrowHidden() const { return ptzArrowHidden_; }

    // The serial queue of a device's PTZ and preset commands (the panes' and the PTZ panel's).
    static SerialDispatchQueue &ptzQueueOfDevice(const QString &deviceId);
    // PTZ commands, queued on the pane's device queue.
    void PtzControl(const QPointF &point);
    void ptzStartWithCommand(int32_t command);
    void ptzStopWithCommand(int32_t command);
    bool bPtzMoving() const { return bPtzMoving_; }
    // A pinch: began (scale 1), changed (scale since began), ended.
    void handlePinchPress(Qt::GestureState state, double scale);
    // Ends a press in progress that did not end by a release: a PTZ press sends its stop, a drag
    // gives the screen its input back and the pane goes back.
    void cancelPress();

    // Digital zoom.
    double zoomScale() const { return zoomScale_; }
    void setZoomScale(double scale);

    std::shared_ptr<PLLiveCellBean> liveCellBean() const { return liveCellBean_; }
    int64_t index() const { return index_; }
    uint64_t screenNumberState() const { return screenNumberState_; }
    bool isSelected() const { return isSelected_; }
    void setIsSelected(bool selected) { isSelected_ = selected; }
    bool isDragging() const { return dragActive_; }
    bool isPtzPressActive() const { return ptzPressActive_; }

    // Frame colour (the pane's border).
    void setFrameColor(const QString &color);
    QString frameColor() const { return frameColor_; }

    // Null without OpenGL (the offscreen platform).
    PLAirPlayerView *playerView() const { return playerView_; }
    QWidget *coverView() const { return coverView_; }
    QWidget *errorOverlay() const { return coverView3_; }
    QLabel *errorLabel() const { return errorLabel_; }
    QLabel *infoLabel() const { return infoLabel_; }
    // A label text shortened to width: the part before its last number loses its end (the number
    // and what follows stay whole), or, when that cannot fit, the middle goes.
    static QString elidedLabelText(const QString &text, const QFontMetrics &metrics, int width);
    // The name label's text as drawn (elidedLabelText of its width).
    QString shownLabelText() const;
    // What a screen reader says of the pane: its device and channel and what it shows (empty,
    // connecting, playing or the error over it, and recording), in the interface's language. A
    // reader is told when it changes.
    QString accessibleText() const;
    // What a click on the pane does: it is selected (an empty pane also opens the channel picker);
    // a screen reader's press of the pane does this.
    void click();
    QWidget *addImageView() const { return addImageView_; }
    QWidget *loadImageView() const { return loadImageView_; }
    // Turns the loading animation (kLoadingImages steps a turn) one step on while it shows. The screen
    // steps all its panes in one tick, so that their steps are painted together.
    void stepLoading();
    QWidget *ptzControlView() const { return ptzControlView_; }
    QWidget *zoomButton() const { return zoomButton_; }
    QWidget *videoButton() const { return videoButton_; }
    int loadingFrame() const { return loadingFrame_; }
    // The view of that tag inside the pane (the live screen finds overlays by tag), or null.
    QWidget *viewWithTag(int tag) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void singleTap();
    void doubleTap();
    void holdReached();
    bool inPtzMode() const;
    bool ptzAreaTakesPress(const QPointF &point) const;
    void layoutZoom();
    // Places the picture, its covers and marks, and the name's band under it.
    void layoutContents();
    void sendPtz(int32_t command, int32_t option);

    PLTimerSource &timers_;
    PLDeviceInfoManager *devices_ = nullptr;
    PLLiveCollectionViewCellDelegate *delegate_ = nullptr;
    std::shared_ptr<PLLiveCellBean> liveCellBean_;
    uint64_t screenNumberState_ = 4;
    uint64_t currentScreenNumberState_ = 4;
    int64_t index_ = -1;
    bool isSelected_ = false;
    bool ptzArrowHidden_ = false;
    int32_t PTZControlStyle_ = 3;
    bool bPtzMoving_ = false;
    QString frameColor_;
    QString channelTitle_; // "device - channel", whatever the split

    QWidget *containView_ = nullptr;
    QWidget *scrollView_ = nullptr;
    QWidget *shadowView_ = nullptr;
    PLAirPlayerView *playerView_ = nullptr;
    QWidget *coverView_ = nullptr;
    QWidget *coverView3_ = nullptr;
    QLabel *errorLabel_ = nullptr;
    QLabel *infoLabel_ = nullptr;
    QWidget *addImageView_ = nullptr;
    QWidget *loadImageView_ = nullptr;
    QWidget *ptzControlView_ = nullptr;
    QWidget *zoomButton_ = nullptr;
    QWidget *videoButton_ = nullptr;
    QWidget *microButton_ = nullptr;

    double zoomScale_ = 1;
    QPointF zoomOffset_;
    int loadingFrame_ = 0;

    // The press in progress.
    bool pressed_ = false;
    bool moved_ = false;
    bool dragActive_ = false;
    bool ptzPressActive_ = false;
    bool gridPanning_ = false;
    bool zoomPanning_ = false;
    QPointF pressPos_;
    QPointF lastPos_;
    std::unique_ptr<PLTimer> holdTimer_;
    // A Ctrl+wheel pinch in a PTZ sub-mode.
    double wheelPinchScale_ = 1;
    std::unique_ptr<PLTimer> wheelPinchTimer_;
};
