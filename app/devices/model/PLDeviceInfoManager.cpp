/*
 * Keeps the list of devices and runs their logins, logouts, channel refreshes and alarm pulls,
 * mostly as queued background work. Walks over the devices use a copy of the list, so listLock_ is
 * not held during slow SDK calls, while each device's loginLock puts the work on its session in
 * sequence. State changes go out through tellState, which announces a state only if it differs
 * from the one told last. Logins asked for while a reachability pass is ending sessions wait for
 * that pass, so that they do not run into its logouts.
 */
#include "devices/model/PLDeviceInfoManager.h"

#include "devices/model/PLAlarmEventDao.h"
#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLChannelInfoManger.h"
#include "devices/model/PLLocalDeviceInfoDao.h"
#include "devices/model/PLSDK.h"

#include "foundation/NotificationCenter.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLDatabase.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/TOBRLogger.h"
#include "foundation/ThreadHandoff.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/TOBRToast.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {
using DevicePtr = PLDeviceInfoManager::DevicePtr;

constexpr int32_t kNoError = 0;

std::string describe(const PLDeviceInfoBean &device)
{
    return device.description().toStdString();
}

bool isLocalDemo(const PLDeviceInfoBean &device)
{
    const std::shared_ptr<PLLocalDeviceInfoBean> local = device.localDeviceInfo();
    return local && local->isDemo();
}

// The condition for a cloud login; a device with only a local record fails it as well.
bool isCompleteCloudRecord(const PLDeviceInfoBean &device)
{
    const std::shared_ptr<const PLCloudDeviceInfoBean> cloud = device.cloudDeviceInfo();
    return cloud && cloud->isProduct();
}

// Closes the recorder's alarm binding of the device's session (the demonstration device has none).
void closeAlarmBinding(PLDeviceInfoBean &device)
{
    if (!isLocalDemo(device)) {
        PLSDK::unbindAlarmEventWithDevice(&device);
    }
}

void refuse(PLError &error, const char *key)
{
    error.code = PLError::kApplicationRefusal;
    error.message = PLLocalizedString(key);
}

void failWithCode(PLError &error, int32_t code)
{
    error.code = code;
    error.message = PLCodeManager::errorStringByCode(code);
}

// Changes the status in the listed channel objects and leaves the channels listed, so screens can
// still show them as offline.
void setChannelsOffline(PLChannelInfoManger &channels, const QString &deviceId)
{
    for (const std::shared_ptr<PLChannelInfoBean> &channel : channels.channelInfoListByDeviceId(deviceId)) {
        if (const std::shared_ptr<PLChannelDetailInfoBean> detail = channel->channelDetailInfo()) {
            detail->setStatusCode(PLChannelDetailInfoBean::kStatusOffline);
        }
    }
}

// The pull's start: the second after the newest stored event (wrapping 32-bit arithmetic).
int32_t nextSecond(int32_t timestamp)
{
    // The sum is made in unsigned arithmetic because signed overflow is undefined: 1000 gives
    // 1001, and 2147483647 wraps to -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(timestamp) + 1u);
}
} // namespace

PLDeviceInfoManager &PLDeviceInfoManager::sharedInstance()
{
    static PLDeviceInfoManager manager({PLLocalDeviceInfoDao::sharedInstance(), PLAlarmEventDao::sharedInstance(),
                                        PLChannelInfoManger::sharedInstance(), PLAppStorage::sharedInstance()});
    return manager;
}

// The start time in seconds is kept to tell news from history when a device's alarm log is pulled
// for the first time.
PLDeviceInfoManager::PLDeviceInfoManager(Stores stores)
    : stores_(stores), startedAt_(static_cast<int32_t>(SystemEnvironment::now().toSecsSinceEpoch()))
{}

QVariantMap PLDeviceInfoManager::alarmEventInfo(const PLAlarmEventBean &event)
{
    using namespace PLAlarmEventFields;
    return {{QLatin1String(kRowid), event.rowid},           {QLatin1String(kDeviceId), event.deviceId},
            {QLatin1String(kDeviceName), event.deviceName}, {QLatin1String(kChannelName), event.channelName},
            {QLatin1String(kMainType), event.mainType},     {QLatin1String(kSubType), event.subType},
            {QLatin1String(kTimestamp), event.timestamp}};
}

PLDeviceInfoManager::~PLDeviceInfoManager()
{
    // Queued tasks hold a plain pointer to this manager, so it must not go away before the last of
    // them has ended.
    waitForQueuedWork();
}

// ---- queued work --------------------------------------------------------------------------------

void PLDeviceInfoManager::post(std::function<void()> work)
{
    {
        // Counted before the task is handed over, so a waiter cannot see zero while work is on its
        // way. A task that posts another raises the count before its own share is taken off, so
        // chained work is waited for too.
        std::lock_guard<std::mutex> guard(queuedLock_);
        ++queued_;
    }
    NSObjectThreadExtendsMethod::postBackgroundThread([this, work = std::move(work)]() mutable {
        work();
        // What the work holds (a login's hold, whose end tells the device's state) goes before the
        // work counts as done.
        work = nullptr;
        std::lock_guard<std::mutex> guard(queuedLock_);
        if (--queued_ == 0) {
            // Notified with the lock still held: the waiting destructor cannot go on and destroy
            // the condition variable in the middle of this call.
            queuedIdle_.notify_all();
        }
    });
}

void PLDeviceInfoManager::waitForQueuedWork()
{
    std::unique_lock<std::mutex> guard(queuedLock_);
    queuedIdle_.wait(guard, [this] { return queued_ == 0; });
}

// ---- the list -----------------------------------------------------------------------------------

PLDeviceInfoManager::DeviceList PLDeviceInfoManager::deviceInfoList() const
{
    // The caller gets a copy that shares the device objects. It can be walked without the lock
    // while others add or remove entries, but it may be out of date by the time it is read.
    std::lock_guard<std::mutex> guard(listLock_);
    return list_;
}

void PLDeviceInfoManager::setDeviceInfoList(DeviceList list)
{
    std::lock_guard<std::mutex> guard(listLock_);
    // After the swap the old list sits in the parameter and is released after the guard, so
    // devices are not destroyed under listLock_.
    list_.swap(list);
}

// Appends one device for each stored row without looking at what is already listed, so it belongs
// to the start: a second call would list the stored devices twice.
void PLDeviceInfoManager::initDeviceList()
{
    for (const std::shared_ptr<PLLocalDeviceInfoBean> &row : stores_.localDevices.allLocalDeviceInfoList()) {
        auto device = std::make_shared<PLDeviceInfoBean>();
        device->setLocalDeviceInfo(row);
        if (row->isDemo()) {
            // Marked as a recorder, the demonstration device gets its channels from the SDK query
            // at a refresh and not the single channel built for a camera.
            device->setDVRType(PLDeviceInfoBean::kRecorderType);
            ChannelList demoChannels;
            // Channel numbers start at 1, which gives the names "IPCamera 01", "IPCamera 02" and
            // so on. They are listed as offline, since no login has taken place yet.
            for (int32_t n = 1; n <= kDemoChannelCount; ++n) {
                auto channel = std::make_shared<PLChannelInfoBean>();
                channel->setDeviceId(device->deviceId());
                const std::shared_ptr<PLChannelDetailInfoBean> detail = channel->channelDetailInfo();
                detail->setChannelIndex(n);
                detail->setChannelName(QString::asprintf("IPCamera 0%d", n));
                detail->setStatusCode(PLChannelDetailInfoBean::kStatusOffline);
                demoChannels.push_back(std::move(channel));
            }
            stores_.channels.addChannelInfoList(demoChannels);
        }
        std::lock_guard<std::mutex> guard(listLock_);
        list_.push_back(std::move(device));
    }
    appLog().info("device list: {} stored devices", deviceInfoList().size());
}

DevicePtr PLDeviceInfoManager::deviceInfoByDeviceId(const QString &deviceId) const
{
    for (const DevicePtr &device : deviceInfoList()) {
        if (device->deviceId() == deviceId) {
            return device;
        }
    }
    return nullptr;
}

DevicePtr PLDeviceInfoManager::deviceInfoByUserId(int32_t userId) const
{
    for (const DevicePtr &device : deviceInfoList()) {
        if (device->userId() == userId) {
            return device;
        }
    }
    return nullptr;
}

bool PLDeviceInfoManager::verifyDeviceInfo(const PLDeviceInfoBean *device)
{
    // Exactly one of the two records must be there: a device with both is refused just like one
    // with neither.
    return device && (device->localDeviceInfo() != nullptr) != (device->cloudDeviceInfo() != nullptr);
}

bool PLDeviceInfoManager::deviceListContainsDevice(const DeviceList &list, const PLDeviceInfoBean &device)
{
    // Compares by isSame, that is by address and port or by serial number, so two different
    // objects for one device count as the same.
    return std::any_of(list.begin(), list.end(),
                       [&device](const DevicePtr &listed) { return listed && listed->isSame(device); });
}

bool PLDeviceInfoManager::isExistDevice(const PLDeviceInfoBean &device) const
{
    return deviceListContainsDevice(deviceInfoList(), device);
}

bool PLDeviceInfoManager::wasDeleted(const DevicePtr &device) const
{
    std::lock_guard<std::mutex> guard(listLock_);
    // Compares the objects and not the serial numbers: the same device added again as a new object
    // can log in, while the deleted object stays barred for as long as it lives. The device must
    // not be null, because an expired entry locks to null and would match it.
    return std::any_of(deleted_.begin(), deleted_.end(),
                       [&device](const std::weak_ptr<PLDeviceInfoBean> &gone) { return gone.lock() == device; });
}

bool PLDeviceInfoManager::appendUnlessListed(const DevicePtr &device)
{
    // The search and the append share one lock, so two threads cannot both find the device missing
    // and list it twice.
    std::lock_guard<std::mutex> guard(listLock_);
    if (deviceListContainsDevice(list_, *device)) {
        return false;
    }
    list_.push_back(device);
    return true;
}

bool PLDeviceInfoManager::removeListed(const DevicePtr &device)
{
    std::lock_guard<std::mutex> guard(listLock_);
    // Looks for this very object. Of several callers removing the same listing only one gets true,
    // which deleteDevice uses to run its clean-up once.
    const auto it = std::find(list_.begin(), list_.end(), device);
    if (it == list_.end()) {
        return false;
    }
    list_.erase(it);
    return true;
}

// ---- adding, deleting, the cloud account's devices ----------------------------------------------

void PLDeviceInfoManager::addDevice(const DevicePtr &device, PLError *error)
{
    // Callers may pass no error; the local one then takes its place, so that the steps below can
    // still test the code. Nothing resets a passed error, so its code must be zero on entry.
    PLError own;
    PLError &out = error ? *error : own;
    if (!verifyDeviceInfo(device.get())) {
        refuse(out, kUnknownErrorText);
        return;
    }
    if (isExistDevice(*device)) {
        refuse(out, kDeviceExistsText);
        return;
    }
    // Runs the login on the calling thread and returns after it has answered. A local device is
    // also stored on the way, and only if its login succeeded.
    loginDevice(device, &out, device->localDeviceInfo() != nullptr);
    // The device enters the list after a login without error, so a refused address or password
    // leaves no entry behind.
    if (out.code == kNoError) {
        std::lock_guard<std::mutex> guard(listLock_);
        list_.push_back(device);
    }
}

void PLDeviceInfoManager::deleteDevice(const DevicePtr &device)
{
    // Taking the device off the list comes first and decides who goes on: a second deletion of the
    // same device ends here. The logout comes last, on a worker thread, so the caller does not
    // wait for the SDK.
    if (!verifyDeviceInfo(device.get()) || !removeListed(device)) {
        return;
    }
    appLog().info("device deleted: {}", describe(*device));
    {
        // A login queued before the deletion must not log it in again after its logout.
        std::lock_guard<std::mutex> guard(listLock_);
        // Entries whose device object is gone can no longer match anything; dropping them here
        // keeps the list from growing with each deletion.
        std::erase_if(deleted_, [](const std::weak_ptr<PLDeviceInfoBean> &gone) { return gone.expired(); });
        deleted_.push_back(device);
    }
    if (const std::shared_ptr<PLLocalDeviceInfoBean> local = device->localDeviceInfo()) {
        stores_.localDevices.deleteLocalDeviceInfo(*local);
    }
    stores_.channels.deleteChannelInfoListByDeviceId(device->deviceId());
    // The task's own reference keeps the device alive until its session is closed, although the
    // list no longer holds it.
    post([this, device] { logoutDevice(device, nullptr); });
}

void PLDeviceInfoManager::deleteAllCloudDevice()
{
    // deleteDevice changes the real list, so the loop runs over a copy.
    const DeviceList list = deviceInfoList();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if ((*it)->isCloudDevice()) {
            deleteDevice(*it);
        }
    }
}

// Only lists the device: no login is started, and a device already listed keeps its present
// record.
void PLDeviceInfoManager::insertCloudDeviceWithDeviceInfo(const DevicePtr &device)
{
    if (verifyDeviceInfo(device.get()) && device->isCloudDevice()) {
        appendUnlessListed(device);
    }
}

void PLDeviceInfoManager::addOrUpdateCloudDeviceWithDeviceInfo(const DevicePtr &device)
{
    if (!verifyDeviceInfo(device.get()) || !device->isCloudDevice()) {
        return;
    }
    const QString deviceId = device->deviceId();
    DevicePtr listed;
    {
        // The search and the append happen under one lock, so two updates with the same new device
        // list it once. The tasks are posted after the lock is released.
        std::lock_guard<std::mutex> guard(listLock_);
        for (const DevicePtr &candidate : list_) {
            if (candidate->deviceId() == deviceId) {
                listed = candidate;
                break;
            }
        }
        if (!listed) {
            list_.push_back(device);
        }
    }
    if (listed) {
        // The listed device keeps its identity, login and channels.
        listed->setCloudDeviceInfo(device->cloudDeviceInfo());
        // The refresh does nothing unless the device is online; this path starts no login for a
        // listed device.
        post([this, listed] { updateChannelListWithDeviceInfo(listed); });
        return;
    }
    post([this, device] { loginDevice(device, nullptr); });
}

// Makes the cloud part of the list match the given one. With A and B listed and B and C given, A
// is deleted, B gets its new record and C is listed and logged in. Local devices are not touched,
// and an empty list removes every cloud device.
void PLDeviceInfoManager::reloadCloudDeviceListAndChannelListWithDeviceList(const DeviceList &list)
{
    for (const DevicePtr &listed : deviceInfoList()) {
        if (listed->isCloudDevice() && !deviceListContainsDevice(list, *listed)) {
            deleteDevice(listed);
        }
    }
    for (const DevicePtr &device : list) {
        addOrUpdateCloudDeviceWithDeviceInfo(device);
    }
}

// ---- logins -------------------------------------------------------------------------------------

void PLDeviceInfoManager::loginAllDevice()
{
    loginDeviceList(deviceInfoList());
}

// Counts a login as pending on each offline device of the list for as long as the returned hold
// lives. Null, online and repeated entries are left out, so each device is counted once per hold.
// Holds may overlap: with two on one device, the end of the first takes the count from 2 to 1 and
// tells nothing, and the end of the second brings it to 0 and tells the outcome.
PLDeviceInfoManager::LoginHold PLDeviceInfoManager::holdPendingLogin(const DeviceList &list)
{
    DeviceList held;
    for (const DevicePtr &device : list) {
        if (device && !device->isDeviceOnLine() && std::find(held.begin(), held.end(), device) == held.end()) {
            // The step returns the count before it, so 0 means this is the first hold and the
            // device has just begun connecting.
            if (device->addPendingLogin(1) == 0) {
                tellState(*device);
            }
            held.push_back(device);
        }
    }
    // The deleter does the counting down when the last copy of the hold is dropped, whichever way
    // the task ends. It uses this manager, so a hold must not outlive it.
    return LoginHold(new DeviceList(std::move(held)), [this](void *p) {
        std::unique_ptr<DeviceList> devices(static_cast<DeviceList *>(p));
        for (const DevicePtr &device : *devices) {
            // A count of 1 before the step means no other login is pending, so the state is now
            // online or lost.
            if (device->addPendingLogin(-1) == 1) {
                tellState(*device);
            }
        }
    });
}

void PLDeviceInfoManager::tellState(PLDeviceInfoBean &device)
{
    // Compared and told under the device's own lock, so that the changes are told in the order
    // they were made and each once.
    std::lock_guard<std::recursive_mutex> guard(device.stateLock());
    const PLDeviceState now = device.state();
    if (now == device.toldState()) {
        return;
    }
    // Noted before the signal goes out: a directly called slot that leads back here on this thread
    // passes the recursive lock, finds the state already told and returns.
    device.setToldState(now);
    appLog().info("device {}: {}", device.deviceId().toStdString(), now.describe().toStdString());
    emit states_.stateChanged(device.deviceId(), now);
}

// Queues logins for the offline devices of the list and returns without waiting for them. If
// reachability passes are running, the walk itself is queued too and starts after those passes; a
// pass requested later does not delay it.
void PLDeviceInfoManager::loginDeviceList(const DeviceList &list)
{
    // From the request until each login has answered the devices count as logging in.
    const LoginHold hold = holdPendingLogin(list);
    uint64_t generation = 0;
    bool offlinePending = false;
    {
        std::lock_guard<std::mutex> guard(offlineLock_);
        // The number of the newest pass requested so far, which marks the passes this walk has to
        // wait for.
        generation = offlineRequested_;
        offlinePending = !offlinePassesDone(generation);
    }
    if (!offlinePending) {
        // The walk takes a hold for each login it queues before the hold above is dropped, so the
        // devices stay connecting without a gap.
        walkLogins(list);
        return;
    }
    // A reachability pass is still logging devices out: the walk comes after it.
    post([this, list, generation, hold] {
        {
            std::unique_lock<std::mutex> guard(offlineLock_);
            // The wait lets go of offlineLock_, which finishOfflinePass needs to report the end of
            // a pass.
            offlineDone_.wait(guard, [this, generation] { return offlinePassesDone(generation); });
        }
        walkLogins(list);
    });
}

void PLDeviceInfoManager::walkLogins(const DeviceList &list)
{
    for (const DevicePtr &device : list) {
        // Online devices need no login. The same test is made again under the login lock, since
        // the state may change before the task runs.
        if (!device || device->isDeviceOnLine()) {
            continue;
        }
        const std::shared_ptr<PLLocalDeviceInfoBean> local = device->localDeviceInfo();
        // The demonstration device has a session only while one of its channels is playing, so an
        // idle one is passed over.
        if (local && local->isDemo() && !local->isDemoPlaying()) {
            continue;
        }
        // Each login carries its own hold and runs as its own task, so a slow device does not
        // delay the state of the others.
        post([this, device, hold = holdPendingLogin({device})] { loginDevice(device, nullptr); });
    }
}

void PLDeviceInfoManager::loginDevice(const DevicePtr &device, PLError *error)
{
    loginDevice(device, error, false);
}

// Logs one device in from start to finish: session, stored row for a new local device, channels,
// announcement, then alarms. The login lock is held throughout and is not re-entrant, so nothing
// called from here may take it again; that is why the channels are refreshed without going through
// updateChannelListWithDeviceInfo.
void PLDeviceInfoManager::loginDevice(const DevicePtr &device, PLError *error, bool insertLocalDevice)
{
    if (!device) {
        return;
    }
    PLError own;
    PLError &out = error ? *error : own;
    std::lock_guard<std::mutex> login(device->loginLock());
    // Tested after the lock is taken, because another login or a deletion may have finished while
    // this one waited. Such a login ends without an error and without touching the SDK.
    if (!verifyDeviceInfo(device.get()) || device->isDeviceOnLine() || (insertLocalDevice && isExistDevice(*device)) ||
        wasDeleted(device)) {
        return;
    }
    if (const std::shared_ptr<PLLocalDeviceInfoBean> local = device->localDeviceInfo()) {
        loginLocalDevice(device, &out);
        if (out.code != kNoError) {
            tellState(*device);
            return;
        }
        // The row is stored before the channels are fetched, because these are filed under the
        // device id, which is the text of the record's rowid.
        if (insertLocalDevice && !stores_.localDevices.insertLocalDeviceInfo(*local)) {
            // A device that cannot be stored is not added: it would be gone at the next start.
            appLog().error("device {} logged in but cannot be stored", describe(*device));
            // The SDK session is already open at this point, so it is closed again before the
            // refusal is reported.
            PLSDK::logout(device.get());
            device->setUserId(PLDeviceInfoBean::kOfflineUserId);
            tellState(*device);
            refuse(out, kUnknownErrorText);
            return;
        }
    } else {
        loginCloudDevice(device, &out);
        if (out.code != kNoError) {
            tellState(*device);
            return;
        }
    }
    addOrUpdateChannelListWithDeviceInfo(device);
    // Online is told with the device's channels listed: a screen that shows them finds them there.
    tellState(*device);
    if (!isLocalDemo(*device)) {
        queryAlarmEventWithDevice(device);
        PLSDK::bindAlarmEventWithDevice(device.get());
    }
}

// The SDK call leaves its result in the device itself, from where the error code is read and
// turned into a message. The caller must hold the login lock, so that no other call overwrites the
// code in between.
void PLDeviceInfoManager::loginLocalDevice(const DevicePtr &device, PLError *error)
{
    PLError own;
    PLError &out = error ? *error : own;
    if (!device || !device->localDeviceInfo()) {
        refuse(out, kConnectFailedText);
        return;
    }
    PLSDK::localLogin(device.get());
    noteLoginOutcome(*device);
    if (device->lastErrorCode() != kNoError) {
        failWithCode(out, device->lastErrorCode());
    }
}

void PLDeviceInfoManager::loginCloudDevice(const DevicePtr &device, PLError *error)
{
    PLError own;
    PLError &out = error ? *error : own;
    if (!device || !isCompleteCloudRecord(*device)) {
        refuse(out, kConnectFailedText);
        return;
    }
    // Without a stored user the login is still tried, with null texts for the name and the
    // password.
    const std::optional<PLUserInfoBean> user = stores_.storage.readUserInfo();
    PLSDK::cloudLogin(device.get(), user ? user->username : QString(), user ? user->password : QString());
    noteLoginOutcome(*device);
    if (device->lastErrorCode() != kNoError) {
        failWithCode(out, device->lastErrorCode());
    }
}

// Called straight after the SDK login and before the state is told, so that a lost state carries
// the reason of this failure. After a success the old reason stays, as it is not read while the
// device is online.
void PLDeviceInfoManager::noteLoginOutcome(PLDeviceInfoBean &device)
{
    if (!device.isDeviceOnLine()) {
        device.setLostWhy(PLDeviceState::whyOfLoginCode(device.lastErrorCode()));
    }
}

void PLDeviceInfoManager::reloginAllDevice()
{
    // Devices already online are passed over inside loginDevice. In contrast to loginAllDevice
    // this takes no hold and does not leave out an idle demonstration device.
    for (const DevicePtr &device : deviceInfoList()) {
        post([this, device] { reloginDevice(device, nullptr); });
    }
}

void PLDeviceInfoManager::reloginDevice(const DevicePtr &device, PLError *error)
{
    loginDevice(device, error);
}

void PLDeviceInfoManager::updateLoginAllDevice()
{
    // An idle demonstration device is logged out here and not logged in again by the walk that
    // follows, which leaves it out.
    post([this] { logoutDemoDevice(); });
    loginAllDevice();
    // Sent when the logins have been asked for, not when they have answered.
    emit states_.reloginPass();
}

void PLDeviceInfoManager::logoutDemoDevice()
{
    for (const DevicePtr &device : deviceInfoList()) {
        const std::shared_ptr<PLLocalDeviceInfoBean> local = device->localDeviceInfo();
        if (local && local->isDemo() && !local->isDemoPlaying() && device->isDeviceOnLine()) {
            logoutDevice(device, nullptr);
        }
    }
}

// Ends the device's session and takes its channels offline. The result tells only whether the SDK
// reported an error: even after a failed logout the device counts as offline, because the user id
// is cleared either way.
bool PLDeviceInfoManager::logoutDevice(const DevicePtr &device, PLError *error)
{
    if (!device) {
        return false;
    }
    PLError own;
    PLError &out = error ? *error : own;
    std::lock_guard<std::mutex> login(device->loginLock());
    // The binding belongs to the session, so it is closed while the user id is still there.
    closeAlarmBinding(*device);
    // loginCloudDevice refuses such a record, so success is answered without an SDK logout.
    if (device->isCloudDevice() && !isCompleteCloudRecord(*device)) {
        return true;
    }
    setChannelsOffline(stores_.channels, device->deviceId());
    if (wasDeleted(device)) {
        // A login that was running when the device was deleted listed its channels again.
        stores_.channels.deleteChannelInfoListByDeviceId(device->deviceId());
    }
    // Read before the user id is cleared. A device that was already offline keeps the reason of
    // its failed login and is not relabelled as unreachable.
    const bool wasOnline = device->isDeviceOnLine();
    PLSDK::logout(device.get());
    device->setUserId(PLDeviceInfoBean::kOfflineUserId);
    if (wasOnline) {
        device->setLostWhy(PLDeviceState::Why::Unreachable);
    }
    tellState(*device);
    if (device->lastErrorCode() != kNoError) {
        failWithCode(out, device->lastErrorCode());
        return false;
    }
    return true;
}

// ---- reachability -------------------------------------------------------------------------------

bool PLDeviceInfoManager::offlinePassesDone(uint64_t generation) const
{
    // Passes are numbered upwards, so the smallest running number decides: with only pass 3
    // running, passes up to 2 are done; with 2 and 3 running, pass 2 is not. The caller must hold
    // offlineLock_.
    return offlineRunning_.empty() || *offlineRunning_.begin() > generation;
}

void PLDeviceInfoManager::finishOfflinePass(uint64_t generation)
{
    {
        std::lock_guard<std::mutex> guard(offlineLock_);
        offlineRunning_.erase(generation);
    }
    // All waiters are woken, since each waits for a different pass number and has to test its own.
    offlineDone_.notify_all();
}

void PLDeviceInfoManager::markOffline(const DevicePtr &device)
{
    // A login already under way finishes first; the session it opened on the old network is then
    // found and ended here.
    std::lock_guard<std::mutex> login(device->loginLock());
    const bool wasOnline = device->isDeviceOnLine();
    if (wasOnline) {
        // The SDK is told: its user and the device's session go with the old network, the alarm
        // binding first. The SDK leaves a logged-out user's alarm connection open until its keep-alive
        // pass frees the record, and the recorder serves a binding for as long as that connection
        // lives: the next network's login would find the old binding beside its own.
        closeAlarmBinding(*device);
        PLSDK::logout(device.get());
        device->setUserId(PLDeviceInfoBean::kOfflineUserId);
        device->setLostWhy(PLDeviceState::Why::Unreachable);
    }
    // Done for a device without a session too, so that no channel is left showing an old online
    // status.
    setChannelsOffline(stores_.channels, device->deviceId());
    tellState(*device);
}

// Finds the device of an SDK user and marks it lost. It takes no login lock, makes no SDK call and
// leaves the channel statuses alone; the caller gets the device for further steps, or null when no
// device has that user.
PLDeviceInfoManager::DevicePtr PLDeviceInfoManager::offlineDeviceWithUserId(int32_t userId)
{
    // -1 would find the first offline device: no SDK user has that id.
    if (userId == PLDeviceInfoBean::kOfflineUserId) {
        return nullptr;
    }
    DevicePtr device = deviceInfoByUserId(userId);
    if (!device) {
        return nullptr;
    }
    device->setUserId(PLDeviceInfoBean::kOfflineUserId);
    device->setLostWhy(PLDeviceState::Why::Unreachable);
    tellState(*device);
    return device;
}

void PLDeviceInfoManager::offlineAllDevice()
{
    const DeviceList list = deviceInfoList();
    // With no devices there would be no task to finish the pass, and logins would wait for it for
    // ever, so none is opened.
    if (list.empty()) {
        return;
    }
    // One task per device, so that one slow logout does not hold the others; the pass ends with the
    // last. The tasks are queued under the lock: a walk of logins that finds this pass running is
    // queued behind them.
    std::lock_guard<std::mutex> guard(offlineLock_);
    const uint64_t generation = ++offlineRequested_;
    offlineRunning_.insert(generation);
    // The tasks share this countdown. With three devices the steps see 3, 2 and 1, and the one
    // that sees 1 is the last and closes the pass, in whatever order they end.
    auto left = std::make_shared<std::atomic<size_t>>(list.size());
    for (const DevicePtr &device : list) {
        post([this, device, left, generation] {
            markOffline(device);
            if (left->fetch_sub(1) == 1) {
                finishOfflinePass(generation);
            }
        });
    }
}

// ---- channels -----------------------------------------------------------------------------------

void PLDeviceInfoManager::updateChannelListWithDeviceInfo(const DevicePtr &device)
{
    if (!verifyDeviceInfo(device.get())) {
        return;
    }
    // The online test is made under the lock, so the refresh cannot run into a logout of the same
    // device.
    std::lock_guard<std::mutex> login(device->loginLock());
    if (device->isDeviceOnLine()) {
        addOrUpdateChannelListWithDeviceInfo(device);
    }
}

void PLDeviceInfoManager::updateChannelListOfAllLocalDevice()
{
    for (const DevicePtr &device : deviceInfoList()) {
        if (device->localDeviceInfo()) {
            post([this, device] { updateChannelListWithDeviceInfo(device); });
        }
    }
}

// Replaces the device's listed channels with its present ones. It takes no lock itself: both
// callers hold the login lock, which also keeps lastErrorCode from being changed by another login
// or logout.
void PLDeviceInfoManager::addOrUpdateChannelListWithDeviceInfo(const DevicePtr &device)
{
    if (!device) {
        return;
    }
    ChannelList channels;
    // A recorder, or a camera that does not report exactly one channel, is asked for its channels.
    // For a camera with one, the channel is made up here from the device's own name, stream types
    // and link mode, without an SDK query.
    if (device->DVRType() == PLDeviceInfoBean::kRecorderType || device->IPChanNum() != 1) {
        PLSDK::queryChannerList(channels, device.get());
    } else {
        auto channel = std::make_shared<PLChannelInfoBean>();
        channel->setDeviceId(device->deviceId());
        const std::shared_ptr<PLPreviewInfoBean> preview = channel->previewInfoBean();
        preview->setLiveStreamType(device->liveStreamType());
        preview->setRecordingStreamType(device->recordingStreamType());
        preview->setLinkMode(device->linkMode());
        const std::shared_ptr<PLChannelDetailInfoBean> detail = channel->channelDetailInfo();
        detail->setChannelName(device->getDeviceName());
        detail->setStatusCode(device->isDeviceOnLine() ? PLChannelDetailInfoBean::kStatusOnline
                                                       : PLChannelDetailInfoBean::kStatusOffline);
        channels.push_back(std::move(channel));
    }
    if (device->lastErrorCode() != kNoError) {
        appLog().info("channels of {} kept: refresh failed {}", describe(*device), device->lastErrorCode());
        return;
    }
    // Deleting first removes channels the device no longer has. It comes after the error test, so
    // that a failed query does not empty the list.
    stores_.channels.deleteChannelInfoListByDeviceId(device->deviceId());
    stores_.channels.addChannelInfoList(channels);
}

PLDeviceInfoManager::DeviceList PLDeviceInfoManager::loggedDeviceInfoList() const
{
    DeviceList online;
    for (const DevicePtr &device : deviceInfoList()) {
        if (device->isDeviceOnLine()) {
            online.push_back(device);
        }
    }
    return online;
}

// ---- alarm pulls --------------------------------------------------------------------------------

void PLDeviceInfoManager::queryAllAlarmEvent()
{
    // Pulls one device after the other on the calling thread, so a slow device holds up those
    // after it.
    for (const DevicePtr &device : loggedDeviceInfoList()) {
        queryAlarmEventWithDevice(device);
    }
}

void PLDeviceInfoManager::queryAlarmEventWithDevice(const DevicePtr &device)
{
    // Needs a session. The demonstration device and devices shared by another account are left
    // out.
    if (!device || !device->isDeviceOnLine() || isLocalDemo(*device) || device->isShareDevice()) {
        return;
    }
    const QString deviceId = device->deviceId();
    if (!stores_.storage.readPushStatusByDeviceId(deviceId)) {
        return;
    }
    // Pulls begin one second after the newest stored event, so that it is not fetched again: a
    // last event at 1000 starts the pull at 1001. With nothing stored, or a timestamp of 0, the
    // pull starts at the fixed first time.
    int32_t start = kFirstAlarmTimestamp;
    const std::optional<PLAlarmEventBean> last = stores_.alarmEvents.queryLastAlarmEventWithDeviceId(deviceId);
    if (last && last->timestamp != 0) {
        start = nextSecond(last->timestamp);
    }
    std::vector<PLAlarmEventBean> events;
    PLSDK::queryAlarmEventListWithDevice(device.get(), start, events,
                                         PLAlarmLogOwner{stores_.storage.readUserId(), &stores_.channels});
    if (events.empty()) {
        return;
    }
    stores_.alarmEvents.insertAlarmEventList(events, deviceId);
    // Events stored by this pull (a row id given) came in; on a device's first pull only those from
    // this run on: its older log is history, not news.
    QVariantList cameIn;
    for (const PLAlarmEventBean &event : events) {
        // With a start time of 5000, a first pull that brings events at 4000 and 5200 stores both
        // but reports only the second. Once a device has a stored event, each newly stored one is
        // reported whatever its time.
        if (event.rowid > 0 && (last || event.timestamp >= startedAt_)) {
            cameIn.append(alarmEventInfo(event));
        }
    }
    appLog().info("alarm pull of {}: {} events answered, {} new", describe(*device), events.size(), cameIn.size());
    // Posted even when no event counts as new, so receivers must cope with an empty list. It is
    // sent from the thread that ran the pull.
    NotificationCenter::defaultCenter().postNotificationName(QLatin1String(EVENT_HAS_ALARM),
                                                             {{QLatin1String(kNewAlarmEventsKey), cameIn}});
}

// ---- upgrade and network test -------------------------------------------------------------------

void PLDeviceInfoManager::upgradeCloudDevice(const DevicePtr &device, std::shared_ptr<PLError> error,
                                             std::function<void()> done)
{
    // The upgrade runs on a worker thread, and its result is handed back to the main thread, where
    // the progress display is taken down and the message shown.
    TOBRProgressHUD::showLoading();
    post([device, error, done = std::move(done)]() mutable {
        PLSDK::upgradeCloudDevice(device.get());
        // Copied right after the call, so that a later SDK call on the same device cannot change
        // what is reported.
        const int32_t code = device ? device->lastErrorCode() : kNoError;
        NSObjectThreadExtendsMethod::postMainThread([code, error, done = std::move(done)] {
            TOBRProgressHUD::dismiss();
            if (code != kNoError) {
                const QString text = PLCodeManager::errorStringByCode(code);
                // The error is shared with the caller because it is filled in after this method
                // has returned.
                if (error) {
                    error->code = code;
                    error->message = text;
                }
                TOBRToast::showErrorWithText(PLLocalizedString(text));
            }
            // Runs after a failure as well; the caller tells the two apart by the error's code.
            if (done) {
                done();
            }
        });
    });
}

bool PLDeviceInfoManager::setNetworkDiagnosisWithDeviceInfo(const DevicePtr &device, int32_t packetSize,
                                                            int32_t packetNum, int32_t duration,
                                                            const QString &urlString, PLError *error)
{
    PLError own;
    PLError &out = error ? *error : own;
    PLSDK::setNetworkDiagnosisWithDeviceInfo(device.get(), packetSize, packetNum, duration, urlString);
    // Without a device there is no code to read, so the call counts as failed with the code for an
    // unknown user.
    const int32_t code = device ? device->lastErrorCode() : PLSDK::kUnknownUserCode;
    if (code == kNoError) {
        return true;
    }
    out.code = code;
    // Only this code puts a message of its own into the error. For other failures the error
    // carries the code alone and the user sees a general text.
    if (code == kNotSupportedCode) {
        out.message = PLCodeManager::errorStringByCode(code);
        TOBRToast::showErrorWithText(out.message);
    } else {
        TOBRToast::showErrorWithText(PLLocalizedString(kNoResponseText));
    }
    return false;
}

// ---- the demonstration device -------------------------------------------------------------------

void PLDeviceInfoManager::countDemoChannels(const ChannelList &channels, int32_t step, DeviceList *offline)
{
    for (const std::shared_ptr<PLChannelInfoBean> &channel : channels) {
        // A channel whose device is no longer listed is skipped, as is a null channel.
        const DevicePtr device = channel ? deviceInfoByDeviceId(channel->deviceId()) : nullptr;
        if (!device) {
            continue;
        }
        if (const std::shared_ptr<PLLocalDeviceInfoBean> local = device->localDeviceInfo(); local && local->isDemo()) {
            // A stop without its start leaves the count at zero; the flag always follows the count.
            std::lock_guard<std::mutex> guard(demoPlayLock_);
            // The count is of playing channels: two starts give 2, and the device stays marked as
            // playing until both have stopped. A stop at 0 would give -1 and is held at 0, so that
            // the next start counts as 1.
            const int32_t count = std::max(0, demoPlayCount_.load() + step);
            demoPlayCount_.store(count);
            local->setIsDemoPlaying(count > 0);
        }
        // Several channels may belong to one device, which is collected once.
        if (offline && !device->isDeviceOnLine() &&
            std::find(offline->begin(), offline->end(), device) == offline->end()) {
            offline->push_back(device);
        }
    }
}

void PLDeviceInfoManager::loginPlayingChannelList(const ChannelList &channels)
{
    DeviceList offline;
    // Counting comes before the login request, because the walk passes over a demonstration device
    // that is not marked as playing.
    countDemoChannels(channels, 1, &offline);
    loginDeviceList(offline);
}

void PLDeviceInfoManager::playingChannelList(const ChannelList &channels)
{
    // Counts the channels as playing but starts no login for offline devices.
    countDemoChannels(channels, 1, nullptr);
}

void PLDeviceInfoManager::noPlayingChannelList(const ChannelList &channels)
{
    // Stopping only lowers the count. The demonstration device keeps its session until
    // logoutDemoDevice finds it idle.
    countDemoChannels(channels, -1, nullptr);
}

// ---- a camera's stream type ---------------------------------------------------------------------

bool PLDeviceInfoManager::saveDeviceLiveStreamType(const DevicePtr &device, int32_t liveStreamType)
{
    // For a camera only: a recorder is refused and nothing is changed.
    if (!device || device->DVRType() == PLDeviceInfoBean::kRecorderType) {
        return false;
    }
    // With a local record this also sets the type in the record, which is what the update below
    // writes to its row.
    device->setLiveStreamType(liveStreamType);
    if (const std::shared_ptr<PLLocalDeviceInfoBean> local = device->localDeviceInfo()) {
        stores_.localDevices.updateLocalDeviceInfo(*local);
    } else if (const std::shared_ptr<const PLCloudDeviceInfoBean> cloud = device->cloudDeviceInfo()) {
        // The cloud record is shared and read-only here, so the choice is stored apart from it,
        // under the serial number.
        stores_.storage.writeCloudDeviceLiveStreamType(liveStreamType, cloud->serialNumber);
    }
    // The listed channels carry their own copies of the stream settings, so the change is passed
    // on to them.
    stores_.channels.updateChannelWithDevice(*device);
    // True means the type was accepted; whether the store could write it is not reported.
    return true;
}

bool PLDeviceInfoManager::SaveDevice(const DevicePtr &device, int32_t liveStreamType)
{
    return sharedInstance().saveDeviceLiveStreamType(device, liveStreamType);
}
