/*
 * Wraps a Qt media player that has an audio output but no video output. Once a failure clears the
 * usable flag, play, pause and seek do nothing, while stop still reaches an existing player. A
 * seek made before the file is seekable is held back and applied when the player reports that it
 * can seek.
 */
#include "files/model/PLCompanionPlayer.h"

#include "foundation/TOBRLogger.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QDir>
#include <QMediaPlayer>

bool PLCompanionPlayer::mediaBackendAvailable()
{
    // Qt ends the process when a media player is made without any backend: look for one first.
    const QByteArray wanted = qgetenv("QT_MEDIA_BACKEND");
    for (const QString &root : QCoreApplication::libraryPaths()) {
        const QStringList plugins =
            QDir(root + QStringLiteral("/multimedia")).entryList({QStringLiteral("*.so")}, QDir::Files);
        for (const QString &plugin : plugins) {
            // The name is matched as a substring: "ffmpeg" accepts a plugin file called
            // libffmpegmediaplugin.so.
            if (wanted.isEmpty() || plugin.contains(QString::fromLocal8Bit(wanted))) {
                return true;
            }
        }
    }
    return false;
}

PLCompanionPlayer::PLCompanionPlayer(const QUrl &url, QObject *parent) : QObject(parent)
{
    if (!mediaBackendAvailable()) {
        // No player is made and becameUnusable is not emitted, as nobody can be connected yet; the
        // owner has to ask isUsable().
        usable_ = false;
        appLog().warn("clip sound player unusable: no media backend");
        return;
    }
    player_ = new QMediaPlayer(this);
    audio_ = new QAudioOutput(this);
    player_->setAudioOutput(audio_);
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia && usable_) {
            emit playbackDidFinish();
        } else if (status == QMediaPlayer::InvalidMedia) {
            fail(QStringLiteral("invalid media"));
        }
    });
    connect(player_, &QMediaPlayer::seekableChanged, this, [this](bool seekable) {
        if (seekable) {
            applyPendingSeek();
        }
    });
    connect(player_, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString &text) { fail(text); });
    if (player_->error() != QMediaPlayer::NoError) {
        fail(player_->errorString()); // no media backend: reported while the player was made
        return;
    }
    // The source is set after the connections, so no status or error from loading is missed.
    player_->setSource(url);
}

PLCompanionPlayer::~PLCompanionPlayer()
{
    if (player_) {
        player_->stop();
    }
}

void PLCompanionPlayer::fail(const QString &reason)
{
    // One bad file can arrive both as an error and as invalid media; only the first is logged and
    // signalled.
    if (!usable_) {
        return;
    }
    usable_ = false;
    appLog().warn("clip sound player unusable: {}", reason.toStdString());
    emit becameUnusable();
}

void PLCompanionPlayer::play()
{
    if (usable_) {
        player_->play();
    }
}

void PLCompanionPlayer::pause()
{
    if (usable_) {
        player_->pause();
    }
}

void PLCompanionPlayer::stop()
{
    // Tests the pointer, not the usable flag, so a player that failed midway is stopped too.
    if (player_) {
        player_->stop();
    }
}

void PLCompanionPlayer::setCurrentPlaybackTime(double seconds)
{
    if (!usable_) {
        return;
    }
    const auto ms = static_cast<qint64>(seconds * 1000.0);
    // 2.75 s is kept as 2750 ms; a later request replaces it, so only the newest is applied.
    if (!player_->isSeekable()) {
        pendingSeekMs_ = ms;
        return;
    }
    // -1 means no seek is waiting; an older one must not fire after this direct seek.
    pendingSeekMs_ = -1;
    player_->setPosition(ms);
}

void PLCompanionPlayer::applyPendingSeek()
{
    if (pendingSeekMs_ < 0 || !usable_) {
        return;
    }
    const qint64 ms = pendingSeekMs_;
    pendingSeekMs_ = -1;
    player_->setPosition(ms);
}

double PLCompanionPlayer::currentPlaybackTime() const
{
    if (!player_) {
        return 0.0;
    }
    // A waiting seek wins over the player's own position, which does not reflect it yet.
    const qint64 ms = pendingSeekMs_ >= 0 ? pendingSeekMs_ : player_->position();
    return static_cast<double>(ms) / 1000.0;
}

bool PLCompanionPlayer::isPlaying() const
{
    return player_ && player_->playbackState() == QMediaPlayer::PlayingState;
}
