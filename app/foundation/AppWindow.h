#pragma once
// The windows that toasts and the busy indicator attach to.

#include <QWidget>

struct AppWindow {
    // The application's main window (the window the toasts and the busy indicator cover).
    static void setDelegateWindow(QWidget *window);
    // The registered main window, else the active window, else the first visible top-level widget;
    // null when the application shows no window.
    static QWidget *delegateWindow();
    // The window in front: the active modal widget when there is one, else delegateWindow().
    static QWidget *lastWindow();
};
