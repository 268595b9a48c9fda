#pragma once
// The clip player's companion: a media player on the same file with sound and no picture. It gives
// the clip its sound and tells when the clip has ended. Without an audio output or a media backend
// it reports itself unusable, and the screen takes the end of the clip from the picture player.

#include <QObject>
#include <QUrl>

class QAudioOutput;
class QMediaPlayer;

class PLCompanionPlayer : public QObject {
    Q_OBJECT

public:
    explicit PLCompanionPlayer(const QUrl &url, QObject *parent = nullptr);
    ~PLCompanionPlayer() override;

    // A media backend can be loaded (the one QT_MEDIA_BACKEND names, when set).
    static bool mediaBackendAvailable();

    void play();
    void pause();
    void stop();
    // Seconds with their fraction.
    void setCurrentPlaybackTime(double seconds);
    double currentPlaybackTime() const;
    // False once the player reported an error.
    bool isUsable() const { return usable_; }
    bool isPlaying() const;

signals:
    // The clip played to its end.
    void playbackDidFinish();
    // The player failed; nothing more comes from it.
    void becameUnusable();

private:
    void fail(const QString &reason);
    void applyPendingSeek();

    QMediaPlayer *player_ = nullptr;
    QAudioOutput *audio_ = nullptr;
    bool usable_ = true;
    // A position asked for before the player could seek in the file (it drops such seeks while it
    // loads); applied as soon as it can, and reported as the current position until then.
    qint64 pendingSeekMs_ = -1;
};
