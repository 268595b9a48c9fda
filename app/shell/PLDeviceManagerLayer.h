#pragma once
// The device layer of the application: the SDK bridge (PLSDK) and the device manager
// (PLDeviceInfoManager) with the alarm-event store behind the shell's AppDeviceLayer. The program
// installs it before the launch.

#include "shell/AppDeviceLayer.h"

class PLDeviceInfoManager;

class PLDeviceManagerLayer : public AppDeviceLayer {
public:
    // Over the application's shared device manager.
    PLDeviceManagerLayer();
    explicit PLDeviceManagerLayer(PLDeviceInfoManager &manager);

    void initDeviceList() override;
    void loginAllDevice() override;
    void updateLoginAllDevice() override;
    // The manager marks the devices offline on its own workers; the logins it starts afterwards wait
    // until that pass has ended.
    void offlineAllDevice() override;
    void queryAllAlarmEvent() override;
    bool queryAlarmEventWithDeviceId(const QString &deviceId) override;
    std::optional<QString> deviceIdByUserId(int32_t userId) override;
    std::optional<QString> offlineDeviceWithUserId(int32_t userId) override;
    int64_t unreadAlarmEventCount() override;

private:
    PLDeviceInfoManager &manager_;
};
