#pragma once
// What the device screens ask of the cloud account service: binding a device to the signed-in account,
// the account's device records, the removal of a device (unbinding one's own, giving back a shared one,
// forgetting its stored share codes) and the network test of a cloud device. The account folder
// installs its implementation over the cloud client before the first screen; until then
// NoDeviceCloud answers every request with a transport failure. Handlers run on the GUI thread.

#include "foundation/TOBRHttpUtil.h"

#include <QString>

#include <functional>
#include <memory>

class PLDeviceCloud {
public:
    using Handler = TOBRHttpUtil::Handler;

    virtual ~PLDeviceCloud() = default;

    static std::shared_ptr<PLDeviceCloud> shared();
    // Null goes back to NoDeviceCloud.
    static void install(std::shared_ptr<PLDeviceCloud> cloud);

    // Binds a device by its serial number under a display name; `bound` gets the device's cloud name.
    virtual void bindDevice(const QString &serialNumber, const QString &deviceName, Handler errorHandler,
                            std::function<void(const QString &cloudName)> bound) = 0;
    // The account's device records (all for an empty cloud name), as a list of PLCloudDeviceInfoBean in
    // the reply's data.
    virtual void deviceList(const QString &cloudName, Handler errorHandler, Handler successHandler) = 0;
    // Unbinds one of the account's own devices.
    virtual void unbindDevice(const QString &serialNumber, Handler errorHandler, Handler successHandler) = 0;
    // Gives back a device shared with the account.
    virtual void returnSharedDevice(const QString &cloudName, Handler errorHandler, Handler successHandler) = 0;
    // Forgets the share codes stored for a device (any thread).
    virtual void forgetShareCodes(const QString &serialNumber) = 0;

    // The network test: the delay to the device in milliseconds; the test's start (the address the
    // device tests against and the test's id, null when the reply had none); its result (the share of
    // the bytes received, hundredths of a percent, as the cloud's decimal text). The delay and result
    // requests report no failure.
    virtual void networkDelay(const QString &serialNumber, std::function<void(double delayMs)> done) = 0;
    virtual void startNetworkTest(const QString &serialNumber, int32_t size, int32_t num, int32_t duration,
                                  Handler errorHandler,
                                  std::function<void(const QString &urlString, const QString &testId)> started) = 0;
    virtual void networkTestResult(const QString &testId, std::function<void(const QString &sizeShare)> done) = 0;
};

class NoDeviceCloud : public PLDeviceCloud {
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
