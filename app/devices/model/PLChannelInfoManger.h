#pragma once
// Every channel of every device in one lock-guarded list, in the order they were added, with
// lookups by device and channel number. The device manager fills it at each channel refresh and
// empties a device's part at deletion; the SDK bridge, the live model and the pickers read it from
// any thread. Lists handed out are new arrays that callers may walk while the registry changes.

#include "devices/model/PLChannelInfoBean.h"

#include "foundation/TOBRSaveMutableArray.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

class PLDeviceInfoBean;

using PLChannelInfoList = TOBRSaveMutableArray<std::shared_ptr<PLChannelInfoBean>>;

class PLChannelInfoManger {
public:
    static PLChannelInfoManger &sharedInstance();
    PLChannelInfoManger();
    PLChannelInfoManger(const PLChannelInfoManger &) = delete;
    PLChannelInfoManger &operator=(const PLChannelInfoManger &) = delete;

    // The whole list object.
    std::shared_ptr<PLChannelInfoList> channelInfoList() const;
    void setChannelInfoList(std::shared_ptr<PLChannelInfoList> list);

    // The first channel with that device id and channel number, else null.
    std::shared_ptr<PLChannelInfoBean> channelInfoWithDeviceId(const QString &deviceId, int32_t channelIndex) const;
    std::vector<std::shared_ptr<PLChannelInfoBean>> channelInfoListByDeviceId(const QString &deviceId) const;
    // The same, only channels with statusCode 1.
    std::vector<std::shared_ptr<PLChannelInfoBean>> onlineChannelInfoListByDeviceId(const QString &deviceId) const;
    void addChannelInfoList(const std::vector<std::shared_ptr<PLChannelInfoBean>> &channels);
    void deleteChannelInfoListByDeviceId(const QString &deviceId);
    // The first listed channel that isSame takes over the channel's detail record; when there is
    // none the channel is appended. One step: two threads adding the same channel list it once.
    void addOrUpdateChannelInfo(const std::shared_ptr<PLChannelInfoBean> &channel);
    // Each channel of the device takes the device's stream types; a camera's channels (DVRType not
    // 1) also take the device's name.
    void updateChannelWithDevice(const PLDeviceInfoBean &device);

private:
    // Every lookup and change runs under the list's own lock. Changes that read the list before
    // they write it also hold this one, so no other change comes between the two.
    mutable std::mutex changeLock_;
    mutable std::mutex listLock_; // guards the list reference itself
    std::shared_ptr<PLChannelInfoList> list_;
};
