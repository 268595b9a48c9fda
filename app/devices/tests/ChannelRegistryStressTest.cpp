// The channel registry and the records in it used from eight threads at once, as logins, channel
// refreshes, deletions, the live callbacks and the screens use them. Run under ThreadSanitizer by
// `make tsan`; in every build it checks that concurrent refreshes list each channel once.

#include "devices/model/PLChannelInfoManger.h"
#include "devices/model/PLDeviceInfoBean.h"

#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <thread>

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 200;
constexpr int kSharedDevices = 4;
constexpr int kChannelsPerDevice = 8;

std::shared_ptr<PLChannelInfoBean> channel(const QString &deviceId, int32_t index)
{
    auto c = std::make_shared<PLChannelInfoBean>();
    c->setDeviceId(deviceId);
    c->channelDetailInfo()->setChannelIndex(index);
    c->channelDetailInfo()->setStatusCode(index % 2);
    return c;
}

QString sharedDevice(int i)
{
    return QStringLiteral("shared-%1").arg(i % kSharedDevices);
}

// Each thread walks every channel of the shared devices, from a start of its own.
std::shared_ptr<PLChannelInfoBean> sharedChannel(int round, int thread)
{
    const int key = (round + thread * 5) % (kSharedDevices * kChannelsPerDevice);
    return channel(sharedDevice(key / kChannelsPerDevice), key % kChannelsPerDevice);
}

TEST(ChannelRegistryStress, EightThreadsAddRefreshDeleteAndLookUp)
{
    PLChannelInfoManger registry;
    PLDeviceInfoBean device;
    auto local = std::make_shared<PLLocalDeviceInfoBean>();
    local->setRowid(1);
    local->setDeviceName(QStringLiteral("Shared"));
    device.setLocalDeviceInfo(local);

    std::latch start(kThreads);
    auto work = [&](int t) {
        const QString own = QStringLiteral("own-%1").arg(t);
        start.arrive_and_wait();
        for (int round = 0; round < kRounds; ++round) {
            // A refresh of a device the others refresh too.
            registry.addOrUpdateChannelInfo(sharedChannel(round, t));
            // A login and a deletion of a device of its own.
            registry.addChannelInfoList({channel(own, 0), channel(own, 1), channel(own, 2)});
            EXPECT_TRUE(registry.channelInfoWithDeviceId(own, 1));
            registry.deleteChannelInfoListByDeviceId(own);
            // Screens and callbacks reading and writing the shared records.
            if (const auto c = registry.channelInfoWithDeviceId(sharedDevice(round), round % kChannelsPerDevice)) {
                c->previewInfoBean()->setStreamHandle(round);
                c->channelDetailInfo()->setChannelName(QStringLiteral("name %1").arg(round));
                (void)c->description();
            }
            for (const auto &c : registry.onlineChannelInfoListByDeviceId(sharedDevice(t))) {
                (void)c->channelDetailInfo()->channelName();
                (void)c->previewInfoBean()->liveStreamType();
            }
            device.setDVRType(round % 2);
            device.setLiveStreamType(1 + round % 3);
            device.setUserId(round % 2 ? -1 : t);
            registry.updateChannelWithDevice(device);
            (void)device.description();
            (void)device.isDeviceOnLine();
            (void)registry.channelInfoList()->description();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(work, t);
    }
    for (std::thread &thread : threads) {
        thread.join();
    }

    std::map<std::pair<QString, int32_t>, int> listed;
    for (const auto &c : registry.channelInfoList()->allObjects()) {
        ++listed[{c->deviceId(), c->channelDetailInfo()->channelIndex()}];
    }
    for (const auto &[key, count] : listed) {
        EXPECT_EQ(count, 1) << key.first.toStdString() << " channel " << key.second << " listed " << count << " times";
        EXPECT_TRUE(key.first.startsWith(QStringLiteral("shared-"))) << "own devices were deleted";
    }
    EXPECT_EQ(listed.size(), static_cast<size_t>(kSharedDevices * kChannelsPerDevice));
}

} // namespace

// Plain main(): the registry needs no application object (nor Qt's threads under the sanitizer).
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
