#pragma once
// A short message over the application's window: black at 0.8 alpha with rounded corners, white
// 14-pixel text, near the bottom edge. It fades in (0.2 s), stays `duration` seconds, fades out
// (0.8 s) and removes itself. Toasts do not queue: a new one is drawn over any earlier one.

#include <QImage>
#include <QString>
#include <QWidget>

class QLabel;

class WToast : public QWidget {
    Q_OBJECT

public:
    static constexpr qint64 kDefaultDurationSeconds = 1;
    static constexpr int kFadeInMs = 200;
    static constexpr int kFadeOutMs = 800;
    static constexpr int kSideMargin = 20; // toast width = screen width - 20; text width = toast width - 20
    static constexpr int kPadding = 20;    // toast height = content height + 20
    static constexpr int kMinimumHeight = 38;
    static constexpr int kBottomMargin = 59; // gap between the toast's bottom and the screen's bottom
    static constexpr int kFontPixelSize = 14;
    static constexpr int kCornerRadius = 5;
    static constexpr qreal kBackgroundAlpha = 0.8;

    enum class Phase {
        FadingIn,
        Shown,
        FadingOut
    };

    // Shown for kDefaultDurationSeconds.
    static WToast *showWithText(const QString &text);
    static WToast *showWithImage(const QImage &image);
    // Text toasts go over the application's main window, image toasts over the window in front.
    static WToast *showWithText(const QString &text, qint64 duration);
    static WToast *showWithImage(const QImage &image, qint64 duration);

    qint64 duration() const { return duration_; }
    void setDuration(qint64 seconds) { duration_ = seconds; }
    QString text() const;
    Phase phase() const { return phase_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    explicit WToast(QWidget *host);
    void createWithText(const QString &text);
    void createWithImage(const QImage &image);
    void flipViewAccordingToStatusBarOrientation(int contentHeight);
    void showToast();
    void hideToast();
    QSize screenSize() const;

    qint64 duration_ = kDefaultDurationSeconds;
    Phase phase_ = Phase::FadingIn;
    QLabel *label_ = nullptr;
};
