/*
 * Forwards the shell's device calls to one device manager and turns the device pointers it returns
 * into plain answers: a flag, an id or nothing. The unread count goes past the manager and is read
 * from the alarm-event store. The manager is held by reference, so one passed to the constructor
 * has to outlive this object.
 */
#include "shell/PLDeviceManagerLayer.h"

#include "devices/model/PLAlarmEventDao.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoManager.h"


PLDeviceManagerLayer::PLDeviceManagerLayer() : manager_(PLDeviceInfoManager::sharedInstance()) {}

PLDeviceManagerLayer::PLDeviceManagerLayer(PLDeviceInfoManager &manager) : manager_(manager) {}

void PLDeviceManagerLayer::initDeviceList()
{
    manager_.initDeviceList();
}

void PLDeviceManagerLayer::loginAllDevice()
{
    manager_.loginAllDevice();
}

void PLDeviceManagerLayer::updateLoginAllDevice()
{
    manager_.updateLoginAllDevice();
}

void PLDeviceManagerLayer::offlineAllDevice()
{
    manager_.offlineAllDevice();
}

void PLDeviceManagerLayer::queryAllAlarmEvent()
{
    manager_.queryAllAlarmEvent();
}

bool PLDeviceManagerLayer::queryAlarmEventWithDeviceId(const QString &deviceId)
{
    // An unknown id and a known device that is offline both give false, so the caller can't tell
    // them apart. The null test has to come before state() is read.
    const PLDeviceInfoManager::DevicePtr device = manager_.deviceInfoByDeviceId(deviceId);
    if (!device || !device->state().isOnline()) {
        return false;
    }
    manager_.queryAlarmEventWithDevice(device);
    return true;
}

std::optional<QString> PLDeviceManagerLayer::deviceIdByUserId(int32_t userId)
{
    // The manager answers -1 with the first offline device; no SDK user has that id.
    if (userId == PLDeviceInfoBean::kOfflineUserId) {
        return std::nullopt;
    }
    if (PLDeviceInfoManager::DevicePtr device = manager_.deviceInfoByUserId(userId)) {
        return device->deviceId();
    }
    return std::nullopt;
}

std::optional<QString> PLDeviceManagerLayer::offlineDeviceWithUserId(int32_t userId)
{
    // Unlike deviceIdByUserId, this passes kOfflineUserId on to the manager as well.
    if (PLDeviceInfoManager::DevicePtr device = manager_.offlineDeviceWithUserId(userId)) {
        return device->deviceId();
    }
    return std::nullopt;
}

int64_t PLDeviceManagerLayer::unreadAlarmEventCount()
{
    return PLAlarmEventDao::sharedInstance().unreadCount();
}
