#pragma once
// The pattern view of the gesture password: nine points on a 3 x 3 grid, numbered row by row from the
// top left (1 2 3 / 4 5 6 / 7 8 9). A drag with the mouse (press, move, release) selects the points
// whose touch areas it enters, each once, in the order entered; the finished pattern goes to the
// delegate as the digits of its points. The view then stays frozen until its owner calls resetView.
//
// A screen reader has the view as a group named by what it is for, with the nine points as buttons
// ("Point 1" ... "Point 9", selected once in the pattern) and a "Finish pattern" button: pressing
// points in order and then finishing draws the same pattern as the drag through them.

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariantMap>
#include <QVector>
#include <QWidget>

#include <array>
#include <cstdint>

class GesturePwdView;

class GesturePwdViewDelegate {
public:
    virtual ~GesturePwdViewDelegate() = default;
    // A pattern of at least minPasswordLength points was finished.
    virtual void onGesturePwdViewSelected(GesturePwdView *view, const QString &password, int length) = 0;
    // A pattern of fewer points was finished (the view has been reset).
    virtual void onGesturePwdViewErrorSelect(GesturePwdView *view) = 0;
};

// Option keys (numbers are read as floating point and cut to whole points).
inline constexpr char kPwdOptionBackgroundColor[] = "kPwdOptionBackgroundColor";
inline constexpr char kPwdOptionInCircleR[] = "kPwdOptionInCircleR";
inline constexpr char kPwdOptionInCircleColor[] = "kPwdOptionInCircleColor";
inline constexpr char kPwdOptionOutCircleR[] = "kPwdOptionOutCircleR";
inline constexpr char kPwdOptionOutCircleColor[] = "kPwdOptionOutCircleColor";
inline constexpr char kPwdOptionOutCircleBorderWidth[] = "kPwdOptionOutCircleBorderWidth";
inline constexpr char kPwdOptionOutCircleBorderColorNormal[] = "kPwdOptionOutCircleBorderColorNormal";
inline constexpr char kPwdOptionOutCircleBorderColorHighted[] = "kPwdOptionOutCircleBorderColorHighted";
inline constexpr char kPwdOptionConnectLineWidth[] = "kPwdOptionConnectLineWidth";
inline constexpr char kPwdOptionConnectLineColor[] = "kPwdOptionConnectLineColor";
inline constexpr char kPwdOptionCircleHSpaceWidth[] = "kPwdOptionCircleHSpaceWidth";
inline constexpr char kPwdOptionCircleVSpaceWidth[] = "kPwdOptionCircleVSpaceWidth";
inline constexpr char kPwdOptionLineConnectShaked[] = "kPwdOptionLineConnectShaked";
inline constexpr char kPwdOptionViewCanTouched[] = "kPwdOptionViewCanTouched";
inline constexpr char kPwdOptionMinPasswordLength[] = "kPwdOptionMinPasswordLength";
inline constexpr char kPwdOptionInitPassword[] = "kPwdOptionInitPassword";

class GesturePwdView : public QWidget {
    Q_OBJECT

public:
    explicit GesturePwdView(QWidget *parent = nullptr);

    // Stores the options, fills every field from its key or its default, lays out the grid, clears
    // the pattern and shows kPwdOptionInitPassword's points (passwordResult stays empty).
    void setOptions(const QVariantMap &options);
    const QVariantMap &getOptions() const { return options_; }
    // Sizes the view to the grid (keeping its position) and redraws.
    void updateView();
    int getViewWidth() const { return viewWidth_; }
    int getViewHeight() const { return viewHeight_; }
    // Centre of point 1..9; the zero point for any other number.
    QPointF getPointByNumber(int number) const;
    // Empties the pattern and takes touches again.
    void resetView();
    // A drag's steps one at a time: the point joins the pattern as a drag entering it does (the
    // first starts a new pattern; a point already in it, or a view that takes no touches, ignores
    // it), and finishing ends the pattern as the drag's release does.
    void pressPoint(int number);
    void finishPattern();
    void vibrate() {}

    GesturePwdViewDelegate *delegate() const { return delegate_; }
    void setDelegate(GesturePwdViewDelegate *delegate) { delegate_ = delegate; }

    const QString &passwordResult() const { return passwordResult_; }
    bool isSelected(int number) const;
    const QVector<QPointF> &linePoints() const { return linePoints_; }
    QRectF touchRect(int number) const;
    bool viewCanTouched() const { return viewCanTouched_; }
    bool isTouchBegined() const { return isTouchBegined_; }
    int minPasswordLength() const { return minPasswordLength_; }
    int inCircleR() const { return inCircleR_; }
    int outCircleR() const { return outCircleR_; }
    int outCircleBorderWidth() const { return outCircleBorderWidth_; }
    QColor inCircleColor() const { return inCircleColor_; }
    QColor outCircleColor() const { return outCircleColor_; }
    QColor outCircleBorderColorNormal() const { return outCircleBorderColorNormal_; }
    QColor outCircleBorderColorHighted() const { return outCircleBorderColorHighted_; }
    QColor connectLineColor() const { return connectLineColor_; }

    QSize sizeHint() const override { return {viewWidth_, viewHeight_}; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void handleTouchPoint(const QPointF &point);
    void checkTouchPassword();

    QVariantMap options_;
    int inCircleR_ = 8;
    QColor backgroundColor_;
    QColor inCircleColor_;
    int outCircleR_ = 25;
    QColor outCircleColor_;
    int outCircleBorderWidth_ = 1;
    QColor outCircleBorderColorNormal_;
    QColor outCircleBorderColorHighted_;
    int connectLineWidth_ = 1;
    QColor connectLineColor_;
    int circleHSpaceWidth_ = 37;
    int circleVSpaceWidth_ = 37;
    bool lineConnectShaked_ = true;
    bool viewCanTouched_ = true;
    int minPasswordLength_ = 4;
    QString initPassword_;
    int viewWidth_ = 0;
    int viewHeight_ = 0;
    std::array<bool, 9> selected_{};
    std::array<QPointF, 9> points_{};
    std::array<QRectF, 9> rects_{};
    QPointF tempMovePoint_;
    QVector<QPointF> linePoints_;
    QString passwordResult_;
    bool isTouchBegined_ = false;
    GesturePwdViewDelegate *delegate_ = nullptr;
};
