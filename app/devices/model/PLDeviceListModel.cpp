/*
 * Sorts devices into kinds and lets the kind decide both what the list shows and which way a
 * deletion goes. A deletion starts where the device is held, in the local table or with a cloud
 * call. Once that step is through, a background task runs forget(), and the GUI thread hears of it
 * last. The object holds references to the stores plus one flag, so a copy of it works on the same
 * stores.
 */
#include "devices/model/PLDeviceListModel.h"

#include "devices/model/PLAlarmEventDao.h"
#include "devices/model/PLAlarmEventListModel.h"
#include "devices/model/PLCloudDeviceInfoBean.h"
#include "devices/model/PLDeviceCloud.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "devices/model/PLFavoritesChannelDao.h"
#include "devices/model/PLLocalDeviceInfoBean.h"
#include "devices/model/PLLocalDeviceInfoDao.h"
#include "foundation/TOBRLogger.h"
#include "foundation/ThreadHandoff.h"

#include <algorithm>
#include <iterator>

PLDeviceListModel::PLDeviceListModel(Stores stores) : stores_(stores) {}

PLDeviceListModel::Kind PLDeviceListModel::kindOf(const DevicePtr &device)
{
    // The local record is tested first, so a device that carries both records counts as local.
    if (device->localDeviceInfo()) {
        return Kind::Local;
    }
    const auto cloud = device->cloudDeviceInfo();
    const QString flag = cloud ? cloud->shareDeviceFlag : QString();
    if (flag == QLatin1String(PLCloudDeviceInfoBean::kOwnFlag)) {
        return Kind::OwnCloud;
    }
    if (flag == QLatin1String(PLCloudDeviceInfoBean::kSharedFlag)) {
        return Kind::SharedToUser;
    }
    return Kind::OtherCloud;
}

PLDeviceListModel::DeviceList PLDeviceListModel::devices() const
{
    DeviceList all = stores_.live.devices.deviceInfoList();
    if (!onlyShowMyDevice_) {
        return all;
    }
    DeviceList mine;
    // Drops only what was shared to the user: devices of Kind::OtherCloud stay in the list even
    // when only the user's own are asked for. The copy keeps the manager's order.
    std::copy_if(all.begin(), all.end(), std::back_inserter(mine),
                 [](const DevicePtr &d) { return kindOf(d) != Kind::SharedToUser; });
    return mine;
}

void PLDeviceListModel::forget(const DevicePtr &device) const
{
    // The caller's shared pointer keeps the bean alive once the manager has dropped it, so its id
    // and cloud record can still be read below.
    stores_.live.devices.deleteDevice(device);
    stores_.alarmEvents.deleteAlarmEventListWithDeviceId(device->deviceId());
    stores_.live.favoritesChannels.deleteFavoritesChannelWithDeviceId(device->deviceId());
    if (const auto cloud = device->cloudDeviceInfo()) {
        PLDeviceCloud::shared()->forgetShareCodes(cloud->serialNumber);
    }
    // Counted after the device's alarm events are deleted; an earlier count would still include
    // them.
    PLAlarmEventListModel::announceUnread(stores_.alarmEvents.unreadCount());
}

void PLDeviceListModel::deleteDevice(const DevicePtr &device, TOBRHttpUtil::Handler refused,
                                     std::function<void(bool)> done) const
{
    // The lambdas carry a copy of the model instead of `this`, because the cloud's answer and the
    // background task may come after this object is gone. The stores behind the copied references
    // must still exist by then.
    const PLDeviceListModel model = *this;
    const auto forgetThenDone = [model, device, done](const TOBRHttpResponse &) {
        NSObjectThreadExtendsMethod::postBackgroundThread([model, device, done] {
            model.forget(device);
            // Posted from inside the background task, so `done` cannot run before forget() has
            // returned.
            NSObjectThreadExtendsMethod::postMainThread([done] { done(true); });
        });
    };
    switch (kindOf(device)) {
    case Kind::Local:
        stores_.localDevices.deleteLocalDeviceInfo(*device->localDeviceInfo());
        // No answer is awaited for a local device, so an empty response is passed in and the same
        // follow-up path serves all three deletions.
        forgetThenDone(TOBRHttpResponse{});
        return;
    case Kind::OwnCloud:
        PLDeviceCloud::shared()->unbindDevice(device->cloudDeviceInfo()->serialNumber, std::move(refused),
                                              forgetThenDone);
        return;
    case Kind::SharedToUser:
        // The cloud is asked by deviceVdName here, while unbinding goes by serial number; the two
        // are not interchangeable.
        PLDeviceCloud::shared()->returnSharedDevice(device->cloudDeviceInfo()->deviceVdName, std::move(refused),
                                                    forgetThenDone);
        return;
    case Kind::OtherCloud:
        TOBRLogger::logger()->warn("device list: no deletion for a cloud device of share flag \"{}\"",
                                   device->cloudDeviceInfo() ? device->cloudDeviceInfo()->shareDeviceFlag.toStdString()
                                                             : std::string());
        // Runs on the caller's thread before deleteDevice() returns, unlike `done(true)`, which is
        // posted. `refused` is not called in this case.
        done(false);
        return;
    }
}
