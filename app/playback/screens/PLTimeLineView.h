#pragma once
// The time ruler under the playback picture: a clock scale with major and minor ticks and their
// time-of-day labels, the recorded stretches as filled bars, and the stretch of a running clip. The
// ruler keeps a pixel offset, a scale, the bars and the clip mark; its owner turns times into offsets
// and back. A drag (or the wheel) pans it and reports to the delegate.
//
// Coordinates: the ruler is 8 x halfHourWidth wide with its centre line at 4 x halfHourWidth. With
// g = gradutionState (minutes per tick) and Z the owner's zero clock (a local midnight), tick k lies
// at xOffset + k x intervalHalfHour and stands for Z + (k - 4) x g minutes; even k are major ticks.
// A bar (p, w) lies at xOffset + 4 x intervalHalfHour - p, w pixels wide.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class PLTimeLineView;
class PLTimer;
class PLTimerSource;

class PLTimeLineViewDelegate {
public:
    virtual ~PLTimeLineViewDelegate() = default;
    // The offset changed (a drag, a zoom or the owner).
    virtual void timeLine_offset(PLTimeLineView *timeLine, double offset) = 0;
    // A drag: state 1 began, 2 changed (with the step just applied), 3 ended.
    virtual void timeLine_drag_state(PLTimeLineView *timeLine, double step, int state) = 0;
};

class PLTimeLineView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kStateBegan = 1;
    static constexpr int kStateChanged = 2;
    static constexpr int kStateEnded = 3;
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

    PLTimeLineViewDelegate *delegate() const { return delegate_; }
    void setDelegate(PLTimeLineViewDelegate *delegate) { delegate_ = delegate; }
    // The wheel's end timer (the event loop unless a test gives its own).
    void setTimerSource(PLTimerSource *source);

    double xOffset() const { return xOffset_; }
    // Stores the offset and reports it; no redraw.
    void setXOffset(double offset);
    double halfHourWidth() const { return halfHourWidth_; }
    // Rescales the bars, the clip start and the offset by new / old width (reported); the first
    // width is taken as it is.
    void setHalfHourWidth(double width);
    double intervalHalfHour() const { return intervalHalfHour_; }
    int gradutionState() const { return gradutionState_; }
    void setGradutionState(int minutes) { gradutionState_ = minutes; }
    bool isClipRecord() const { return isClipRecord_; }
    void setIsClipRecord(bool on);
    double clipRecordStart() const { return clipRecordStart_; }
    void setClipRecordStart(double offset);
    double clipRecordEnd() const { return clipRecordEnd_; }
    void setClipRecordEnd(double offset) { clipRecordEnd_ = offset; }
    double yOffset() const { return yOffset_; }
    void setYOffset(double y);
    double offsetY() const { return offsetY_; }
    // Two numbers per bar: its start offset and its width. Filled in place by the owner.
    std::vector<double> &videoRecordList() { return videoRecordList_; }
    const std::vector<double> &videoRecordList() const { return videoRecordList_; }
    void setVideoRecordList(std::vector<double> list) { videoRecordList_ = std::move(list); }
    const QFont &font() const { return font_; }
    void setFont(const QFont &font) { font_ = font; }

    // A pan step (the mouse drag and the wheel come here): began and changed move the ruler by the
    // step and report it, ended reports the step left. clipRecordEnd follows the offset.
    void handlePan(int state, double translation);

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

    PLTimeLineViewDelegate *delegate_ = nullptr;
    PLTimerSource *timers_ = nullptr;
    std::unique_ptr<PLTimer> wheelEnd_;
    double offsetY_ = 2;
    double heightHour_ = 10;
    double heightHalfHour_ = 5;
    double intervalHalfHour_ = 0;
    bool isClipRecord_ = false;
    int gradutionState_ = 0;
    double xOffset_ = 0;
    double yOffset_ = 0;
    std::vector<double> videoRecordList_;
    double halfHourWidth_ = 0;
    double clipRecordStart_ = 0;
    double clipRecordEnd_ = 0;
    QFont font_;
    bool dragging_ = false; // a mouse drag has begun
    bool pressed_ = false;
    double lastX_ = 0;
    bool wheeling_ = false;
};
