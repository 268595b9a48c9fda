#pragma once
// Helpers for the application's GoogleTest programs (main() comes from AppTestMain.cpp).

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace apptest {
// How long a test waits for an event: it ends only a test whose event never comes.
inline constexpr int kEventWaitMs = 90000;
// The process's private folder (HOME and the XDG folders point into it).
QString tempRoot();
// Runs the event loop (deferred deletions included) until the condition holds or the time is up.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs);
// Runs the event loop for that long.
void spin(int ms);
// The texts of the toasts now on screen, oldest first.
QStringList toastTexts();
// No toast is left, not even one fading out (a toast must not outlive its test).
bool noToastLeft();
// Takes every toast off the screen at once (a test's next toast is then the only one).
void clearToasts();
// The busy indicator shows.
bool hudShown();
// A screen reader's press of `object`: the first action its accessible form offers, done; false
// when it offers none.
bool pressAsReader(QObject *object);
} // namespace apptest
