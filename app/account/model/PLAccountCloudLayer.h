#pragma once
// The cloud account's part of the start-up: the automatic sign-in with the stored account runs the
// sign-in sequence of PLLoginModel with empty handlers (failures are silent; the stored user stays
// as it was), and the first-launch push registration ("MobileInfo") goes to the cloud host it names
// through PLHttpApi, fire and forget.

#include "foundation/AppCloudLayer.h"

class PLAccountCloudLayer : public AppCloudLayer {
public:
    void loginWithAccount(const QString &userName, const QString &passwordDigest) override;
    void setMobileInfo(const PLMobileInfoRequest &request) override;
    // "AlarmSet" through PLHttpApi; its handlers run on the GUI thread.
    void setDeviceAlarm(const QString &mobileId, const QString &serialNumber, bool alarmFlag,
                        std::function<void(bool accepted)> done) override;
};
