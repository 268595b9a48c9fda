/*
 * Keeps the newest picture of one live pane and records its stream to a clip. tryCopyPicture packs
 * the three planes under lock_, marks them as new and rings the bell; tryReadPicture hands them to
 * a reader and clears the mark, so a picture is read at most once and a newer one may overwrite it
 * unread. Both give up rather than wait when the lock is taken. Starting and stopping a clip use
 * recordingLock_ instead, so file work does not hold up pictures.
 */
#include "live/model/PLLiveCellBean.h"

#include "foundation/SystemEnvironment.h"
#include "foundation/TOBRFileUtil.h"
#include "foundation/TOBRLogger.h"

#include <QDir>

#include <algorithm>
#include <cstring>

namespace {
// Rounds up so that an odd side keeps its last column or row: 1080 gives 540, 5 gives 3.
size_t chromaSide(int32_t side)
{
    return static_cast<size_t>((side + 1) / 2);
}

// Copies rows of `width` bytes from lines of `lineSize` bytes into packed rows (rows already packed
// in one go).
void copyRows(uint8_t *to, const uint8_t *from, size_t lineSize, size_t width, size_t rows)
{
    if (lineSize == width) {
        std::memcpy(to, from, width * rows);
        return;
    }
    for (size_t r = 0; r < rows; ++r) {
        std::memcpy(to + r * width, from + r * lineSize, width);
    }
}
} // namespace

PLLiveCellBean::PLLiveCellBean(std::shared_ptr<PLPictureBell> bell)
    : bell_(std::move(bell)), mp4Util_(std::make_unique<PLMp4>())
{}

PLLiveCellBean::~PLLiveCellBean()
{
    freeYUVBuff();
    if (isRecording()) {
        stopRecording();
    }
}

void PLLiveCellBean::setChannelInfo(std::shared_ptr<PLChannelInfoBean> v)
{
    // Setting the same channel again keeps the stream's state. For another one the old picture
    // time is wiped, so receivesPictures() answers false until a new time is recorded.
    if (v != channelInfo_.get()) {
        streamLost_.set(false);
        lastPictureMs_.set(0);
    }
    channelInfo_.set(std::move(v));
}

bool PLLiveCellBean::receivesPictures(qint64 nowMs) const
{
    const qint64 last = lastPictureMs_.get();
    if (last == 0 || streamLost()) {
        return false;
    }
    const int32_t rate = frameRate();
    // Two frame intervals, but at least kQuietFiguresMs: a rate of 1 gives 2000 ms, a rate of 25
    // gives 80 ms before the larger value is taken. A rate of 0 would divide by zero and leaves
    // the minimum alone.
    const qint64 quiet = std::max<qint64>(kQuietFiguresMs, rate > 0 ? 2 * 1000 / rate : 0);
    const qint64 age = nowMs - last;
    // A negative age, as after the clock was set back, counts as not receiving.
    return age >= 0 && age < quiet;
}

// Recording --------------------------------------------------------------------------------------
QString PLLiveCellBean::timeLocal()
{
    // The text becomes a file name, hence hyphens in the time instead of colons, which Windows
    // does not allow there.
    return SystemEnvironment::now()
        .toTimeZone(SystemEnvironment::timeZone())
        .toString(QStringLiteral("yyyy-MM-dd HH-mm-ss-zzz"));
}

bool PLLiveCellBean::startRecording()
{
    std::lock_guard<std::mutex> guard(recordingLock_);
    // Starting during a recording ends the earlier clip first. If the new file then fails to open,
    // the pane is left not recording.
    if (isRecording_.exchange(false)) {
        mp4Util_->closeMP4File();
    }
    const QString folder = TOBRFileUtil::documentsPath() + QLatin1Char('/') + QLatin1String(kClipFolder);
    QDir().mkpath(folder);
    const QString path = QStringLiteral("%1/%2.%3").arg(folder, timeLocal(), QLatin1String(kClipExtension));
    if (!mp4Util_->openMP4File(path, picWith(), picHeight(), frameRate())) {
        return false;
    }
    // Set after the file has opened, because writeMP4DataBytes goes by this flag and drops data
    // while it is false.
    isRecording_.set(true);
    return true;
}

bool PLLiveCellBean::stopRecording()
{
    std::lock_guard<std::mutex> guard(recordingLock_);
    // The exchange lets one of several stops close the file; the others get false.
    if (!isRecording_.exchange(false)) {
        return false;
    }
    return mp4Util_->closeMP4File();
}

void PLLiveCellBean::writeMP4DataBytes(const uint8_t *data, uint32_t dataLength, int32_t videoFormat, bool keyFrame,
                                       int64_t stamptime)
{
    if (isRecording()) {
        mp4Util_->writeMP4Data(data, dataLength, videoFormat, keyFrame, stamptime);
    }
}

// Picture ----------------------------------------------------------------------------------------
void PLLiveCellBean::reservePlanesLocked(size_t lumaBytes, size_t chromaBytes)
{
    planes_.reserve(lumaBytes, chromaBytes, kInitialLumaBytes, kInitialChromaBytes);
}

uint8_t *PLLiveCellBean::pucDataY()
{
    reservePlanesLocked(0, 0);
    return planes_.y.get();
}

uint8_t *PLLiveCellBean::pucDataU()
{
    reservePlanesLocked(0, 0);
    return planes_.u.get();
}

uint8_t *PLLiveCellBean::pucDataV()
{
    reservePlanesLocked(0, 0);
    return planes_.v.get();
}

PLLiveCellBean::CopyResult PLLiveCellBean::tryCopyPicture(const tagVOLDEXPictureData &picture)
{
    const auto width = static_cast<int64_t>(picture.ulPicWidth);
    const auto height = static_cast<int64_t>(picture.ulPicHeight);
    // Checked before the sizes are multiplied or memory is reserved, so a damaged header cannot
    // ask for a huge buffer.
    if (width <= 0 || height <= 0 || width > kMaxPictureWidth || height > kMaxPictureHeight) {
        appLog().warn("pane {}: a {}x{} picture is not shown", liveIndex(), width, height);
        return CopyResult::Refused;
    }
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    const size_t cw = chromaSide(static_cast<int32_t>(width));
    const size_t ch = chromaSide(static_cast<int32_t>(height));
    // A line shorter than its row would make copyRows read past the end of that line.
    if (!picture.pucData[0] || !picture.pucData[1] || !picture.pucData[2] || picture.ulLineSize[0] < w ||
        picture.ulLineSize[1] < cw || picture.ulLineSize[2] < cw) {
        return CopyResult::Refused;
    }
    // Busy leaves the stored picture untouched and lets the calling thread go on at once.
    std::unique_lock<PLPaneLock> guard(lock_, std::try_to_lock);
    if (!guard.owns_lock()) {
        return CopyResult::Busy;
    }
    // Must come before the plane pointers are fetched. A 1920 x 1080 picture needs 2073600 luma
    // bytes and 960 x 540 = 518400 for each chroma plane.
    reservePlanesLocked(w * h, cw * ch);
    copyRows(planes_.y.get(), picture.pucData[0], picture.ulLineSize[0], w, h);
    copyRows(planes_.u.get(), picture.pucData[1], picture.ulLineSize[1], cw, ch);
    copyRows(planes_.v.get(), picture.pucData[2], picture.ulLineSize[2], cw, ch);
    picWith_.set(static_cast<int32_t>(width));
    picHeight_.set(static_cast<int32_t>(height));
    hasVideoData_.set(true);
    // Released before ringing, so that a reader woken by the bell does not find the lock still
    // held here.
    guard.unlock();
    if (bell_) {
        bell_->ring();
    }
    return CopyResult::Copied;
}

bool PLLiveCellBean::tryReadPicture(const PictureReader &reader)
{
    std::unique_lock<PLPaneLock> guard(lock_, std::try_to_lock);
    if (!guard.owns_lock() || !hasVideoData_.get() || !planes_.y) {
        return false;
    }
    // The reader runs with the lock held: the pointers hold good for this call alone, and a slow
    // reader makes tryCopyPicture return Busy.
    reader(planes_.y.get(), planes_.u.get(), planes_.v.get(), picWith_.get(), picHeight_.get());
    hasVideoData_.set(false);
    return true;
}

void PLLiveCellBean::freePlanesLocked()
{
    planes_.release();
}

void PLLiveCellBean::freeYUVBuff()
{
    // Waits for the lock, unlike copying and reading, so the planes are not released under a
    // running reader.
    std::lock_guard<PLPaneLock> guard(lock_);
    freePlanesLocked();
    hasVideoData_.set(false);
}

QString PLLiveCellBean::description() const
{
    return QString::number(liveIndex());
}
