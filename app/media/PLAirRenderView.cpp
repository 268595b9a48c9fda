/*
 * Checks each I420 picture, brings the textures to its size and hands its planes to the base class
 * for drawing. The planes point into the buffer, so they are valid only during the call.
 */
#include "media/PLAirRenderView.h"

PLAirRenderView::PLAirRenderView(QWidget *parent) : YuvGLView(parent, kClearColour, YuvGLRenderer::kShaderTexts) {}

void PLAirRenderView::setVideoSize(uint32_t width, uint32_t height)
{
    _videoW = width;
    _videoH = height;
    // The size is recorded before this check, even when there is no renderer to allocate for.
    if (path() != DrawPath::OpenGL || context() == nullptr || !renderer_.ready()) {
        return;
    }
    makeCurrent();
    renderer_.allocate(static_cast<int>(width), static_cast<int>(height));
    doneCurrent();
}

bool PLAirRenderView::displayYUV420pData(std::vector<uint8_t> data, int width, int height)
{
    // data is this call's own: it is freed when the call returns, drawn or not.
    if (!canDraw(data.data(), width, height, data.size(), "PLAirRenderView")) {
        return false;
    }
    // Runs after canDraw has accepted the size, so the casts to unsigned see no negative values.
    if (static_cast<uint32_t>(width) != _videoW || static_cast<uint32_t>(height) != _videoH) {
        setVideoSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    }
    takePicture(YuvGLRenderer::planesOf(data.data(), width, height), width, height);
    return true;
}
