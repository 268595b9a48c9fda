#pragma once
// One row of the share records: the device, the validity end and the sharee, with the withdrawal
// button. The sharee text is the mobile number (mainland model) or the e-mail address, else the
// sharee's user name.

#include "account/model/PLHttpApiBeans.h"

#include <QDateTime>
#include <QWidget>

#include <cstdint>

class QLabel;
class QPushButton;

class PLShareTableViewCellDelegate {
public:
    virtual ~PLShareTableViewCellDelegate() = default;
    virtual void cancelShareWithIndexPath(int indexPath, const QString &details) = 0;
    virtual void deleteShareWithIndexPath(int indexPath) = 0;
};

class PLShareTableViewCell : public QWidget {
    Q_OBJECT

public:
    static constexpr const char *kReuseIdentifier = "PLShareTableViewCell";

    explicit PLShareTableViewCell(QWidget *parent = nullptr);

    void setCellWithDelegate(PLShareTableViewCellDelegate *delegate, const PLShareInfoBean &bean, int indexPath);
    void onCancelShareButtonClick();
    void onDeleteButtonClick();

    // The validity end of a share with `expired` seconds left at `now`, in local time as
    // "yyyy-MM-dd HH:mm:ss"; computed in 64 bits so that ends after 2038 keep their date.
    static QString validityEndText(const QString &expired, const QDateTime &now);
    // Whom a withdrawal names: the mobile number in model 1, else the e-mail address; the user name
    // when that is empty; empty when the sharee has none of them.
    static QString shareeText(const PLShareInfoBean &bean, int32_t appModel);

    QString detailesString;
    QLabel *logoImageView = nullptr;
    QLabel *deviceNameLabel = nullptr;
    QPushButton *shareCancelBtn = nullptr;
    QLabel *timeLabel = nullptr;
    QLabel *detailsLabel = nullptr;
    QLabel *accountInfoLabel = nullptr;
    QLabel *shareTime = nullptr;
    PLShareTableViewCellDelegate *delegate = nullptr;
    int indexPath = -1;
};
