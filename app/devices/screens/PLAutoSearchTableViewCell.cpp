/*
 * Builds the widgets of one row once, then repaints them from a device bean each time one is set.
 * The constructor fixes the order: tick button, picture, and a text column that takes the
 * remaining width. setDeviceInfoBean wipes the three texts before it writes the new outcome, so a
 * row given another bean keeps no text of the previous one.
 */
#include "devices/screens/PLAutoSearchTableViewCell.h"

#include "foundation/PLLocalization.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
QLabel *smallLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    QFont font = label->font();
    font.setPointSize(12);
    label->setFont(font);
    return label;
}
} // namespace

PLAutoSearchTableViewCell::PLAutoSearchTableViewCell(QWidget *parent) : QWidget(parent)
{
    setObjectName(QLatin1String(kReuseIdentifier));
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 8, 2);
    selectButton_ = new PLTickBox(this);
    selectButton_->setObjectName(QStringLiteral("selectButton"));
    row->addWidget(selectButton_);
    deviceImageView_ = new PLNamedImageView(this);
    deviceImageView_->setObjectName(QStringLiteral("deviceImageView"));
    deviceImageView_->setImageName(QStringLiteral("local_device"));
    deviceImageView_->setFixedSize(36, 36);
    row->addWidget(deviceImageView_);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    deviceIPLabel_ = new QLabel(this);
    deviceIPLabel_->setObjectName(QStringLiteral("deviceIPLabel"));
    texts->addWidget(deviceIPLabel_);
    deviceAddResult_ = smallLabel(this, "deviceAddResult");
    texts->addWidget(deviceAddResult_);
    deviceAddError_ = smallLabel(this, "deviceAddError");
    deviceAddError_->setWordWrap(true);
    texts->addWidget(deviceAddError_);
    row->addLayout(texts, 1);
}

void PLAutoSearchTableViewCell::setDeviceInfoBean(PLDiscoveryDeviceInfoBeanPtr bean)
{
    deviceInfoBean_ = std::move(bean);
    deviceIPLabel_->clear();
    deviceAddResult_->clear();
    deviceAddError_->clear();
    // With a null bean the texts stay blank, while the tick button keeps the visibility and tick
    // it had before.
    if (!deviceInfoBean_) {
        return;
    }
    const PLDiscoveryDeviceInfoBean &b = *deviceInfoBean_;
    deviceIPLabel_->setText(QStringLiteral("%1(%2)").arg(b.ip, b.deviceType));
    selectButton_->setVisible(!b.isAdd);
    if (b.isAdd) {
        deviceAddResult_->setText(PLLocalizedString(kAddedText));
        deviceAddResult_->setStyleSheet(QStringLiteral("color:#4a96e5;"));
    } else {
        deviceAddResult_->setStyleSheet(QStringLiteral("color:black;"));
    }
    // Tested after isAdd, so a failure replaces the added text and its colour; a bean with both
    // shows the failure, its tick button still hidden.
    if (b.deviceAddError) {
        deviceAddResult_->setText(PLLocalizedString(kAddFailedText));
        deviceAddResult_->setStyleSheet(QStringLiteral("color:#dc143c;"));
        deviceAddError_->setText(*b.deviceAddError);
        deviceAddError_->setStyleSheet(QStringLiteral("color:#778899;"));
    }
    // Set even when the button is hidden, so its state follows the bean.
    selectButton_->setChecked(b.isSelected);
}
