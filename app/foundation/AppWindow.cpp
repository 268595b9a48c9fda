/*
 * Picks the window for overlays by falling through from the registered window to whatever is
 * active or visible.
 */
#include "foundation/AppWindow.h"

#include <QApplication>
#include <QPointer>

namespace {
// QPointer turns null when the window is destroyed, so the lookup then falls through instead of
// returning a dangling pointer.
QPointer<QWidget> &registered()
{
    static QPointer<QWidget> window;
    return window;
}
} // namespace

void AppWindow::setDelegateWindow(QWidget *window)
{
    registered() = window;
}

QWidget *AppWindow::delegateWindow()
{
    if (QWidget *window = registered().data()) {
        return window;
    }
    if (QWidget *active = QApplication::activeWindow()) {
        return active;
    }
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // Skips tooltips and windows shown without taking focus.
        if (widget->isVisible() && widget->isWindow() && !(widget->windowFlags() & Qt::ToolTip) &&
            widget->testAttribute(Qt::WA_ShowWithoutActivating) == false) {
            return widget;
        }
    }
    return nullptr;
}

QWidget *AppWindow::lastWindow()
{
    if (QWidget *modal = QApplication::activeModalWidget()) {
        return modal;
    }
    return delegateWindow();
}
