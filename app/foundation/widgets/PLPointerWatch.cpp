/*
 * Watches mouse moves from a filter on the whole application and reports those over one screen
 * widget in that widget's own coordinates. The filter returns false in both cases, so the moves
 * still reach their receivers.
 */
#include "foundation/widgets/PLPointerWatch.h"

#include <QCoreApplication>
#include <QMouseEvent>

PLPointerWatch::PLPointerWatch(QWidget *screen, std::function<void(QPoint)> moved)
    : screen_(screen), moved_(std::move(moved))
{
    // Moves without a button reach the application's filters even when no widget follows them.
    QCoreApplication::instance()->installEventFilter(this);
}

PLPointerWatch::~PLPointerWatch()
{
    // A watch can outlive the application object; by then there is nothing to take the filter off.
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

bool PLPointerWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseMove || !watched->isWidgetType() || !screen_ || !screen_->isVisible() ||
        static_cast<QWidget *>(watched)->window() != screen_->window()) {
        return false;
    }
    const QPoint at = screen_->mapFromGlobal(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
    if (screen_->rect().contains(at)) {
        moved_(at);
    }
    return false;
}
