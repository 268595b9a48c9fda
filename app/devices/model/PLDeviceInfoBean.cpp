/*
 * Answers questions about a device from whichever record it holds, asking the local record first
 * and the cloud record second. Each method takes its own shared copy of the record pointer, so a
 * record replaced by another thread stays alive until the method is done with it. The state is not
 * stored but worked out from the user id, the count of pending logins and the reason for the last
 * loss.
 */
#include "devices/model/PLDeviceInfoBean.h"

QString PLDeviceInfoBean::deviceId() const
{
    if (const std::shared_ptr<PLLocalDeviceInfoBean> local = localDeviceInfo()) {
        return QString::number(local->rowid());
    }
    if (const std::shared_ptr<const PLCloudDeviceInfoBean> cloud = cloudDeviceInfo()) {
        return cloud->serialNumber;
    }
    return {};
}

PLDeviceState PLDeviceInfoBean::state() const
{
    // The order decides: a device with an SDK user is online even while a login is still counted
    // as pending, and the reason for a loss matters only when neither holds.
    if (isDeviceOnLine()) {
        return PLDeviceState::online();
    }
    if (pendingLogins_.load() > 0) {
        return PLDeviceState::connecting();
    }
    return PLDeviceState::lost(lostWhy());
}

int32_t PLDeviceInfoBean::liveStreamType() const
{
    const std::shared_ptr<PLLocalDeviceInfoBean> local = localDeviceInfo();
    return local ? local->liveStreamType() : liveStreamType_.get();
}

void PLDeviceInfoBean::setLiveStreamType(int32_t v)
{
    if (const std::shared_ptr<PLLocalDeviceInfoBean> local = localDeviceInfo()) {
        local->setLiveStreamType(v);
    }
    // The device's own field is written in both cases, since the getter falls back on it when
    // there is no local record.
    liveStreamType_.set(v);
}

int32_t PLDeviceInfoBean::recordingStreamType() const
{
    const std::shared_ptr<PLLocalDeviceInfoBean> local = localDeviceInfo();
    return local ? local->recordingStreamType() : recordingStreamType_.get();
}

void PLDeviceInfoBean::setRecordingStreamType(int32_t v)
{
    if (const std::shared_ptr<PLLocalDeviceInfoBean> local = localDeviceInfo()) {
        local->setRecordingStreamType(v);
    }
    // Kept in step with the local record for the same reason as the live stream type.
    recordingStreamType_.set(v);
}

QString PLDeviceInfoBean::getDeviceName() const
{
    if (const std::shared_ptr<PLLocalDeviceInfoBean> local = localDeviceInfo()) {
        return local->deviceName();
    }
    if (const std::shared_ptr<const PLCloudDeviceInfoBean> cloud = cloudDeviceInfo()) {
        return cloud->deviceName;
    }
    return {};
}

bool PLDeviceInfoBean::isShareDevice() const
{
    if (!isCloudDevice()) {
        return false;
    }
    const std::shared_ptr<const PLCloudDeviceInfoBean> cloud = cloudDeviceInfo();
    return cloud && cloud->shareDeviceFlag == QLatin1String(PLCloudDeviceInfoBean::kSharedFlag);
}

bool PLDeviceInfoBean::isSame(const PLDeviceInfoBean &other) const
{
    // Once this device has a local record, only the other's local record counts; a local and a
    // cloud device never match, even if they are the same hardware.
    if (const std::shared_ptr<PLLocalDeviceInfoBean> local = localDeviceInfo()) {
        const std::shared_ptr<PLLocalDeviceInfoBean> theirs = other.localDeviceInfo();
        return theirs && local->isSame(*theirs);
    }
    if (const std::shared_ptr<const PLCloudDeviceInfoBean> cloud = cloudDeviceInfo()) {
        const std::shared_ptr<const PLCloudDeviceInfoBean> theirs = other.cloudDeviceInfo();
        return theirs && cloud->isSame(*theirs);
    }
    return false;
}

QString PLDeviceInfoBean::description() const
{
    if (const std::shared_ptr<PLLocalDeviceInfoBean> local = localDeviceInfo()) {
        return local->description();
    }
    if (const std::shared_ptr<const PLCloudDeviceInfoBean> cloud = cloudDeviceInfo()) {
        return cloud->description();
    }
    return QStringLiteral("未知设备");
}
