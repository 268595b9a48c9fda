#pragma once
// Fixtures of the files tests: folders inside the process's private root, files and links, clips made
// by ffmpeg (arguments passed as a list, no shell), noisy pictures, a composer that records what it
// was given, and a recording xdg-email on PATH.

#include "foundation/MessageComposer.h"

#include <QImage>
#include <QString>
#include <QStringList>

namespace filestest {

// A new, empty folder <private root>/<name>-<n>.
QString freshFolder(const QString &name);
// Writes the bytes, making the parent folders.
bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

// Runs a program to its end; its exit status (-1 when it did not run), output and errors in *output.
int run(const QString &program, const QStringList &arguments, QString *output = nullptr);
// ffmpeg with -hide_banner -nostdin -loglevel error -y in front of the arguments.
bool ffmpeg(const QStringList &arguments);

struct ClipSpec {
    int width = 320;
    int height = 240;
    int rate = 25;
    int seconds = 4;
    bool sound = true;
    int rotate = 0; // display matrix: clockwise degrees the player turns the picture by
};
// An H.264 MP4 clip of testsrc2 (and a sine tone) at that path; false when ffmpeg failed.
bool makeClip(const QString &path, const ClipSpec &spec);
// Writes a display matrix of 90, 180 or 270 degrees clockwise into the clip's (first) track header.
bool setDisplayRotation(const QString &path, int clockwise);

// Random colours, the same for the same seed: JPEG cannot shrink it.
QImage noisyImage(int width, int height, unsigned seed);

// A composer that keeps what it was asked and answers with a set result.
class RecordingComposer : public MessageComposer {
public:
    bool hasMail = true;
    bool mailReady = true;
    bool textReady = true;
    int result = MailSent;

    struct Call {
        bool mail = false;
        QString subject;
        QList<ComposerAttachment> attachments;
    };
    QList<Call> calls;

    bool hasMailComposer() const override { return hasMail; }
    bool canSendMail() const override { return mailReady; }
    bool canSendText() const override { return textReady; }
    QList<bool> presentMail(QWidget *, const QString &subject, const QString &body,
                            const QList<ComposerAttachment> &attachments, Completion done) override;
    QList<bool> presentMessage(QWidget *, const QList<ComposerAttachment> &attachments, Completion done) override;
};

// Puts a recording xdg-email first on PATH for the life of the object, beside an xdg-mime that names
// a program for mail links: it keeps its arguments and copies of the files it was to attach, and
// ends with the exit status given.
class RecordingXdgEmail {
public:
    explicit RecordingXdgEmail(int exitStatus = 0);
    ~RecordingXdgEmail();

    // What xdg-mime does when asked for the program of mail links (a shell command); null: no xdg-mime.
    void setMailtoQuery(const QString &command);

    // The arguments of the last run.
    QStringList arguments() const;
    // The attached files' copies: one by name, and the names of all.
    QByteArray copy(const QString &name) const;
    QStringList attachments() const;

private:
    void writeProgram(const QString &name, const QString &script) const;

    QString folder_, log_, copies_;
    QByteArray savedPath_;
};

// Closes every toast and alert.
void clearOverlays();
// The message of the alert now open, or a null text.
QString openAlertText();

} // namespace filestest
