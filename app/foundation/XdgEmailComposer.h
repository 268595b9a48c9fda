#pragma once
// The desktop's composer: `xdg-email` hands a subject and attached files to the user's mail program.
// Attachments are written, under the names given, into an owner-only folder of this process that is
// emptied at the next composition and removed with the composer (the shared one goes at exit). Names
// and paths reach the program as separate arguments, never through a shell.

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

    explicit XdgEmailComposer(QObject *parent = nullptr);
    ~XdgEmailComposer() override;

    // The application's composer, destroyed with the application object.
    static XdgEmailComposer *shared();

    // All three: `xdg-email` is on PATH (looked up at each call).
    bool hasMailComposer() const override;
    bool canSendMail() const override;
    bool canSendText() const override;

    // Exit status 0 gives MailSaved (the mail program has the draft), any other MailFailed.
    QList<bool> presentMail(QWidget *presenter, const QString &subject, const QList<ComposerAttachment> &attachments,
                            Completion done) override;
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
