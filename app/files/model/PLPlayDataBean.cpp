/*
 * Copies a decoded picture's three planes row by row into buffers without line padding, and hands
 * them out again joined into one block. The store and copy bodies expect lock_ to be held; the try
 * variants take it themselves and give up when it is busy. Planes, size and hasVideoData_ change
 * together under that lock, so a reader gets one whole picture.
 */
#include "files/model/PLPlayDataBean.h"

#include "foundation/TOBRLogger.h"

#include <cstring>

void PLPlayDataBean::Plane::reserve(size_t wanted)
{
    // Growing drops the old bytes, which the caller then overwrites with the new picture; a
    // smaller picture reuses the larger buffer.
    if (wanted > size) {
        bytes = std::make_unique_for_overwrite<uint8_t[]>(wanted);
        size = wanted;
    }
}

PLPlayDataBean::PLPlayDataBean()
{
    y_.reserve(kInitialLumaBytes);
    u_.reserve(kInitialChromaBytes);
    v_.reserve(kInitialChromaBytes);
}

bool PLPlayDataBean::storePictureLocked(const tagVOLDEXPictureData &picture)
{
    const uint32_t width = picture.ulPicWidth;
    const uint32_t height = picture.ulPicHeight;
    const uint32_t chromaWidth = width / 2;
    const uint32_t chromaHeight = height / 2;
    // Bounding both sides before the products below caps the luma plane at 4096 x 3072 =
    // 12,582,912 bytes.
    const bool fits = width > 0 && height > 0 && width <= kMaxWidth && height <= kMaxHeight;
    const bool laidOut = picture.pucData[0] != nullptr && picture.pucData[1] != nullptr &&
                         picture.pucData[2] != nullptr && picture.ulLineSize[0] >= width &&
                         picture.ulLineSize[1] >= chromaWidth && picture.ulLineSize[2] >= chromaWidth;
    if (!fits || !laidOut) {
        // Every refusal is counted but just the first one is logged, so a clip of oversized
        // pictures does not flood the log.
        if (refused_.fetch_add(1) == 0) {
            appLog().warn("clip picture {}x{} refused (largest {}x{}, or planes missing)", width, height, kMaxWidth,
                          kMaxHeight);
        }
        return false;
    }
    const size_t luma = static_cast<size_t>(width) * height;
    const size_t chroma = static_cast<size_t>(chromaWidth) * chromaHeight;
    y_.reserve(luma);
    u_.reserve(chroma);
    v_.reserve(chroma);
    // Source lines may be longer than the picture: with width 640 and line size 704, row 2 is read
    // from byte 1408 and written at 1280.
    for (uint32_t row = 0; row < height; ++row) {
        std::memcpy(y_.bytes.get() + static_cast<size_t>(row) * width,
                    picture.pucData[0] + static_cast<size_t>(row) * picture.ulLineSize[0], width);
    }
    for (uint32_t row = 0; row < chromaHeight; ++row) {
        std::memcpy(u_.bytes.get() + static_cast<size_t>(row) * chromaWidth,
                    picture.pucData[1] + static_cast<size_t>(row) * picture.ulLineSize[1], chromaWidth);
        std::memcpy(v_.bytes.get() + static_cast<size_t>(row) * chromaWidth,
                    picture.pucData[2] + static_cast<size_t>(row) * picture.ulLineSize[2], chromaWidth);
    }
    hasVideoData_ = true;
    picWith_ = static_cast<int>(width);
    picHeight_ = static_cast<int>(height);
    stored_.fetch_add(1);
    return true;
}

bool PLPlayDataBean::tryStorePicture(const tagVOLDEXPictureData &picture)
{
    std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
    // A busy lock ends the call before either counter moves.
    return guard.owns_lock() && storePictureLocked(picture);
}

bool PLPlayDataBean::copyI420Locked(std::vector<uint8_t> *out, int *width, int *height) const
{
    if (!hasVideoData_) {
        return false;
    }
    const size_t luma = static_cast<size_t>(picWith_) * picHeight_;
    const size_t chroma = static_cast<size_t>(picWith_ / 2) * (picHeight_ / 2);
    // The vector is not shrunk: a 640 x 480 picture fills the first 460,800 bytes, and a larger
    // vector keeps old bytes behind them.
    if (out->size() < luma + 2 * chroma) {
        out->resize(luma + 2 * chroma);
    }
    std::memcpy(out->data(), y_.bytes.get(), luma);
    std::memcpy(out->data() + luma, u_.bytes.get(), chroma);
    std::memcpy(out->data() + luma + chroma, v_.bytes.get(), chroma);
    *width = picWith_;
    *height = picHeight_;
    return true;
}

bool PLPlayDataBean::tryCopyI420(std::vector<uint8_t> *out, int *width, int *height)
{
    std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
    return guard.owns_lock() && copyI420Locked(out, width, height);
}
