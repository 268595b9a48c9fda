#pragma once
// How the files screens open and close each other: the files screen pushes the clip player and the
// picture pager; the pager and the player go back. The shell's navigation stack does it; tests and
// hosts without one install handlers of their own.

#include <QWidget>

#include <functional>

struct PLFilesNavigation {
    using Push = std::function<void(QWidget *from, QWidget *screen)>;
    using Pop = std::function<void(QWidget *screen)>;

    // Pushes the screen (the navigation takes it) over `from`, animated.
    static void push(QWidget *from, QWidget *screen);
    // Takes the screen off the stack, animated.
    static void pop(QWidget *screen);
    // Replaces the handlers; empty ones restore the default.
    static void setHandlers(Push push, Pop pop);
    // The default, without a navigation stack: the screen as a window of its own, gone when closed.
    static void showAlone(QWidget *screen);
};
