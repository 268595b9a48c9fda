/*
 * Lets the user tick either single channels or one favourites group and hands the choice to the
 * delegate when the start button is pressed. Sections list the groups first and the devices after
 * them. Ticked channels collect in checkBoxArray_, the usable channels of the ticked group in
 * checkFavoritesArray_, and both feed the count on the button. The ticks of devices and channels
 * are stored on the objects from the device stores, so they are cleared on start and when the
 * screen disappears.
 */
#include "live/screens/PLVideoCameraListViewController.h"

#include "devices/model/PLFavoritesChannelDao.h"
#include "devices/model/PLFavoritesDao.h"
#include "devices/model/PLCameraListModel.h"

#include "devices/model/PLChannelDetailInfoBean.h"
#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLChannelInfoManger.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "devices/model/PLLocalDeviceInfoBean.h"
#include "foundation/PLLocalization.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/TOBRToast.h"
#include "foundation/widgets/UIKitExtensions.h"
#include "foundation/screens/PLBaseNavigationController.h"

#include <QVBoxLayout>

#include <algorithm>

PLVideoCameraListViewController::PLVideoCameraListViewController(QWidget *parent,
                                                                 std::optional<PLDeviceStores> services)
    : PLCameraPickerBase(parent, std::move(services), true)
{
    startLiveButton_ = new PLBaseAlternateButton(this);
    startLiveButton_->setObjectName(QStringLiteral("startLiveButton"));
    startLiveButton_->setFixedHeight(44);
    mainLayout()->addWidget(startLiveButton_);
    connect(startLiveButton_, &QPushButton::clicked, this, &PLVideoCameraListViewController::onStartLiveButtonClick);
}

PLVideoCameraListViewController::~PLVideoCameraListViewController() = default;

void PLVideoCameraListViewController::initData()
{
    PLCameraPickerBase::initData();
    deviceArray_.clear();
    channelArray_.clear();
    checkBoxArray_.clear();
    checkFavoritesArray_.clear();
    favoritesSectionList_.clear();
}

void PLVideoCameraListViewController::initViews()
{
    PLCameraPickerBase::initViews();
    startLiveButton_->setStyleSheet(QStringLiteral("QPushButton{background:#8abff5;color:white;border:none;"
                                                   "font-size:16px;}QPushButton:pressed{background:#4a96e5;}"));
}

void PLVideoCameraListViewController::loadData()
{
    // The base loads the lists first; the button's count is brought up to date afterwards.
    PLCameraPickerBase::loadData();
    refreshStartLiveButton();
}

void PLVideoCameraListViewController::reloadArrays()
{
    const PLDeviceStores s = services();
    deviceArray_ = s.devices.deviceInfoList();
    favoritesList_ = s.favorites.queryAllFavoritesList();
    favoritesSectionList_.clear();
    for (const PLFavoritesBean &group : favoritesList_) {
        // One entry is added per group, even an empty one, so that index i means the same group in
        // both lists.
        favoritesSectionList_.push_back(s.favoritesChannels.queryFavoritesChannelByFavoritesId(group.rowid));
    }
    // The ticked group and its taken channels keep their marks across a redraw.
    for (size_t i = 0; i < favoritesList_.size(); ++i) {
        // The groups and rows just read are new values, so their marks are rebuilt from the kept
        // selection by rowid. A row of the ticked group that was not taken stays unmarked.
        const bool ticked = selectedFavoritesBean_ && selectedFavoritesBean_->rowid == favoritesList_[i].rowid;
        favoritesList_[i].isSelected = ticked;
        for (PLFavoritesChannelBean &row : favoritesSectionList_[i]) {
            row.isSelected =
                ticked && std::any_of(checkFavoritesArray_.begin(), checkFavoritesArray_.end(),
                                      [&](const PLFavoritesChannelBean &c) { return c.rowid == row.rowid; });
        }
    }
}

int PLVideoCameraListViewController::numberOfSections() const
{
    // With 2 groups and 3 devices there are 5 sections: 0 and 1 are groups, 2 to 4 are devices.
    return groupCount() + static_cast<int>(deviceArray_.size());
}

PLCameraPickerBase::DevicePtr PLVideoCameraListViewController::deviceOfSection(int section) const
{
    // The groups come first, so their number is taken off: with 2 groups, section 3 is device 1. A
    // group's section gives a negative index and so null, as does one past the end.
    const int d = section - groupCount();
    return d >= 0 && d < static_cast<int>(deviceArray_.size()) ? deviceArray_[static_cast<size_t>(d)] : nullptr;
}

int PLVideoCameraListViewController::numberOfRowsInSection(int section) const
{
    if (section < groupCount()) {
        return static_cast<int>(favoritesSectionList_[static_cast<size_t>(section)].size());
    }
    return static_cast<int>(channelsOf(deviceOfSection(section)).size());
}

bool PLVideoCameraListViewController::isExisting(const PLChannelInfoBean &channel) const
{
    return PLCameraListModel::channelInfoInExistingChannelList(channel, existingChannelList_);
}

void PLVideoCameraListViewController::fillHeader(PLVideoListTableViewCell *cell, int section)
{
    if (section < groupCount()) {
        const PLFavoritesBean &group = favoritesList_[static_cast<size_t>(section)];
        cell->setFavoritesBeanId(group.rowid);
        cell->deviceNameLabel()->setText(group.favoritesName);
        cell->deviceImageView()->setImageName(QStringLiteral("favorites_four_2"));
        cell->styleLabel()->hide();
        cell->logoImageView()->setImageName(isUnfolded(section) ? QStringLiteral("unfold_two")
                                                                : QStringLiteral("fold_two"));
        cell->selectButton()->setChecked(group.isSelected);
        return;
    }
    const DevicePtr device = deviceOfSection(section);
    fillDeviceHeader(cell, section, device);
    // The member holds the channels of the device header drawn last, not those of a selected
    // device.
    channelArray_ = channelsOf(device);
    bool disabled = false;
    if (!channelArray_.empty()) {
        // The first channel stands for the whole device: if the live screen already has it and the
        // device is not a cloud device, the header's box is disabled, and line by line below it is
        // also kept unchecked.
        disabled = isExisting(*channelArray_.front()) && !device->isCloudDevice();
        cell->selectButton()->setEnabled(!disabled);
    }
    cell->selectButton()->setChecked(!disabled && device->isSelected());
}

void PLVideoCameraListViewController::fillRow(PLVideoRowTableViewCell *cell, int section, int row)
{
    cell->jianTouImageView()->hide();
    cell->styleLabel()->setText(QString());
    if (section < groupCount()) {
        const PLFavoritesChannelBean &fav =
            favoritesSectionList_[static_cast<size_t>(section)][static_cast<size_t>(row)];
        // In a favourites row the box is only a mark. Mouse and keyboard focus pass it by, since a
        // group is ticked as a whole through its header, and a taken row shows as a disabled box.
        cell->selectButton()->setAttribute(Qt::WA_TransparentForMouseEvents);
        cell->selectButton()->setFocusPolicy(Qt::NoFocus);
        cell->selectButton()->setEnabled(!fav.isSelected);
        cell->selectButton()->setChecked(false);
        cell->setFavoritesChannelBeanId(fav.rowid);
        cell->deviceNameLabel()->setText(QStringLiteral("%1 %2").arg(fav.deviceName, fav.channelName));
        const PLDeviceStores s = services();
        const auto channel = s.channels.channelInfoWithDeviceId(fav.deviceId, fav.channelIndex);
        setCameraIcon(cell->logoImageView(), s.devices.deviceInfoByDeviceId(fav.deviceId), channel.get());
        return;
    }
    // Device rows carry a real tick box; the channels already on the live screen are passed along
    // for it.
    fillTickRow(cell, deviceOfSection(section), row, existingChannelList_, &PLChannelInfoBean::isSelected);
}

void PLVideoCameraListViewController::onSelectButtonInRow(PLVideoRowTableViewCell *cell)
{
    const ChannelPtr channel = cell ? cell->channelInfoBean() : nullptr;
    if (!channel) {
        return;
    }
    // The click has toggled the box already: its state before the click is the opposite.
    const bool was = !cell->selectButton()->isChecked();
    // Channels are compared by pointer. One that its device's header has already put in the list
    // is not added again, so the count stays right.
    if (was) {
        checkBoxArray_.erase(std::remove(checkBoxArray_.begin(), checkBoxArray_.end(), channel), checkBoxArray_.end());
    } else if (std::find(checkBoxArray_.begin(), checkBoxArray_.end(), channel) == checkBoxArray_.end()) {
        checkBoxArray_.push_back(channel);
    }
    channel->setIsSelected(!was);
    refreshStartLiveButton();
}

// Ticks or unticks a whole group or device. The group and device branches keep separate lists, and
// only onStartLiveButtonClick refuses a mixture of the two.
void PLVideoCameraListViewController::onSelectButtonInSection(PLVideoListTableViewCell *cell, int section)
{
    const bool was = !cell->selectButton()->isChecked();
    if (section < groupCount()) {
        if (was) {
            setFavoritesListDeSelectedButBean(std::nullopt);
            selectedFavoritesBean_.reset();
        } else {
            // A copy is kept because reloadArrays rebuilds favoritesList_; a reference into it
            // would not survive that. Later only its rowid is compared.
            const PLFavoritesBean group = favoritesList_[static_cast<size_t>(section)];
            setFavoritesListDeSelectedButBean(group.rowid);
            selectedFavoritesBean_ = group;
        }
    } else {
        const DevicePtr device = deviceOfSection(section);
        for (const ChannelPtr &channel : channelsOf(device)) {
            // Searched anew for each channel, because adding to or erasing from the vector makes
            // earlier iterators invalid.
            const auto listed = std::find(checkBoxArray_.begin(), checkBoxArray_.end(), channel);
            if (was) {
                channel->setIsSelected(false);
                if (listed != checkBoxArray_.end() && !isExisting(*channel)) {
                    checkBoxArray_.erase(listed);
                }
            } else {
                channel->setIsSelected(true);
                // A channel already on the live screen is marked but not listed: ticking a device
                // with 4 channels, one of them in use, adds 3 to the count.
                if (listed == checkBoxArray_.end() && !isExisting(*channel)) {
                    checkBoxArray_.push_back(channel);
                }
            }
        }
        if (device) {
            device->setIsSelected(!was);
        }
    }
    refreshStartLiveButton();
    reloadDeviceList();
}

// Ticks the group with this rowid and unticks all others, so at most one is ticked; without a
// rowid it unticks them all. The caller sets selectedFavoritesBean_ to match, as reloadArrays
// restores the marks from it.
void PLVideoCameraListViewController::setFavoritesListDeSelectedButBean(std::optional<int32_t> rowid)
{
    const PLDeviceStores s = services();
    for (size_t i = 0; i < favoritesList_.size(); ++i) {
        PLFavoritesBean &group = favoritesList_[i];
        std::vector<PLFavoritesChannelBean> &rows = favoritesSectionList_[i];
        if (rowid && group.rowid == *rowid) {
            // Emptied first, so that the list holds the rows of this group only, whichever group
            // was ticked before.
            checkFavoritesArray_.clear();
            group.isSelected = true;
            for (PLFavoritesChannelBean &row : rows) {
                const auto device = s.devices.deviceInfoByDeviceId(row.deviceId);
                const auto local = device ? device->localDeviceInfo() : nullptr;
                const auto channel = s.channels.channelInfoWithDeviceId(row.deviceId, row.channelIndex);
                const auto detail = channel ? channel->channelDetailInfo() : nullptr;
                // Only channels of a demo device, or those whose detail has status code 1, are
                // taken. A group without any such channel is ticked but adds nothing to the count.
                if ((local && local->isDemo()) || (detail && detail->statusCode() == 1)) {
                    row.isSelected = true;
                    checkFavoritesArray_.push_back(row);
                }
            }
        } else {
            group.isSelected = false;
            for (PLFavoritesChannelBean &row : rows) {
                row.isSelected = false;
                // Removal goes by rowid, so groups that come after the chosen one do not take its
                // rows out again.
                checkFavoritesArray_.erase(
                    std::remove_if(checkFavoritesArray_.begin(), checkFavoritesArray_.end(),
                                   [&](const PLFavoritesChannelBean &c) { return c.rowid == row.rowid; }),
                    checkFavoritesArray_.end());
            }
        }
    }
}

void PLVideoCameraListViewController::refreshStartLiveButton()
{
    // Both lists count together: 3 channels and no group show 3, and with nothing ticked the text
    // stands without a number.
    const int n = static_cast<int>(checkBoxArray_.size() + checkFavoritesArray_.size());
    const QString text = PLLocalizedString(kStartText);
    startLiveButton_->setText(n == 0 ? text : PLTextWithCount(text, n));
}

void PLVideoCameraListViewController::onStartLiveButtonClick()
{
    if (checkBoxArray_.empty() && checkFavoritesArray_.empty()) {
        TOBRToast::showWithText(PLLocalizedString(kSelectChannelToast));
        return;
    }
    // The delegate takes either a channel list or one group, so a mixture is refused and the ticks
    // stay for the user to correct.
    if (!checkBoxArray_.empty() && !checkFavoritesArray_.empty()) {
        TOBRToast::showWithText(PLLocalizedString(kOneFavoriteToast));
        return;
    }
    if (!TOBRNetworkUtil::isConnected()) {
        showNoNetworkAlertView();
        return;
    }
    // The hand-over outlives this screen's lists (the pop below deletes the screen).
    const std::optional<PLFavoritesBean> group = checkFavoritesArray_.empty() ? std::nullopt : selectedFavoritesBean_;
    const ChannelList picked = checkBoxArray_;
    // Only the marks on the shared objects are reset here; picked still holds the channels
    // themselves.
    clearData();
    checkBoxArray_.clear();
    if (delegate_) {
        // A group is handed over as a whole, not as its list of taken channels.
        if (group) {
            delegate_->addFavoritesBean(*group);
        } else {
            delegate_->addChannelInfoList(picked);
        }
    }
    if (PLBaseNavigationController *navigation = navigationController()) {
        navigation->popViewControllerAnimated(true);
    }
}

// Goes through the store's devices and channels rather than this screen's lists. Those objects are
// shared, so a mark left on them would show up as a tick the next time they are listed.
void PLVideoCameraListViewController::clearData()
{
    const PLDeviceStores s = services();
    for (const DevicePtr &device : s.devices.deviceInfoList()) {
        device->setIsSelected(false);
        for (const ChannelPtr &channel : s.channels.channelInfoListByDeviceId(device->deviceId())) {
            channel->setIsSelected(false);
        }
    }
}

void PLVideoCameraListViewController::viewDidDisappear()
{
    PLCameraPickerBase::viewDidDisappear();
    clearData();
    setFavoritesListDeSelectedButBean(std::nullopt);
    // Forgotten together with the marks, because reloadArrays would otherwise tick the group
    // again.
    selectedFavoritesBean_.reset();
    // The ticks go with the marks: a later start hands over only what the screen shows ticked.
    checkBoxArray_.clear();
    // Runs after both lists are emptied, so the button loses its number.
    refreshStartLiveButton();
    reloadDeviceList();
}
