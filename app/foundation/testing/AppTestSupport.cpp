/*
 * Test helpers that act on the live process: they wait by running the Qt event loop, and find
 * toasts by scanning the application's widgets. One stored path is shared: setTempRoot() must run
 * before tempRoot(), which otherwise returns an empty string.
 */
#include "foundation/testing/AppTestSupport.h"

#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/WToast.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QTest>

#include <algorithm>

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
            // Looked at once more, since the condition may have come true between the loop's check
            // and the expiry.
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

QStringList toastTexts()
{
    QStringList texts;
    for (QWidget *widget : QApplication::allWidgets()) {
        if (auto *toast = qobject_cast<WToast *>(widget); toast && toast->isVisible()) {
            texts << toast->text();
        }
    }
    return texts;
}

bool noToastLeft()
{
    // Hidden toasts count here, unlike in toastTexts().
    const QWidgetList widgets = QApplication::allWidgets();
    return std::none_of(widgets.begin(), widgets.end(),
                        [](QWidget *widget) { return qobject_cast<WToast *>(widget) != nullptr; });
}

void clearToasts()
{
    // Work already queued may still raise a toast, so it runs before the scan.
    QCoreApplication::processEvents();
    for (QWidget *widget : QApplication::allWidgets()) {
        if (auto *toast = qobject_cast<WToast *>(widget)) {
            toast->hide();
            toast->deleteLater();
        }
    }
    // processEvents() leaves deferred deletions pending, so they are forced here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool hudShown()
{
    return TOBRProgressHUD::view() && TOBRProgressHUD::view()->isVisible();
}

bool pressAsReader(QObject *object)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(object);
    QAccessibleActionInterface *actions = accessible ? accessible->actionInterface() : nullptr;
    if (!actions || actions->actionNames().isEmpty()) {
        return false;
    }
    // True means the action was requested; its effect may come later, so wait for it.
    actions->doAction(actions->actionNames().first());
    return true;
}

} // namespace apptest
