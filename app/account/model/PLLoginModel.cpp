/*
 * Chains the sign-in request and the device-list request through their response handlers, and runs
 * the sign-out partly on a worker thread. The handlers capture the pointers to the device list and
 * the settings, not the model itself, so those two objects must outlive every pending request. The
 * caller's error handler is passed on to both requests, while the success handler waits for the
 * second.
 */
#include "account/model/PLLoginModel.h"

#include "devices/model/PLCloudDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/PLUserInfoBean.h"
#include "foundation/ThreadHandoff.h"
#include "foundation/TOBRLogger.h"
#include "devices/model/PLDeviceStores.h"

#include <memory>

namespace {
// Calling an empty std::function throws, so every handler from a caller goes through this check.
void run(const PLLoginModel::Handler &handler, const TOBRHttpResponse &response)
{
    if (handler) {
        handler(response);
    }
}
} // namespace

PLLoginModel::PLLoginModel() : PLLoginModel(PLDeviceInfoManager::sharedInstance(), PLAppStorage::sharedInstance()) {}

PLLoginModel::PLLoginModel(PLDeviceInfoManager &devices, PLAppStorage &storage) : devices_(&devices), storage_(&storage)
{}

void PLLoginModel::loginWithAccount(const QString &account, const QString &password, Handler errorHandler,
                                    Handler successHandler)
{
    PLDeviceInfoManager *devices = devices_;
    PLAppStorage *storage = storage_;
    PLHttpApi::loginWithAccount(
        account, password, [errorHandler](const TOBRHttpResponse &response) { run(errorHandler, response); },
        [devices, storage, password, errorHandler, successHandler](const TOBRHttpResponse &response) {
            // value() gives a default-built user when the response holds another type. The
            // password is then set to the digest that was sent, whatever the reply carried.
            PLUserInfoBean user = response.data.value<PLUserInfoBean>();
            user.password = password;
            storage->writeUserInfo(user);
            appLog().info("cloud sign-in: {} signed in", user.username.toStdString());
            // Posted only after the user is stored, so an observer that reads the settings finds
            // the new user.
            NotificationCenter::defaultCenter().postNotificationName(QLatin1String(EVENT_LOGIN_ACCOUNT));
            // A temporary model is enough, because the call copies what it needs into its own
            // handlers before it returns.
            PLLoginModel(*devices, *storage).addCloudDeviceListWithErrorHandler(errorHandler, successHandler);
        });
}

void PLLoginModel::addCloudDeviceListWithErrorHandler(Handler errorHandler, Handler successHandler)
{
    PLDeviceInfoManager *devices = devices_;
    PLAppStorage *storage = storage_;
    PLHttpApi::getDeviceInfoListWithDeviceName(
        QString(), [errorHandler](const TOBRHttpResponse &response) { run(errorHandler, response); },
        [devices, storage, successHandler](const TOBRHttpResponse &response) {
            // Anything that is not a list gives an empty one; the loop then adds nothing, but the
            // events and the success handler still follow.
            const QVariantList list = response.data.toList();
            for (const QVariant &item : list) {
                auto cloud = std::make_shared<PLCloudDeviceInfoBean>(item.value<PLCloudDeviceInfoBean>());
                auto device = std::make_shared<PLDeviceInfoBean>();
                device->setCloudDeviceInfo(cloud);
                // The stored stream choices are looked up by serial number and set before the
                // insertion, so the device enters the list complete.
                device->setLiveStreamType(storage->readCloudDeviceLiveStreamWithSerialNumber(cloud->serialNumber));
                device->setRecordingStreamType(
                    storage->readCloudDeviceRecordStreamWithSerialNumber(cloud->serialNumber));
                devices->insertCloudDeviceWithDeviceInfo(device);
            }
            // Counts the entries of the reply, not the additions: five entries of which two were
            // already listed are logged as 5.
            appLog().info("cloud sign-in: {} devices in the account", list.size());
            devices->loginAllDevice();
            NotificationCenter::defaultCenter().postNotificationName(QLatin1String(EVENT_ADD_NEW_DEVICE));
            run(successHandler, response);
        });
}

void PLLoginModel::logoutWithCompletion(std::function<void()> done)
{
    std::optional<PLUserInfoBean> user = storage_->readUserInfo();
    const QString pushToken = storage_->readPushToken();
    if (!pushToken.isEmpty()) {
        // Has to come before the digest is blanked below, since the request carries the leaving
        // user's credentials.
        PLHttpApi::setMobileInfoWithMobileId(pushToken, false, false, {}, {});
    }
    if (user) {
        // Only the digest goes; the rest of the record is written back as it was read. Without a
        // stored user this step is skipped, but the devices are still removed and done still runs.
        user->password = QString();
        storage_->writeUserInfo(user);
        appLog().info("cloud sign-out: {} signed out", user->username.toStdString());
    }
    PLDeviceInfoManager *devices = devices_;
    NSObjectThreadExtendsMethod::postBackgroundThread([devices, done = std::move(done)] {
        devices->deleteAllCloudDevice();
        const PLDeviceStores stores = PLDeviceStores::shared();
        stores.clearAutoFavorites();
        stores.clearTempFavorites();
        // Queued as the worker's last step, so done finds the devices and favourites already
        // cleared. The handler is copied because the enclosing lambda holds it as const.
        NSObjectThreadExtendsMethod::postMainThread([done] {
            if (done) {
                done();
            }
        });
    });
}
