/*
 * Places a menu directly under its control, or above it when the screen's free area ends too soon,
 * and keeps it between the left and right edges.
 */
#include "foundation/widgets/PLPopupMenus.h"

#include <QMenu>
#include <QScreen>
#include <QWidget>

#include <algorithm>

void PLPopupMenus::popUpAt(QMenu *menu, const QWidget *control, const QWidget *owner)
{
    if (!control || !control->isVisible()) {
        menu->popup(owner->mapToGlobal(owner->rect().center()));
        return;
    }
    const QSize size = menu->sizeHint();
    const QPoint top = control->mapToGlobal(QPoint(0, 0));
    QPoint at(top.x(), top.y() + control->height());
    if (const QScreen *screen = control->screen()) {
        const QRect room = screen->availableGeometry();
        if (at.y() + size.height() > room.bottom() + 1) {
            at.setY(std::max(room.top(), top.y() - size.height()));
        }
        // The inner max keeps the upper bound from falling below the lower for a menu wider than
        // the screen, which std::clamp does not allow.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - size.width())));
    }
    menu->popup(at);
}
