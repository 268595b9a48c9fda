/*
 * Computes which part of the picture a zoomed view shows. ZoomPanState turns pinches and pans into
 * a ratio and a centre given as fractions, and zoomWindow turns such values into texture corners.
 */
#include "media/PLZoomMath.h"

#include <algorithm>

namespace PLZoomMath {

PLTexCoords flipT(const PLTexCoords &coords)
{
    PLTexCoords out = coords;
    for (size_t i = 1; i < out.size(); i += 2) {
        out[i] = 1 - out[i];
    }
    return out;
}

PLTexCoords zoomWindow(float ratio, float x, float y)
{
    // Half the window's side: ratio 1.5 gives 1/3, so x = 0.5 spans 1/6 to 5/6. With x = 0.1 the
    // left edge would be negative, so the window becomes 0 to 2/3, keeping its width.
    const float h = 0.5f / ratio;
    float left = x - h;
    if (left < 0) {
        left = 0;
    } else if (x + h > 1) {
        left = 1 - 2 * h;
    }
    const float right = left + 2 * h;
    float bottom;
    if (y + h > 1) {
        bottom = 1;
    } else if (y - h < 0) {
        bottom = 2 * h;
    } else {
        bottom = y + h;
    }
    const float top = bottom - 2 * h;
    PLTexCoords corners = {left, bottom, right, bottom, left, top, right, top};
    // Takes off rounding errors that could put a corner just outside the picture.
    for (float &v : corners) {
        v = std::clamp(v, 0.0f, 1.0f);
    }
    return corners;
}

ZoomRequest ZoomPanState::requestFor(const QSizeF &view) const
{
    const double zoomedWidth = view.width() * recordScale_;
    const double zoomedHeight = view.height() * recordScale_;
    // x runs against the centre, so the picture follows the pointer: in a view 300 wide at scale
    // 1.5, moving the centre from 150 to 300 takes x from 2/3 to 1/3.
    return {recordScale_, static_cast<float>(1 - center_.x() / zoomedWidth),
            static_cast<float>(center_.y() / zoomedHeight)};
}

std::optional<ZoomRequest> ZoomPanState::pinchChanged(double gestureScale, const QSizeF &view)
{
    if (gestureScale < 1) {
        recordScale_ = kWholeScale;
    } else if (gestureScale > 1) {
        recordScale_ = kZoomedScale;
    } else {
        return std::nullopt;
    }
    // The window is centred: the middle of the magnified picture.
    center_ = QPointF(view.width() * recordScale_ / 2, view.height() * recordScale_ / 2);
    return ZoomRequest{recordScale_, 0.5f, 0.5f};
}

void ZoomPanState::panBegan(const QPointF &location)
{
    last_ = location;
}

std::optional<ZoomRequest> ZoomPanState::panMoved(const QPointF &location, const QSizeF &view)
{
    const QPointF step = location - last_;
    // Updated even when not zoomed, so a later zoom during the same drag does not make the window
    // jump.
    last_ = location;
    if (recordScale_ <= 1 || view.isEmpty()) {
        return std::nullopt;
    }
    const double w = view.width();
    const double h = view.height();
    const double s = recordScale_;
    // Keeps half a view between the centre and each edge: for width 300 at scale 1.5, the range is
    // 150 to 300.
    center_.setX(std::clamp(center_.x() + step.x(), w / 2, w * s - w / 2));
    center_.setY(std::clamp(center_.y() + step.y(), h / 2, h * s - h / 2));
    return requestFor(view);
}

} // namespace PLZoomMath
