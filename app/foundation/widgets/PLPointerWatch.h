#pragma once
// The pointer's movements over a screen wherever they land, also over widgets that do not follow
// the pointer themselves (they see it only while a button is down): for bars that a screen filling
// the window shows while the pointer is near an edge. Moves over other windows are not told.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>

class PLPointerWatch : public QObject {
public:
    // `moved` gets the pointer's place in `screen`'s coordinates while it is over `screen` shown.
    PLPointerWatch(QWidget *screen, std::function<void(QPoint)> moved);
    ~PLPointerWatch() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> screen_;
    std::function<void(QPoint)> moved_;
};
