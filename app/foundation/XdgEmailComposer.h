#pragma once
// The desktop's composer: `xdg-email` hands a subject, a plain-text body and attached files to the
// user's mail program, in one process start with an argument list (texts, names and paths never pass
// through a shell) in UTF-8 (`--utf8`, whatever the locale). Attachments are written, under the names
// given, into an owner-only folder of this process that is emptied at the next composition and removed
// with the composer (the shared one goes at exit).

#include "foundation/MessageComposer.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

class XdgEmailComposer : public QObject, public MessageComposer {
    Q_OBJECT

public:
    static constexpr const char *kProgram = "xdg-email";
    // Asked for the program that takes mail links.
    static constexpr const char *kMimeProgram = "xdg-mime";

    explicit XdgEmailComposer(QObject *parent = nullptr);
    ~XdgEmailComposer() override;

    // The application's composer, destroyed with the application object.
    static XdgEmailComposer *shared();

    // `xdg-email` is on PATH (looked up at each call).
    bool hasMailComposer() const override;
    bool canSendText() const override;
    // Also a program is set for mail links (`xdg-mime query default x-scheme-handler/mailto`).
    bool canSendMail() const override;

    // Exit status 0 gives MailHandedOver (xdg-email cannot tell a sent mail from a cancelled one), any
    // other MailFailed.
    QList<bool> presentMail(QWidget *presenter, const QString &subject, const QString &body,
                            const QList<ComposerAttachment> &attachments, Completion done) override;
    // Exit status 0 gives MessageOther (nothing tells whether it was sent), any other MessageFailed.
    QList<bool> presentMessage(QWidget *presenter, const QList<ComposerAttachment> &attachments,
                               Completion done) override;

    // The folder the last composition's attachments were written to (empty before the first).
    QString attachmentFolder() const;

private:
    QList<bool> compose(const QStringList &leadingArguments, const QList<ComposerAttachment> &attachments,
                        int successResult, int failureResult, Completion done);
    bool prepareFolder();
    bool writeAttachment(const ComposerAttachment &attachment, QString *path) const;

    std::unique_ptr<QTemporaryDir> folder_;
};
