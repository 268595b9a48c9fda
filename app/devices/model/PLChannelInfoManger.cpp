/*
 * Keeps the channel registry: lookups walk a copy of the list and filter it by device id, while
 * changes run under changeLock_. listLock_ guards just the pointer to the list and is held briefly
 * inside channelInfoList(). Where both are needed, changeLock_ is taken first. Channel objects are
 * shared with callers, so an update to a listed channel is seen by whoever already holds it.
 */
#include "devices/model/PLChannelInfoManger.h"

#include "devices/model/PLDeviceInfoBean.h"

namespace {
using ChannelPtr = std::shared_ptr<PLChannelInfoBean>;

std::vector<ChannelPtr> channelsOf(const PLChannelInfoList &list, const QString &deviceId, bool onlineOnly)
{
    std::vector<ChannelPtr> found;
    for (const ChannelPtr &channel : list.allObjects()) {
        if (!channel || channel->deviceId() != deviceId) {
            continue;
        }
        if (onlineOnly) {
            // The detail record is fetched once, as another thread may exchange it between the
            // null test and the status test. A channel without one counts as not online.
            const std::shared_ptr<PLChannelDetailInfoBean> detail = channel->channelDetailInfo();
            if (!detail || detail->statusCode() != PLChannelDetailInfoBean::kStatusOnline) {
                continue;
            }
        }
        found.push_back(channel);
    }
    return found;
}
} // namespace

PLChannelInfoManger &PLChannelInfoManger::sharedInstance()
{
    static PLChannelInfoManger manager;
    return manager;
}

PLChannelInfoManger::PLChannelInfoManger() : list_(std::make_shared<PLChannelInfoList>()) {}

std::shared_ptr<PLChannelInfoList> PLChannelInfoManger::channelInfoList() const
{
    std::lock_guard<std::mutex> guard(listLock_);
    return list_;
}

void PLChannelInfoManger::setChannelInfoList(std::shared_ptr<PLChannelInfoList> list)
{
    // A null list becomes an empty one, so the other methods can use list_ without a null test.
    if (!list) {
        list = std::make_shared<PLChannelInfoList>();
    }
    std::lock_guard<std::mutex> change(changeLock_);
    std::lock_guard<std::mutex> guard(listLock_);
    // After the swap the parameter holds the old list, which is let go after both guards are
    // released; destroying many channels thus does not happen under the locks.
    list_.swap(list);
}

ChannelPtr PLChannelInfoManger::channelInfoWithDeviceId(const QString &deviceId, int32_t channelIndex) const
{
    for (const ChannelPtr &channel : channelInfoList()->allObjects()) {
        if (!channel || channel->deviceId() != deviceId) {
            continue;
        }
        const std::shared_ptr<PLChannelDetailInfoBean> detail = channel->channelDetailInfo();
        if (detail && detail->channelIndex() == channelIndex) {
            return channel;
        }
    }
    return nullptr;
}

std::vector<ChannelPtr> PLChannelInfoManger::channelInfoListByDeviceId(const QString &deviceId) const
{
    return channelsOf(*channelInfoList(), deviceId, false);
}

std::vector<ChannelPtr> PLChannelInfoManger::onlineChannelInfoListByDeviceId(const QString &deviceId) const
{
    return channelsOf(*channelInfoList(), deviceId, true);
}

void PLChannelInfoManger::addChannelInfoList(const std::vector<ChannelPtr> &channels)
{
    if (channels.empty()) {
        return;
    }
    // Keeps the append from falling between the search and the add in addOrUpdateChannelInfo(). No
    // test for duplicates is made here. The mutex is not recursive, so code that holds it must not
    // call another method that takes it.
    std::lock_guard<std::mutex> change(changeLock_);
    channelInfoList()->addObjectsFromArray(channels);
}

void PLChannelInfoManger::deleteChannelInfoListByDeviceId(const QString &deviceId)
{
    // Held from the search to the removal, so a channel of this device cannot be added through the
    // registry in between and stay behind.
    std::lock_guard<std::mutex> change(changeLock_);
    const std::shared_ptr<PLChannelInfoList> list = channelInfoList();
    list->removeObjectsInArray(channelsOf(*list, deviceId, false));
}

void PLChannelInfoManger::addOrUpdateChannelInfo(const ChannelPtr &channel)
{
    if (!channel) {
        return;
    }
    std::lock_guard<std::mutex> change(changeLock_);
    const std::shared_ptr<PLChannelInfoList> list = channelInfoList();
    // If two threads bring channel 3 of one device, the second finds the first one's entry and
    // only hands over its detail record. The listed object stays in place with its preview record
    // and selection flags.
    for (const ChannelPtr &listed : list->allObjects()) {
        if (listed && listed->isSame(*channel)) {
            listed->updateWithNewChannelInfo(*channel);
            return;
        }
    }
    list->addObject(channel);
}

void PLChannelInfoManger::updateChannelWithDevice(const PLDeviceInfoBean &device)
{
    const bool isCamera = device.DVRType() != PLDeviceInfoBean::kRecorderType;
    const QString deviceName = device.getDeviceName();
    // Runs without changeLock_, since it alters fields of the channels and not the list; a channel
    // added meanwhile may miss the new values.
    for (const ChannelPtr &channel : channelInfoListByDeviceId(device.deviceId())) {
        if (const std::shared_ptr<PLPreviewInfoBean> preview = channel->previewInfoBean()) {
            preview->setLiveStreamType(device.liveStreamType());
            preview->setRecordingStreamType(device.recordingStreamType());
        }
        if (isCamera) {
            if (const std::shared_ptr<PLChannelDetailInfoBean> detail = channel->channelDetailInfo()) {
                // A recorder's channels keep their own names. The record may be shared, so the new
                // name shows in every channel object that uses it.
                detail->setChannelName(deviceName);
            }
        }
    }
}
