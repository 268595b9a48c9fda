#pragma once
// The run-time record of one device, added by address (it holds a local record) or taken from the
// cloud account (it holds a cloud record), with its SDK login state. The device manager creates and
// owns it (as a shared object); logins and channel refreshes write it on worker threads while the
// screens read it: every field is safe to read at any moment.

#include "devices/model/PLCloudDeviceInfoBean.h"
#include "devices/model/PLDeviceStates.h"
#include "devices/model/PLLocalDeviceInfoBean.h"
#include "devices/model/PLRecordFields.h"
#include "foundation/PLStreamType.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class PLDeviceInfoBean {
public:
    static constexpr int32_t kOfflineUserId = -1;
    static constexpr int32_t kRecorderType = 1; // DVRType of a recorder
    static constexpr int32_t kDefaultLinkMode = 1;

    PLDeviceInfoBean() = default;
    PLDeviceInfoBean(const PLDeviceInfoBean &) = delete;
    PLDeviceInfoBean &operator=(const PLDeviceInfoBean &) = delete;

    // The decimal text of the local record's rowid, else the cloud record's serial number; the null
    // text with neither.
    QString deviceId() const;

    std::shared_ptr<PLLocalDeviceInfoBean> localDeviceInfo() const { return localDeviceInfo_.get(); }
    void setLocalDeviceInfo(std::shared_ptr<PLLocalDeviceInfoBean> v) { localDeviceInfo_.set(std::move(v)); }
    std::shared_ptr<const PLCloudDeviceInfoBean> cloudDeviceInfo() const { return cloudDeviceInfo_.get(); }
    void setCloudDeviceInfo(std::shared_ptr<const PLCloudDeviceInfoBean> v) { cloudDeviceInfo_.set(std::move(v)); }

    // Serialises this device's login, logout and channel refresh (not re-entrant).
    std::mutex &loginLock() const { return loginLock_; }

    int32_t userId() const { return userId_.get(); }
    void setUserId(int32_t v) { userId_.set(v); }
    int32_t lastErrorCode() const { return lastErrorCode_.get(); }
    void setLastErrorCode(int32_t v) { lastErrorCode_.set(v); }
    // The last login's outcome alone (0 or its failure): why the device is offline, which later
    // calls (a logout, a channel query) do not overwrite as they do lastErrorCode.
    int32_t loginErrorCode() const { return loginErrorCode_.get(); }
    void setLoginErrorCode(int32_t v) { loginErrorCode_.set(v); }
    int32_t DVRType() const { return DVRType_.get(); }
    void setDVRType(int32_t v) { DVRType_.set(v); }
    int32_t IPChanNum() const { return IPChanNum_.get(); }
    void setIPChanNum(int32_t v) { IPChanNum_.set(v); }
    // With a local record these follow it: the getter reads the record, the setter writes the record
    // object (not its stored row) and the device's own field.
    int32_t liveStreamType() const;
    void setLiveStreamType(int32_t v);
    int32_t recordingStreamType() const;
    void setRecordingStreamType(int32_t v);
    int32_t linkMode() const { return linkMode_.get(); }
    void setLinkMode(int32_t v) { linkMode_.set(v); }
    bool isSelected() const { return isSelected_.get(); }
    void setIsSelected(bool v) { isSelected_.set(v); }
    bool isSelectedInFavorites() const { return isSelectedInFavorites_.get(); }
    void setIsSelectedInFavorites(bool v) { isSelectedInFavorites_.set(v); }

    // The local record's name, else the cloud record's.
    QString getDeviceName() const;
    // The device's state: online while it has an SDK user (userId is not -1); else connecting
    // while a login asked for has not answered (PLDeviceInfoManager::holdPendingLogin); else lost,
    // with why (lostWhy). The device manager tells each change (PLDeviceStates).
    PLDeviceState state() const;
    // The online test of the device layer: state().isOnline().
    bool isDeviceOnLine() const { return userId() != kOfflineUserId; }
    // Why the device is lost when it has no SDK user and no login under way: the last failed
    // login's, or unreachable after its session was given up.
    PLDeviceState::Why lostWhy() const { return lostWhy_.get(); }
    void setLostWhy(PLDeviceState::Why why) { lostWhy_.set(why); }
    // Counts a login asked for (1) or answered (-1); the count before the step.
    int32_t addPendingLogin(int32_t step) { return pendingLogins_.fetch_add(step); }
    // The state the device manager told last, and the lock under which it compares and tells.
    PLDeviceState toldState() const { return toldState_; }
    void setToldState(PLDeviceState state) { toldState_ = state; }
    std::recursive_mutex &stateLock() const { return stateLock_; }
    // No local record (also when there is no record at all).
    bool isCloudDevice() const { return !localDeviceInfo(); }
    // A cloud device that another account shares with this one.
    bool isShareDevice() const;
    // Local records compare by address and port, cloud records by serial number; false otherwise.
    bool isSame(const PLDeviceInfoBean &other) const;
    // The local record's description, else the cloud record's, else "未知设备".
    QString description() const;

private:
    PLLockedField<std::shared_ptr<PLLocalDeviceInfoBean>> localDeviceInfo_;
    PLLockedField<std::shared_ptr<const PLCloudDeviceInfoBean>> cloudDeviceInfo_;
    mutable std::mutex loginLock_;
    PLAtomicField<int32_t> userId_{kOfflineUserId};
    PLAtomicField<int32_t> lastErrorCode_{0};
    PLAtomicField<int32_t> loginErrorCode_{0};
    PLAtomicField<int32_t> DVRType_{0};
    PLAtomicField<int32_t> IPChanNum_{0};
    PLAtomicField<int32_t> liveStreamType_{PLStreamType::kDefault};
    PLAtomicField<int32_t> recordingStreamType_{PLStreamType::kDefault};
    PLAtomicField<int32_t> linkMode_{kDefaultLinkMode};
    PLAtomicField<bool> isSelected_{false};
    PLAtomicField<bool> isSelectedInFavorites_{false};
    std::atomic<int32_t> pendingLogins_{0};
    PLAtomicField<PLDeviceState::Why> lostWhy_{PLDeviceState::Why::Unreachable};
    mutable std::recursive_mutex stateLock_;
    PLDeviceState toldState_; // under stateLock_
};
