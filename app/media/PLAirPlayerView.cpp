/*
 * Turns mouse, wheel and touchpad events into zoom requests for the picture that the base class
 * draws. The event handlers reduce each input to a pinch or a pan with a start, updates and an
 * end; the zoom state answers an update with a ratio and a centre, or with nothing, and apply
 * passes an answer on to scaleWithScaleRatio. While the gestures are switched off, the handlers
 * hand their events to the base class.
 */
#include "media/PLAirPlayerView.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

namespace {

// A pinch is in progress in one of the player views (they share it; gestures come on the GUI thread).
bool g_pinching = false;

// The scale one Ctrl+wheel step stands for: opening or closing a pinch.
constexpr double kWheelPinchOpen = 2.0;
constexpr double kWheelPinchClose = 0.5;

} // namespace

PLAirPlayerView::PLAirPlayerView(QWidget *parent) : OpenGLView20(parent) {}

void PLAirPlayerView::setPanGestureRecognizersWithIsRecord(bool isRecord)
{
    if (isRecord) {
        addPanGestureRecognizer();
    } else {
        removePanGestureRecognizer();
    }
}

void PLAirPlayerView::addPanGestureRecognizer()
{
    // Clears panning_ too, so a drag already under way does not carry over: panning needs a new
    // press.
    removePanGestureRecognizer();
    gestures_ = true;
}

void PLAirPlayerView::removePanGestureRecognizer()
{
    gestures_ = false;
    panning_ = false;
}

void PLAirPlayerView::apply(const std::optional<PLZoomMath::ZoomRequest> &request)
{
    if (request) {
        scaleWithScaleRatio(request->ratio, request->x, request->y);
    }
}

void PLAirPlayerView::handlePinchPress(Qt::GestureState state, double scale)
{
    switch (state) {
    case Qt::GestureStarted:
        g_pinching = true;
        break;
    case Qt::GestureUpdated:
        // An update counts only between a start and an end; without a start it leaves the zoom as
        // it is.
        if (g_pinching) {
            apply(zoom_.pinchChanged(scale, QSizeF(size())));
        }
        break;
    default:
        g_pinching = false;
        break;
    }
}

void PLAirPlayerView::handlePan(Qt::GestureState state, const QPointF &location)
{
    if (state == Qt::GestureStarted) {
        zoom_.panBegan(location);
    } else if (state == Qt::GestureUpdated) {
        // Event positions and size() are both in the widget's logical pixels, so the step and the
        // view size can be combined directly. A finished pan needs no work, as each move has
        // already been applied.
        apply(zoom_.panMoved(location, QSizeF(size())));
    }
}

bool PLAirPlayerView::nativeGesture(QNativeGestureEvent *event)
{
    switch (event->gestureType()) {
    case Qt::BeginNativeGesture:
        nativeScale_ = 1;
        handlePinchPress(Qt::GestureStarted, nativeScale_);
        return true;
    case Qt::ZoomNativeGesture:
        // Each event carries only the change since the previous one, while handlePinchPress
        // expects the scale since the start, so the factors are multiplied up: two events of 0.1
        // give 1.1, then 1.21.
        nativeScale_ *= 1 + event->value();
        handlePinchPress(Qt::GestureUpdated, nativeScale_);
        return true;
    case Qt::EndNativeGesture:
        handlePinchPress(Qt::GestureFinished, nativeScale_);
        return true;
    default:
        return false;
    }
}

bool PLAirPlayerView::event(QEvent *event)
{
    if (gestures_ && event->type() == QEvent::NativeGesture &&
        nativeGesture(static_cast<QNativeGestureEvent *>(event))) {
        event->accept();
        return true;
    }
    return OpenGLView20::event(event);
}

void PLAirPlayerView::mousePressEvent(QMouseEvent *event)
{
    if (!gestures_ || event->button() != Qt::LeftButton) {
        OpenGLView20::mousePressEvent(event);
        return;
    }
    panning_ = true;
    handlePan(Qt::GestureStarted, event->position());
    event->accept();
}

void PLAirPlayerView::mouseMoveEvent(QMouseEvent *event)
{
    if (!gestures_ || !panning_) {
        OpenGLView20::mouseMoveEvent(event);
        return;
    }
    handlePan(Qt::GestureUpdated, event->position());
    event->accept();
}

void PLAirPlayerView::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing another button during a drag leaves panning_ set, so the pan goes on until the
    // left button is released.
    if (!gestures_ || !panning_ || event->button() != Qt::LeftButton) {
        OpenGLView20::mouseReleaseEvent(event);
        return;
    }
    panning_ = false;
    handlePan(Qt::GestureFinished, event->position());
    event->accept();
}

void PLAirPlayerView::wheelEvent(QWheelEvent *event)
{
    const int steps = event->angleDelta().y();
    // A purely horizontal wheel movement has a vertical delta of 0 and gives no direction, so it
    // goes to the base class.
    if (!gestures_ || !(event->modifiers() & Qt::ControlModifier) || steps == 0) {
        OpenGLView20::wheelEvent(event);
        return;
    }
    const double scale = steps > 0 ? kWheelPinchOpen : kWheelPinchClose;
    // One wheel event plays a whole pinch: without the start the update would be ignored, and the
    // end clears the shared flag again.
    handlePinchPress(Qt::GestureStarted, 1);
    handlePinchPress(Qt::GestureUpdated, scale);
    handlePinchPress(Qt::GestureFinished, scale);
    event->accept();
}
