/*
 * Prepares the files, clips and recorders that the files tests work on. A clip goes from makeClip
 * through ffmpeg to run, and a rotated one is then read back, patched in memory and rewritten. The
 * recording xdg-email works through PATH: its script leaves arguments and file copies on disk,
 * where the accessors read them, so they tell something only once the launched command has ended.
 * The recording composer answers through the event loop, so a test has to let events run before it
 * sees the completion.
 */
#include "FilesTestSupport.h"

#include "foundation/testing/AppTestSupport.h"
#include "foundation/widgets/WToast.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>

#include <atomic>
#include <random>

namespace filestest {

QString freshFolder(const QString &name)
{
    // One counter serves all names, so paths differ within the process: after a-1, a folder named
    // b is b-2.
    static std::atomic<int> counter{0};
    const QString path = QStringLiteral("%1/%2-%3").arg(apptest::tempRoot(), name).arg(++counter);
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// An empty result means an empty file or one that could not be opened; the two look the same to
// the caller.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int run(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(-1) || !process.waitForFinished(-1)) {
        return -1;
    }
    if (output) {
        *output = QString::fromLocal8Bit(process.readAll());
    }
    // The exit code means nothing after a crash, so a crashed program counts as -1 too.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool ffmpeg(const QStringList &arguments)
{
    QString output;
    const int status = run(QStringLiteral(VOLDEX_FFMPEG),
                           QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                                       QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")} +
                               arguments,
                           &output);
    if (status != 0) {
        qWarning("ffmpeg failed (%d): %s", status, qPrintable(output));
    }
    return status == 0;
}

bool makeClip(const QString &path, const ClipSpec &spec)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4")
                         .arg(spec.width)
                         .arg(spec.height)
                         .arg(spec.rate)
                         .arg(spec.seconds)};
    if (spec.sound) {
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=8000:duration=%1").arg(spec.seconds);
    }
    // ffmpeg applies options to the next file named, so the inputs come first, then the codecs,
    // then the output path. With -g equal to the rate, key frames are at most one second apart.
    args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
         << QStringLiteral("ultrafast") << QStringLiteral("-g") << QString::number(spec.rate)
         << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    if (spec.sound) {
        args << QStringLiteral("-c:a") << QStringLiteral("aac");
    }
    args << path;
    // setDisplayRotation refuses 0, so an unrotated clip must skip it.
    return ffmpeg(args) && (spec.rotate == 0 || setDisplayRotation(path, spec.rotate));
}

// Replaces 36 bytes in place; the file keeps its length, so offsets stored elsewhere in it still
// hold.
bool setDisplayRotation(const QString &path, int clockwise)
{
    // The track header's matrix {a b u, c d v, x y w} in 16.16 (u, v, w in 2.30), as recorders that
    // film upright write it: 90 is {0 1 0, -1 0 0, ...}, 270 is {0 -1 0, 1 0 0, ...}.
    int a = 1, b = 0, c = 0, d = 1;
    switch (clockwise) {
    case 90:
        a = 0, b = 1, c = -1, d = 0;
        break;
    case 180:
        a = -1, d = -1;
        break;
    case 270:
        a = 0, b = -1, c = 1, d = 0;
        break;
    default:
        return false;
    }
    QByteArray bytes = readFile(path);
    const qsizetype box = bytes.indexOf("tkhd");
    // fourcc, version and flags, four times and ids, reserved, layer, group, volume, reserved.
    const qsizetype matrix = box + 4 + 40;
    // The distance of 40 bytes holds for version 0, whose times take 4 bytes each; version 1 has
    // wider ones and is refused. 36 is nine words of 4 bytes.
    if (box < 0 || bytes.at(box + 4) != 0 || matrix + 36 > bytes.size()) {
        return false;
    }
    // 1.0 is 0x10000 in 16.16 and 0x40000000 in 2.30. At 90 degrees c is -1, so its word is
    // 0xffff0000, stored high byte first as ff ff 00 00.
    const qint32 words[9] = {a * 0x10000, b * 0x10000, 0, c * 0x10000, d * 0x10000, 0, 0, 0, 0x40000000};
    for (int i = 0; i < 9; ++i) {
        const quint32 word = static_cast<quint32>(words[i]);
        for (int k = 0; k < 4; ++k) {
            bytes[matrix + 4 * i + k] = static_cast<char>((word >> (24 - 8 * k)) & 0xff);
        }
    }
    return writeFile(path, bytes);
}

QImage noisyImage(int width, int height, unsigned seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The C++ standard fixes this engine's sequence, so its raw values, used without a
    // distribution, give the same picture with every library.
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            line[x] = 0xff000000u | (random() & 0xffffffu);
        }
    }
    return image;
}

RecordingXdgEmail::RecordingXdgEmail(int exitStatus)
{
    folder_ = freshFolder(QStringLiteral("xdg-email"));
    log_ = folder_ + QStringLiteral("/arguments.txt");
    copies_ = folder_ + QStringLiteral("/copies");
    QDir().mkpath(copies_);
    // Each argument is logged with a null byte after it, so spaces and line breaks survive. Files
    // after --attach are copied while the script runs, so a test can read them even if the
    // originals are removed later.
    const QString script = QStringLiteral("#!/bin/sh\n"
                                          "printf '%s\\0' \"$@\" > '%1'\n"
                                          "while [ $# -gt 0 ]; do\n"
                                          "  if [ \"$1\" = --attach ]; then cp \"$2\" '%2'/; shift; fi\n"
                                          "  shift\n"
                                          "done\n"
                                          "exit %3\n")
                               .arg(log_, copies_)
                               .arg(exitStatus);
    writeProgram(QStringLiteral("xdg-email"), script);
    setMailtoQuery(QStringLiteral("echo mail.desktop"));
    savedPath_ = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(folder_ + QStringLiteral("/bin:")) + savedPath_);
}

RecordingXdgEmail::~RecordingXdgEmail()
{
    qputenv("PATH", savedPath_);
}

// An empty but non-null command still writes a program, one that prints nothing and ends with 0.
void RecordingXdgEmail::setMailtoQuery(const QString &command)
{
    QFile::remove(folder_ + QStringLiteral("/bin/xdg-mime"));
    if (!command.isNull()) {
        writeProgram(QStringLiteral("xdg-mime"), QStringLiteral("#!/bin/sh\n%1\n").arg(command));
    }
}

QStringList RecordingXdgEmail::arguments() const
{
    QString text = QString::fromUtf8(readFile(log_));
    // Without the chop, split would add an empty last entry: two arguments give two null bytes and
    // so three parts. With no log, the result is one empty string.
    if (text.endsWith(QChar(u'\0'))) {
        text.chop(1);
    }
    return text.split(QChar(u'\0'));
}

QByteArray RecordingXdgEmail::copy(const QString &name) const
{
    return readFile(copies_ + QLatin1Char('/') + name);
}

QStringList RecordingXdgEmail::attachments() const
{
    return QDir(copies_).entryList(QDir::Files, QDir::Name);
}

void RecordingXdgEmail::writeProgram(const QString &name, const QString &script) const
{
    const QString program = folder_ + QStringLiteral("/bin/") + name;
    writeFile(program, script.toUtf8());
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QList<bool> RecordingComposer::presentMail(QWidget *, const QString &subject, const QString &,
                                           const QList<ComposerAttachment> &attachments, Completion done)
{
    calls.push_back({true, subject, attachments});
    // The answer is fixed now but delivered later: done runs from the event loop, after the caller
    // has its list, and a change of result in between has no effect.
    const int answer = result;
    QMetaObject::invokeMethod(
        qApp, [done, answer] { done(answer); }, Qt::QueuedConnection);
    return QList<bool>(attachments.size(), true);
}

QList<bool> RecordingComposer::presentMessage(QWidget *, const QList<ComposerAttachment> &attachments, Completion done)
{
    calls.push_back({false, QString(), attachments});
    const int answer = result;
    QMetaObject::invokeMethod(
        qApp, [done, answer] { done(answer); }, Qt::QueuedConnection);
    return QList<bool>(attachments.size(), true);
}

void clearOverlays()
{
    // Outcomes still queued show their toasts first.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Deleting one widget can destroy another that is its child, so the list holds QPointers,
    // which turn null instead of dangling.
    QList<QPointer<QWidget>> overlays;
    for (QWidget *widget : QApplication::allWidgets()) {
        if (qobject_cast<WToast *>(widget) || qobject_cast<QMessageBox *>(widget)) {
            overlays << widget;
        }
    }
    for (const QPointer<QWidget> &widget : overlays) {
        delete widget.data();
    }
}

QString openAlertText()
{
    for (QWidget *widget : QApplication::allWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()) {
            return box->text();
        }
    }
    return QString();
}

} // namespace filestest
