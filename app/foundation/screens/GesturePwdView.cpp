#include "foundation/screens/GesturePwdView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

const QColor kDefaultBlue = QColor::fromRgbF(72 / 255.0F, 162 / 255.0F, 1.0F, 1.0F);

int numberOption(const QVariantMap &options, const char *key, int fallback)
{
    const auto it = options.constFind(QLatin1String(key));
    if (it == options.cend()) {
        return fallback;
    }
    return static_cast<int>(it->toDouble());
}

QColor colorOption(const QVariantMap &options, const char *key, const QColor &fallback)
{
    const auto it = options.constFind(QLatin1String(key));
    if (it == options.cend()) {
        return fallback;
    }
    return it->value<QColor>();
}

bool boolOption(const QVariantMap &options, const char *key, bool fallback)
{
    const auto it = options.constFind(QLatin1String(key));
    return it == options.cend() ? fallback : it->toBool();
}

} // namespace

GesturePwdView::GesturePwdView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setOptions({});
}

void GesturePwdView::setOptions(const QVariantMap &options)
{
    options_ = options;
    backgroundColor_ =
        colorOption(options, kPwdOptionBackgroundColor, QColor::fromRgbF(74 / 255.0F, 74 / 255.0F, 74 / 255.0F, 0.0F));
    inCircleR_ = numberOption(options, kPwdOptionInCircleR, 8);
    inCircleColor_ = colorOption(options, kPwdOptionInCircleColor, kDefaultBlue);
    outCircleR_ = numberOption(options, kPwdOptionOutCircleR, 25);
    outCircleColor_ =
        colorOption(options, kPwdOptionOutCircleColor, QColor::fromRgbF(74 / 255.0F, 89 / 255.0F, 105 / 255.0F, 1.0F));
    outCircleBorderWidth_ = numberOption(options, kPwdOptionOutCircleBorderWidth, 1);
    outCircleBorderColorNormal_ = colorOption(options, kPwdOptionOutCircleBorderColorNormal, Qt::white);
    outCircleBorderColorHighted_ = colorOption(options, kPwdOptionOutCircleBorderColorHighted, kDefaultBlue);
    connectLineWidth_ = numberOption(options, kPwdOptionConnectLineWidth, 1);
    connectLineColor_ = colorOption(options, kPwdOptionConnectLineColor, kDefaultBlue);
    circleHSpaceWidth_ = numberOption(options, kPwdOptionCircleHSpaceWidth, 37);
    circleVSpaceWidth_ = numberOption(options, kPwdOptionCircleVSpaceWidth, 37);
    lineConnectShaked_ = boolOption(options, kPwdOptionLineConnectShaked, true);
    viewCanTouched_ = boolOption(options, kPwdOptionViewCanTouched, true);
    minPasswordLength_ = numberOption(options, kPwdOptionMinPasswordLength, 4);
    initPassword_ = options.value(QLatin1String(kPwdOptionInitPassword)).toString();

    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, backgroundColor_);
    setPalette(palette);
    setAutoFillBackground(backgroundColor_.alpha() > 0);

    const double step = outCircleR_ + outCircleBorderWidth_;
    for (int i = 0; i < 9; ++i) {
        const int column = i % 3;
        const int row = i / 3;
        const QPointF centre((2 * column + 1) * step + column * circleHSpaceWidth_,
                             (2 * row + 1) * step + row * circleVSpaceWidth_);
        points_[static_cast<size_t>(i)] = centre;
        rects_[static_cast<size_t>(i)] = QRectF(centre.x() - step, centre.y() - step, 2 * step, 2 * step);
    }
    selected_.fill(false);
    linePoints_.clear();
    passwordResult_.clear();
    isTouchBegined_ = false;
    setAttribute(Qt::WA_TransparentForMouseEvents, !viewCanTouched_);
    for (const QChar c : initPassword_) {
        const int number = c.digitValue();
        if (number >= 1 && number <= 9) {
            selected_[static_cast<size_t>(number - 1)] = true;
            linePoints_.append(points_[static_cast<size_t>(number - 1)]);
        }
    }
    updateView();
}

void GesturePwdView::updateView()
{
    viewWidth_ = 6 * (outCircleR_ + outCircleBorderWidth_) + 2 * circleHSpaceWidth_;
    viewHeight_ = 6 * (outCircleR_ + outCircleBorderWidth_) + 2 * circleVSpaceWidth_;
    setFixedSize(viewWidth_, viewHeight_);
    update();
}

QPointF GesturePwdView::getPointByNumber(int number) const
{
    if (number < 1 || number > 9) {
        return {};
    }
    return points_[static_cast<size_t>(number - 1)];
}

QRectF GesturePwdView::touchRect(int number) const
{
    if (number < 1 || number > 9) {
        return {};
    }
    return rects_[static_cast<size_t>(number - 1)];
}

bool GesturePwdView::isSelected(int number) const
{
    return number >= 1 && number <= 9 && selected_[static_cast<size_t>(number - 1)];
}

void GesturePwdView::resetView()
{
    passwordResult_.clear();
    viewCanTouched_ = true;
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    selected_.fill(false);
    linePoints_.clear();
    update();
}

void GesturePwdView::mousePressEvent(QMouseEvent *event)
{
    if (!viewCanTouched_ || event->button() != Qt::LeftButton) {
        return;
    }
    linePoints_.clear();
    passwordResult_.clear();
    selected_.fill(false);
    tempMovePoint_ = event->position();
    isTouchBegined_ = true;
    handleTouchPoint(tempMovePoint_);
}

void GesturePwdView::mouseMoveEvent(QMouseEvent *event)
{
    if (!viewCanTouched_ || !isTouchBegined_) {
        return;
    }
    tempMovePoint_ = event->position();
    handleTouchPoint(tempMovePoint_);
}

void GesturePwdView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!viewCanTouched_ || !isTouchBegined_ || event->button() != Qt::LeftButton) {
        return;
    }
    tempMovePoint_ = QPointF();
    isTouchBegined_ = false;
    checkTouchPassword();
}

void GesturePwdView::handleTouchPoint(const QPointF &point)
{
    for (int i = 0; i < 9; ++i) {
        const auto index = static_cast<size_t>(i);
        if (!selected_[index] && rects_[index].contains(point)) {
            selected_[index] = true;
            linePoints_.append(points_[index]);
            passwordResult_.append(QChar(u'1' + i));
            break;
        }
    }
    update();
}

void GesturePwdView::checkTouchPassword()
{
    const qsizetype count = passwordResult_.size();
    if (count == 0) {
        update();
        return;
    }
    if (count < minPasswordLength_) {
        resetView();
        if (delegate_) {
            delegate_->onGesturePwdViewErrorSelect(this);
        }
        return;
    }
    viewCanTouched_ = false;
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    tempMovePoint_ = linePoints_.last();
    update();
    if (delegate_) {
        delegate_->onGesturePwdViewSelected(this, passwordResult_, static_cast<int>(count));
    }
}

void GesturePwdView::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPen linePen(connectLineColor_, connectLineWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (linePoints_.size() >= 2) {
        painter.setPen(linePen);
        painter.drawPolyline(linePoints_.constData(), static_cast<int>(linePoints_.size()));
    }
    if (isTouchBegined_ && !linePoints_.isEmpty() && linePoints_.size() < 9) {
        painter.setPen(linePen);
        painter.drawLine(linePoints_.last(), tempMovePoint_);
    }
    painter.setPen(Qt::NoPen);
    const double ring = outCircleR_ + outCircleBorderWidth_;
    for (size_t i = 0; i < 9; ++i) {
        painter.setBrush(selected_[i] ? outCircleBorderColorHighted_ : outCircleBorderColorNormal_);
        painter.drawEllipse(points_[i], ring, ring);
    }
    painter.setBrush(outCircleColor_);
    for (size_t i = 0; i < 9; ++i) {
        painter.drawEllipse(points_[i], outCircleR_, outCircleR_);
    }
    painter.setBrush(inCircleColor_);
    for (size_t i = 0; i < 9; ++i) {
        if (selected_[i]) {
            painter.drawEllipse(points_[i], inCircleR_, inCircleR_);
        }
    }
}
