/*
 * Draws the switch by hand, while QAbstractButton keeps the checked state. The track's fill and
 * the knob's place are read from that state at each paint, but the knob's colour is a stored value
 * that changes only in updateColor, so a toggle without that call moves the knob in its old
 * colour.
 */
#include "foundation/widgets/PLBaseSwitch.h"

#include "foundation/widgets/UIKitExtensions.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kWidth = 51;
constexpr int kHeight = 31;
constexpr int kKnobInset = 2;
} // namespace

PLBaseSwitch::PLBaseSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    awakeFromNib();
    updateColor();
}

void PLBaseSwitch::awakeFromNib()
{
    backgroundColor_ = QColor(Qt::transparent);
    onTintColor_ = UIColorExt::colorWithHexString(QLatin1String(kOnTintColor));
    borderColor_ = UIColorExt::colorWithHexString(QLatin1String(kBorderColor));
    update();
}

void PLBaseSwitch::updateColor()
{
    thumbTintColor_ = UIColorExt::colorWithHexString(QLatin1String(isChecked() ? kKnobOnColor : kKnobOffColor));
    update();
}

QSize PLBaseSwitch::sizeHint() const
{
    return {kWidth, kHeight};
}

void PLBaseSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), backgroundColor_);
    // The half-pixel inset keeps the one-pixel border inside the widget. At 51 by 31 the track is
    // 50 by 30 and the knob 26 wide, its left edge at 2.5 when off and 22.5 when on.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    QPainterPath path;
    path.addRoundedRect(track, radius, radius);
    painter.fillPath(path, isChecked() ? onTintColor_ : QColor(Qt::white));
    painter.setPen(QPen(borderColor_, 1));
    painter.drawPath(path);

    const qreal knob = track.height() - 2 * kKnobInset;
    const qreal x = isChecked() ? track.right() - kKnobInset - knob : track.left() + kKnobInset;
    painter.setPen(Qt::NoPen);
    painter.setBrush(thumbTintColor_);
    painter.drawEllipse(QRectF(x, track.top() + kKnobInset, knob, knob));
}
