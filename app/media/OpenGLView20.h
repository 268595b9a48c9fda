#pragma once
// Video view: draws planar YUV 4:2:0 (I420) pictures with OpenGL - three single-channel textures,
// one YUV-to-RGB program and a full-view quad whose texture coordinates narrow for a digital zoom.
// The border and a cleared view are light grey. GUI thread only.

#include "media/PLZoomMath.h"
#include "media/YuvGLView.h"

#include <array>
#include <cstddef>
#include <cstdint>

class OpenGLView20 : public YuvGLView {
    Q_OBJECT
public:
    static constexpr std::array<float, 4> kClearColour = {0.859f, 0.859f, 0.859f, 1.0f};
    // The quad: a triangle strip over the whole viewport.
    static constexpr std::array<float, 8> kPositions = {-1, 1, 1, 1, -1, -1, 1, -1};

    explicit OpenGLView20(QWidget *parent = nullptr);

    // Draws the picture: Y (width x height), U and V ((width/2) x (height/2)) packed in one buffer
    // of bufferLength bytes, which the caller keeps. Nothing while the view is not shown; false,
    // logged, for no buffer, a side under 2 pixels or planes beyond the buffer; false when the view
    // has no working program.
    bool displayYUV420pData(const uint8_t *data, int width, int height, size_t bufferLength);
    void setVideoSize(uint32_t width, uint32_t height);
    // Texture coordinates of the four corners (top-left, top-right, bottom-left, bottom-right) with
    // each t replaced by 1 - t; none keeps the ones stored.
    void setPositionWithCoord(const float *coords);
    // Digital zoom: 1/ratio of the picture around (x, y) (x from the left edge, y from the bottom
    // edge, fractions of the picture); ratio <= 1 shows the whole picture again.
    void scaleWithScaleRatio(float ratio, float x, float y);

    const PLTexCoords &coordVertices() const { return coordVertices_; }

protected:
    // A view drawing with other program texts.
    OpenGLView20(QWidget *parent, const YuvShaderTexts &texts);

    const float *positions() const override { return kPositions.data(); }
    const float *texCoords() const override { return coordVertices_.data(); }

private:
    PLTexCoords coordVertices_ = PLZoomMath::kDefaultCoords;
};
