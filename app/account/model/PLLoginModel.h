#pragma once
// The cloud sign-in sequence, shared by the sign-in screen and the automatic sign-in at start-up:
// the sign-in request, the signed-in user stored with the digest just sent, EVENT_LOGIN_ACCOUNT,
// the account's device list ("v2/m") merged into the device list (a device already listed by its
// serial number stays as it is), every offline device logged in, EVENT_ADD_NEW_DEVICE, then the
// caller's success handler with the device-list response. A failing device list leaves the user
// signed in; its error reaches the caller's error handler. Also the sign-out of the account page.
// Called on the GUI thread; handlers run there and may be empty. Every caller makes its own
// instance; the instance need not outlive its requests.

#include "account/model/PLHttpApi.h"

#include <functional>

class PLAppStorage;
class PLDeviceInfoManager;

class PLLoginModel {
public:
    using Handler = PLHttpApi::Handler;

    // Over the application's device list and settings.
    PLLoginModel();
    PLLoginModel(PLDeviceInfoManager &devices, PLAppStorage &storage);

    // password: the account password's digest.
    void loginWithAccount(const QString &account, const QString &password, Handler errorHandler,
                          Handler successHandler);
    void addCloudDeviceListWithErrorHandler(Handler errorHandler, Handler successHandler);

    // Signing out: the push registration once more with the long-link flag off (only when a push
    // id is stored; it carries the leaving user's credentials, fire and forget), the stored user
    // loses its digest, then on a worker thread every cloud device leaves the list (logged out) and
    // the temporary and automatic favourites are emptied; `done` runs on the GUI thread after that.
    void logoutWithCompletion(std::function<void()> done);

private:
    PLDeviceInfoManager *devices_;
    PLAppStorage *storage_;
};
