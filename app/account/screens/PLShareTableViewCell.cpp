/*
 * Shows one share record as a row of labels with a withdrawal button. The constructor lays the
 * widgets out without data; setCellWithDelegate then fills them from one bean and keeps the
 * delegate, the row number and the sharee text. A press of the button hands the kept row and text
 * back to the delegate, and does nothing while no delegate is set.
 */
#include "account/screens/PLShareTableViewCell.h"

#include "foundation/PLAppStorage.h"
#include "foundation/PLLocalization.h"
#include "foundation/SystemEnvironment.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

PLShareTableViewCell::PLShareTableViewCell(QWidget *parent) : QWidget(parent)
{
    setObjectName(QLatin1String(kReuseIdentifier));
    auto *layout = new QGridLayout(this);
    logoImageView = new QLabel(this);
    logoImageView->setObjectName(QStringLiteral("nvr"));
    deviceNameLabel = new QLabel(this);
    shareTime = new QLabel(this);
    timeLabel = new QLabel(this);
    detailsLabel = new QLabel(this);
    accountInfoLabel = new QLabel(this);
    accountInfoLabel->setWordWrap(true);
    shareCancelBtn = new QPushButton(PLLocalizedString("取消共享"), this);
    layout->addWidget(logoImageView, 0, 0, 3, 1);
    layout->addWidget(deviceNameLabel, 0, 1, 1, 2);
    layout->addWidget(shareTime, 1, 1);
    layout->addWidget(timeLabel, 1, 2);
    layout->addWidget(detailsLabel, 2, 1);
    layout->addWidget(accountInfoLabel, 2, 2);
    layout->addWidget(shareCancelBtn, 0, 3, 3, 1);
    connect(shareCancelBtn, &QPushButton::clicked, this, [this] { onCancelShareButtonClick(); });
}

QString PLShareTableViewCell::validityEndText(const QString &expired, const QDateTime &now)
{
    // Text that is not a number, the empty one included, converts to 0, so such a share shows
    // `now` itself as its end; "2592000" gives a date 30 days ahead.
    const qint64 end = now.toSecsSinceEpoch() + expired.trimmed().toLongLong();
    return QDateTime::fromSecsSinceEpoch(end).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString PLShareTableViewCell::shareeText(const PLShareInfoBean &bean, int32_t appModel)
{
    const QString contact = appModel == PLAppStorage::kAppModelMainland ? bean.sharedMobile : bean.sharedEmail;
    // Trimming serves the test alone: the contact goes back as stored, while one made of blanks
    // counts as missing and falls through to the user name.
    if (!contact.trimmed().isEmpty()) {
        return contact;
    }
    return bean.sharedUsername.trimmed().isEmpty() ? QString() : bean.sharedUsername;
}

void PLShareTableViewCell::setCellWithDelegate(PLShareTableViewCellDelegate *cellDelegate, const PLShareInfoBean &bean,
                                               int row)
{
    delegate = cellDelegate;
    indexPath = row;
    deviceNameLabel->setText(bean.deviceName);
    shareTime->setText(PLLocalizedString("有效期"));
    timeLabel->setText(validityEndText(bean.expired, SystemEnvironment::now()));
    detailesString = shareeText(bean, PLAppStorage::sharedInstance().readAppModel());
    detailsLabel->setText(PLLocalizedString("共享至:"));
    // Both places are filled in one pass, so a "%2" inside the first text stays as it is. A sharee
    // known by user name alone reads as "bob(bob)".
    accountInfoLabel->setText(QStringLiteral("%1(%2)").arg(detailesString, bean.sharedUsername));
}

void PLShareTableViewCell::onCancelShareButtonClick()
{
    if (delegate) {
        delegate->cancelShareWithIndexPath(indexPath, detailesString);
    }
}

void PLShareTableViewCell::onDeleteButtonClick()
{
    if (delegate) {
        delegate->deleteShareWithIndexPath(indexPath);
    }
}
