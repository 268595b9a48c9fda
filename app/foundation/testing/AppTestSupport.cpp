#include "foundation/testing/AppTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QTest>

namespace apptest {
namespace {
QString &root()
{
    static QString path;
    return path;
}
} // namespace

void setTempRoot(const QString &path)
{
    root() = path;
}

QString tempRoot()
{
    return root();
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return condition();
        }
        QTest::qWait(5);
    }
    return true;
}

void spin(int ms)
{
    QTest::qWait(ms);
}
} // namespace apptest
