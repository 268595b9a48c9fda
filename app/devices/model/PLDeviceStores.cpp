/*
 * Bundles references to the shared stores and carries out the changes that touch both a group and
 * its channel rows. Each such change first looks up the group, does nothing when there is none,
 * and then reaches the channels through the group's rowid. The methods are const because the
 * references stay the same, yet they do change the stored data.
 */
#include "devices/model/PLDeviceStores.h"

#include "devices/model/PLChannelInfoManger.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "devices/model/PLFavoritesChannelDao.h"
#include "devices/model/PLFavoritesDao.h"

PLDeviceStores PLDeviceStores::shared()
{
    return PLDeviceStores{PLDeviceInfoManager::sharedInstance(), PLChannelInfoManger::sharedInstance(),
                          PLFavoritesDao::sharedInstance(), PLFavoritesChannelDao::sharedInstance()};
}

void PLDeviceStores::updateAutoFavoritesLiveStreamType(int32_t liveStreamType, const QString &deviceId) const
{
    const auto group = favorites.queryAutoFavorites();
    if (!group) {
        return;
    }
    // The whole group is read and written back, not just the device's rows. The rows keep their
    // rowid, so the insert replaces them instead of adding a second set.
    std::vector<PLFavoritesChannelBean> rows = favoritesChannels.queryFavoritesChannelByFavoritesId(group->rowid);
    for (PLFavoritesChannelBean &row : rows) {
        if (row.deviceId == deviceId) {
            row.liveStreamType = liveStreamType;
        }
    }
    favoritesChannels.insertFavoritesChannelList(rows, *group);
}

void PLDeviceStores::clearTempFavorites() const
{
    if (const auto group = favorites.queryTempFavorites()) {
        // Channels go first, while the group's rowid is at hand; with the group row gone, no query
        // by kind would lead to them any more.
        favoritesChannels.deleteFavoritesChannelWithFavoritesId(group->rowid);
        favorites.deleteTempFavorites();
    }
}

void PLDeviceStores::clearAutoFavorites() const
{
    if (const auto group = favorites.queryAutoFavorites()) {
        favoritesChannels.deleteFavoritesChannelWithFavoritesId(group->rowid);
        favorites.deleteAutoFavorites();
    }
}
