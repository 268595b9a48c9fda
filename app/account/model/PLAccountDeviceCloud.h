#pragma once
// The device screens' cloud requests (PLDeviceCloud) over the cloud client PLHttpApi and the stored
// share codes (PLQRCodeDao); the account folder installs it with its screens.

#include "devices/model/PLDeviceCloud.h"

class PLAccountDeviceCloud : public PLDeviceCloud {
public:
    void bindDevice(const QString &serialNumber, const QString &deviceName, Handler errorHandler,
                    std::function<void(const QString &cloudName)> bound) override;
    void deviceList(const QString &cloudName, Handler errorHandler, Handler successHandler) override;
    void unbindDevice(const QString &serialNumber, Handler errorHandler, Handler successHandler) override;
    void returnSharedDevice(const QString &cloudName, Handler errorHandler, Handler successHandler) override;
    void forgetShareCodes(const QString &serialNumber) override;
    void networkDelay(const QString &serialNumber, std::function<void(double delayMs)> done) override;
    void startNetworkTest(const QString &serialNumber, int32_t size, int32_t num, int32_t duration,
                          Handler errorHandler,
                          std::function<void(const QString &urlString, const QString &testId)> started) override;
    void networkTestResult(const QString &testId, std::function<void(const QString &sizeShare)> done) override;
};
