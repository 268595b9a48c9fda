#pragma once
// A tool bar of six buttons in one horizontally paged strip (five to a page upright, all six in
// landscape): snapshot, record, sound, and the toggle group enlarge / PTZ / stream switch (at most
// one of the three on). Taps go to the delegate. A press held for half a second and then moved drags
// a button along the bar; passing over another button swaps the two, and `itemArray` keeps the
// visible order, so a later re-layout (a rotation) keeps the user's order. `startAnimation` tilts
// the buttons alternately by 10 degrees for 20 s.

#include "foundation/PLTimerSource.h"

#include <QPointF>
#include <QPushButton>
#include <QWidget>

#include <memory>
#include <vector>

class PLAnimationTabBarViewDelegate {
public:
    virtual ~PLAnimationTabBarViewDelegate() = default;
    virtual void onCameraButtonClickWithSelected(bool) {}
    virtual void onVideoButtonClickWithButton(QPushButton *) {}
    virtual void onSoundButtonClickWithButton(QPushButton *) {}
    virtual void onEnlargeButtonClickWithSelected(bool) {}
    virtual void onPTZButtonClickWithSelected(bool) {}
    virtual void onStreamSwitchButtonClickWithSelected(bool) {}
    virtual void onDimmingButtonClickWithSelected(bool) {}
};

// A bar button that can be drawn tilted.
class PLTabBarButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    double rotation = 0; // radians
    double scale = 1;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class PLAnimationTabBarView : public QWidget {
public:
    static constexpr int kButtons = 6;
    static constexpr int kFirstTag = 10000;
    static constexpr int kEnlargeTag = 10003;
    static constexpr int kPTZTag = 10004;
    static constexpr int kStreamTag = 10005;
    static constexpr int kDimmingTag = 10006;
    static constexpr double kHoldSeconds = 0.5;
    static constexpr double kTiltSeconds = 20;
    static constexpr double kTiltRadians = 0.17453292519943295;
    static constexpr int kBarHeight = 49;
    static constexpr const char *kHoldTimer = "tabBarHold";
    static constexpr const char *kWobbleTimer = "tabBarWobble";

    enum class PressState {
        Began,
        Changed,
        Ended
    };

    PLAnimationTabBarView(const QRect &frame, QWidget *parent = nullptr, PLTimerSource *timers = nullptr);

    void refreshWithFrame(const QRect &frame);
    void btnClick(QPushButton *button);
    void disSelectedButtons();
    void buttonBeDisSelectedWithTag(int tag1, int tag2, int tag3);
    void bgColorBeGrayWithTag(int tag);
    // The drag handler; `location` in the button's own coordinates.
    void buttonLongPressed(QPushButton *button, PressState state, const QPointF &location);
    // Index in itemArray of the first button other than `button` whose frame holds `point`; -1 none.
    int indexOfPoint(const QPointF &point, const QPushButton *button) const;
    void startAnimation();
    void wobble();

    const std::vector<PLTabBarButton *> &itemArray() const { return itemArray_; }
    PLTabBarButton *buttonWithTag(int tag) const;
    void setDelegate(PLAnimationTabBarViewDelegate *delegate) { delegate_ = delegate; }
    bool isLandScreen() const { return isLandScreen_; }
    void setIsLandScreen(bool land) { isLandScreen_ = land; }
    // The strip: its content width and horizontal offset.
    QWidget *scrollView() const { return scrollView_; }
    QWidget *contentView() const { return content_; }
    double contentOffsetX() const { return -content_->x(); }
    // The buttons' tags from left to right as they are seen.
    std::vector<int> visibleOrder() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void initViewWithFrame(const QRect &frame);
    void setContentOffsetX(double x);

    PLTimerSource &timers_;
    PLAnimationTabBarViewDelegate *delegate_ = nullptr;
    bool contain_ = false;
    QPointF startPoint_;
    QPointF originPoint_;
    bool isLandScreen_ = false;
    std::vector<PLTabBarButton *> itemArray_;
    QWidget *scrollView_ = nullptr;
    QWidget *content_ = nullptr;
    // The press in progress (mouse).
    PLTabBarButton *pressed_ = nullptr;
    bool dragging_ = false;
    bool suppressClick_ = false;
    std::unique_ptr<PLTimer> holdTimer_;
    std::unique_ptr<PLTimer> wobbleTimer_;
};
