#pragma once
// The digital zoom of the player views as plain arithmetic: which part of the picture the view
// shows (texture coordinates of its four corners), and how pinch and pan move that window.

#include <QPointF>
#include <QSizeF>

#include <array>
#include <optional>

// Texture coordinates (s, t) of the corners top-left, top-right, bottom-left, bottom-right.
using PLTexCoords = std::array<float, 8>;

namespace PLZoomMath {

// The whole picture, its first row at the top.
constexpr PLTexCoords kDefaultCoords = {0, 0, 1, 0, 0, 1, 1, 1};
// Zoom of a pinch that opens (the view shows the middle two thirds), and of one that closes.
constexpr float kZoomedScale = 1.5f;
constexpr float kWholeScale = 1.0f;

// Every second value (the t of each corner) replaced by 1 - t.
PLTexCoords flipT(const PLTexCoords &coords);

// The window of 1/ratio of the picture around (x, y): x measured from the picture's left edge, y
// from its bottom edge, both as fractions; moved inward so that it never leaves the picture. Corners
// (left, bottom), (right, bottom), (left, top), (right, top), before flipT. Only for ratio > 1.
PLTexCoords zoomWindow(float ratio, float x, float y);

struct ZoomRequest {
    float ratio;
    float x;
    float y;
};

// Pinch and pan of one player view. recordScale 0 (never pinched) or 1 shows the whole picture,
// 1.5 the middle two thirds; recordCenterPoint is the centre of the visible window in the
// coordinates of the picture magnified to recordScale times the view's size.
class ZoomPanState {
public:
    float recordScale() const { return recordScale_; }
    QPointF recordCenterPoint() const { return center_; }

    // A change of a pinch with the gesture's scale since it began: below 1 shows the whole
    // picture, above 1 the middle two thirds; exactly 1 changes nothing (no request).
    std::optional<ZoomRequest> pinchChanged(double gestureScale, const QSizeF &view);
    // A pan begins at this point of the view.
    void panBegan(const QPointF &location);
    // The pointer moved: the window follows the movement since the previous event, up to the
    // picture's edges. Nothing while the view is not zoomed.
    std::optional<ZoomRequest> panMoved(const QPointF &location, const QSizeF &view);

private:
    ZoomRequest requestFor(const QSizeF &view) const;

    float recordScale_ = 0;
    QPointF center_;
    QPointF last_;
};

} // namespace PLZoomMath
