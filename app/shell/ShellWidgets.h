#pragma once
// Small widgets the shell's screens share.

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QString>

// A red badge ("!" for new alarms, "NEW" for a new version), hidden until shown.
QLabel *newBadgeLabel(const QString &objectName, const QString &text, QWidget *parent);

// The picture of the section behind the open side menu, stretched over the window: a press on it
// closes the menu (clicked, at once on the pointer's press), and a screen reader has it as the
// button that does so.
class PLMenuBackdrop : public QPushButton {
public:
    explicit PLMenuBackdrop(QWidget *parent = nullptr);
    void setPicture(const QPixmap &picture);
    const QPixmap &picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QPixmap picture_;
};
