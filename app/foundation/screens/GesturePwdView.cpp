/*
 * Draws a grid of nine points and turns a mouse drag, or single presses from a screen reader, into
 * a string of digits. setOptions computes the geometry that hit testing, painting and the
 * accessible rectangles share. Both input paths end in handleTouchPoint, which extends the
 * selection, the line and the result together, and in checkTouchPassword, which either resets a
 * short pattern or freezes the view and reports it. The accessible classes hold no pattern state:
 * they read the view and call pressPoint and finishPattern.
 */
#include "foundation/screens/GesturePwdView.h"

#include "foundation/PLLocalization.h"
#include "foundation/widgets/PLLayers.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWindow>

#include <algorithm>

namespace {

const QColor kDefaultBlue = QColor::fromRgbF(72 / 255.0F, 162 / 255.0F, 1.0F, 1.0F);

// Gives the fallback only when the key is absent. A value that is present is cut towards zero, so
// 25.9 becomes 25, and one that cannot be read as a number becomes 0 rather than the fallback.
int numberOption(const QVariantMap &options, const char *key, int fallback)
{
    const auto it = options.constFind(QLatin1String(key));
    if (it == options.cend()) {
        return fallback;
    }
    return static_cast<int>(it->toDouble());
}

// As with numbers, the fallback covers an absent key only: a value that does not convert to a
// colour gives an invalid QColor.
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

// One of the pattern's buttons for a screen reader: a point (1 to 9) or, as number 0, the finish.
class PatternButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // The view is held through a QPointer, since assistive technology may keep this interface
    // after the widget is gone; isValid then turns false and the other methods that use the view
    // test it first.
    PatternButtonAccessible(GesturePwdView *view, int number) : view_(view), number_(number) {}

    bool isValid() const override { return !view_.isNull(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name) {
            return {};
        }
        return number_ == 0 ? PLLocalizedString("完成图案") : PLLocalizedString("点 %1").arg(number_);
    }
    void setText(QAccessible::Text, const QString &) override {}
    // Screen coordinates, as accessibility clients expect. The finish has no drawn button of its
    // own, so it reports the whole view; a point reports its touch area, widened to whole pixels.
    QRect rect() const override
    {
        if (!view_) {
            return {};
        }
        const QRect local = number_ == 0 ? view_->rect() : view_->touchRect(number_).toAlignedRect();
        return {view_->mapToGlobal(local.topLeft()), local.size()};
    }
    QAccessible::Role role() const override { return QAccessible::PushButton; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!view_ || !view_->isVisible() || PLLayers::covered(view_)) {
            s.invisible = true;
        }
        // Disabled follows the same test as the action, so a reader is not offered a press that
        // doAction would drop.
        s.disabled = !takesPress();
        if (number_ != 0) {
            s.selectable = true;
            s.selected = view_ && view_->isSelected(number_);
        }
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt finds the press action through this cast; without it the button would be announced
        // but could not be pressed.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return takesPress() ? QStringList{pressAction()} : QStringList{}; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    void doAction(const QString &name) override
    {
        if (name != pressAction() || !takesPress() || PLLayers::held(view_)) {
            return;
        }
        // After the call returns, as a click is delivered: the finished pattern may close the screen.
        QPointer<GesturePwdView> view(view_);
        // Copied so that the delayed call does not depend on this interface still existing.
        const int number = number_;
        PLLayers::pressLater(view_.data(), [view, number] {
            if (number == 0) {
                view->finishPattern();
            } else {
                view->pressPoint(number);
            }
        });
    }

private:
    // Decides for state, actionNames and doAction alike. A point can be pressed until it is
    // selected, and the finish once the result holds a digit; a frozen view takes neither.
    bool takesPress() const
    {
        return view_ && view_->isEnabled() && view_->viewCanTouched() &&
               (number_ != 0 ? !view_->isSelected(number_) : !view_->passwordResult().isEmpty());
    }

    QPointer<GesturePwdView> view_;
    int number_;
};

// The pattern view for a screen reader: a group named by its use, its nine points and the finish.
class PatternAccessible : public QAccessibleWidget {
public:
    explicit PatternAccessible(GesturePwdView *view) : QAccessibleWidget(view, QAccessible::Grouping) {}
    // The children were registered by child() in Qt's accessibility cache, which does not tie them
    // to this object, so they are removed here by id. An id of 0 marks a child that was never
    // asked for.
    ~PatternAccessible() override
    {
        for (QAccessible::Id id : ids_) {
            if (id != 0) {
                QAccessible::deleteAccessibleInterface(id);
            }
        }
    }
    QString text(QAccessible::Text t) const override
    {
        // A name set on the widget by its owner wins over the general one.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return PLLocalizedString("解锁图案");
        }
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return kButtons; }
    // Makes a child on first request and keeps its id, so later calls return the same interface.
    // Index 0 is point 1, index 8 is point 9 and index 9 is the finish, number 0.
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= kButtons) {
            return nullptr;
        }
        QAccessible::Id &id = ids_[static_cast<size_t>(index)];
        if (id == 0) {
            // Points 1 to 9, then the finish (0).
            id = QAccessible::registerAccessibleInterface(new PatternButtonAccessible(
                static_cast<GesturePwdView *>(widget()), index < kButtons - 1 ? index + 1 : 0));
        }
        return QAccessible::accessibleInterface(id);
    }
    // Looks only among the children already made and creates none, which is enough because a child
    // handed out by this object has its id stored.
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (int i = 0; i < kButtons; ++i) {
            if (ids_[static_cast<size_t>(i)] != 0 &&
                QAccessible::accessibleInterface(ids_[static_cast<size_t>(i)]) == child) {
                return i;
            }
        }
        return -1;
    }

private:
    static constexpr int kButtons = 10;
    mutable std::array<QAccessible::Id, kButtons> ids_{};
};

// Qt calls the factory with class names for objects of many kinds; a null result leaves the object
// to other factories. The name must match the class exactly, or the view loses its points for
// screen readers.
QAccessibleInterface *patternAccessible(const QString &key, QObject *object)
{
    if (key == QLatin1String("GesturePwdView") && object && object->isWidgetType()) {
        return new PatternAccessible(static_cast<GesturePwdView *>(object));
    }
    return nullptr;
}

} // namespace

GesturePwdView::GesturePwdView(QWidget *parent) : QWidget(parent)
{
    // A static initialiser runs once per process, so the factory is installed with the first view
    // and not again for later ones.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(patternAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // An empty map gives every option its default and also lays out the grid, so the view has a
    // size and points before an owner sets anything.
    setOptions({});
}

// A full restart rather than a merge: a key missing from the new map returns to its default, even
// if an earlier call had set it. The grid must be computed before the initial pattern, whose line
// is built from the point centres.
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
    // The default background has alpha 0, so nothing is filled and the parent shows through.
    setAutoFillBackground(backgroundColor_.alpha() > 0);

    // The radius of a point with its border. With the defaults step is 25 + 1 = 26, so point 6 (i
    // = 5, column 2, row 1) has its centre at x = 5 * 26 + 2 * 37 = 204 and y = 3 * 26 + 37 = 115.
    // Its touch square runs from 178 to 230 across, ending at the view's right edge.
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
    // While touches are off the mouse events pass through to the widget beneath instead of being
    // swallowed here.
    setAttribute(Qt::WA_TransparentForMouseEvents, !viewCanTouched_);
    for (const QChar c : initPassword_) {
        const int number = c.digitValue();
        // Characters other than the digits 1 to 9 are skipped. The points are only shown: the next
        // press clears them and starts a new pattern.
        if (number >= 1 && number <= 9) {
            selected_[static_cast<size_t>(number - 1)] = true;
            linePoints_.append(points_[static_cast<size_t>(number - 1)]);
        }
    }
    updateView();
}

// Three points of two steps each and two gaps per direction: with the defaults 6 * 26 + 2 * 37 =
// 230 each way. It has to use the same radii and gaps as the layout in setOptions, or the outer
// points would be clipped.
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

// Lifts the freeze that checkTouchPassword sets, so both the flag and the mouse attribute have to
// change back together.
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
    // A press starts a new pattern even when it lands between the points; the drag may enter its
    // first point later.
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
    // The open end of the line goes away with the drag; paintEvent draws it only while
    // isTouchBegined_ is true.
    tempMovePoint_ = QPointF();
    isTouchBegined_ = false;
    checkTouchPassword();
}

void GesturePwdView::pressPoint(int number)
{
    if (!viewCanTouched_ || number < 1 || number > 9 || isSelected(number)) {
        return;
    }
    // There is no separate start action for a screen reader, so the first point does what a mouse
    // press does. Later points must not clear, or the pattern would never grow past one.
    if (!isTouchBegined_) {
        linePoints_.clear();
        passwordResult_.clear();
        selected_.fill(false);
        isTouchBegined_ = true;
    }
    // The centre lies inside the point's own touch square, so handleTouchPoint finds it as it
    // would a mouse position. The open line then ends on the point itself and has no visible
    // length.
    tempMovePoint_ = getPointByNumber(number);
    handleTouchPoint(tempMovePoint_);
}

void GesturePwdView::finishPattern()
{
    if (!viewCanTouched_ || !isTouchBegined_) {
        return;
    }
    tempMovePoint_ = QPointF();
    isTouchBegined_ = false;
    checkTouchPassword();
}

// Adds at most one point per call and skips those already selected, so a result has at most nine
// digits and no repeats. Only the position given is tested, not the path since the last one: a
// drag from 1 to 3 that goes around 2 gives "13". The three containers must change together, as
// painting and checking rely on their agreement.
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

// Ends a pattern for both the mouse and the screen reader. With the default minimum of 4, "123" is
// cleared and reported as an error, while "1235" stays drawn and is passed on with length 4. An
// empty one, from a click between points, is not reported.
void GesturePwdView::checkTouchPassword()
{
    const qsizetype count = passwordResult_.size();
    if (count == 0) {
        update();
        return;
    }
    if (count < minPasswordLength_) {
        // The reset comes before the call, so the delegate finds a view that is ready for the next
        // try.
        resetView();
        if (delegate_) {
            delegate_->onGesturePwdViewErrorSelect(this);
        }
        return;
    }
    // The freeze comes before the delegate is told: a delegate that calls resetView inside its
    // callback would otherwise have its reset undone on return.
    viewCanTouched_ = false;
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    tempMovePoint_ = linePoints_.last();
    update();
    if (delegate_) {
        delegate_->onGesturePwdViewSelected(this, passwordResult_, static_cast<int>(count));
    }
}

// Paints from back to front: lines first, so that the discs hide them inside the points, then
// border, face and inner dot.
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
    // The stretch from the last point to the pointer, shown only during a pattern; with all nine
    // points taken there is nothing left to connect.
    if (isTouchBegined_ && !linePoints_.isEmpty() && linePoints_.size() < 9) {
        painter.setPen(linePen);
        painter.drawLine(linePoints_.last(), tempMovePoint_);
    }
    painter.setPen(Qt::NoPen);
    // The border is a larger disc that the next loop covers with the face. With the defaults,
    // radius 26 under radius 25 leaves a ring one unit wide, highlighted for selected points.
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
