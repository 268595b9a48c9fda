/*
 * Stateless helpers that work on the stores passed in: they compare channels, turn a favourites
 * group into live channel objects and get a device ready before one of its channels plays.
 */
#include "devices/model/PLCameraListModel.h"

#include "devices/model/PLFavoritesChannelDao.h"

#include "devices/model/PLChannelDetailInfoBean.h"
#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLChannelInfoManger.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "devices/model/PLLocalDeviceInfoBean.h"
#include "foundation/PLCodeManager.h"
#include "foundation/TOBRLogger.h"

#include <algorithm>

bool PLCameraListModel::channelInfoInExistingChannelList(const PLChannelInfoBean &channel, const ChannelList &list)
{
    // Null entries are passed over, and an empty list gives false.
    return std::any_of(list.begin(), list.end(), [&](const ChannelPtr &c) { return c && c->isSame(channel); });
}

PLCameraListModel::ChannelList PLCameraListModel::channelListWithFavorites(const PLFavoritesBean &group,
                                                                           PLDeviceStores services)
{
    ChannelList list;
    for (const PLFavoritesChannelBean &row :
         services.favoritesChannels.queryFavoritesChannelByFavoritesId(group.rowid)) {
        // With rows A/1, A/2 and B/1 and A/2 unknown to the registry, the result is A/1, B/1, so
        // positions in it need not match the stored rows.
        if (ChannelPtr channel = services.channels.channelInfoWithDeviceId(row.deviceId, row.channelIndex)) {
            list.push_back(std::move(channel));
        }
    }
    return list;
}

void PLCameraListModel::loginDemoWithChannel(const ChannelPtr &channel, PLDeviceStores services)
{
    if (!channel) {
        return;
    }
    const auto device = services.devices.deviceInfoByDeviceId(channel->deviceId());
    if (!device) {
        return;
    }
    // The demo mark is set before the online test, so a demo device that is already online gets it
    // too.
    if (const auto local = device->localDeviceInfo(); local && local->isDemo()) {
        local->setIsDemoPlaying(true);
    }
    if (!device->isDeviceOnLine()) {
        PLError error;
        services.devices.loginDevice(device, &error);
        // A failed login is only logged; the caller gets no result and has to check the device's
        // state itself.
        if (error.code != 0) {
            appLog().info("login before play of {} failed: {}", device->deviceId().toStdString(), error.code);
        }
    }
}
