#pragma once
// What the camera lists ask of the device manager and the channel registry beyond plain look-ups.
#include "devices/model/PLDeviceStores.h"
#include "devices/model/PLFavoritesBean.h"

struct PLCameraListModel {
    using ChannelPtr = PLDeviceStores::ChannelPtr;
    using ChannelList = PLDeviceStores::ChannelList;

    // True when a channel of the list is the same channel (device and number).
    static bool channelInfoInExistingChannelList(const PLChannelInfoBean &channel, const ChannelList &list);
    // The registry's channels of the group's stored rows, in row order; rows whose channel the
    // registry does not know are left out.
    static ChannelList channelListWithFavorites(const PLFavoritesBean &group,
                                                PLDeviceStores services = PLDeviceStores::shared());
    // Before a channel plays: a demonstration device is marked playing, an offline device is
    // logged in on the calling thread (never the GUI thread: the login waits on the device).
    static void loginDemoWithChannel(const ChannelPtr &channel, PLDeviceStores services = PLDeviceStores::shared());
};
