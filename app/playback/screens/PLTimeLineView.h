#pragma once
// The time ruler under the playback picture: draws the ruler's state (PLTimeLine: the offset, the
// scale, the recorded stretches and the running clip) as a clock scale with major and minor ticks
// and their time-of-day labels, the stretches as filled bars and the clip's stretch over them, and
// turns a mouse drag or the wheel into pans of that state.

#include "playback/model/PLTimeLine.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class PLTimer;
class PLTimerSource;

class PLTimeLineView : public QWidget, public PLTimeLine {
    Q_OBJECT

public:
    static constexpr double kBarHeight = 30;
    static constexpr double kWheelEndSeconds = 0.3; // a wheel pan ends this long after its last step
    static constexpr double kPixelsPerWheelDegree = 1.0;

    struct Tick {
        double x = 0;
        bool major = false;
        QString label; // major ticks only
    };

    explicit PLTimeLineView(QWidget *parent = nullptr);
    ~PLTimeLineView() override;

    // The wheel's end timer (the event loop unless a test gives its own).
    void setTimerSource(PLTimerSource *source);

    double yOffset() const { return yOffset_; }
    void setYOffset(double y);
    double offsetY() const { return offsetY_; }
    const QFont &font() const { return font_; }
    void setFont(const QFont &font) { font_ = font; }

    // PLTimeLine: a repaint.
    void redraw() override { update(); }

    // What a redraw paints, for a view `width` pixels wide.
    std::vector<Tick> ticks(double width) const;
    std::vector<QRectF> bars() const;
    // The clip mark (a width below 0 extends left of the centre line); empty when off.
    QRectF clipMark() const;
    // The top of the bars: label height + base line + 1 + major tick length.
    double barTop() const;

    // Colours of the bars, the clip mark, and the lines and labels.
    static QColor rectFillColor() { return QColor(74, 150, 229); }
    static QColor clipRecordColor() { return QColor::fromRgbF(1.0f, 1.0f, 0.353f, 0.627f); }
    static QColor lineAndTextColer() { return QColor(34, 34, 34); }

signals:
    // The ruler was laid out at a new width (its owner sets halfHourWidth to an eighth of it).
    void widthChanged(int width);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QString labelOfTick(long long k) const;

    PLTimerSource *timers_ = nullptr;
    std::unique_ptr<PLTimer> wheelEnd_;
    double offsetY_ = 2;
    double heightHour_ = 10;
    double heightHalfHour_ = 5;
    double yOffset_ = 0;
    QFont font_;
    bool dragging_ = false; // a mouse drag has begun
    bool pressed_ = false;
    double lastX_ = 0;
    bool wheeling_ = false;
};
