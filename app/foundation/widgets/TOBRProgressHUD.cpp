/*
 * Keeps one busy indicator over the main window and holds back input until it has faded out. The
 * static calls move to the GUI thread, find or create the shared view, and lead to showWith() or
 * dismissAfter(). A dismissal waits on a timer, then fadeOut() runs, and the end of that fade
 * hides the view and lifts the input block. Shows and dismissals raise a generation number, and a
 * delayed step that finds a newer number does nothing, so the latest call wins.
 */
#include "foundation/widgets/TOBRProgressHUD.h"

#include "foundation/AppWindow.h"
#include "foundation/ThreadHandoff.h"
#include "foundation/widgets/UIKitExtensions.h"
#include "foundation/PLLocalization.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kBoxSize = 120;
constexpr int kBoxRadius = 10;
constexpr int kSpinIntervalMs = 50;
constexpr int kSpinStepDegrees = 30;
constexpr int kSpinnerRadius = 18;
constexpr qreal kBoxAlpha = 0.8;

// A QPointer, because the view is a child of the main window and is destroyed with it; the pointer
// then reads null and the next show builds a new view.
QPointer<TOBRProgressHUDView> &sharedView()
{
    static QPointer<TOBRProgressHUDView> view;
    return view;
}

TOBRProgressHUDView *ensureView()
{
    QWidget *host = AppWindow::delegateWindow();
    QPointer<TOBRProgressHUDView> &view = sharedView();
    // The view covers its parent, so one left on an earlier main window is dropped and a new one
    // is made for the current window.
    if (view && view->parentWidget() != host) {
        view->deleteLater();
        view = nullptr;
    }
    if (!view) {
        view = new TOBRProgressHUDView(host);
    }
    return view;
}

// On the GUI thread the work runs at once, so the view's state has changed by the time the call
// returns. `work` must own what it uses, as it may run after a caller on another thread has gone
// on.
void onGuiThread(std::function<void()> work)
{
    if (NSObjectThreadExtendsMethod::isMainThread()) {
        work();
    } else {
        NSObjectThreadExtendsMethod::postMainThread(std::move(work));
    }
}

bool isInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::Shortcut:
        return true;
    default:
        return false;
    }
}
} // namespace

TOBRProgressHUDView::TOBRProgressHUDView(QWidget *host) : QWidget(host)
{
    // Without a main window the indicator becomes a window of its own, application-modal and on
    // top. With one it is a plain child, which Qt does not resize along with its parent, so the
    // host's events are watched for that.
    if (!host) {
        setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
        setAttribute(Qt::WA_TranslucentBackground);
        setWindowModality(Qt::ApplicationModal);
    } else {
        host->installEventFilter(this);
    }
    setFocusPolicy(Qt::StrongFocus);
    statusLabel_ = new QLabel(this);
    statusLabel_->setAlignment(Qt::AlignCenter);
    statusLabel_->setWordWrap(true);
    QPalette palette = statusLabel_->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    statusLabel_->setPalette(palette);
    spinTimer_ = new QTimer(this);
    spinTimer_->setInterval(kSpinIntervalMs);
    connect(spinTimer_, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees at 50 ms make one turn in 600 ms.
        spinAngle_ = (spinAngle_ + kSpinStepDegrees) % 360;
        update();
    });
    // Starts transparent, because a fade begins at the opacity it finds: the first show would
    // otherwise have nothing to fade.
    UIViewExt::setOpacity(this, 0.0);
    hide();
}

QString TOBRProgressHUDView::status() const
{
    return statusLabel_->text();
}

void TOBRProgressHUDView::fitHost()
{
    if (QWidget *host = parentWidget()) {
        setGeometry(host->rect());
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        setGeometry(screen->availableGeometry());
    }
    // The label fills the lower part of the box. In an 800 by 600 window the box spans y 240 to
    // 360, and the label starts at 318 with a height of 42, ending at the box's lower edge.
    statusLabel_->setGeometry((width() - kBoxSize) / 2, height() / 2 + kSpinnerRadius, kBoxSize,
                              kBoxSize / 2 - kSpinnerRadius);
}

void TOBRProgressHUDView::showWith(const QString &status)
{
    // Makes a waiting dismissal and the end of a running fade-out out of date, so neither can hide
    // what is shown now.
    ++generation_;
    mark_ = Mark::None;
    statusLabel_->setText(status);
    statusLabel_->setVisible(!status.isEmpty());
    // It takes the focus: a screen reader says what it waits for, or that something loads.
    setAccessibleName(status.isEmpty() ? PLLocalizedString("正在加载数据...") : status);
    fitHost();
    showing_ = true;
    // Showing again while shown is fine: Qt keeps an object once in a filter list, so the single
    // removal in fadeOut() is enough.
    qApp->installEventFilter(this);
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    spinTimer_->start();
    UIViewExt::fade(this, 1.0, TOBRProgressHUD::kFadeMs, "TOBRProgressHUDFadeIn");
}

// A result mark brings the indicator up if it is not showing, so the message is seen even without
// an earlier show. A dismissal without a mark does nothing when nothing shows.
void TOBRProgressHUDView::dismissAfter(int delayMs, Mark mark, const QString &message)
{
    if (mark != Mark::None) {
        if (!showing_) {
            showWith(message);
        }
        spinTimer_->stop();
        mark_ = mark;
        statusLabel_->setText(message);
        statusLabel_->setVisible(!message.isEmpty());
        if (!message.isEmpty()) {
            setAccessibleName(message);
        }
        update();
    }
    if (!showing_) {
        return;
    }
    // Show, dismiss, show gives the numbers 1, 2, 3: the timer still holds 2 and does nothing. A
    // later dismissal overrides an earlier one in the same way, so a plain dismiss() cuts short
    // the second a result would stay. Even a delay of 0 goes through the event loop, which lets a
    // show made right after a dismissal cancel it.
    const quint64 generation = ++generation_;
    QTimer::singleShot(delayMs, this, [this, generation] {
        if (generation == generation_) {
            fadeOut();
        }
    });
}

// Input stays blocked and isShowing() stays true during the fade; both end in the callback, once
// the view is fully transparent.
void TOBRProgressHUDView::fadeOut()
{
    const quint64 generation = generation_;
    UIViewExt::fade(this, 0.0, TOBRProgressHUD::kFadeMs, "TOBRProgressHUDFadeOut", [this, generation] {
        if (generation != generation_) {
            return; // shown again meanwhile
        }
        spinTimer_->stop();
        showing_ = false;
        qApp->removeEventFilter(this);
        hide();
    });
}

// Serves two filters: the host's, set for the view's lifetime, for resizes, and the application's,
// set while showing, for input. Receivers that are no widgets pass.
bool TOBRProgressHUDView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        fitHost();
    }
    if (showing_ && isInputEvent(event->type()) && watched != this) {
        // Modal: input meant for any other widget is swallowed while the indicator shows.
        auto *widget = qobject_cast<QWidget *>(watched);
        // The host is not inside the indicator, so a click that the indicator ignores and Qt
        // offers to its parent next ends here too.
        if (widget && !isAncestorOf(widget)) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TOBRProgressHUDView::keyPressEvent(QKeyEvent *event)
{
    // An ignored key event would be offered to the parent widget; accepting it ends it here.
    event->accept();
}

void TOBRProgressHUDView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box((width() - kBoxSize) / 2.0, (height() - kBoxSize) / 2.0, kBoxSize, kBoxSize);
    QPainterPath path;
    path.addRoundedRect(box, kBoxRadius, kBoxRadius);
    QColor background(Qt::black);
    background.setAlphaF(kBoxAlpha);
    painter.fillPath(path, background);

    // Raised by 9 pixels, so the ring ends 9 below the box's centre and leaves 9 more before the
    // label, which starts at 18.
    const QPointF centre(box.center().x(), box.center().y() - kSpinnerRadius / 2.0);
    QPen pen(Qt::white, 3);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF ring(centre.x() - kSpinnerRadius, centre.y() - kSpinnerRadius, 2 * kSpinnerRadius, 2 * kSpinnerRadius);
    switch (mark_) {
    case Mark::None:
        // Qt counts arc angles in sixteenths of a degree, counterclockwise; the minus sign makes
        // the three-quarter arc turn clockwise.
        painter.drawArc(ring, -spinAngle_ * 16, 270 * 16);
        break;
    case Mark::Success:
        // A tick in two strokes: within the 36-pixel ring it runs from (6, 18) to (15, 30) and up
        // to (32, 6).
        painter.drawLine(QPointF(ring.left() + 6, centre.y()), QPointF(centre.x() - 3, ring.bottom() - 6));
        painter.drawLine(QPointF(centre.x() - 3, ring.bottom() - 6), QPointF(ring.right() - 4, ring.top() + 6));
        break;
    case Mark::Error:
        painter.drawLine(ring.topLeft() + QPointF(6, 6), ring.bottomRight() - QPointF(6, 6));
        painter.drawLine(ring.topRight() + QPointF(-6, 6), ring.bottomLeft() + QPointF(6, -6));
        break;
    }
}

// ---------------------------------------------------------------------------------------------
void TOBRProgressHUD::showLoading()
{
    showLoadingWithMessage(QString());
}

void TOBRProgressHUD::showLoadingWithMessage(const QString &message)
{
    onGuiThread([message] { ensureView()->showWith(message); });
}

void TOBRProgressHUD::dismiss()
{
    onGuiThread([] {
        // Looks the view up without creating it: a dismissal before the first show has nothing to
        // do.
        if (TOBRProgressHUDView *view = sharedView().data()) {
            view->dismissAfter(0, TOBRProgressHUDView::Mark::None, QString());
        }
    });
}

void TOBRProgressHUD::dismissWithSuccessMessage(const QString &message)
{
    onGuiThread([message] { ensureView()->dismissAfter(kResultDelayMs, TOBRProgressHUDView::Mark::Success, message); });
}

void TOBRProgressHUD::dismissWithErrorMessage(const QString &message)
{
    onGuiThread([message] { ensureView()->dismissAfter(kResultDelayMs, TOBRProgressHUDView::Mark::Error, message); });
}

TOBRProgressHUDView *TOBRProgressHUD::view()
{
    return sharedView().data();
}
