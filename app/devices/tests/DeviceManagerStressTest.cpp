// Twenty recorders (twenty recorder-sim processes) logged in at once while other threads look
// devices up, delete some and log others out. `make tsan` runs it under ThreadSanitizer; in every
// build it checks that every device ends in a consistent state and that the SDK holds no user
// afterwards.
#include "DeviceSimSupport.h"

#include <latch>
#include <thread>

#if defined(__SANITIZE_THREAD__)
// Qt is Debian's prebuilt library without instrumentation: its own locking (futexes) is invisible
// to ThreadSanitizer, so the realloc and memmove its thread pool makes on its own queue would be
// reported. Interceptors called from such libraries are not checked; our code stays checked, and
// ThreadHandoff marks the hand-offs made through Qt's queues.
extern "C" const char *__tsan_default_options()
{
    return "ignore_noninstrumented_modules=1";
}
#endif

namespace {

using devtest::ManagerTest;
using devtest::SimDevice;

constexpr int kDevices = 20;
constexpr int kDeleted = 3;   // devices 0..2 are deleted during the logins
constexpr int kLoggedOut = 3; // devices 3..5 are logged out during the logins
constexpr int32_t kFirstSdkUser = 100000001;

class DeviceManagerStress : public ManagerTest {};

TEST_F(DeviceManagerStress, TwentyLoginsBesideLookupsDeletionsAndLogouts)
{
    std::vector<SimDevice *> recorders;
    for (int i = 0; i < kDevices; ++i) {
        recorders.push_back(&sim());
        ASSERT_TRUE(recorders.back()->startRecorder({"--channels", "2"}));
        storeDevice(QStringLiteral("rec %1").arg(i), recorders.back()->loginPort());
    }
    manager->initDeviceList();
    const auto devices = manager->deviceInfoList();
    ASSERT_EQ(devices.size(), static_cast<size_t>(kDevices));

    std::atomic<bool> loginsDone{false};
    std::latch start(3);
    std::thread lookups([&] {
        start.arrive_and_wait();
        while (!loginsDone.load()) {
            for (const auto &device : devices) {
                const auto found = manager->deviceInfoByDeviceId(device->deviceId());
                if (found) {
                    (void)manager->isExistDevice(*found);
                    (void)channels.channelInfoListByDeviceId(found->deviceId());
                }
                (void)manager->deviceInfoByUserId(device->userId());
            }
            (void)manager->loggedDeviceInfoList();
        }
    });
    std::thread deletions([&] {
        start.arrive_and_wait();
        for (int i = 0; i < kDeleted; ++i) {
            manager->deleteDevice(devices[static_cast<size_t>(i)]);
        }
    });
    start.arrive_and_wait();
    manager->loginAllDevice();
    std::thread logouts([&] {
        for (int i = kDeleted; i < kDeleted + kLoggedOut; ++i) {
            manager->logoutDevice(devices[static_cast<size_t>(i)]);
        }
    });
    logouts.join();
    deletions.join();
    manager->waitForQueuedWork();
    loginsDone = true;
    lookups.join();

    EXPECT_EQ(manager->deviceInfoList().size(), static_cast<size_t>(kDevices - kDeleted));
    for (int i = 0; i < kDevices; ++i) {
        SCOPED_TRACE(i);
        const auto &device = devices[static_cast<size_t>(i)];
        if (i < kDeleted) {
            EXPECT_FALSE(device->isDeviceOnLine()) << "a deleted device stays logged out";
            EXPECT_TRUE(channels.channelInfoListByDeviceId(device->deviceId()).empty());
            EXPECT_FALSE(manager->deviceInfoByDeviceId(device->deviceId()));
        } else if (i >= kDeleted + kLoggedOut) {
            EXPECT_TRUE(device->isDeviceOnLine());
            EXPECT_TRUE(recorders[static_cast<size_t>(i)]->seenExactly("login admin ok", 1u));
            EXPECT_EQ(channels.channelInfoListByDeviceId(device->deviceId()).size(), 2u);
        }
    }
    for (const auto &device : manager->deviceInfoList()) {
        if (device->isDeviceOnLine()) {
            EXPECT_TRUE(manager->logoutDevice(device));
        }
    }
    manager->waitForQueuedWork();
    // Every SDK user this process was given is gone (at most one login per device).
    for (int32_t user = kFirstSdkUser; user < kFirstSdkUser + kDevices; ++user) {
        EXPECT_EQ(VOLDEX_Logout(user), 0) << user;
    }
    for (auto &recorder : recorders) {
        EXPECT_TRUE(recorder->waitCount("logout admin", recorder->count("login admin ok"))) << "every session ended";
    }
}

} // namespace
