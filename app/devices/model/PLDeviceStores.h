#pragma once
// The stores the sections share: the devices, their channels, and the saved panes (favourite groups
// and their channels, with the live screen's automatic and temporary groups). The live model, the
// camera pickers, the device screens and the account's sign-out all take them from here; tests hand
// in stores of their own.

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class PLChannelInfoBean;
class PLChannelInfoManger;
class PLDeviceInfoBean;
class PLDeviceInfoManager;
class PLFavoritesChannelDao;
class PLFavoritesDao;

struct PLDeviceStores {
    using ChannelPtr = std::shared_ptr<PLChannelInfoBean>;
    using ChannelList = std::vector<ChannelPtr>;
    using DevicePtr = std::shared_ptr<PLDeviceInfoBean>;

    PLDeviceInfoManager &devices;
    PLChannelInfoManger &channels;
    PLFavoritesDao &favorites;
    PLFavoritesChannelDao &favoritesChannels;
    // The application's shared ones.
    static PLDeviceStores shared();

    // The stream type a device's panes in the automatic group (the live screen's last panes) play.
    void updateAutoFavoritesLiveStreamType(int32_t liveStreamType, const QString &deviceId) const;
    // The temporary and the automatic group with their channels (at sign-out).
    void clearTempFavorites() const;
    void clearAutoFavorites() const;
};
