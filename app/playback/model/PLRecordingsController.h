#pragma once
// The playback logic of the remote playback screen, without widgets: the search window of eight
// hours around a chosen time, the choice of the file to play, starting and chaining files, the
// redraw, proofread, ruler and drag timers, drag seeking on the ruler, and the reactions to the
// screen's appearance and the application's background and foreground.
//
// It shows nothing itself: what the user is to be told comes out as signals (toastAsked with its
// tone, busyChanged for the busy indicator, noNetwork, mobileConsentAsked, snapshotTaken for the
// shutter) and the screen shows them.
//
// Every SDK call (searches, starts, stops and commands) runs on the controller's own serial queue, in
// the order made; its result comes back to the GUI thread. A result of a request that a newer one
// replaced (a new search, a drag, the next file) is dropped. Timers come from a PLTimerSource.
//
// The controller owns the one playback it has open (its model's handle): every stop and command goes
// to that handle, whatever other screens do with the same channel meanwhile.
//
// The ruler runs a second of recording a tick, never past the pictures: it goes as far as the
// second of the newest frame of the playback open (the time its start, or the last proofread, put it
// at and the frames' own time stamps since) and stands there while none come, so the time under it is
// never one the device has not sent.
//
// Pictures that stop after a start has shown some (kLostQuietTicks redraws without a new one: the
// device gone, or its stream silent) put the playback in the lost state: the screen says the
// connection to the device was lost, the play button shows the stopped state and the ruler stands
// at the last picture shown. Pictures that come again end it; the device online again (its state,
// PLDeviceStates), a tap on the message or the play button start the playback again from the last
// picture shown, so no stretch of the recording is skipped.

#include "devices/model/PLDeviceStates.h"
#include "devices/model/PLFindData.h"
#include "playback/model/PLTimeLine.h"

#include "foundation/PLSDKTypes.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PLChannelInfoBean;
class PLDeviceInfoBean;
class PLRecordModel;
class PLTimer;
class PLTimerSource;
class SerialDispatchQueue;

Q_DECLARE_METATYPE(std::shared_ptr<PLChannelInfoBean>)

class PLRecordingsController : public QObject, public PLTimeLineViewDelegate {
    Q_OBJECT

public:
    using FindDataPtr = std::shared_ptr<PLFindData>;
    using FrameSink = std::function<void(const uint8_t *i420, int width, int height, size_t length)>;

    // PLPlaybackSpeed: 7 "1/4X" ... 9 "1X" ... 13 "16X", sent unchanged as the device's play status.
    static constexpr int kSpeedQuarter = 7;
    static constexpr int kSpeedNormal = 9;
    static constexpr int kSpeedSixteen = 13;
    static constexpr int kDefaultScaleMinutes = 60;
    static constexpr double kHalfWindowSeconds = 14400; // the window reaches 4 h either side
    static constexpr double kExtendSeconds = 28800;     // a search beyond the window reaches 8 h
    static constexpr int kRedrawsPerSecond = 24;
    static constexpr double kRedrawSeconds = 1.0 / kRedrawsPerSecond; // redraw
    static constexpr double kProofreadSeconds = 10;                   // the device's play time pulls the ruler
    static constexpr double kDragSeekSeconds = 0.5;                   // a drag seeks this long after it ended
    // Redraw ticks without a new picture, once pictures came since the start, before the playback
    // says the connection to the device was lost (PLDeviceStates::kStreamLostText).
    static constexpr int kLostQuietTicks = PLDeviceStates::kStreamLostMs * kRedrawsPerSecond / 1000;
    static constexpr const char *kSearchFailedText = "查询失败！";
    static constexpr const char *kPausedText = "暂停";
    static constexpr const char *kStartFailedText = "回放失败";
    static constexpr const char *kClipFailedText = "录像文件创建失败";
    static constexpr const char *kClipUnsavedText = "录像未保存";
    // Timer names (the manual timer source fires them by name).
    static constexpr const char *kPlayerTimer = "player";
    static constexpr const char *kProofreadTimer = "proofread";
    static constexpr const char *kTimeLineTimer = "timeLine";
    static constexpr const char *kDragTimer = "drag";

    // How a told text is shown: a plain note, a warning, an error.
    enum class Tone {
        Note,
        Warning,
        Error
    };
    Q_ENUM(Tone)

    // The ruler is the screen's (it must outlive the controller); timers from `timers` (the event
    // loop when null).
    PLRecordingsController(PLTimeLine *ruler, PLTimerSource *timers = nullptr, QObject *parent = nullptr);
    ~PLRecordingsController() override;

    // Set-up: scale 60, labels and zero clock of today, the ruler at now.
    void initTime();

    // Entry points.
    void setChannelInfoBean(std::shared_ptr<PLChannelInfoBean> channel) { channelInfoBean_ = std::move(channel); }
    // A channel and a time "yyyy-MM-dd HH:mm:ss" to play: the chooser's choice, or an alarm's time.
    // Of the choice and the screen's appearance, whichever comes second plays it: the playback open
    // before is stopped, the recordings around the time are searched, the file holding it starts and
    // the redraw with it. A newer choice before that replaces it.
    void startPlayback(std::shared_ptr<PLChannelInfoBean> channel, const QString &time);
    // A time from the screen's own picker: a fresh search that keeps the old window when it finds nothing.
    void tureDatePickerWithTime(const QString &time);
    // The answer to the mobile-data question.
    void answerMobileConsent(bool play);
    // Search request for a time string.
    void getRecordListWithTime(const QString &time);

    // The screen comes on (a choice waiting plays, else a paused playback resumes) and goes.
    void viewWillAppear();
    void viewWillDisappear();
    bool isShown() const { return shown_; }
    void enterBackground();
    void enterForeground();
    // A change of a device's state (PLDeviceStates; the controller hears it by itself): when the
    // played device is online again and its playback lost its pictures or its session, the playback
    // starts again from the last picture shown; a playback that never started searches again.
    void onDeviceState(const QString &deviceId, PLDeviceState state);
    // The pictures stopped: the screen says so; the ruler and the time under it stand at the last
    // picture shown, the play button shows the stopped state. A new picture, a new choice or a drag
    // ends it.
    bool streamLost() const { return streamLost_; }
    // The second of the last new picture drawn (picturesAt then; the ruler's time without one).
    QDateTime lastPictureAt() const { return lastPictureAt_; }
    // The second of the newest frame of the playback open: where its start or the last proofread put
    // it, and the frames' own time since (PLRecordModel::playedTicks; the start's time before its
    // first frame); none before a start.
    std::optional<QDateTime> picturesAt() const;
    // New pictures drawn since the controller was made.
    quint64 picturesShown() const { return picturesShown_; }
    // The playback open now has shown a picture since it started.
    bool showsPictures() const { return watchFrom_ && *watchFrom_ == generation_ && picturesSinceStart_; }
    // The message's tap (and the play button while it shows): the playback starts again at once from
    // the last picture shown.
    void playOnFromLastPicture();

    // The play speed: sent to the device, the ruler ticks follow it.
    void setCurentSpeed(int speed);
    int curentSpeed() const { return curentSpeed_; }
    // Seconds between ruler ticks at a speed: 2^(9 - code).
    static double intervalOfSpeed(int speed);
    // The speed label of a code ("1/4X" ... "16X").
    static QString speedLabel(int speed);

    // The screen's buttons. The guarded ones (snapshot, record, sound) warn and do nothing without
    // a channel or right after its search or start failed.
    static constexpr const char *kNoChannelText = "请添加设备！";
    static constexpr const char *kLoadingText = "正在加载中，请稍后";
    static constexpr const char *kClipSavedText = "录像保存成功";
    static constexpr const char *kClipStartedText = "开始录像";
    static constexpr const char *kSoundOnText = "开始扬声器";
    static constexpr const char *kSoundOffText = "停止扬声器";
    // One speed step slower or faster (resent at the ends of the range).
    void onPlayBackButtonClick();
    void onSlowButtonClick();
    void onPauseButtonClick();
    void onCameraButtonClick();
    void onVideoButtonClick();
    void onSoundButtonClick();
    // The ruler's scale 60 -> 5 -> 30 -> 60, the centre line keeping its time.
    void onGraduationButtonClick();
    // Whether the search picker may open (warns without a channel).
    bool canSearch();
    bool slowSelected() const { return slowSelected_; }
    bool pastSelected() const { return pastSelected_; }
    bool soundSelected() const { return soundSelected_; }
    bool graduationSelected() const { return graduationSelected_; }
    // A rotation pauses the playback while the layout changes; one that played plays on after it.
    void willRotate();
    void didRotate();

    // A clip of the played stream (false, warned, when it cannot be created); the end of a running
    // clip (a clip without a picture is removed and reported unsaved; true when one was saved).
    bool startClip();
    bool endClip();

    // Ruler conversions (no date, no offset while the scale or the width is 0).
    std::optional<double> xOffsetFromAbsDate(const QDateTime &date) const;
    QDateTime absDateFromXoffset(double offset) const;
    // Seconds of recording per ruler pixel's inverse: pixels per second.
    double stepLengthValue() const { return stepLength_; }
    void stepLength();

    // The file that plays from a time: the first file holding it strictly (from that time), else the
    // first starting at or after it (from where its selectTime says), else the last.
    FindDataPtr getFindDataWithSelectTime(const tagVOLDEXTime &time);
    // Whether a time lies outside every listed file (and the one playing).
    bool isNeedFindFileWithTime(const tagVOLDEXTime &time) const;

    void setFrameSink(FrameSink sink) { frameSink_ = std::move(sink); }

    // State, for the screen and tests.
    std::shared_ptr<PLRecordModel> model() const { return recoreModel_; }
    const std::shared_ptr<PLChannelInfoBean> &channelInfoBean() const { return channelInfoBean_; }
    const std::vector<FindDataPtr> &videoRecordList() const { return videoRecordList_; }
    FindDataPtr nextVideoRecord() const { return nextVideoRecord_; }
    QDateTime startDate() const;
    QDateTime endDate() const;
    QDateTime zeroClock() const { return zeroClock_; }
    bool isPause() const { return isPause_; }
    // A start has completed and its first redraw has not come yet.
    bool awaitingFirstImage() const { return awaitingFirstImage_; }
    QString labelTime() const { return labelDate_ + QLatin1Char(' ') + labelTime_; }
    QDateTime rulerDate() const { return absDateFromXoffset(ruler_->xOffset()); }
    PLTimeLine *ruler() const { return ruler_; }
    // Waits until the SDK calls queued so far have run (their results are then posted).
    void waitForQueuedWork();

    // PLTimeLineViewDelegate
    void timeLine_offset(PLTimeLine *timeLine, double offset) override;
    void timeLine_drag_state(PLTimeLine *timeLine, double step, int state) override;

signals:
    void labelsChanged(const QString &date, const QString &time);
    void channelNameChanged(const QString &name);
    // A translated text for the user, shown by the screen as a toast of that tone.
    void toastAsked(const QString &text, PLRecordingsController::Tone tone);
    // Work the user waits for began (true) or ended (false): the screen's busy indicator. An end
    // also ends the indicator the chooser began before its choice arrived.
    void busyChanged(bool busy);
    // A snapshot was asked of the playback: the screen plays the shutter.
    void snapshotTaken();
    void noNetwork();
    void mobileConsentAsked();
    // The pause button: selected while playing.
    void playStateChanged(bool playing);
    void addPromptHidden();
    void clipStateChanged(bool recording);
    void speedChanged(const QString &label, bool slowSelected, bool pastSelected);
    void soundStateChanged(bool on);
    void graduationChanged(int minutes, bool selected);
    void streamLostChanged(bool lost);

private:
    using Completion = std::function<void(const std::vector<FindDataPtr> &files)>;
    struct Choice {
        std::shared_ptr<PLChannelInfoBean> channel;
        QString time;
    };

    void playChoice(const Choice &choice);
    void startReplaybackWithTime(const QString &time);
    void queryVideoRecord(const QDateTime &start, const QDateTime &stop, const tagVOLDEXTime &selectedTime,
                          bool isFirst, Completion completion);
    void onSearchResult(const std::vector<FindDataPtr> &files, const QDateTime &start, const QDateTime &stop,
                        const tagVOLDEXTime &selectedTime, bool isFirst, const Completion &completion);
    void getVideoRecordListWithNewList(const std::vector<FindDataPtr> &files, bool isFirst);
    // The ruler's bars, one per listed file.
    void rebuildBars();
    std::optional<QDateTime> getDateWithFindData(const FindDataPtr &file) const;
    void startReplayWithSpeed(int speed, bool afterDrag = false);
    void onStartCompleted();
    // One redraw tick's look at the holder: a new picture, or one more quiet tick.
    void watchPictures(bool newPicture);
    void setStreamLost(bool lost);
    // The playback open was started under a login of its device that is gone.
    bool sessionGone() const;
    // Where playing on starts: the last picture shown since the start, else the time under the ruler.
    QDateTime playOnAt() const;
    // Searches around there and starts the playback again from there; a pause of the user's holds
    // when asked. A search or start that fails leaves the lost state.
    void playOn(bool keepUsersPause);
    void startPlay();
    void updateRecordPlayer();
    void onFirstVideoImage();
    void startProofread();
    // Resumes the paused playback on the device at the chosen speed, through the command queue.
    void resumeAtCurrentSpeed();
    void proofreadRecordPlayer();
    void setInterVal();
    void startTimeLineTimer();
    void timeLineTimerHander();
    void dragPlay(const QDateTime &toDate, const FindDataPtr &file, bool isMiddle);
    void pause();
    void resume();
    // The warnings of the snapshot, record and sound buttons: true when the action may go on.
    bool passesGuards();
    void stepSpeed(bool faster);
    void setSpeed();
    void placeRuler(const QDateTime &date);
    // Tells the user the translated key.
    void tell(const char *key, Tone tone = Tone::Note);
    void stopTimers();

    // SDK work on the queue; `done` runs on the GUI thread unless a newer request came meanwhile.
    void onQueue(std::function<void()> work);
    void backOnGui(quint64 generation, std::function<void()> done);
    // Stops the controller's own playback on the queue; `done` hears whether the device took it.
    void queueStop(std::function<void(bool)> done = {});
    void queuePause();
    // Resumes the playback at the chosen speed.
    void queueResume();
    // A command for the playback open when it runs on the queue (nothing when none is).
    void onQueueWithHandle(std::function<void(PLRecordModel &model, int32_t handle)> command);

    PLTimeLine *ruler_;
    PLTimerSource *timers_;
    std::unique_ptr<SerialDispatchQueue> sdk_;
    std::shared_ptr<PLRecordModel> recoreModel_;
    std::shared_ptr<PLChannelInfoBean> channelInfoBean_;
    std::shared_ptr<PLDeviceInfoBean> deviceInfoBean_;
    bool shown_ = false;
    std::optional<Choice> pendingChoice_;
    std::vector<FindDataPtr> videoRecordList_;
    std::vector<FindDataPtr> newRecordList_;
    FindDataPtr nextVideoRecord_;
    QDateTime startDate_;
    QDateTime endDate_;
    bool isSearchAgain_ = false;
    QString replayTime_;
    std::optional<QString> pauseTime_;
    int curentSpeed_ = kSpeedNormal;
    bool isPause_ = false;
    QDateTime zeroClock_;
    double stepLength_ = 0;
    double timeLineInterval_ = 1;
    std::vector<uint8_t> displayData_;
    FrameSink frameSink_;
    std::unique_ptr<PLTimer> playerTimer_;
    std::unique_ptr<PLTimer> proofreadTimer_;
    std::unique_ptr<PLTimer> timeLineTimer_;
    std::unique_ptr<PLTimer> dragTimer_;
    bool awaitingFirstImage_ = false;
    quint64 generation_ = 0;
    std::optional<quint64> endOfFileStep_; // the generation of the end-of-file step under way
    QString labelDate_;
    QString labelTime_;
    bool slowSelected_ = false;
    bool pastSelected_ = false;
    bool soundSelected_ = false;
    bool graduationSelected_ = false;
    bool pausedBeforeRotation_ = false;
    // What the redraw saw of the pictures.
    uint64_t lastPictureCount_ = 0;
    quint64 picturesShown_ = 0;
    int quietTicks_ = 0;
    // The generation of the last start that completed, and whether it has shown a picture: only
    // then does quiet mean lost.
    std::optional<quint64> watchFrom_;
    bool picturesSinceStart_ = false;
    QDateTime lastPictureAt_;
    // Where picturesAt counts from: the playback (its model's handle; -1 none), its time and its
    // frames' ticks then.
    int32_t clockHandle_ = -1;
    QDateTime clockFrom_;
    int64_t clockFromTicks_ = 0;
    bool streamLost_ = false;
    // A start from the last picture shown is under way; a playback paused by the user stays paused.
    bool playingOn_ = false;
    bool pauseAfterStart_ = false;
    // The device's SDK user when the playback open now was started (set on the queue).
    std::atomic<int32_t> openedUnderUser_{-1};
};
