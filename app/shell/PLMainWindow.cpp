#include "shell/PLMainWindow.h"

#include "shell/PLRootViewController.h"

#include "foundation/AppWindow.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

PLMainWindow::PLMainWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PLMainWindow"));
    setWindowTitle(QStringLiteral("Voldex"));
    // Before the first section is made: a screen that shows the busy indicator as it loads (the
    // event list, when an alarm came in since the last run) puts it over this window, not in a
    // modal window of its own that would cover the screen and swallow the window's close.
    AppWindow::setDelegateWindow(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    root_ = new PLRootViewController(this);
    layout->addWidget(root_);
    asked_ = QSize(kDefaultWidth, kDefaultHeight);
    resize(fittedSize(asked_, availableArea().size(), kFrameAllowance));

    auto *rotate = new QAction(tr("Rotate"), this);
    rotate->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    rotate->setShortcutContext(Qt::WindowShortcut);
    connect(rotate, &QAction::triggered, root_, &PLRootViewController::rotate);
    addAction(rotate);
}

QSize PLMainWindow::fittedSize(QSize wanted, QSize room, const QMargins &frame)
{
    if (wanted.isEmpty()) {
        return QSize(1, 1);
    }
    const QSize inner(std::max(1, room.width() - frame.left() - frame.right()),
                      std::max(1, room.height() - frame.top() - frame.bottom()));
    if (wanted.width() <= inner.width() && wanted.height() <= inner.height()) {
        return wanted;
    }
    const QSize scaled = wanted.scaled(inner, Qt::KeepAspectRatio);
    return QSize(std::max(1, scaled.width()), std::max(1, scaled.height()));
}

QPoint PLMainWindow::placedWithin(QRect frameRect, const QRect &available)
{
    const auto place = [](int at, int length, int start, int room) {
        if (length >= room) {
            return start + (room - length) / 2;
        }
        return std::clamp(at, start, start + room - length);
    };
    return QPoint(place(frameRect.x(), frameRect.width(), available.x(), available.width()),
                  place(frameRect.y(), frameRect.height(), available.y(), available.height()));
}

QMargins PLMainWindow::windowFrame() const
{
    const QWindow *handle = windowHandle();
    const QMargins known = handle ? handle->frameMargins() : QMargins();
    return known.isNull() ? kFrameAllowance : known;
}

QRect PLMainWindow::availableArea() const
{
    const QScreen *where = screen() ? screen() : QGuiApplication::primaryScreen();
    return where ? where->availableGeometry() : QRect(0, 0, kDefaultWidth, kDefaultHeight);
}

void PLMainWindow::resizeWithinScreen(QSize wanted)
{
    if (isMaximized() || isFullScreen()) {
        showNormal();
    }
    const QRect available = availableArea();
    const QMargins frame = windowFrame();
    const QSize size = fittedSize(wanted, available.size(), frame);
    resize(size);
    if (isVisible()) {
        const QRect frameRect(frameGeometry().topLeft(), size.grownBy(frame));
        const QPoint placed = placedWithin(frameRect, available);
        if (placed != frameRect.topLeft()) {
            move(placed);
        }
    }
}

void PLMainWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!frameFitted_) {
        // Where the window system would put it unless that is partly off the available area.
        const QRect frameRect(frameGeometry().topLeft(), size().grownBy(windowFrame()));
        const QPoint placed = placedWithin(frameRect, availableArea());
        if (placed != frameRect.topLeft()) {
            move(placed);
        }
    }
}

void PLMainWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // The frame becomes known once the window manager has framed the window: the first size is
    // fitted again with it, unless the user has changed it since.
    const QWindow *handle = windowHandle();
    if (frameFitted_ || !handle || handle->frameMargins().isNull() || isMaximized() || isFullScreen()) {
        return;
    }
    frameFitted_ = true;
    if (size() == fittedSize(asked_, availableArea().size(), kFrameAllowance)) {
        resizeWithinScreen(asked_);
    }
}
