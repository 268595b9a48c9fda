#pragma once
// The files screens' confirmation: an alert without title, the message, "否" and "是"; `confirmed`
// runs when "是" is clicked. Opened window-modal; gone when closed.

#include <QMessageBox>

#include <functional>

struct PLConfirmAlert {
    static QMessageBox *open(QWidget *parent, const QString &message, std::function<void()> confirmed);
};
