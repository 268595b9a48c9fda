#pragma once
// The local clip player's behaviour, apart from its widgets: the picture player (PLMp4Model) and its
// 30 Hz redraw, the companion that plays the clip's sound and reports its end, the position slider
// moved each second, play and pause, seeking, the rewind at the end, the move to the background and
// back, and the requests the screen posts to the files screen. GUI thread only.

#include "files/model/PLFileBean.h"
#include "files/model/PLMp4Model.h"

#include <QObject>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class PLCompanionPlayer;

class PLClipPlayerModel : public QObject {
    Q_OBJECT

public:
    static constexpr int kSliderIntervalMs = 1000;
    static constexpr int kRedrawIntervalMs = 1000 / 30;
    // Draws one contiguous I420 picture (Y, U, V).
    using FrameSink = std::function<void(const uint8_t *i420, int width, int height)>;

    // Opens the clip (a clip that cannot be opened leaves a player without picture) and its
    // companion; the length comes from the file's probe.
    explicit PLClipPlayerModel(PLFileBeanPtr fileBean, QObject *parent = nullptr);
    // Stops the companion, pauses and closes the clip, stops both timers.
    ~PLClipPlayerModel() override;

    void setFrameSink(FrameSink sink) { frameSink_ = std::move(sink); }

    const PLFileBeanPtr &fileBean() const { return fileBean_; }
    const QUrl &videoUrl() const { return videoUrl_; }
    PLMp4Model &mp4Model() { return *mp4Model_; }
    PLCompanionPlayer *moviePlayer() const { return moviePlayer_; }

    bool isPlaying() const { return isPlaying_; }
    // Slider position and length, seconds.
    double sliderValue() const { return sliderValue_; }
    double sliderMaximum() const { return sliderMaximum_; }
    bool sliderTimerActive() const { return sliderTimer_.isActive(); }
    bool playerTimerActive() const { return palyerTimer_.isActive(); }
    // Pictures handed to the frame sink.
    quint64 picturesDrawn() const { return picturesDrawn_; }

    // Plays both players and starts both timers.
    void playVideo();
    // Pauses both; the last picture stays.
    void pauseVideo();
    // (Re)starts the slider's 1 s timer and the 30 Hz redraw.
    void startPlay();
    // Each second: the slider takes the picture player's position (counting on by one when the player
    // cannot tell), up to the length. Without a usable companion the end of the clip is seen here.
    void updateSlider();
    // Each 1/30 s while playing: the newest picture to the frame sink (skipped while the holder is busy
    // and when no picture came since the last one drawn).
    void updatePlayer();
    // The user moved the slider: pause, seek both players (the picture player to the whole second),
    // play.
    void onSliderValueChange(double seconds);
    // The clip played to its end: slider at 0, paused at the start, the last picture kept.
    void playbackDidFinish();

    // The application went to the background / came back (always plays).
    void enterBackground();
    void enterForeground();

    // Posts "shareFile", "exportFile" or "deleteFile" with this clip.
    void postRequest(const char *name) const;

signals:
    void playStateChanged(bool playing);
    // The slider moved by itself (not by the user).
    void sliderValueChanged(double seconds);
    void reachedEnd();

private:
    void setSlider(double seconds);
    bool pictureStalledAtEnd();

    PLFileBeanPtr fileBean_;
    QUrl videoUrl_;
    std::unique_ptr<PLMp4Model> mp4Model_;
    PLCompanionPlayer *moviePlayer_ = nullptr;
    std::vector<uint8_t> displayData_;
    FrameSink frameSink_;
    bool isPlaying_ = false;
    double sliderValue_ = 0;
    double sliderMaximum_ = 0;
    QTimer sliderTimer_;
    QTimer palyerTimer_;
    quint64 picturesDrawn_ = 0;
    quint64 picturesAtLastTick_ = 0;
    quint64 picturesAtLastDraw_ = 0;
};
