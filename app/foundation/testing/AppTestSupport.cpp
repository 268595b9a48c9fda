#include "foundation/testing/AppTestSupport.h"

#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/WToast.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <program_record.h>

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
    const QWidgetList widgets = QApplication::allWidgets();
    return std::none_of(widgets.begin(), widgets.end(),
                        [](QWidget *widget) { return qobject_cast<WToast *>(widget) != nullptr; });
}

void clearToasts()
{
    QCoreApplication::processEvents();
    for (QWidget *widget : QApplication::allWidgets()) {
        if (auto *toast = qobject_cast<WToast *>(widget)) {
            toast->hide();
            toast->deleteLater();
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool hudShown()
{
    return TOBRProgressHUD::view() && TOBRProgressHUD::view()->isVisible();
}

bool waitForProgram(QProcess &process, int boundMs, const QString &logFile)
{
    if (process.waitForFinished(boundMs) || process.state() == QProcess::NotRunning) {
        return true;
    }
    // What the program wrote on its error channel so far, left in place for the caller.
    const bool merged = process.processChannelMode() == QProcess::MergedChannels;
    const QProcess::ProcessChannel previous = process.readChannel();
    process.setReadChannel(merged ? QProcess::StandardOutput : QProcess::StandardError);
    const QByteArray written = process.peek(process.bytesAvailable());
    process.setReadChannel(previous);
    const std::string label = QFileInfo(process.program()).fileName().toStdString();
    ADD_FAILURE() << label << " did not end within " << boundMs / 1000 << " s; its record:\n"
                  << voldextest::ProgramRecord(static_cast<pid_t>(process.processId()), label,
                                               {merged ? "output" : "standard error", written.toStdString()},
                                               logFile.toStdString());
    process.kill();
    process.waitForFinished(-1);
    return false;
}
} // namespace apptest
