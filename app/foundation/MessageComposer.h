#pragma once
// Mail and text-message composers: a subject and a plain-text body (mail only) and attachments given
// as bytes with a MIME type and a file name go out to the user's mail program; the outcome comes back
// once, on the GUI thread, with the numbers the screens turn into toasts. Screens take the composer as
// an interface so that tests can put their own in its place.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class QWidget;

// The composer a share goes to, as the store models number them: a text message or a mail.
inline constexpr int kSharePlatformSMS = 0;
inline constexpr int kSharePlatformMail = 1;

struct ComposerAttachment {
    QByteArray data;
    QString mimeType; // "image/jpeg", "video/mp4"; for text messages the type identifier
    QString fileName; // the name the receiver sees
};

class MessageComposer {
public:
    // Outcomes of a mail; any other value counts as "not sent".
    enum MailResult : int {
        MailCancelled = 0,
        MailSaved = 1,
        MailSent = 2,
        MailFailed = 3,
        MailHandedOver = 4, // the mail program has it; nothing tells what became of it
    };
    // Outcomes of a text message; any other value counts as "not sent".
    enum MessageResult : int {
        MessageCancelled = 0,
        MessageSent = 1,
        MessageFailed = 2,
        MessageOther = 3,
    };
    using Completion = std::function<void(int result)>;

    // The toast texts of an outcome.
    static QString mailResultText(int result);
    static QString messageResultText(int result);

    virtual ~MessageComposer() = default;

    // The system offers a mail composer at all.
    virtual bool hasMailComposer() const = 0;
    // A mail can be composed now (an account, or a program for mail links, is set up).
    virtual bool canSendMail() const = 0;
    virtual bool canSendText() const = 0;

    // Opens the composer over the presenting screen. Returns, per attachment in order, whether it was
    // taken; `done` runs later on the GUI thread with a MailResult or a MessageResult.
    // An empty subject or body is left out.
    virtual QList<bool> presentMail(QWidget *presenter, const QString &subject, const QString &body,
                                    const QList<ComposerAttachment> &attachments, Completion done) = 0;
    virtual QList<bool> presentMessage(QWidget *presenter, const QList<ComposerAttachment> &attachments,
                                       Completion done) = 0;
};
