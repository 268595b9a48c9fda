#pragma once
// The application's one window: portrait, 390 x 844 at first, resizable; the root container fills it.
// Ctrl+R rotates (swaps width and height) while the screen on top follows rotation. The window never
// opens, nor rotates, larger than the screen's available area (panels aside, with room for the
// window manager's frame): it keeps its proportions and shrinks to fit.

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QWidget>

class PLRootViewController;

class PLMainWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDefaultWidth = 390;
    static constexpr int kDefaultHeight = 844;
    // Room kept for the window manager's frame (title bar and borders) until the frame is known.
    static constexpr QMargins kFrameAllowance{4, 32, 4, 4};

    explicit PLMainWindow(QWidget *parent = nullptr);

    PLRootViewController *rootViewController() const { return root_; }

    // The largest size of `wanted`'s proportions, no larger than `wanted`, that fits `room` with
    // `frame` around it; at least 1 x 1.
    static QSize fittedSize(QSize wanted, QSize room, const QMargins &frame);
    // Where a window of `size` inside `frame` goes in `available`: where it is when it fits there,
    // else moved (frame included) into it, centred where it is larger.
    static QPoint placedWithin(QRect frameRect, const QRect &available);

    // Resizes the window (its contents) to `wanted`, shrunk to fit the available area of its screen,
    // and moves it into that area. A maximised or full-screen window is made normal first.
    void resizeWithinScreen(QSize wanted);
    // The window manager's frame around the window once known, else kFrameAllowance.
    QMargins windowFrame() const;

protected:
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    QRect availableArea() const;

    PLRootViewController *root_ = nullptr;
    // The size asked for at start, fitted again once the window manager's frame is known.
    QSize asked_;
    bool frameFitted_ = false;
};
