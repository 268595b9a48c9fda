#pragma once
// Three-second toasts. The three kinds look the same; they differ in the caller's intent. Callable
// from any thread: a call off the GUI thread is handed to it.

#include <QString>

struct TOBRToast {
    static constexpr qint64 kDurationSeconds = 3;

    static void showWithText(const QString &text);
    static void showWarnWithText(const QString &text);
    static void showErrorWithText(const QString &text);
};
