/*
 * Builds a toast, sizes and places it, then runs it through its life without help from the caller.
 * The static functions pick a host window, fill a label, set the duration and start the fade in,
 * in that order, because the content fixes the size and position before the widget is shown. From
 * then on callbacks drive it: the end of the fade in starts a timer, the timer starts the fade
 * out, and the end of that closes the toast.
 */
#include "foundation/widgets/WToast.h"

#include "foundation/AppWindow.h"
#include "foundation/widgets/UIKitExtensions.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int kMillisecondsPerSecond = 1000;
} // namespace

WToast::WToast(QWidget *host) : QWidget(host)
{
    if (!host) {
        // No application window: the toast is a small window of its own on the primary screen.
        setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
        // Without this the corners outside the rounded rectangle drawn in paintEvent would show
        // the window's own background.
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    setAttribute(Qt::WA_TransparentForMouseEvents); // user interaction off
    // hideToast ends in close(), which with this attribute also deletes the toast, so a pointer
    // returned by showWithText or showWithImage must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    UIViewExt::setOpacity(this, 0.0);
}

QSize WToast::screenSize() const
{
    if (QWidget *host = parentWidget()) {
        return host->size();
    }
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().size() : QSize(320, 480);
}

QString WToast::text() const
{
    return label_ ? label_->text() : QString();
}

WToast *WToast::showWithText(const QString &text)
{
    return showWithText(text, kDefaultDurationSeconds);
}

WToast *WToast::showWithImage(const QImage &image)
{
    return showWithImage(image, kDefaultDurationSeconds);
}

WToast *WToast::showWithText(const QString &text, qint64 duration)
{
    auto *toast = new WToast(AppWindow::delegateWindow());
    toast->createWithText(text);
    toast->setDuration(duration);
    toast->showToast();
    return toast;
}

WToast *WToast::showWithImage(const QImage &image, qint64 duration)
{
    auto *toast = new WToast(AppWindow::lastWindow());
    toast->createWithImage(image);
    toast->setDuration(duration);
    toast->showToast();
    return toast;
}

void WToast::createWithText(const QString &text)
{
    const QSize screen = screenSize();
    const int toastWidth = screen.width() - kSideMargin;
    label_ = new QLabel(this);
    label_->setAttribute(Qt::WA_TranslucentBackground);
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    QFont font = label_->font();
    font.setPixelSize(kFontPixelSize);
    label_->setFont(font);
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label_->setPalette(palette);
    label_->setText(text);

    // In a host 320 wide the toast is 300 wide and its text wraps at 280. The floor of 1 keeps the
    // wrap width positive in a very narrow host.
    const int textWidth = std::max(1, toastWidth - kPadding);
    // The rectangle is 1 << 20 high so that its height sets no practical limit on the wrapped
    // text; just the measured height is used.
    const QRect measured =
        QFontMetrics(font).boundingRect(QRect(0, 0, textWidth, 1 << 20), Qt::AlignCenter | Qt::TextWordWrap, text);
    // Text 17 high gives max(37, 38) = 38, text 51 high gives 71. The resize must come before
    // rect() and the placing below, which read the new size.
    resize(toastWidth, std::max(measured.height() + kPadding, kMinimumHeight));
    label_->setGeometry(rect());
    flipViewAccordingToStatusBarOrientation(height());
}

void WToast::createWithImage(const QImage &image)
{
    const QSize screen = screenSize();
    label_ = new QLabel(this);
    label_->setAttribute(Qt::WA_TranslucentBackground);
    label_->setAlignment(Qt::AlignCenter);
    label_->setPixmap(QPixmap::fromImage(image));
    // The image keeps its own size: its height sets the toast's height, but the width depends on
    // the host alone.
    resize(screen.width() - kSideMargin, std::max(image.height() + kPadding, kMinimumHeight));
    label_->setGeometry(rect());
    flipViewAccordingToStatusBarOrientation(height());
}

void WToast::flipViewAccordingToStatusBarOrientation(int contentHeight)
{
    // The host's long side is the screen's length in portrait and its width in landscape: either
    // way the toast is centred across and its bottom lies kBottomMargin above the bottom edge.
    const QSize screen = screenSize();
    // In a 320 x 480 host a 300 x 38 toast lands at (10, 383).
    QPoint origin((screen.width() - width()) / 2, screen.height() - contentHeight - kBottomMargin);
    // A child's position is relative to its host, while a window of its own needs the offset of
    // the screen's available area added.
    if (!parentWidget()) {
        if (const QScreen *primary = QGuiApplication::primaryScreen()) {
            origin += primary->availableGeometry().topLeft();
        }
    }
    move(origin);
}

void WToast::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    QColor background(Qt::black);
    background.setAlphaF(kBackgroundAlpha);
    painter.fillPath(path, background);
}

void WToast::showToast()
{
    phase_ = Phase::FadingIn;
    show();
    raise();
    UIViewExt::fade(this, 1.0, kFadeInMs, "WToastFadeIn", [this] {
        phase_ = Phase::Shown;
        // A negative duration counts as 0. With `this` as context the timer call is dropped if the
        // toast is destroyed first, for example along with its host.
        QTimer::singleShot(static_cast<int>(std::max<qint64>(0, duration_) * kMillisecondsPerSecond), this,
                           [this] { hideToast(); });
    });
}

void WToast::hideToast()
{
    phase_ = Phase::FadingOut;
    UIViewExt::fade(this, 0.0, kFadeOutMs, "WToastFadeOut", [this] { close(); });
}
