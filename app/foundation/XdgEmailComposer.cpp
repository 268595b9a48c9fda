/*
 * Composes mail by starting xdg-email as a child process and reports its exit through a completion
 * callback. Both present methods pass their result codes to compose, which empties or creates the
 * attachment folder, writes the files, builds the argument list and starts the process. The caller
 * gets two answers: the returned list tells at once which attachments were written, and the
 * callback later tells how the process ended. The folder is shared by successive compositions, so
 * each new one deletes the files of the one before.
 */
#include "foundation/XdgEmailComposer.h"

#include "foundation/TOBRLogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// How long xdg-mime may take to name the program for mail links.
constexpr int kMailtoQueryTimeoutMs = 10000;

QString program()
{
    return QStandardPaths::findExecutable(QLatin1String(XdgEmailComposer::kProgram));
}

// A name that stays inside the folder: not empty, no "/", not "." or "..", no NUL.
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}
} // namespace

XdgEmailComposer::XdgEmailComposer(QObject *parent) : QObject(parent) {}

XdgEmailComposer::~XdgEmailComposer() = default; // QTemporaryDir removes the folder and its files

XdgEmailComposer *XdgEmailComposer::shared()
{
    // The QPointer turns null when the application object deletes its child, so a later call makes
    // a new composer instead of returning a dangling pointer.
    static QPointer<XdgEmailComposer> composer;
    if (!composer) {
        composer = new XdgEmailComposer(QCoreApplication::instance());
    }
    return composer;
}

bool XdgEmailComposer::hasMailComposer() const
{
    return !program().isEmpty();
}

bool XdgEmailComposer::canSendMail() const
{
    const QString xdgMime = QStandardPaths::findExecutable(QLatin1String(kMimeProgram));
    if (!hasMailComposer() || xdgMime.isEmpty()) {
        return false;
    }
    QProcess query;
    query.setStandardInputFile(QProcess::nullDevice());
    query.start(xdgMime,
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")});
    // Blocks the caller for up to 10 seconds. A program that could not be started also ends in
    // this branch.
    if (!query.waitForFinished(kMailtoQueryTimeoutMs)) {
        query.kill();
        // Waits for the killed process to end, so that the QProcess is not destroyed while its
        // child is running.
        query.waitForFinished();
        return false;
    }
    // Exit status 0 alone is not enough: an empty answer means that no program is named for mail
    // links.
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
           !query.readAllStandardOutput().trimmed().isEmpty();
}

bool XdgEmailComposer::canSendText() const
{
    return hasMailComposer();
}

QList<bool> XdgEmailComposer::presentMail(QWidget *, const QString &subject, const QString &body,
                                          const QList<ComposerAttachment> &attachments, Completion done)
{
    QStringList leading;
    if (!subject.isEmpty()) {
        leading << QStringLiteral("--subject") << subject;
    }
    if (!body.isEmpty()) {
        leading << QStringLiteral("--body") << body;
    }
    return compose(leading, attachments, MailHandedOver, MailFailed, std::move(done));
}

QList<bool> XdgEmailComposer::presentMessage(QWidget *, const QList<ComposerAttachment> &attachments, Completion done)
{
    return compose({}, attachments, MessageOther, MessageFailed, std::move(done));
}

QString XdgEmailComposer::attachmentFolder() const
{
    return folder_ ? folder_->path() : QString();
}

bool XdgEmailComposer::prepareFolder()
{
    // The folder is looked for on disk each time because something else may have deleted it; in
    // that case a new one is made below.
    if (folder_ && QFileInfo(folder_->path()).isDir()) {
        // Emptied at every composition: the previous message's copies are no longer needed.
        const QDir dir(folder_->path());
        for (const QString &name :
             dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            // Removes files and links, a link to a folder included, without touching its target. A
            // real folder makes this fail and is then removed with its contents.
            if (!QFile::remove(dir.filePath(name))) {
                QDir(dir.filePath(name)).removeRecursively();
            }
        }
        return true;
    }
    // QTemporaryDir makes the folder owner-only (0700).
    folder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/voldex-share-XXXXXX"));
    if (!folder_->isValid()) {
        appLog().error("attachment folder cannot be made: {}", folder_->errorString().toStdString());
        // Dropped so that attachmentFolder() returns an empty path and the next composition tries
        // again.
        folder_.reset();
        return false;
    }
    return true;
}

bool XdgEmailComposer::writeAttachment(const ComposerAttachment &attachment, QString *path) const
{
    // The name is joined to the folder's path, so "a/b" or ".." would lead elsewhere.
    if (!isPlainName(attachment.fileName)) {
        appLog().warn("attachment name refused: {}", attachment.fileName.toStdString());
        return false;
    }
    *path = folder_->filePath(attachment.fileName);
    const QByteArray native = QFile::encodeName(*path);
    // A new file of our own: an existing name (or a link put there) is never written through.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        appLog().warn("attachment {} cannot be created (errno {})", attachment.fileName.toStdString(), errno);
        return false;
    }
    const char *data = attachment.data.constData();
    qint64 left = attachment.data.size();
    bool ok = true;
    while (left > 0) {
        // A write may take only part of the data: of 10000 bytes with 4096 written, data moves on
        // by 4096 and 5904 are left for the next round.
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        // Interrupted by a signal before anything was written, so the same bytes are tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;
            break;
        }
        data += n;
        left -= n;
    }
    // close() stands first so that it runs even after a failed write, and an error it reports also
    // counts as failure.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(native.constData());
    }
    return ok;
}

QList<bool> XdgEmailComposer::compose(const QStringList &leadingArguments, const QList<ComposerAttachment> &attachments,
                                      int successResult, int failureResult, Completion done)
{
    // One entry for each attachment, in the order given. For three attachments with the second
    // refused it is true, false, true, and the mail still goes out with the other two.
    QList<bool> taken;
    const QString executable = program();
    const bool folderReady = prepareFolder();
    // Qt hands every argument over in UTF-8.
    QStringList arguments = QStringList{QStringLiteral("--utf8")} + leadingArguments;
    for (const ComposerAttachment &attachment : attachments) {
        QString path;
        const bool ok = folderReady && writeAttachment(attachment, &path);
        taken << ok;
        if (ok) {
            arguments << QStringLiteral("--attach") << path;
        }
    }
    // Copied into each handler below; an empty callback is allowed and skipped.
    auto finish = [done = std::move(done)](int result) {
        if (done) {
            done(result);
        }
    };
    if (executable.isEmpty()) {
        // Queued, so the callback runs from the event loop after the caller has received the
        // returned list.
        QMetaObject::invokeMethod(
            this, [finish, failureResult] { finish(failureResult); }, Qt::QueuedConnection);
        return taken;
    }
    auto *process = new QProcess(this);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    // Shared by the two handlers so that the callback runs once, whichever signal comes first.
    auto reported = std::make_shared<bool>(false);
    connect(process, &QProcess::finished, this,
            [process, finish, reported, successResult, failureResult](int code, QProcess::ExitStatus status) {
                if (!*reported) {
                    *reported = true;
                    finish(status == QProcess::NormalExit && code == 0 ? successResult : failureResult);
                }
                process->deleteLater();
            });
    connect(process, &QProcess::errorOccurred, this,
            [process, finish, reported, failureResult](QProcess::ProcessError error) {
                // Only a failed start is reported here, because finished() does not follow it.
                // After a crash finished() does come, and the handler above reports the failure
                // from the exit status.
                if (error != QProcess::FailedToStart || *reported) {
                    return;
                }
                *reported = true;
                finish(failureResult);
                process->deleteLater();
            });
    // Started only after both handlers are connected, so that an early failure to start is not
    // missed.
    process->start(executable, arguments);
    return taken;
}
