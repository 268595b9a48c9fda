/*
 * Holds the newest decoded picture as three tightly packed planes between the thread that delivers
 * pictures and the one that draws them. storePicture checks a picture, then copies it in; a Reader
 * locks the holder for its lifetime and copies the planes out as one block. Both sides only try
 * the lock, so neither waits: the loser drops its picture or gets nothing.
 */
#include "playback/model/PLRecordingViewDataBean.h"

#include "foundation/TOBRLogger.h"

#include <cstring>

bool PLRecordingViewDataBean::acceptsSize(int64_t width, int64_t height)
{
    return width >= 1 && height >= 1 && width <= kMaxPicWidth && height <= kMaxPicHeight;
}

size_t PLRecordingViewDataBean::packedSize(int32_t width, int32_t height)
{
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    // Halves are rounded down: 5 x 3 gives 15 + 2 * (2 * 1) = 19 bytes.
    return w * h + 2 * (w / 2) * (h / 2);
}

namespace {

// Rows of `width` bytes from a plane with its line size into a packed plane.
void copyRows(uint8_t *to, const uint8_t *from, uint32_t lineSize, size_t width, size_t rows)
{
    for (size_t row = 0; row < rows; ++row) {
        std::memcpy(to + row * width, from + row * lineSize, width);
    }
}

} // namespace

bool PLRecordingViewDataBean::storePicture(const tagVOLDEXPictureData &picture)
{
    const int64_t width = picture.ulPicWidth;
    const int64_t height = picture.ulPicHeight;
    if (!acceptsSize(width, height)) {
        appLog().warn("playback picture of {} x {} dropped: the holder takes 1 to {} x 1 to {}", width, height,
                      kMaxPicWidth, kMaxPicHeight);
        return false;
    }
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    // A picture one pixel wide or high has no chroma samples after halving, so its chroma planes
    // may be null.
    const bool chroma = h > 1 && w > 1;
    if (picture.pucData[0] == nullptr || picture.ulLineSize[0] < w ||
        (chroma && (picture.pucData[1] == nullptr || picture.pucData[2] == nullptr || picture.ulLineSize[1] < w / 2 ||
                    picture.ulLineSize[2] < w / 2))) {
        appLog().warn("playback picture of {} x {} dropped: planes shorter than its rows", width, height);
        return false;
    }
    std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
    if (!guard.owns_lock()) {
        return false; // the redraw reads it: this picture is dropped
    }
    // Buffers grow but do not shrink. After a smaller picture, bytes of an older one remain behind
    // it, so the valid length comes from picWith_ and picHeight_ and not from size().
    if (y_.size() < w * h) {
        y_.resize(w * h);
    }
    const size_t quarter = (w / 2) * (h / 2);
    if (u_.size() < quarter) {
        u_.resize(quarter);
        v_.resize(quarter);
    }
    hasVideoData_ = true;
    ++pictureCount_;
    picWith_ = static_cast<int32_t>(width);
    picHeight_ = static_cast<int32_t>(height);
    copyRows(y_.data(), picture.pucData[0], picture.ulLineSize[0], w, h);
    if (chroma) {
        copyRows(u_.data(), picture.pucData[1], picture.ulLineSize[1], w / 2, h / 2);
        copyRows(v_.data(), picture.pucData[2], picture.ulLineSize[2], w / 2, h / 2);
    }
    return true;
}

PLRecordingViewDataBean::Reader::Reader(PLRecordingViewDataBean &holder)
    : holder_(holder), lock_(holder.lock_, std::try_to_lock)
{}

size_t PLRecordingViewDataBean::Reader::copyPacked(std::vector<uint8_t> &out) const
{
    // Returns 0 when the lock was not obtained or no picture has been stored yet; out is then left
    // unchanged.
    if (!locked() || !holder_.hasVideoData_) {
        return 0;
    }
    const size_t w = static_cast<size_t>(holder_.picWith_);
    const size_t h = static_cast<size_t>(holder_.picHeight_);
    const size_t n = w * h;
    const size_t quarter = (w / 2) * (h / 2);
    // out may stay larger than the picture, which lets a caller reuse it. Use the returned length:
    // a 4 x 2 picture returns 12 whatever out.size() is.
    if (out.size() < n + 2 * quarter) {
        out.resize(n + 2 * quarter);
    }
    std::memcpy(out.data(), holder_.y_.data(), n);
    if (quarter > 0) {
        std::memcpy(out.data() + n, holder_.u_.data(), quarter);
        std::memcpy(out.data() + n + quarter, holder_.v_.data(), quarter);
    }
    return n + 2 * quarter;
}
