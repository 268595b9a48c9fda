#include "live/screens/PLSingleCameraViewController.h"

#include "live/screens/PLLiveViewController.h"

#include "devices/model/PLChannelDetailInfoBean.h"
#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/screens/PLBaseNavigationController.h"

namespace {

class LiveScreenLink : public PLSingleCameraViewControllerDelegate {
public:
    explicit LiveScreenLink(PLLiveViewController *screen) : screen_(screen) {}
    void bindChannelInfo(const PLLiveModel::ChannelPtr &channel, int32_t index) override
    {
        if (screen_) {
            screen_->bindChannelInfo(channel, index);
        }
    }

private:
    QPointer<PLLiveViewController> screen_;
};

} // namespace

PLSingleCameraViewController::PLSingleCameraViewController(QWidget *parent, PLTimerSource *timers,
                                                           std::optional<PLDeviceStores> services)
    : PLCameraPickerBase(parent, timers, std::move(services), true)
{}

PLSingleCameraViewController::~PLSingleCameraViewController() = default;

void PLSingleCameraViewController::viewDidAppear()
{
    // The live screen that pushed the picker takes the channel.
    if (!delegate_ && navigationController()) {
        const QList<QWidget *> stack = navigationController()->viewControllers();
        const auto at = stack.indexOf(this);
        if (auto *live = qobject_cast<PLLiveViewController *>(at > 0 ? stack.at(at - 1) : nullptr)) {
            link_ = std::make_unique<LiveScreenLink>(live);
            delegate_ = link_.get();
        }
    }
    PLCameraPickerBase::viewDidAppear();
}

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

void PLSingleCameraViewController::popViewControlWithBean(const ChannelPtr &channel)
{
    if (delegate_) {
        delegate_->bindChannelInfo(channel, selectIndex_);
    }
    if (PLBaseNavigationController *navigation = navigationController()) {
        navigation->popViewControllerAnimated(true);
    }
}
