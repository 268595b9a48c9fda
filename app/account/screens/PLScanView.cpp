/*
 * Paints the newest camera frame with a scan overlay on top and moves a line through the window.
 * Static functions compute the geometry from a size alone, so painting, the line's steps and the
 * owner's button placement agree. A frame handed to setFrame waits under the mutex until
 * paintEvent fetches it through refreshPicture, which caches the scaled result. Steps of the line
 * therefore redraw the cached picture without converting the frame again.
 */
#include "account/screens/PLScanView.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {
const QColor kBackground(0xf0, 0xf0, 0xf0);
const QColor kGreen(0, 255, 0);
} // namespace

PLScanView::Layout PLScanView::layoutForSize(const QSizeF &size)
{
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal side = kWindowSide;
    Layout layout;
    // A 390 x 844 view puts the window at (75, 302), the line at x = 80 and the hint at y = 552;
    // the buttons start at x = 292 and 341, which leaves 5 between them and at the right edge.
    layout.window = QRectF((w - side) / 2, (h - side) / 2, side, side);
    const qreal band = std::max<qreal>(0, (h - side) / 2);   // above and below
    const qreal column = std::max<qreal>(0, (w - side) / 2); // left and right
    layout.shades = {QRectF(0, 0, w, band), QRectF(0, h - band, w, band), QRectF(0, layout.window.top(), column, side),
                     QRectF(w - column, layout.window.top(), column, side)};
    layout.lineStart = QRectF(layout.window.left() + kLineInset, layout.window.top(), kLineWidth, 1);
    layout.hint = QRectF(0, layout.window.bottom() + kHintGap, w, kHintHeight);
    const int width = qRound(w);
    layout.albumButton = QRect(width - kAlbumFromRight, kButtonTop, kButtonSide, kButtonSide);
    layout.torchButton = QRect(width - kTorchFromRight, kButtonTop, kButtonSide, kButtonSide);
    return layout;
}

qreal PLScanView::nextLineTop(qreal top, qreal viewHeight)
{
    const qreal next = top + 1;
    // In a height of 844 the window spans 302 to 542: 540 goes to 541, but 541 would reach 542 and
    // goes back to 302.
    return next >= (viewHeight + kWindowSide) / 2 ? (viewHeight - kWindowSide) / 2 : next;
}

QRectF PLScanView::fillSourceRect(const QSizeF &frame, const QSizeF &view)
{
    if (frame.isEmpty() || view.isEmpty()) {
        return {};
    }
    // The larger ratio leaves no gap: a 1920 x 1080 frame in a 540 x 540 view gives max(0.28, 0.5)
    // = 0.5, so 1080 x 1080 of the frame is shown, from x = 420 and y = 0.
    const qreal scale = std::max(view.width() / frame.width(), view.height() / frame.height());
    const QSizeF shown(view.width() / scale, view.height() / scale);
    return QRectF(QPointF((frame.width() - shown.width()) / 2, (frame.height() - shown.height()) / 2), shown);
}

PLScanView::PLScanView(QWidget *parent) : QWidget(parent)
{
    // Every paint covers the whole update area.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PLScanView::setFrame(const QVideoFrame &frame)
{
    {
        const QMutexLocker lock(&frameMutex_);
        frame_ = frame;
        ++frameSerial_;
    }
    if (!repaintPending_.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the update: a frame arriving from here on posts a new request,
                // while an earlier one is already stored for the coming paint.
                repaintPending_.store(false);
                update();
            },
            Qt::QueuedConnection);
    }
}

QRectF PLScanView::lineRect() const
{
    // The offset counts from the window's top, so the line stays in place within the window when
    // the view is resized.
    return layoutForSize(size()).lineStart.translated(0, lineOffset_);
}

void PLScanView::setLineHidden(bool hidden)
{
    if (lineHidden_ == hidden) {
        return;
    }
    lineHidden_ = hidden;
    updateLine();
}

void PLScanView::lineAnimation()
{
    const QRectF window = layoutForSize(size()).window;
    // The old place has to be marked before the offset changes, else the line would stay painted
    // there. While hidden, the offset still advances.
    if (!lineHidden_) {
        updateLine();
    }
    lineOffset_ = nextLineTop(window.top() + lineOffset_, height()) - window.top();
    if (!lineHidden_) {
        updateLine();
    }
}

void PLScanView::updateLine()
{
    // Rounds outward: in a height of 845 the line starts at 302.5 and touches two pixel rows, both
    // of which need repainting.
    update(lineRect().toAlignedRect());
}

void PLScanView::refreshPicture()
{
    QVideoFrame frame;
    quint64 serial = 0;
    {
        // The lock covers just the copy of frame and serial; the slow conversion below runs
        // without it and does not hold up the camera's thread.
        const QMutexLocker lock(&frameMutex_);
        frame = frame_;
        serial = frameSerial_;
    }
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (serial == pictureSerial_ && picture_.size() == pixels) {
        return;
    }
    pictureSerial_ = serial;
    // Dropped first, so an invalid frame leaves the plain background instead of an outdated
    // picture.
    picture_ = QImage();
    const QImage image = frame.isValid() ? frame.toImage() : QImage();
    if (image.isNull() || pixels.isEmpty()) {
        return;
    }
    QImage picture(pixels, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(picture.rect()), image, fillSourceRect(image.size(), pixels));
    painter.end();
    // Set after painting, because the painter above works in device pixels: at ratio 2 a 390 x 844
    // view has 780 x 1688 of them, shown again as 390 x 844.
    picture.setDevicePixelRatio(ratio);
    picture_ = picture;
}

void PLScanView::paintEvent(QPaintEvent *)
{
    refreshPicture();
    const Layout layout = layoutForSize(size());
    QPainter painter(this);
    if (picture_.isNull()) {
        painter.fillRect(rect(), kBackground);
    } else {
        painter.drawImage(QPointF(0, 0), picture_);
    }
    for (const QRectF &shade : layout.shades) {
        painter.fillRect(shade, QColor::fromRgbF(0, 0, 0, kShadeAlpha));
    }

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, kEdgeWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(layout.window);
    painter.setPen(Qt::NoPen);

    const QRectF &window = layout.window;
    const qreal l = kCornerLength;
    const qreal t = kCornerThickness;
    // Two strips per corner, one lying and one standing, overlap in a 4 x 4 square and stay inside
    // the window.
    const std::array<QRectF, 8> corners = {QRectF(window.left(), window.top(), l, t),
                                           QRectF(window.left(), window.top(), t, l),
                                           QRectF(window.right() - l, window.top(), l, t),
                                           QRectF(window.right() - t, window.top(), t, l),
                                           QRectF(window.left(), window.bottom() - t, l, t),
                                           QRectF(window.left(), window.bottom() - l, t, l),
                                           QRectF(window.right() - l, window.bottom() - t, l, t),
                                           QRectF(window.right() - t, window.bottom() - l, t, l)};
    for (const QRectF &corner : corners) {
        painter.fillRect(corner, kGreen);
    }

    if (!lineHidden_) {
        QColor line = kGreen;
        line.setAlphaF(kLineAlpha);
        painter.fillRect(lineRect(), line);
    }
}
