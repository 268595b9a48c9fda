/*
 * Builds a one-line row and reports two kinds of click separately. A click on the switch goes
 * through onValueChanged to the delegate, with the section and row stored by setCellWithDelegate;
 * a click elsewhere on the row reaches mouseReleaseEvent and becomes the clicked signal. The
 * delegate is a bare pointer, so it must outlive the row or be replaced.
 */
#include "devices/screens/PLVideoRowTableViewCell.h"

#include "devices/model/PLCloudDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLLocalDeviceInfoBean.h"
#include "foundation/widgets/PLBaseSwitch.h"

#include <QHBoxLayout>
#include <QMouseEvent>

PLVideoRowTableViewCell::PLVideoRowTableViewCell(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("videoRowCell"));
    setStyleSheet(QStringLiteral("#videoRowCell{background:white;border-bottom:1px solid #eeeeee;}"
                                 "QLabel{color:#555555;font-size:14px;}"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(44, 0, 12, 0);
    layout->setSpacing(8);
    selectButton_ = new PLTickBox(this);
    logoImageView_ = new PLNamedImageView(this);
    deviceNameLabel_ = new QLabel(this);
    styleLabel_ = new QLabel(this);
    switchButton_ = new PLBaseSwitch(this);
    switchButton_->setCheckable(true);
    switchButton_->hide();
    jianTouImageView_ = new PLNamedImageView(this);
    // The "arrow" prefix makes the view draw its right-pointing chevron.
    jianTouImageView_->setImageName(QStringLiteral("arrow_right"));
    layout->addWidget(selectButton_);
    layout->addWidget(logoImageView_);
    layout->addWidget(deviceNameLabel_, 1);
    layout->addWidget(styleLabel_);
    layout->addWidget(switchButton_);
    layout->addWidget(jianTouImageView_);
    for (QWidget *view :
         std::initializer_list<QWidget *>{logoImageView_, deviceNameLabel_, styleLabel_, jianTouImageView_}) {
        // Clicks on these views fall through to the row itself, so they count as row clicks.
        view->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    deviceNameLabel_->setBuddy(selectButton_); // the tick box shows no text: a screen reader names it by its row
    // Listens to clicked and not to toggled: setChecked from code does not emit clicked, so
    // filling a row never reports a change to the delegate.
    connect(switchButton_, &QAbstractButton::clicked, this, [this] {
        switchButton_->updateColor();
        onValueChanged();
    });
}

void PLVideoRowTableViewCell::setCellWithDelegate(PLVideoRowTableViewCellDelegate *delegate, bool isSwitch, int section,
                                                  int row, const PLDeviceInfoBean &device)
{
    delegate_ = delegate;
    section_ = section;
    // Only a copy of the position: when the list behind the rows changes order, the row must be
    // filled again or it reports the wrong index.
    row_ = row;
    if (device.isCloudDevice()) {
        const auto cloud = device.cloudDeviceInfo();
        // A missing record gives an empty name instead of a crash.
        deviceNameLabel_->setText(cloud ? cloud->deviceName : QString());
        logoImageView_->setImageName(QStringLiteral("device_cloud_1"));
    } else {
        const auto local = device.localDeviceInfo();
        deviceNameLabel_->setText(local ? local->deviceName() : QString());
        logoImageView_->setImageName(QStringLiteral("local_device"));
    }
    // The switch shows no text: screen readers name it after its device. The tick box has no use in
    // a row with a switch: it goes, so a screen reader meets one control of that name, the switch.
    selectButton_->hide();
    switchButton_->setAccessibleName(deviceNameLabel_->text());
    switchButton_->show();
    switchButton_->setChecked(isSwitch);
    // setChecked does not pass through the click handler, so the colour has to be brought up to
    // date here.
    switchButton_->updateColor();
}

void PLVideoRowTableViewCell::onValueChanged()
{
    // Rows that were never given a delegate simply drop the change.
    if (delegate_) {
        delegate_->switchButtonChangeWithIndexPath(section_, row_);
    }
}

void PLVideoRowTableViewCell::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that was pressed even when the pointer has left it, so
    // the position test lets the user cancel by dragging off the row.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
    QWidget::mouseReleaseEvent(event);
}
