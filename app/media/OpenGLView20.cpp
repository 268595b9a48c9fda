/*
 * Takes I420 pictures in three forms (one packed buffer, three plane pointers, or a set that may
 * be exchanged) and passes each to the base view. Every form goes through canDraw first, then
 * records a changed size, then hands the picture on, so a refused picture leaves the recorded size
 * alone. Zooming is separate: it changes only the stored texture coordinates and renders again.
 */
#include "media/OpenGLView20.h"

#include "foundation/TOBRLogger.h"

#include <algorithm>

OpenGLView20::OpenGLView20(QWidget *parent) : OpenGLView20(parent, YuvGLRenderer::kShaderTexts) {}

OpenGLView20::OpenGLView20(QWidget *parent, const YuvShaderTexts &texts) : YuvGLView(parent, kClearColour, texts) {}

void OpenGLView20::setVideoSize(uint32_t width, uint32_t height)
{
    _videoW = width;
    _videoH = height;
}

bool OpenGLView20::displayYUV420pData(const uint8_t *data, int width, int height, size_t bufferLength)
{
    if (!canDraw(data, width, height, bufferLength, "OpenGLView20")) {
        return false;
    }
    // The casts rely on canDraw having refused sides under 2, so no negative value wraps to a huge
    // unsigned one.
    if (static_cast<uint32_t>(width) != _videoW || static_cast<uint32_t>(height) != _videoH) {
        setVideoSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    }
    takePicture(YuvGLRenderer::planesOf(data, width, height), width, height);
    return true;
}

bool OpenGLView20::displayYUV420pPlanes(const std::array<const uint8_t *, 3> &planes, int width, int height)
{
    // Checked here because canDraw is given only the luma pointer.
    if (planes[1] == nullptr || planes[2] == nullptr) {
        return false;
    }
    // The planes' length is the caller's to keep: the luma plane is checked as the whole picture.
    if (!canDraw(planes[0], width, height, YuvGLRenderer::pictureBytes(width, height), "OpenGLView20")) {
        return false;
    }
    if (static_cast<uint32_t>(width) != _videoW || static_cast<uint32_t>(height) != _videoH) {
        setVideoSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    }
    takePicture(planes, width, height);
    return true;
}

bool OpenGLView20::tradeYUV420pPlanes(YuvPlanes &planes, int width, int height)
{
    // The set's length is checked here: the luma plane stands for the whole picture in canDraw.
    if (!canDraw(planes.y.get(), width, height, YuvGLRenderer::pictureBytes(width, height), "OpenGLView20")) {
        return false;
    }
    const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Odd sides round up, so the last column and row keep their chroma: 5x3 needs 15 luma bytes
    // and 3 * 2 = 6 per chroma plane.
    const size_t chroma = static_cast<size_t>((width + 1) / 2) * static_cast<size_t>((height + 1) / 2);
    if (!planes.holds(luma, chroma)) {
        appLog().warn("OpenGLView20: planes too short for a {}x{} picture", width, height);
        return false;
    }
    if (static_cast<uint32_t>(width) != _videoW || static_cast<uint32_t>(height) != _videoH) {
        setVideoSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    }
    tradePicture(planes, width, height);
    return true;
}

void OpenGLView20::setPositionWithCoord(const float *coords)
{
    // Null skips the update but still renders; otherwise eight floats are read, an s and t per
    // corner.
    if (coords != nullptr) {
        PLTexCoords given;
        std::copy(coords, coords + given.size(), given.begin());
        coordVertices_ = PLZoomMath::flipT(given);
    }
    render();
}

void OpenGLView20::scaleWithScaleRatio(float ratio, float x, float y)
{
    if (ratio <= 1) {
        appLog().debug("scaleRatio==1.0f");
        // Stored directly, since going through setPositionWithCoord would flip t.
        coordVertices_ = PLZoomMath::kDefaultCoords;
        render();
        return;
    }
    const PLTexCoords window = PLZoomMath::zoomWindow(ratio, x, y);
    setPositionWithCoord(window.data());
}
