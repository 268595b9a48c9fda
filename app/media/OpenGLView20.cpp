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
    if (static_cast<uint32_t>(width) != _videoW || static_cast<uint32_t>(height) != _videoH) {
        setVideoSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    }
    makeCurrent();
    renderer_.upload(data, width, height);
    doneCurrent();
    pictureUploaded();
    return true;
}

void OpenGLView20::setPositionWithCoord(const float *coords)
{
    if (coords != nullptr) {
        PLTexCoords given;
        std::copy(coords, coords + given.size(), given.begin());
        coordVertices_ = PLZoomMath::flipT(given);
    }
    update();
}

void OpenGLView20::scaleWithScaleRatio(float ratio, float x, float y)
{
    if (ratio <= 1) {
        appLog().debug("scaleRatio==1.0f");
        coordVertices_ = PLZoomMath::kDefaultCoords;
        update();
        return;
    }
    const PLTexCoords window = PLZoomMath::zoomWindow(ratio, x, y);
    setPositionWithCoord(window.data());
}
