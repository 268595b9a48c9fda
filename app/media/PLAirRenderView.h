#pragma once
// A video view without zoom that takes each picture it is given: the buffer is the view's from the
// call on and is freed when the call returns, whether it was drawn or not. Its textures are
// allocated at each new picture size and updated in place. The border and a cleared view are
// black. GUI thread only.

#include "media/YuvGLView.h"

#include <array>
#include <cstdint>
#include <vector>

class PLAirRenderView : public YuvGLView {
    Q_OBJECT
public:
    static constexpr std::array<float, 4> kClearColour = {0, 0, 0, 1};
    // The quad and its texture coordinates: the whole picture, first row at the top.
    static constexpr std::array<float, 8> kPositions = {-1, -1, 1, -1, -1, 1, 1, 1};
    static constexpr std::array<float, 8> kTexCoords = {0, 1, 1, 1, 0, 0, 1, 0};

    explicit PLAirRenderView(QWidget *parent = nullptr);

    // Draws the I420 picture in the buffer (width x height luma, then the two quarter chroma
    // planes) and frees it. False while the view is not shown or has no working program; false,
    // logged, for a side under 2 pixels or a buffer too short.
    bool displayYUV420pData(std::vector<uint8_t> data, int width, int height);
    // Allocates the textures at the size (zero-filled).
    void setVideoSize(uint32_t width, uint32_t height);

protected:
    const float *positions() const override { return kPositions.data(); }
    const float *texCoords() const override { return kTexCoords.data(); }
    QRectF pictureWindow() const override { return QRectF(0, 0, 1, 1); }
};
