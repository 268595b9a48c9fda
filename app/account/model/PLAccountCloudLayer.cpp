/*
 * Connects the application's cloud hooks to the account code: sign-in goes to PLLoginModel, push
 * registration and alarm switching to PLHttpApi. Only the alarm call reports its outcome; the
 * other two pass empty handlers.
 */
#include "account/model/PLAccountCloudLayer.h"

#include "account/model/PLHttpApi.h"
#include "account/model/PLLoginModel.h"

void PLAccountCloudLayer::loginWithAccount(const QString &userName, const QString &passwordDigest)
{
    PLLoginModel().loginWithAccount(userName, passwordDigest, {}, {});
}

void PLAccountCloudLayer::setMobileInfo(const PLMobileInfoRequest &request)
{
    PLHttpApi::setMobileInfoWithMobileId(request.mobileId, request.hostName, request.account, request.password,
                                         request.noDisturbFlag, request.longLinkFlag, {}, {});
}

// Folds the two reply handlers into one answer, true from the success handler and false from the
// error handler. Each handler holds its own copy of done, which may be empty.
void PLAccountCloudLayer::setDeviceAlarm(const QString &mobileId, const QString &serialNumber, bool alarmFlag,
                                         std::function<void(bool accepted)> done)
{
    PLHttpApi::setDeviceAlarmWithMobileId(
        mobileId, serialNumber, alarmFlag,
        [done](const TOBRHttpResponse &) {
            if (done) {
                done(false);
            }
        },
        [done](const TOBRHttpResponse &) {
            if (done) {
                done(true);
            }
        });
}
