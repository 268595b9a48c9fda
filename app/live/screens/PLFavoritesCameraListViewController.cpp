/*
 * Lets the user tick channels for a favourites group and hands them to a delegate on save. Ticks
 * live in two places that must change together: marks on the device and channel beans, which the
 * rows are drawn from, and checkBoxArray_, the list that is saved. takeArguments() supplies the
 * group's channels and the delegate; row and header presses then update marks and list. The beans
 * belong to the stores and outlast the screen, so the marks are cleared when it goes.
 */
#include "live/screens/PLFavoritesCameraListViewController.h"

#include "devices/model/PLCameraListModel.h"

#include "devices/model/PLChannelDetailInfoBean.h"
#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLChannelInfoManger.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLLocalization.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/screens/PLBaseNavigationController.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

PLFavoritesCameraListViewController::PLFavoritesCameraListViewController(QWidget *parent,
                                                                         std::optional<PLDeviceStores> services)
    : PLCameraPickerBase(parent, std::move(services), false)
{
    saveButton_ = new PLBaseAlternateButton(PLLocalizedString("保存"), this);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    saveButton_->setFixedHeight(44);
    saveButton_->setStyleSheet(QStringLiteral("QPushButton{background:#8abff5;color:white;border:none;"
                                              "font-size:16px;}QPushButton:pressed{background:#4a96e5;}"));
    mainLayout()->addWidget(saveButton_);
    connect(saveButton_, &QPushButton::clicked, this, &PLFavoritesCameraListViewController::onSaveButtonClick);
}

PLFavoritesCameraListViewController::~PLFavoritesCameraListViewController()
{
    // Runs while the base part still exists, which clearData() needs for services().
    clearData();
}

void PLFavoritesCameraListViewController::reloadArrays()
{
    deviceArray_ = services().devices.deviceInfoList();
}

int PLFavoritesCameraListViewController::numberOfRowsInSection(int section) const
{
    // A section at or past the end has no rows, so a stale section number does not read beyond
    // deviceArray_.
    return section < numberOfSections()
               ? static_cast<int>(channelsOf(deviceArray_[static_cast<size_t>(section)]).size())
               : 0;
}

bool PLFavoritesCameraListViewController::isExisting(const PLChannelInfoBean &channel) const
{
    return PLCameraListModel::channelInfoInExistingChannelList(channel, existingChannelList_);
}

bool PLFavoritesCameraListViewController::isListed(const PLChannelInfoBean &channel) const
{
    return PLCameraListModel::channelInfoInExistingChannelList(channel, checkBoxArray_);
}

void PLFavoritesCameraListViewController::unlist(const PLChannelInfoBean &channel)
{
    // Matches with isSame() rather than by pointer, so another bean object for the same channel is
    // removed as well; null entries are passed over.
    checkBoxArray_.erase(std::remove_if(checkBoxArray_.begin(), checkBoxArray_.end(),
                                        [&](const ChannelPtr &c) { return c && c->isSame(channel); }),
                         checkBoxArray_.end());
}

void PLFavoritesCameraListViewController::fillHeader(PLVideoListTableViewCell *cell, int section)
{
    const DevicePtr &device = deviceArray_[static_cast<size_t>(section)];
    fillDeviceHeader(cell, section, device);
    // The header's tick is the device's own mark, not worked out from the ticks of its rows.
    cell->selectButton()->setChecked(device->isSelectedInFavorites());
}

void PLFavoritesCameraListViewController::fillRow(PLVideoRowTableViewCell *cell, int section, int row)
{
    const DevicePtr &device = deviceArray_[static_cast<size_t>(section)];
    cell->styleLabel()->hide();
    cell->jianTouImageView()->hide();
    fillTickRow(cell, device, row, existingChannelList_, &PLChannelInfoBean::isSelectedInFavorites);
}

void PLFavoritesCameraListViewController::onSelectButtonInRow(PLVideoRowTableViewCell *cell)
{
    const ChannelPtr channel = cell ? cell->channelInfoBean() : nullptr;
    if (!channel) {
        return;
    }
    // The box is taken to have toggled before this runs, so its opposite is the earlier state: a
    // box now checked gives was = false, and the channel is listed and marked.
    const bool was = !cell->selectButton()->isChecked();
    if (was) {
        unlist(*channel);
    } else if (!isListed(*channel)) {
        checkBoxArray_.push_back(channel);
    }
    channel->setIsSelectedInFavorites(!was);
}

void PLFavoritesCameraListViewController::onSelectButtonInSection(PLVideoListTableViewCell *cell, int section)
{
    const DevicePtr &device = deviceArray_[static_cast<size_t>(section)];
    const bool was = !cell->selectButton()->isChecked();
    const ChannelList channels = channelsOf(device);
    // A recorder's header stands for all its channels, any other device's for its one channel; the
    // rows show the same ticks as the list.
    const size_t n =
        device->DVRType() == PLDeviceInfoBean::kRecorderType ? channels.size() : std::min<size_t>(channels.size(), 1);
    for (size_t i = 0; i < n; ++i) {
        const ChannelPtr &channel = channels[i];
        // The mark is set before the check for channels already in the group: they follow the
        // header's tick but never enter the list. Ticking a recorder with 4 channels, one of them
        // in the group, marks 4 and adds at most 3.
        channel->setIsSelectedInFavorites(!was);
        if (isExisting(*channel)) {
            continue;
        }
        if (was) {
            unlist(*channel);
        } else if (!isListed(*channel)) {
            checkBoxArray_.push_back(channel);
        }
    }
    device->setIsSelectedInFavorites(!was);
    // Redraws the rows from the new marks. It stays last because device refers into deviceArray_,
    // which reloadArrays() replaces.
    reloadDeviceList();
}

void PLFavoritesCameraListViewController::onSaveButtonClick()
{
    // Works on a copy, so the loop below still covers the same channels whatever the delegate's
    // handler does to the list. An empty pick is reported too.
    const ChannelList picked = checkBoxArray_;
    if (delegate_) {
        delegate_->didPickChannels(picked);
    }
    for (const ChannelPtr &channel : picked) {
        channel->setIsSelectedInFavorites(false);
    }
    if (PLBaseNavigationController *navigation = navigationController()) {
        // Leaving comes last, after the marks are cleared; without a navigation controller the
        // screen simply stays.
        navigation->popViewControllerAnimated(true);
    }
}

void PLFavoritesCameraListViewController::clearData()
{
    const PLDeviceStores s = services();
    // Goes through the stores rather than deviceArray_ and the ticked list, so marks on channels
    // that were never listed, such as those already in the group, are cleared too.
    for (const DevicePtr &device : s.devices.deviceInfoList()) {
        device->setIsSelectedInFavorites(false);
        for (const ChannelPtr &channel : s.channels.channelInfoListByDeviceId(device->deviceId())) {
            channel->setIsSelectedInFavorites(false);
        }
    }
}
