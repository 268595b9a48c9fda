#pragma once
// A button of the live screen's panels (the PTZ row and its - and +, the stream-type strip): flat,
// grey, blue while checked, light grey while disabled; it never takes the keyboard focus.

#include <QPushButton>
#include <QString>

inline QPushButton *liveToolButton(const QString &text, QWidget *parent, bool checkable = true)
{
    auto *b = new QPushButton(text, parent);
    b->setCheckable(checkable);
    b->setFlat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(QStringLiteral("QPushButton { color: #333333; } QPushButton:checked { color: #4a96e5; } "
                                    "QPushButton:disabled { color: #aaaaaa; }"));
    return b;
}
