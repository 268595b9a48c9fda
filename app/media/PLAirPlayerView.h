#pragma once
// The player view of the live panes and the playback screens: an OpenGLView20 whose own pinch and
// pan drive its digital zoom, switched on only through setPanGestureRecognizersWithIsRecord.
// On the desktop a pinch is Ctrl+wheel or a touchpad pinch, a pan is a drag with the left button.
// The zoom has two levels: the whole picture or its middle two thirds.

#include "media/OpenGLView20.h"
#include "media/PLZoomMath.h"

#include <QPointF>

class QNativeGestureEvent;

class PLAirPlayerView : public OpenGLView20 {
    Q_OBJECT
public:
    explicit PLAirPlayerView(QWidget *parent = nullptr);

    // True: the view's pinch and pan are on; false: off (the events go to the parent).
    void setPanGestureRecognizersWithIsRecord(bool isRecord);
    void addPanGestureRecognizer();
    void removePanGestureRecognizer();
    bool hasPanGestureRecognizers() const { return gestures_; }

    // A pinch: started, updated with its scale since the start, finished.
    void handlePinchPress(Qt::GestureState state, double scale);
    // A pan: started at, then moved to a point of the view.
    void handlePan(Qt::GestureState state, const QPointF &location);

    float recordScale() const { return zoom_.recordScale(); }
    QPointF recordCenterPoint() const { return zoom_.recordCenterPoint(); }

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    bool nativeGesture(QNativeGestureEvent *event);
    void apply(const std::optional<PLZoomMath::ZoomRequest> &request);

    bool gestures_ = false;
    bool panning_ = false;
    double nativeScale_ = 1;
    PLZoomMath::ZoomPanState zoom_;
};
