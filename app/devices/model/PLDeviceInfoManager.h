#pragma once
// The device list and the only component that logs devices in and out (the SDK's exception
// callback also marks a device offline after a keep-alive loss). It builds the list from the stored
// devices, adds and deletes devices, reconciles the cloud account's devices, logs devices in by
// address or through the cloud, refreshes their channels into the channel registry, logs them out,
// marks everything offline when the network changes, drives the demonstration device and pulls
// alarm events after each login. It owns each device's state (PLDeviceInfoBean::state()) and tells
// every screen of each change (states()).
//
// Threads: the list is guarded by one lock and handed out as snapshots; each device's loginLock
// serialises its login, logout and channel refresh, so different devices log in in parallel. Work
// the manager queues itself runs on the global thread pool; the other blocking operations run on
// the caller's thread and belong on worker threads.

#include "devices/model/PLAlarmEventBean.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLDeviceStates.h"

#include "foundation/PLCodeManager.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class PLAlarmEventDao;
class PLAppStorage;
class PLChannelInfoBean;
class PLChannelInfoManger;
class PLLocalDeviceInfoDao;

class PLDeviceInfoManager {
public:
    using DevicePtr = std::shared_ptr<PLDeviceInfoBean>;
    using DeviceList = std::vector<DevicePtr>;
    using ChannelList = std::vector<std::shared_ptr<PLChannelInfoBean>>;

    // Texts of the manager's own refusals (code -1000), localisation keys.
    static constexpr const char *kDeviceExistsText = "设备已存在";
    static constexpr const char *kUnknownErrorText = "未知错误";
    static constexpr const char *kConnectFailedText = "连接失败";
    static constexpr const char *kNoResponseText = "设备未响应，请重新测试";
    // The network test's code for a device that cannot run it: shown with its own text.
    static constexpr int32_t kNotSupportedCode = 8;
    // The alarm pull starts here when the device has no stored event (2010-01-01 00:00 UTC+8).
    static constexpr int32_t kFirstAlarmTimestamp = 1262275200;
    // Channels of the demonstration device: "IPCamera 01" to "IPCamera 04".
    static constexpr int32_t kDemoChannelCount = 4;

    // The stores and settings the manager works with.
    struct Stores {
        PLLocalDeviceInfoDao &localDevices;
        PLAlarmEventDao &alarmEvents;
        PLChannelInfoManger &channels;
        PLAppStorage &storage;
    };

    // Over the application's shared stores.
    static PLDeviceInfoManager &sharedInstance();
    explicit PLDeviceInfoManager(Stores stores);
    // Waits for the work it queued.
    ~PLDeviceInfoManager();
    PLDeviceInfoManager(const PLDeviceInfoManager &) = delete;
    PLDeviceInfoManager &operator=(const PLDeviceInfoManager &) = delete;

    // A snapshot of every known device, in the order they were added.
    DeviceList deviceInfoList() const;
    void setDeviceInfoList(DeviceList list);
    // Appends every stored device, offline; the demonstration device gets its four channels.
    void initDeviceList();

    // Where screens hear each change of a device's state.
    PLDeviceStates &states() { return states_; }
    // Tells the device's state when it is not the state told last of it (stateChanged). The
    // manager calls it after each change it makes; any thread.
    void tellState(PLDeviceInfoBean &device);

    DevicePtr deviceInfoByDeviceId(const QString &deviceId) const;
    // The first device with that SDK user (with -1: the first offline device).
    DevicePtr deviceInfoByUserId(int32_t userId) const;
    // Exactly one of a local and a cloud record.
    static bool verifyDeviceInfo(const PLDeviceInfoBean *device);
    bool isExistDevice(const PLDeviceInfoBean &device) const;
    static bool deviceListContainsDevice(const DeviceList &list, const PLDeviceInfoBean &device);

    // Logs the device in and lists it on success (a local device is stored then). Refusals: -1000
    // "未知错误" (both or neither record), "设备已存在"; a failed login gives the SDK's code.
    void addDevice(const DevicePtr &device, PLError *error = nullptr);
    // Unlists a listed device, deletes its stored row and channels, then logs it out in the pool.
    void deleteDevice(const DevicePtr &device);
    void deleteAllCloudDevice();
    void insertCloudDeviceWithDeviceInfo(const DevicePtr &device);
    void addOrUpdateCloudDeviceWithDeviceInfo(const DevicePtr &device);
    void reloadCloudDeviceListAndChannelListWithDeviceList(const DeviceList &list);

    // One pool task per offline device (the demonstration device only while it plays). After
    // offlineAllDevice the walk waits until every device has been marked offline.
    void loginAllDevice();
    void loginDeviceList(const DeviceList &list);
    // Marks the offline devices of `list` as connecting (a login's answer awaited) until the last
    // copy of the returned hold goes; each login the manager queues holds its device until it has
    // answered. A device that has no hold left and no SDK user is lost again; each change is told.
    using LoginHold = std::shared_ptr<void>;
    LoginHold holdPendingLogin(const DeviceList &list);
    // Under the device's loginLock: only a valid, offline device (and with insertLocalDevice, an
    // unlisted one) logs in; then its channels, its alarm pull and the alarm binding.
    void loginDevice(const DevicePtr &device, PLError *error = nullptr);
    void loginDevice(const DevicePtr &device, PLError *error, bool insertLocalDevice);
    void loginLocalDevice(const DevicePtr &device, PLError *error);
    void loginCloudDevice(const DevicePtr &device, PLError *error);
    void reloginAllDevice();
    void reloginDevice(const DevicePtr &device, PLError *error = nullptr);
    // Logs the idle demonstration device out in the pool, then loginAllDevice.
    void updateLoginAllDevice();
    void logoutDemoDevice();
    // Under the device's loginLock; the device is offline afterwards whatever the SDK answered.
    bool logoutDevice(const DevicePtr &device, PLError *error = nullptr);
    // Reachability changed: in the pool, each online device is logged out under its loginLock (its
    // alarm binding closed first, as logoutDevice does) and marked offline, its channels too.
    void offlineAllDevice();
    // The SDK gave that user up (its keep-alive was lost): its device is marked offline and told as
    // lost. Any thread, the SDK's own included: it takes no device lock. Null for no such device.
    DevicePtr offlineDeviceWithUserId(int32_t userId);

    void updateChannelListWithDeviceInfo(const DevicePtr &device);
    void updateChannelListOfAllLocalDevice();
    // The device's channels from the device (a camera with one channel: one channel 0 named after
    // it); the registry's channels of the device are replaced only when that succeeded.
    void addOrUpdateChannelListWithDeviceInfo(const DevicePtr &device);
    DeviceList loggedDeviceInfoList() const;

    // The alarm pull of each online device, one after the other on the calling thread.
    void queryAllAlarmEvent();
    // The alarm pull of one device (online recorder, not the demonstration device, not shared,
    // push switch on): events since the newest stored one are stored once each; EVENT_HAS_ALARM
    // when the recorder answered with any, its kNewAlarmEventsKey (PLNotificationNames.h) listing (alarmEventInfo) the
    // events that came in: stored by this pull, and on the device's first pull only those not older
    // than the manager.
    void queryAlarmEventWithDevice(const DevicePtr &device);
    // rowid, deviceId, deviceName, channelName, mainType, subType, timestamp.
    static QVariantMap alarmEventInfo(const PLAlarmEventBean &event);

    // Shows the busy indicator and returns; the upgrade runs in the pool, its failure fills the
    // error record and shows a toast on the GUI thread. `done` (optional) runs there last.
    void upgradeCloudDevice(const DevicePtr &device, std::shared_ptr<PLError> error = nullptr,
                            std::function<void()> done = nullptr);
    bool setNetworkDiagnosisWithDeviceInfo(const DevicePtr &device, int32_t packetSize, int32_t packetNum,
                                           int32_t duration, const QString &urlString, PLError *error = nullptr);

    // Demonstration device: channels about to play, playing, no longer playing.
    void loginPlayingChannelList(const ChannelList &channels);
    void playingChannelList(const ChannelList &channels);
    void noPlayingChannelList(const ChannelList &channels);
    int32_t demoPlayCount() const { return demoPlayCount_.load(); }

    // A camera's live stream type, kept for its channels too; false for a recorder.
    bool saveDeviceLiveStreamType(const DevicePtr &device, int32_t liveStreamType);
    static bool SaveDevice(const DevicePtr &device, int32_t liveStreamType);

    // Waits until every piece of work the manager queued has run.
    void waitForQueuedWork();

private:
    void post(std::function<void()> work);
    void walkLogins(const DeviceList &list);
    void markOffline(const DevicePtr &device);
    // A failed login's outcome: why the device is lost.
    static void noteLoginOutcome(PLDeviceInfoBean &device);
    void finishOfflinePass(uint64_t generation);
    // True when no reachability pass requested up to that generation is still running.
    bool offlinePassesDone(uint64_t generation) const;
    // Adds the device unless a listed one isSame; true when added.
    bool appendUnlessListed(const DevicePtr &device);
    bool removeListed(const DevicePtr &device);
    // Deleted with deleteDevice: never logged in again.
    bool wasDeleted(const DevicePtr &device) const;
    // Counts the demonstration channels of the list up (step 1) or down (-1); collects the offline
    // devices of the list once each when asked.
    void countDemoChannels(const ChannelList &channels, int32_t step, DeviceList *offline);

    Stores stores_;
    // When the manager was made (seconds since 1970): the start of this run's alarms.
    int32_t startedAt_ = 0;
    mutable std::mutex listLock_;
    DeviceList list_;
    std::vector<std::weak_ptr<PLDeviceInfoBean>> deleted_; // under listLock_
    std::atomic<int32_t> demoPlayCount_{0};
    // The count and the demonstration device's playing flag change together under it.
    std::mutex demoPlayLock_;

    // Reachability passes: the last generation requested and those still running.
    std::mutex offlineLock_;
    std::condition_variable offlineDone_;
    uint64_t offlineRequested_ = 0;
    std::set<uint64_t> offlineRunning_;

    std::mutex queuedLock_;
    std::condition_variable queuedIdle_;
    uint64_t queued_ = 0;

    PLDeviceStates states_;
};
