/*
 * Draws a sliding time ruler and turns mouse drags and wheel steps into pans. Painting places
 * everything from the current offset and tick interval: ticks and record bars move with the
 * offset, while the clip mark starts at a fixed point four intervals from the left edge. Both
 * kinds of input feed handlePan with the same sequence, a began step, changed steps and an end
 * with step 0.
 */
#include "playback/screens/PLTimeLineView.h"

#include "foundation/PLTimerSource.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QWheelEvent>

#include <cmath>

namespace {
constexpr double kLabelX = 3;
constexpr double kLabelY = 6;
constexpr int kMinutesPerDay = 24 * 60;
} // namespace

PLTimeLineView::PLTimeLineView(QWidget *parent) : QWidget(parent)
{
    setXOffset(0);
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Four of these widths make half a screen, and the ruler's fixed point lies four intervals in;
    // a 1920 px screen gives 240.
    setHalfHourWidth(screen ? screen->size().width() / 8.0 : 48);
    font_ = QFont();
    font_.setPointSizeF(10);
    // Qt no longer clears the background, so paintEvent has to fill the whole rect itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    timers_ = &PLTimerSource::eventLoop();
}

PLTimeLineView::~PLTimeLineView() = default;

void PLTimeLineView::setTimerSource(PLTimerSource *source)
{
    // The pending timer came from the old source, so it goes before the source changes.
    wheelEnd_.reset();
    timers_ = source ? source : &PLTimerSource::eventLoop();
}

void PLTimeLineView::setYOffset(double y)
{
    yOffset_ = y;
    offsetY_ = y;
}

// Tick 4 is midnight. At scale 30, tick 6 is 60 minutes, "1:00"; at scale 5 it is 10 minutes,
// "0:10".
QString PLTimeLineView::labelOfTick(long long k) const
{
    // Scales other than 30 and 5 are labelled as the 60 scale.
    const int g = gradutionState() == 30 || gradutionState() == 5 ? gradutionState() : 60;
    // The remainder of a negative number is negative in C++, hence the added day: tick 2 at scale
    // 30 gives -60, then 1380, "23:00".
    const long long minutes = (((k - 4) * g) % kMinutesPerDay + kMinutesPerDay) % kMinutesPerDay;
    const unsigned hour = static_cast<unsigned>(minutes / 60);
    const unsigned minute = static_cast<unsigned>(minutes % 60);
    return g == 5 ? QString::asprintf("%u:%02u", hour, minute) : QString::asprintf("%u:00", hour);
}

// The result is not sorted by x: ticks from the offset rightwards come first, then those leftwards
// from it. Each x is computed from k, so no rounding error adds up.
std::vector<PLTimeLineView::Tick> PLTimeLineView::ticks(double width) const
{
    std::vector<Tick> out;
    // A zero interval would divide by zero below and keep the loops from advancing.
    if (intervalHalfHour() <= 0) {
        return out;
    }
    auto add = [&](long long k, double x) {
        Tick tick;
        tick.x = x;
        tick.major = k % 2 == 0;
        if (tick.major) {
            tick.label = labelOfTick(k);
        }
        out.push_back(tick);
    };
    // Right-hand pass from the tick at the offset; only ticks at x >= 0 are drawn.
    long long k = xOffset() >= 0 ? 0 : static_cast<long long>(std::ceil(-xOffset() / intervalHalfHour()));
    for (double x = xOffset() + static_cast<double>(k) * intervalHalfHour(); x <= width;
         ++k, x = xOffset() + static_cast<double>(k) * intervalHalfHour()) {
        if (x >= 0) {
            add(k, x);
        }
    }
    // Left-hand pass from the tick before the offset down to x >= 0; only ticks at x <= width.
    k = -1;
    if (xOffset() - intervalHalfHour() > width) {
        // Skips the ticks beyond the right edge: offset 500, width 384 and interval 48 give k =
        // -3, x = 356.
        k = -static_cast<long long>(std::ceil((xOffset() - width) / intervalHalfHour()));
    }
    for (double x = xOffset() + static_cast<double>(k) * intervalHalfHour(); x >= 0;
         --k, x = xOffset() + static_cast<double>(k) * intervalHalfHour()) {
        if (x <= width) {
            add(k, x);
        }
    }
    return out;
}

double PLTimeLineView::barTop() const
{
    const double labelHeight = QFontMetricsF(font_).boundingRect(QString::asprintf("%02i:00", 9)).height();
    return labelHeight + offsetY_ + 1 + heightHour_;
}

// The list holds pairs, a distance left of the midnight tick and a width; an odd last entry is
// ignored. With offset 0 and interval 48, the pair -96, 20 starts at 192 + 96 = 288.
std::vector<QRectF> PLTimeLineView::bars() const
{
    std::vector<QRectF> out;
    const double top = barTop();
    for (size_t i = 0; i + 1 < videoRecordList().size(); i += 2) {
        out.emplace_back(xOffset() + 4 * intervalHalfHour() - videoRecordList()[i], top, videoRecordList()[i + 1],
                         kBarHeight);
    }
    return out;
}

// The width is the offset's change since the clip began, negative once the ruler has moved left:
// from -100 to -130 it is -30, so the mark reaches left of the fixed point.
QRectF PLTimeLineView::clipMark() const
{
    if (!isClipRecord()) {
        return {};
    }
    return QRectF(4 * intervalHalfHour(), barTop(), xOffset() - clipRecordStart(), kBarHeight);
}

void PLTimeLineView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const QColor line = lineAndTextColer();
    painter.setPen(QPen(line, 1));
    painter.setFont(font_);
    const double w = width();
    painter.drawLine(QPointF(0, offsetY_), QPointF(w, offsetY_));
    const QFontMetricsF metrics(font_);
    for (const Tick &tick : ticks(w)) {
        const double length = tick.major ? heightHour_ : heightHalfHour_;
        painter.drawLine(QPointF(tick.x, offsetY_), QPointF(tick.x, offsetY_ + length));
        if (tick.major) {
            // drawText takes the baseline, so the ascent is added to the label's top.
            painter.drawText(QPointF(tick.x + kLabelX, kLabelY + metrics.ascent()), tick.label);
        }
    }
    for (const QRectF &bar : bars()) {
        // fillRect needs a positive width, hence normalized(); the clip mark is painted last, over
        // the bars.
        painter.fillRect(bar.normalized(), rectFillColor());
    }
    if (isClipRecord()) {
        painter.fillRect(clipMark().normalized(), clipRecordColor());
    }
}

void PLTimeLineView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A change of height alone sends no signal.
    if (event->size().width() != event->oldSize().width()) {
        emit widthChanged(event->size().width());
    }
}

void PLTimeLineView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // No pan begins yet: a click without sideways movement never reaches handlePan.
    pressed_ = true;
    dragging_ = false;
    lastX_ = event->position().x();
}

void PLTimeLineView::mouseMoveEvent(QMouseEvent *event)
{
    if (!pressed_) {
        return;
    }
    const double x = event->position().x();
    const double step = x - lastX_;
    if (step == 0) {
        return;
    }
    lastX_ = x;
    // The step is the distance since the last move, not since the press.
    handlePan(dragging_ ? kStateChanged : kStateBegan, step);
    dragging_ = true;
}

void PLTimeLineView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!pressed_ || event->button() != Qt::LeftButton) {
        return;
    }
    pressed_ = false;
    if (dragging_) {
        dragging_ = false;
        handlePan(kStateEnded, 0);
    }
}

void PLTimeLineView::wheelEvent(QWheelEvent *event)
{
    const QPoint pixels = event->pixelDelta();
    const QPoint degrees = event->angleDelta() / 8;
    double step = 0;
    if (!pixels.isNull()) {
        // Pixel deltas win over angles, and sideways over vertical. Angles come in eighths of a
        // degree, so a notch of 120 counts as 15 degrees.
        step = pixels.x() != 0 ? pixels.x() : pixels.y();
    } else {
        step = (degrees.x() != 0 ? degrees.x() : degrees.y()) * kPixelsPerWheelDegree;
    }
    event->accept();
    if (step == 0) {
        return;
    }
    handlePan(wheeling_ ? kStateChanged : kStateBegan, step);
    wheeling_ = true;
    // The pan ends a moment after its last step.
    wheelEnd_ = timers_->schedule(QStringLiteral("wheelEnd"), kWheelEndSeconds, false, [this] {
        wheeling_ = false;
        handlePan(kStateEnded, 0);
    });
}
