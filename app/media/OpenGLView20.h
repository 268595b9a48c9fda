#pragma once
// Video view: draws planar YUV 4:2:0 (I420) pictures (see YuvGLView for the two ways) over the
// whole view, the part of the picture shown narrowing for a digital zoom.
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
    // The same from three planes of packed rows (Y width x height, U and V (width/2) x (height/2)),
    // each at least that long (the caller's to check); false for a missing plane.
    bool displayYUV420pPlanes(const std::array<const uint8_t *, 3> &planes, int width, int height);
    // The same without a copy, from a writer's set (chroma rows of (width + 1) / 2 bytes, each plane
    // at least as long as the picture's): drawing by image, the view keeps the set and leaves its
    // previous one in `planes` for the writer to reuse; by OpenGL the set is uploaded and stays. False
    // (the set untouched) when the view cannot draw the picture.
    bool tradeYUV420pPlanes(YuvPlanes &planes, int width, int height);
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
    // From the top-left, top-right and bottom-left corners' coordinates.
    QRectF pictureWindow() const override
    {
        return QRectF(QPointF(coordVertices_[0], coordVertices_[1]), QPointF(coordVertices_[2], coordVertices_[5]));
    }

private:
    PLTexCoords coordVertices_ = PLZoomMath::kDefaultCoords;
};
