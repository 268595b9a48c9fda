/*
 * Makes the shell's badge label, hidden at first, and the picture button behind the menu, which
 * acts on the press instead of the release.
 */
#include "shell/ShellWidgets.h"

#include <QMouseEvent>
#include <QPainter>

QLabel *newBadgeLabel(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *badge = new QLabel(text, parent);
    badge->setObjectName(objectName);
    badge->setStyleSheet(QStringLiteral("background:#e53935;color:white;border-radius:8px;padding:1px 6px;"
                                        "font-size:11px;"));
    badge->hide();
    return badge;
}

PLMenuBackdrop::PLMenuBackdrop(QWidget *parent) : QPushButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void PLMenuBackdrop::setPicture(const QPixmap &picture)
{
    picture_ = picture;
    update();
}

void PLMenuBackdrop::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!picture_.isNull()) {
        // Scaled to the whole widget without keeping the aspect ratio.
        painter.drawPixmap(rect(), picture_);
    }
}

void PLMenuBackdrop::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        event->accept();
        // click() emits clicked right here; passing the press on to QPushButton as well would emit
        // it again on release.
        click();
        return;
    }
    QPushButton::mousePressEvent(event);
}
