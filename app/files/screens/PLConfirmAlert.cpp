/*
 * Shows a yes/no question without blocking: the call returns at once and the answer arrives
 * through the callback.
 */
#include "files/screens/PLConfirmAlert.h"

#include "foundation/PLLocalization.h"

#include <QPushButton>

QMessageBox *PLConfirmAlert::open(QWidget *parent, const QString &message, std::function<void()> confirmed)
{
    auto *alert = new QMessageBox(QMessageBox::NoIcon, QString(), message, QMessageBox::NoButton, parent);
    // The box deletes itself on closing, so the returned pointer is valid only until then.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->addButton(PLLocalizedString("否"), QMessageBox::RejectRole);
    QPushButton *yes = alert->addButton(PLLocalizedString("是"), QMessageBox::AcceptRole);
    QObject::connect(alert, &QMessageBox::buttonClicked, alert, [yes, confirmed](QAbstractButton *button) {
        if (button == yes) {
            // Called without a check, so the callback must not be empty.
            confirmed();
        }
    });
    alert->open();
    return alert;
}
