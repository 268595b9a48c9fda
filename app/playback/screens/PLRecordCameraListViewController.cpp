/*
 * Runs the choice of a channel and a start time as a chain of steps. A pressed row stores its
 * channel in channelInfo_ and shows the date layer while the table is disabled; either answer of
 * the picker unlocks the list. A confirmed time needs a network, then goes to a background thread
 * for the login and back to the main thread, where the delegate is asked to play and the screen is
 * popped.
 */
#include "playback/screens/PLRecordCameraListViewController.h"

#include "playback/model/PLRecordingsController.h"

#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "devices/model/PLLocalDeviceInfoBean.h"
#include "devices/screens/PLVideoListTableViewCell.h"
#include "foundation/NotificationCenter.h"
#include "foundation/TOBRLogger.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/ThreadHandoff.h"
#include "foundation/widgets/PLAccessibleRows.h"
#include "foundation/widgets/PLLayers.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "devices/model/PLCameraListModel.h"
#include "foundation/screens/PLBaseNavigationController.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>

PLRecordCameraListViewController::PLRecordCameraListViewController(QWidget *parent,
                                                                   std::optional<PLDeviceStores> services)
    : PLCameraPickerBase(parent, std::move(services), true)
{
    dateView_ = new QWidget(this);
    dateView_->setObjectName(QStringLiteral("dateView"));
    dateView_->setAttribute(Qt::WA_StyledBackground);
    // The #dateView selector keeps the dark background off the picker inside the layer.
    dateView_->setStyleSheet(QStringLiteral("#dateView { background: rgba(0, 0, 0, 80); }"));
    // As a child of dateView_ the picker is shown and hidden with it.
    datePickerView_ = PLUICustomDatePickerView::instanceDatePickerView(dateView_);
    datePickerView_->setDelegate(this);
    dateView_->hide();
    PLLayers::setLayer(dateView_, [this] { cancelDatePicker(); });
}

PLRecordCameraListViewController::~PLRecordCameraListViewController() = default;

void PLRecordCameraListViewController::initViews()
{
    PLCameraPickerBase::initViews();
    datePickerView_->initDate();
}

void PLRecordCameraListViewController::resizeEvent(QResizeEvent *event)
{
    PLCameraPickerBase::resizeEvent(event);
    dateView_->setGeometry(rect());
    // In a window lower than the picker the top stays at 0, so the cut falls at the bottom.
    datePickerView_->setGeometry((width() - PLUICustomDatePickerView::kWidth) / 2,
                                 std::max(0, (height() - PLUICustomDatePickerView::kHeight) / 2),
                                 PLUICustomDatePickerView::kWidth, PLUICustomDatePickerView::kHeight);
}

void PLRecordCameraListViewController::reloadArrays()
{
    reloadDeviceSections();
}

int PLRecordCameraListViewController::numberOfRowsInSection(int section) const
{
    return deviceSectionRowCount(section);
}

void PLRecordCameraListViewController::fillHeader(PLVideoListTableViewCell *cell, int section)
{
    fillDeviceSectionHeader(cell, section);
    // The header's button folds the device's channels: a screen reader names it by the device, and
    // a press of the row itself folds them too.
    cell->BgButton()->setAccessibleName(cell->deviceNameLabel()->text());
    cell->setAccessibleName(cell->deviceNameLabel()->text());
    QPushButton *fold = cell->BgButton();
    // The row's press goes through the button's click(), so both run the same connected code.
    PLAccessibleRows::setRowPress(cell, [fold] { fold->click(); });
}

void PLRecordCameraListViewController::fillRow(PLVideoRowTableViewCell *cell, int section, int row)
{
    // A row that could not be filled gets no name and no press.
    if (!fillDeviceSectionRow(cell, section, row)) {
        return;
    }
    // A screen reader presses a channel's row as the pointer's click does: the time is asked next.
    cell->setAccessibleName(cell->deviceNameLabel()->text());
    PLAccessibleRows::setRowPress(cell, [this, cell] { didSelectRow(cell); });
    const auto local = deviceArray_[static_cast<size_t>(section)]->localDeviceInfo();
    if (local && local->isDemo()) {
        cell->logoImageView()->setImageName(QStringLiteral("camera_1"));
    }
}

// Keeps table and date layer opposite: one is usable while the other is shown.
void PLRecordCameraListViewController::setListLocked(bool locked)
{
    videoTableView()->setEnabled(!locked);
    dateView_->setVisible(locked);
    if (locked) {
        dateView_->raise();
    }
}

void PLRecordCameraListViewController::didSelectRow(PLVideoRowTableViewCell *cell)
{
    // A null cell, or one without a channel, clears the earlier choice and leaves the list
    // unlocked.
    channelInfo_ = cell ? cell->channelInfoBean() : nullptr;
    if (!channelInfo_) {
        return;
    }
    appLog().info("didSelect------->{}", channelInfo_->deviceId().toStdString());
    setListLocked(true);
}

void PLRecordCameraListViewController::cancelDatePicker()
{
    setListLocked(false);
}

void PLRecordCameraListViewController::tureDatePickerWithTime(const QString &time)
{
    // Unlocked before the network check, so the early return below leaves a usable list.
    setListLocked(false);
    if (!TOBRNetworkUtil::isConnected()) {
        showNoNetworkAlertView();
        TOBRProgressHUD::dismiss();
        return;
    }
    TOBRProgressHUD::showLoading();
    // The worker gets copies, since the screen may be gone, or channelInfo_ replaced, while the
    // login waits. The guarded pointer is looked at only after the return to the main thread,
    // where widgets may be touched.
    const ChannelPtr channel = channelInfo_;
    const PLDeviceStores stores = services();
    QPointer<PLRecordCameraListViewController> self(this);
    // The login may wait on the device: off the GUI thread. The playback screen's search ends the
    // loading indicator.
    NSObjectThreadExtendsMethod::postBackgroundThread([self, channel, stores, time] {
        PLCameraListModel::loginDemoWithChannel(channel, stores);
        NSObjectThreadExtendsMethod::postMainThread([self, channel, time] {
            if (self && self->delegate_) {
                self->delegate_->startPlayback(channel, time);
            }
            // Tested a second time because startPlayback() has run the delegate's code in between.
            if (self && self->navigationController()) {
                self->navigationController()->popViewControllerAnimated(true);
            }
        });
    });
}
