/*
 * Keeps two players of one clip in step: one supplies pictures, the companion the sound. Playing,
 * pausing and seeking go to both. One timer moves the slider, the other hands new pictures to the
 * frame sink. The end comes from the companion's signal or, when that is unusable, from a picture
 * count that stands still near the end; both lead to the same rewind.
 */
#include "files/model/PLClipPlayerModel.h"

#include "files/model/PLClipAsset.h"
#include "files/model/PLCompanionPlayer.h"
#include "foundation/NotificationCenter.h"

#include <QVariant>

#include <algorithm>
#include <cmath>

PLClipPlayerModel::PLClipPlayerModel(PLFileBeanPtr fileBean, QObject *parent)
    : QObject(parent), fileBean_(std::move(fileBean)), mp4Model_(std::make_unique<PLMp4Model>())
{
    const QString path = fileBean_ ? fileBean_->path : QString();
    videoUrl_ = QUrl::fromLocalFile(path);
    mp4Model_->openFile(path);
    displayData_.resize(PLPlayDataBean::kInitialLumaBytes + 2 * PLPlayDataBean::kInitialChromaBytes);
    // Whole seconds only: a clip of 12.9 s gets a slider that ends at 12.
    sliderMaximum_ = std::trunc(PLClipAsset::durationSeconds(path));

    moviePlayer_ = new PLCompanionPlayer(videoUrl_, this);
    connect(moviePlayer_, &PLCompanionPlayer::playbackDidFinish, this, &PLClipPlayerModel::playbackDidFinish);

    sliderTimer_.setInterval(kSliderIntervalMs);
    palyerTimer_.setInterval(kRedrawIntervalMs);
    connect(&sliderTimer_, &QTimer::timeout, this, &PLClipPlayerModel::updateSlider);
    connect(&palyerTimer_, &QTimer::timeout, this, &PLClipPlayerModel::updatePlayer);
}

PLClipPlayerModel::~PLClipPlayerModel()
{
    // The companion is a QObject child, deleted only after this body has run, so it is still valid
    // here.
    moviePlayer_->stop();
    mp4Model_->play(false);
    mp4Model_->closeFile();
    sliderTimer_.stop();
    palyerTimer_.stop();
}

void PLClipPlayerModel::playVideo()
{
    isPlaying_ = true;
    moviePlayer_->play();
    mp4Model_->play(true);
    emit playStateChanged(true);
    startPlay();
}

void PLClipPlayerModel::pauseVideo()
{
    moviePlayer_->pause();
    mp4Model_->play(false);
    isPlaying_ = false;
    emit playStateChanged(false);
    sliderTimer_.stop();
    palyerTimer_.stop();
}

void PLClipPlayerModel::startPlay()
{
    sliderTimer_.stop();
    palyerTimer_.stop();
    // The count is taken afresh so that the first tick compares only with pictures stored since
    // this start.
    picturesAtLastTick_ = mp4Model_->PlayData()->picturesStored();
    sliderTimer_.start();
    palyerTimer_.start();
}

void PLClipPlayerModel::setSlider(double seconds)
{
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    sliderValue_ = std::clamp(seconds, 0.0, std::max(sliderMaximum_, 0.0));
    emit sliderValueChanged(sliderValue_);
}

bool PLClipPlayerModel::pictureStalledAtEnd()
{
    // The picture player stops at the end of the file: no new picture for a whole tick while playing,
    // at its last second.
    const quint64 stored = mp4Model_->PlayData()->picturesStored();
    const bool stalled = stored == picturesAtLastTick_;
    picturesAtLastTick_ = stored;
    if (!stalled || mp4Model_->mediaFileHandle() == PLMp4Model::kNoPort) {
        return false;
    }
    const int32_t total = mp4Model_->getTotalTime();
    const int32_t position = mp4Model_->getPlayTime();
    // With a total of 12, position 11 is enough; a negative value from either call means no end is
    // reported.
    return total >= 0 && position >= 0 && position >= total - 1;
}

void PLClipPlayerModel::updateSlider()
{
    if (!moviePlayer_->isUsable() && isPlaying_ && pictureStalledAtEnd()) {
        playbackDidFinish();
        // Leaves at once, so the slider just rewound to 0 is not moved on again.
        return;
    }
    const int32_t position = mp4Model_->mediaFileHandle() == PLMp4Model::kNoPort ? -1 : mp4Model_->getPlayTime();
    setSlider(position >= 0 ? static_cast<double>(position) : sliderValue_ + 1.0);
}

void PLClipPlayerModel::updatePlayer()
{
    if (!isPlaying_) {
        return;
    }
    // The redraw runs faster than clips play: a picture already drawn is not copied again.
    PLPlayDataBean &holder = *mp4Model_->PlayData();
    // Read before the copy: a picture stored in between leaves this count behind, so the next
    // redraw copies again instead of missing it.
    const quint64 stored = holder.picturesStored();
    if (stored == picturesAtLastDraw_) {
        return;
    }
    int width = 0;
    int height = 0;
    if (!holder.tryCopyI420(&displayData_, &width, &height)) {
        // The drawn count stays as it was, so the next tick tries the same picture again.
        return;
    }
    picturesAtLastDraw_ = stored;
    ++picturesDrawn_;
    if (frameSink_) {
        frameSink_(displayData_.data(), width, height);
    }
}

void PLClipPlayerModel::onSliderValueChange(double seconds)
{
    pauseVideo();
    // Set directly, without sliderValueChanged, because the move came from the user. Seeking to
    // 7.8 sends the companion to 7.8 s and the picture player to 7.
    sliderValue_ = seconds;
    moviePlayer_->setCurrentPlaybackTime(seconds);
    mp4Model_->setPlayTime(static_cast<int32_t>(seconds));
    playVideo();
}

void PLClipPlayerModel::playbackDidFinish()
{
    sliderTimer_.stop();
    setSlider(0);
    pauseVideo();
    moviePlayer_->setCurrentPlaybackTime(0);
    mp4Model_->setPlayTime(0);
    palyerTimer_.stop();
    // Emitted last, so a listener finds the model already paused and both players sent back to the
    // start.
    emit reachedEnd();
}

void PLClipPlayerModel::enterBackground()
{
    pauseVideo();
}

void PLClipPlayerModel::enterForeground()
{
    playVideo();
}

void PLClipPlayerModel::postRequest(const char *name) const
{
    NotificationCenter::defaultCenter().postNotificationName(
        QString::fromLatin1(name), {{QString::fromLatin1(kFileBeanKey), QVariant::fromValue(fileBean_)}});
}
