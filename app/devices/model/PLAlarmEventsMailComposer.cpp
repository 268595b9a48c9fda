/*
 * Hands a mail to the desktop through child processes and reports the outcome by callback.
 * shared() creates the xdg-email composer on first demand, and install() replaces it under the
 * same lock. canSendMail() blocks its caller while it asks xdg-mime, whereas presentMail() starts
 * its process without waiting for it to end.
 */
#include "devices/model/PLAlarmEventsMailComposer.h"

#include "foundation/TOBRLogger.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <mutex>

namespace {

std::mutex &composerLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<PLAlarmEventsMailComposer> &installed()
{
    static std::shared_ptr<PLAlarmEventsMailComposer> composer;
    return composer;
}

constexpr int kQueryTimeoutMs = 10000;

} // namespace

std::shared_ptr<PLAlarmEventsMailComposer> PLAlarmEventsMailComposer::shared()
{
    std::lock_guard<std::mutex> guard(composerLock());
    // Also true after install() was given null, so the next call brings the xdg-email composer
    // back.
    if (!installed()) {
        installed() = std::make_shared<PLXdgAlarmEventsMailComposer>();
    }
    return installed();
}

void PLAlarmEventsMailComposer::install(std::shared_ptr<PLAlarmEventsMailComposer> composer)
{
    std::lock_guard<std::mutex> guard(composerLock());
    installed() = std::move(composer);
}

bool PLXdgAlarmEventsMailComposer::hasMailComposer() const
{
    return !QStandardPaths::findExecutable(QStringLiteral("xdg-email")).isEmpty();
}

bool PLXdgAlarmEventsMailComposer::canSendMail() const
{
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty()) {
        return false;
    }
    QProcess query;
    query.start(xdgMime,
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")});
    // A query that cannot start, or runs past 10 seconds, counts as no mail program. The kill is
    // followed by a wait so that the process has ended before the local QProcess is destroyed.
    if (!query.waitForFinished(kQueryTimeoutMs) || query.exitStatus() != QProcess::NormalExit) {
        query.kill();
        query.waitForFinished();
        return false;
    }
    // The answer lies in the output: a handler's name gives true, while a lone line break is
    // trimmed to nothing and gives false.
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

void PLXdgAlarmEventsMailComposer::presentMail(const QString &subject, const QString &body, Completion done)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Both handlers share one callback, yet it runs once: QProcess emits no finished() after
    // FailedToStart, and the other errors are left to the finished() handler.
    auto finish = std::make_shared<Completion>(std::move(done));
    QObject::connect(process, &QProcess::finished, process, [process, finish](int code, QProcess::ExitStatus status) {
        const int result = status == QProcess::NormalExit && code == 0 ? HandedOver : Failed;
        appLog().info("xdg-email ended with {} ({})", code, result == HandedOver ? "handed over" : "failed");
        // The process is still emitting its signal here, so it is deleted later from the event
        // loop, not at once.
        process->deleteLater();
        if (*finish) {
            (*finish)(result);
        }
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) {
            return;
        }
        appLog().warn("xdg-email could not be started");
        process->deleteLater();
        if (*finish) {
            (*finish)(Failed);
        }
    });
    // With no program found the bare name is started all the same, so the failure reaches the
    // callback through errorOccurred. Both handlers must be connected before this call.
    process->start(program.isEmpty() ? QStringLiteral("xdg-email") : program,
                   {QStringLiteral("--utf8"), QStringLiteral("--subject"), subject, QStringLiteral("--body"), body});
}
