#pragma once
// What the start-up asks of the cloud account: the automatic sign-in with the stored account, and the
// first-launch registration of this machine for push ("MobileInfo"). The cloud folder installs its
// implementation before the launch; until then LoggingCloudLayer writes a log line for each request.
// Called on the GUI thread; both return at once and their outcome is not checked.

#include <QString>

#include <functional>
#include <memory>

struct PLMobileInfoRequest {
    QString mobileId;
    QString hostName;
    QString account;
    QString password;
    bool noDisturbFlag = false;
    bool longLinkFlag = false;
};

class AppCloudLayer {
public:
    virtual ~AppCloudLayer() = default;

    static std::shared_ptr<AppCloudLayer> shared();
    // Null goes back to LoggingCloudLayer.
    static void install(std::shared_ptr<AppCloudLayer> layer);

    // Signs in with the stored user name and password digest (both handlers empty).
    virtual void loginWithAccount(const QString &userName, const QString &passwordDigest) = 0;
    // "MobileInfo" on one cloud host.
    virtual void setMobileInfo(const PLMobileInfoRequest &request) = 0;
    // "AlarmSet": the cloud's alarm push switch of one cloud device. `done` runs on the GUI thread
    // with whether the cloud accepted it; without a cloud folder the answer is false.
    virtual void setDeviceAlarm(const QString &mobileId, const QString &serialNumber, bool alarmFlag,
                                std::function<void(bool accepted)> done);
};

class LoggingCloudLayer : public AppCloudLayer {
public:
    void loginWithAccount(const QString &userName, const QString &passwordDigest) override;
    void setMobileInfo(const PLMobileInfoRequest &request) override;
};
