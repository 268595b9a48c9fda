#include "media/PLMp4.h"

#include "foundation/TOBRLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The stream description's audio fields: no audio track is declared (none is ever written).
constexpr int32_t kNoAudioTrack = MP4ENC_AUDIO_TRACK + 1;
constexpr uint32_t kSamplesPerSec = 44100;
constexpr uint32_t kBitsPerSample = 16;
constexpr uint32_t kChannels = 1;

const char *FormatName(int32_t videoFormat)
{
    return videoFormat == PLMp4::kVideoFormatH265 ? "H.265" : "H.264";
}

} // namespace

PLMp4::~PLMp4()
{
    closeMP4File();
}

bool PLMp4::isOpen() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return hFile_ >= 0;
}

bool PLMp4::openMP4File(const QString &path, int32_t width, int32_t height, int32_t frameRate)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (hFile_ >= 0) {
        closeLocked();
    }
    if (path.isEmpty() || width < 0 || height < 0) {
        appLog().error("mp4 file open failed: no path or a negative picture size ({}x{})", width, height);
        return false;
    }
    const QByteArray name = path.toUtf8();
    // A new file only: an existing file or a link at the path is never written through.
    const int fd = MP4ENC_OpenFile(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    if (fd < 0) {
        appLog().error("mp4 file open failed: {}: {}", name.constData(), std::strerror(errno));
        return false;
    }
    fchmod(fd, kFileMode);
    hFile_ = fd;
    path_ = path;
    stStreamInfo_ = tagFormatStreamInfo{};
    stStreamInfo_.ulPicWidth = static_cast<uint32_t>(width);
    stStreamInfo_.ulPicHeight = static_cast<uint32_t>(height);
    stStreamInfo_.ulVideoFameRate = frameRate > 0 ? static_cast<uint32_t>(frameRate) : 0;
    saveKeyFrame_ = false;
    refusedFormatLogged_ = false;
    appLog().info("mp4 file open ok, file {}, FileName{}", fd, name.constData());
    return true;
}

bool PLMp4::createWriterLocked(int32_t videoFormat, int64_t stamptime)
{
    stStreamInfo_.enVideoId = videoFormat == kVideoFormatH265 ? MP4ENC_VIDEO_H265 : MP4ENC_VIDEO_H264;
    stStreamInfo_.enAudioId = kNoAudioTrack;
    stStreamInfo_.ulSamplesPerSec = kSamplesPerSec;
    stStreamInfo_.ulBitsPerSample = kBitsPerSample;
    stStreamInfo_.ulChannels = kChannels;
    hEncoder_ = MP4ENC_Create(&stStreamInfo_, hFile_);
    if (hEncoder_ == nullptr) {
        appLog().error("mp4 encoder init failed");
        return false;
    }
    videoFormat_ = videoFormat;
    dlStartTime_ = stamptime;
    lastStamp_ = stamptime;
    clipTicks_ = 0;
    appLog().info("mp4 {} clip starts at time stamp {}", FormatName(videoFormat), stamptime);
    return true;
}

// Milliseconds since the clip's first frame. The stamps are 32-bit RTP times widened: each step is
// taken modulo 2^32, so a stamp that wraps past zero during a clip still moves the time forward.
uint64_t PLMp4::clipTimeMsLocked(int64_t stamptime)
{
    const auto step = static_cast<int32_t>(
        static_cast<uint32_t>(static_cast<uint64_t>(stamptime) - static_cast<uint64_t>(lastStamp_)));
    clipTicks_ += step;
    lastStamp_ = stamptime;
    return clipTicks_ > 0 ? static_cast<uint64_t>(clipTicks_ / kTicksPerMs) : 0;
}

bool PLMp4::writeMP4Data(const uint8_t *data, uint32_t dataLength, int32_t videoFormat, bool keyFrame,
                         int64_t stamptime)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (hFile_ < 0) {
        return false; // no clip open (or its file could not be created): nothing is stored
    }
    if (data == nullptr || dataLength == 0) {
        appLog().warn("mp4 frame refused: no data");
        return false;
    }
    const bool known = videoFormat == kVideoFormatH264 || videoFormat == kVideoFormatH265;
    if (!known || (hEncoder_ != nullptr && videoFormat != videoFormat_)) {
        if (!refusedFormatLogged_) {
            appLog().warn("mp4 frames of video format {} refused (the clip holds {})", videoFormat,
                          hEncoder_ != nullptr ? FormatName(videoFormat_) : "H.264 or H.265");
            refusedFormatLogged_ = true;
        }
        return false;
    }
    if (hEncoder_ == nullptr && !createWriterLocked(videoFormat, stamptime)) {
        return false; // the next frame tries again, with its own stamp as the start
    }
    const uint64_t ms = clipTimeMsLocked(stamptime);
    if (keyFrame) {
        saveKeyFrame_ = true;
    }
    if (!saveKeyFrame_) {
        appLog().debug("mp4 need key frame fisrt");
        return false;
    }

    tagFormatFrameInfo frame{};
    frame.lStreamIndex = MP4ENC_STREAM_VIDEO;
    if (keyFrame) {
        // The writer cuts the parameter sets out of a key frame in place; the caller's buffer is
        // decoded after this call, so the writer gets a copy.
        keyFrame_.assign(data, data + dataLength);
        frame.pucData = keyFrame_.data();
    } else {
        frame.pucData = const_cast<uint8_t *>(data); // other frames are only read
    }
    frame.ulDataLen = dataLength;
    frame.ulKeyFrame = keyFrame ? 1 : 0;
    frame.dlTimeStamp = ms;
    frame.ulFrameRate = stStreamInfo_.ulVideoFameRate;
    frame.dlSequence = static_cast<uint64_t>(dlVideoSequence_++);
    if (MP4ENC_WriteFrame(hEncoder_, &frame) != 0) {
        appLog().warn("mp4 encode frame failed");
        return false;
    }
    return true;
}

// Removes the clip file when it is still empty and still the file this recorder created.
void PLMp4::removeEmptyFileLocked()
{
    struct stat opened {};
    struct stat named {};
    const QByteArray name = path_.toUtf8();
    if (fstat(hFile_, &opened) != 0 || opened.st_size != 0 || lstat(name.constData(), &named) != 0 ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
        return;
    }
    if (unlink(name.constData()) != 0) {
        appLog().warn("empty clip {} not removed: {}", name.constData(), std::strerror(errno));
    }
}

bool PLMp4::closeMP4File()
{
    std::lock_guard<std::mutex> guard(lock_);
    return closeLocked();
}

bool PLMp4::closeLocked()
{
    bool completed = false;
    if (hEncoder_ != nullptr) {
        completed = MP4ENC_Destroy(hEncoder_) == 0;
        hEncoder_ = nullptr;
    }
    if (hFile_ >= 0) {
        if (!completed) {
            removeEmptyFileLocked();
        }
        if (MP4ENC_CloseFile(hFile_) != 0) {
            completed = false;
        }
        hFile_ = -1;
        appLog().info("mp4 file {} closed, clip {}", path_.toStdString(), completed ? "complete" : "not written");
    }
    saveKeyFrame_ = false;
    keyFrame_.clear();
    keyFrame_.shrink_to_fit();
    return completed;
}
