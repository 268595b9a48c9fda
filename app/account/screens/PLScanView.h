#pragma once
// The scanner's picture: the newest camera frame, scaled to fill the view (aspect kept, the
// overflow cropped), under the scan overlay: a 240 x 240 window in the middle, everything outside
// it darkened by half, thin white edges, green corner marks and the moving green scan line.
//
// Frames may arrive on any thread. Only the newest is kept (under a lock) and at most one repaint
// request waits on the GUI thread at a time, so a fast camera never piles work up there; a frame
// becomes a picture only when it is painted, and only once.

#include <QImage>
#include <QMutex>
#include <QRect>
#include <QRectF>
#include <QVideoFrame>
#include <QWidget>

#include <array>
#include <atomic>

class PLScanView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWindowSide = 240;
    static constexpr int kLineWidth = 230;
    static constexpr int kLineInset = 5; // from the window's left edge
    static constexpr int kCornerLength = 15;
    static constexpr int kCornerThickness = 4;
    static constexpr qreal kEdgeWidth = 0.3;
    static constexpr qreal kShadeAlpha = 0.5;
    static constexpr qreal kLineAlpha = 0.5;
    static constexpr int kHintGap = 10; // between the window and the hint
    static constexpr int kHintHeight = 40;
    static constexpr int kButtonSide = 44;
    static constexpr int kButtonTop = 20;
    static constexpr int kAlbumFromRight = 98;
    static constexpr int kTorchFromRight = 49;

    // Where everything goes in a view of that size.
    struct Layout {
        QRectF window;
        // Above and below the window at full width, left and right of it at window height; none
        // has a negative size (a view smaller than the window leaves them empty).
        std::array<QRectF, 4> shades;
        QRectF lineStart;
        QRectF hint;
        QRect albumButton;
        QRect torchButton;
    };
    static Layout layoutForSize(const QSizeF &size);
    // The scan line's next top in a view of that height: one further down, back at the window's
    // top once it reaches the window's bottom.
    static qreal nextLineTop(qreal top, qreal viewHeight);
    // The part of a frame that fills a view: the frame's centre at the view's aspect.
    static QRectF fillSourceRect(const QSizeF &frame, const QSizeF &view);

    explicit PLScanView(QWidget *parent = nullptr);

    // Any thread: the frame to show from the next repaint on.
    void setFrame(const QVideoFrame &frame);

    // The scan line in view coordinates.
    QRectF lineRect() const;
    bool isLineHidden() const { return lineHidden_; }
    void setLineHidden(bool hidden);
    // One step of the scan line; repaints only the rows it left and reached.
    void lineAnimation();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The newest frame as a picture of the view's size; converted again only when either changed.
    void refreshPicture();
    void updateLine();

    QMutex frameMutex_; // frame_, frameSerial_
    QVideoFrame frame_;
    quint64 frameSerial_ = 0;
    std::atomic<bool> repaintPending_{false};

    // GUI thread only.
    QImage picture_;
    quint64 pictureSerial_ = 0;
    qreal lineOffset_ = 0; // from the window's top
    bool lineHidden_ = false;
};
