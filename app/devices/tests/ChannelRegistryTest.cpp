// The channel registry: lookups by device and channel, online lists, refreshes that keep the listed
// channel objects, and a device's name and stream types handed to its channels.

#include "devices/model/PLChannelInfoManger.h"
#include "devices/model/PLDeviceInfoBean.h"

#include <gtest/gtest.h>

namespace {

// Builds a channel that no registry holds yet. Status 1 is the one that counts as online in the
// tests below, and the name "ch" plus index lets a test see whether a channel kept its own name.
std::shared_ptr<PLChannelInfoBean> channel(const QString &deviceId, int32_t index, int32_t status = 1)
{
    auto c = std::make_shared<PLChannelInfoBean>();
    c->setDeviceId(deviceId);
    c->channelDetailInfo()->setChannelIndex(index);
    c->channelDetailInfo()->setStatusCode(status);
    c->channelDetailInfo()->setChannelName(QStringLiteral("ch%1").arg(index));
    return c;
}

// Keeps the order of the input, so comparing its result checks the order of a list as well as its
// content.
std::vector<int32_t> indexesOf(const std::vector<std::shared_ptr<PLChannelInfoBean>> &channels)
{
    std::vector<int32_t> indexes;
    for (const auto &c : channels) {
        indexes.push_back(c->channelDetailInfo()->channelIndex());
    }
    return indexes;
}

TEST(ChannelRegistry, LookupsByDeviceAndChannel)
{
    PLChannelInfoManger registry;
    // Device 8's channel sits between those of device 7, and device 7's three have the statuses 1,
    // 0 and 2. A lookup by device must skip the stranger and still return 1, 2, 3 in the order
    // they were added.
    registry.addChannelInfoList({channel("7", 1), channel("7", 2, 0), channel("8", 1), channel("7", 3, 2)});
    // Adding an empty list is allowed and changes nothing.
    registry.addChannelInfoList({});

    // Index 1 exists on devices 7 and 8, so a lookup has to match the device id and the index
    // together. An id without channels and an empty id find nothing.
    const struct {
        const char *name;
        const char *deviceId;
        int32_t index;
        bool found;
    } cases[] = {
        {"Listed", "7", 2, true},        {"OtherDeviceSameIndex", "8", 1, true},
        {"MissingIndex", "7", 9, false}, {"DeviceWithoutChannels", "9", 1, false},
        {"EmptyId", "", 1, false},
    };
    for (const auto &c : cases) {
        // A channel that is not listed comes back as a null pointer, which callers have to test
        // for.
        const auto found = registry.channelInfoWithDeviceId(QLatin1String(c.deviceId), c.index);
        EXPECT_EQ(found != nullptr, c.found) << c.name;
        if (found) {
            EXPECT_EQ(found->deviceId(), QLatin1String(c.deviceId)) << c.name;
            EXPECT_EQ(found->channelDetailInfo()->channelIndex(), c.index) << c.name;
        }
    }
    EXPECT_EQ(indexesOf(registry.channelInfoListByDeviceId("7")), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(indexesOf(registry.onlineChannelInfoListByDeviceId("7")), (std::vector<int32_t>{1}))
        << "offline and status-2 channels are left out";

    // Removes all three channels of device 7 at once; of the four listed, device 8's one is left.
    registry.deleteChannelInfoListByDeviceId("7");
    EXPECT_TRUE(registry.channelInfoListByDeviceId("7").empty());
    EXPECT_EQ(registry.channelInfoList()->count(), 1);
}

TEST(ChannelRegistry, RefreshKeepsTheListedObjectAndTakesTheNewFacts)
{
    PLChannelInfoManger registry;
    const auto listed = channel("7", 1);
    // The stream handle is set on the listed object alone, so finding 31 after the refresh proves
    // that the live state was not taken from the incoming object.
    listed->previewInfoBean()->setStreamHandle(31);
    registry.addChannelInfoList({listed});

    const auto refreshed = channel("7", 1, 0);
    refreshed->channelDetailInfo()->setChannelName(QStringLiteral("Renamed"));
    registry.addOrUpdateChannelInfo(refreshed);
    ASSERT_EQ(registry.channelInfoList()->count(), 1);
    const auto kept = registry.channelInfoWithDeviceId("7", 1);
    // The registry hands out the same object as before, so pointers that others hold to a listed
    // channel stay current across a refresh.
    EXPECT_EQ(kept, listed);
    // The detail object is taken over by pointer, not copied field by field. After the refresh the
    // listed and the incoming channel share it, and a change made through one is seen through the
    // other.
    EXPECT_EQ(kept->channelDetailInfo(), refreshed->channelDetailInfo());
    EXPECT_EQ(kept->channelDetailInfo()->channelName(), QStringLiteral("Renamed"));
    EXPECT_EQ(kept->previewInfoBean()->streamHandle(), 31);

    // No channel of this device and index is listed yet, so the same call appends it instead of
    // refreshing.
    registry.addOrUpdateChannelInfo(channel("7", 2));
    EXPECT_EQ(indexesOf(registry.channelInfoListByDeviceId("7")), (std::vector<int32_t>{1, 2}));
}

TEST(ChannelRegistry, DeviceHandsItsStreamTypesAndACameraItsName)
{
    // With type 1 the channels keep their own names; with type 0 each of the device's channels
    // takes the device's name. The stream types are handed over for both.
    for (const int32_t dvrType : {1, 0}) {
        PLChannelInfoManger registry;
        registry.addChannelInfoList({channel("5", 0), channel("5", 1), channel("6", 0)});
        PLDeviceInfoBean device;
        auto local = std::make_shared<PLLocalDeviceInfoBean>();
        // The row id 5 is what ties this device to the channels whose device id is the text "5".
        local->setRowid(5);
        local->setDeviceName(QStringLiteral("Porch"));
        device.setLocalDeviceInfo(local);
        device.setDVRType(dvrType);
        device.setLiveStreamType(1);
        device.setRecordingStreamType(2);
        // Hands over the values the device has at this moment, so the setters above must run
        // first.
        registry.updateChannelWithDevice(device);

        for (const auto &c : registry.channelInfoListByDeviceId("5")) {
            EXPECT_EQ(c->previewInfoBean()->liveStreamType(), 1) << "type " << dvrType;
            EXPECT_EQ(c->previewInfoBean()->recordingStreamType(), 2) << "type " << dvrType;
            EXPECT_EQ(c->channelDetailInfo()->channelName(),
                      dvrType == 1 ? QStringLiteral("ch%1").arg(c->channelDetailInfo()->channelIndex())
                                   : QStringLiteral("Porch"));
        }
        const auto untouched = registry.channelInfoWithDeviceId("6", 0);
        // channel() never sets a stream type, so 3 is the value a new preview record starts with.
        // Finding it here shows that device 6 was left alone.
        EXPECT_EQ(untouched->previewInfoBean()->liveStreamType(), 3);
        EXPECT_EQ(untouched->channelDetailInfo()->channelName(), QStringLiteral("ch0"));
    }
}

TEST(ChannelRegistry, ListsHandedOutDoNotChangeWithTheRegistry)
{
    PLChannelInfoManger registry;
    registry.addChannelInfoList({channel("7", 1), channel("7", 2)});
    // The snapshot holds shared pointers of its own, so its two channels stay alive and countable
    // after the registry drops them.
    const auto snapshot = registry.channelInfoListByDeviceId("7");
    registry.deleteChannelInfoListByDeviceId("7");
    EXPECT_EQ(snapshot.size(), 2u);

    auto replacement = std::make_shared<PLChannelInfoList>();
    replacement->addObject(channel("9", 4));
    registry.setChannelInfoList(replacement);
    // The registry adopts the given list object itself and not a copy, and lookups search it from
    // then on.
    EXPECT_EQ(registry.channelInfoList(), replacement);
    EXPECT_TRUE(registry.channelInfoWithDeviceId("9", 4));
}

} // namespace
