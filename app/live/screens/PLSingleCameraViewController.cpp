/*
 * Shows devices as sections with their channels as rows, using the base class's device-section
 * helpers, and turns a click into a binding. didSelectRow keeps the channel and, when online,
 * passes it to popViewControlWithBean, which tells the delegate and closes the picker.
 */
#include "live/screens/PLSingleCameraViewController.h"

#include "devices/model/PLChannelDetailInfoBean.h"
#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/screens/PLBaseNavigationController.h"

PLSingleCameraViewController::PLSingleCameraViewController(QWidget *parent, std::optional<PLDeviceStores> services)
    : PLCameraPickerBase(parent, std::move(services), true)
{}

PLSingleCameraViewController::~PLSingleCameraViewController() = default;

void PLSingleCameraViewController::reloadArrays()
{
    reloadDeviceSections();
}

int PLSingleCameraViewController::numberOfRowsInSection(int section) const
{
    return deviceSectionRowCount(section);
}

void PLSingleCameraViewController::fillHeader(PLVideoListTableViewCell *cell, int section)
{
    fillDeviceSectionHeader(cell, section);
}

void PLSingleCameraViewController::fillRow(PLVideoRowTableViewCell *cell, int section, int row)
{
    fillDeviceSectionRow(cell, section, row);
}

void PLSingleCameraViewController::didSelectRow(PLVideoRowTableViewCell *cell)
{
    // A row without a channel clears the kept one and ends here. Offline, the channel is kept but
    // not bound, and the picker stays open.
    channelInfo_ = cell ? cell->channelInfoBean() : nullptr;
    if (!channelInfo_) {
        return;
    }
    if (TOBRNetworkUtil::isConnected()) {
        popViewControlWithBean(channelInfo_);
    } else {
        showNoNetworkAlertView();
    }
}

// The delegate is told before the pop, while the picker and its pane index are certain to exist.
void PLSingleCameraViewController::popViewControlWithBean(const ChannelPtr &channel)
{
    if (delegate_) {
        delegate_->bindChannelInfo(channel, selectIndex_);
    }
    if (PLBaseNavigationController *navigation = navigationController()) {
        navigation->popViewControllerAnimated(true);
    }
}
