/*
 * Passes the device screens' requests to PLHttpApi and unpacks the replies, so that callers get
 * plain values such as a cloud name or a delay and not the record types. Requests with an error
 * handler hand it on unchanged, while the delay and test result requests drop errors. Share codes
 * are the exception: they are deleted from the local store without a cloud request. A network test
 * takes two calls, since networkTestResult needs the test id that startNetworkTest delivers.
 */
#include "account/model/PLAccountDeviceCloud.h"

#include "account/model/PLCloudDeviceBean.h"
#include "account/model/PLHttpApi.h"
#include "account/model/PLHttpApiBeans.h"
#include "account/model/PLQRCodeDao.h"

void PLAccountDeviceCloud::bindDevice(const QString &serialNumber, const QString &deviceName, Handler errorHandler,
                                      std::function<void(const QString &cloudName)> bound)
{
    PLHttpApi::bindDeviceWithSerialNumber(serialNumber, deviceName, std::move(errorHandler),
                                          [bound = std::move(bound)](const TOBRHttpResponse &r) {
                                              if (bound) {
                                                  // value() gives a default record when the reply
                                                  // holds another type, so the callback still runs,
                                                  // with that record's default name.
                                                  bound(r.data.value<PLCloudDeviceBean>().deviceVdName);
                                              }
                                          });
}

void PLAccountDeviceCloud::deviceList(const QString &cloudName, Handler errorHandler, Handler successHandler)
{
    PLHttpApi::getDeviceInfoListWithDeviceName(cloudName, std::move(errorHandler), std::move(successHandler));
}

void PLAccountDeviceCloud::unbindDevice(const QString &serialNumber, Handler errorHandler, Handler successHandler)
{
    PLHttpApi::unbindDeviceWithSerialNumber(serialNumber, std::move(errorHandler), std::move(successHandler));
}

// Uses the same request as cancelling a share, with the owner flag false and an empty third
// argument.
void PLAccountDeviceCloud::returnSharedDevice(const QString &cloudName, Handler errorHandler, Handler successHandler)
{
    PLHttpApi::cancelShareDeviceWithOwnerFlag(false, cloudName, QString(), std::move(errorHandler),
                                              std::move(successHandler));
}

void PLAccountDeviceCloud::forgetShareCodes(const QString &serialNumber)
{
    PLQRCodeDao::sharedInstance().deleteQRCodeWithDeviceSerialNumber(serialNumber);
}

void PLAccountDeviceCloud::networkDelay(const QString &serialNumber, std::function<void(double delayMs)> done)
{
    // The error handler is empty, so done is not called when the request fails; a caller must not
    // wait for it to end a busy state.
    PLHttpApi::getNetDelayInfoWithWithSerialNumber(
        serialNumber, [](const TOBRHttpResponse &) {},
        [done = std::move(done)](const TOBRHttpResponse &r) {
            if (done) {
                done(r.data.value<PLNetDelayBean>().delay.toDouble());
            }
        });
}

void PLAccountDeviceCloud::startNetworkTest(
    const QString &serialNumber, int32_t size, int32_t num, int32_t duration, Handler errorHandler,
    std::function<void(const QString &urlString, const QString &testId)> started)
{
    // Exactly one side hears of the reply: errorHandler on failure, or started with the address
    // and the id to ask for the result with.
    PLHttpApi::netTestDeviceInfoWithSerialNumber(serialNumber, size, num, duration, std::move(errorHandler),
                                                 [started = std::move(started)](const TOBRHttpResponse &r) {
                                                     const auto info = r.data.value<PLNetTestInfoBean>();
                                                     if (started) {
                                                         started(info.urlString, info.testId);
                                                     }
                                                 });
}

void PLAccountDeviceCloud::networkTestResult(const QString &testId, std::function<void(const QString &sizeShare)> done)
{
    // As with the delay, a failed request ends silently and done is not called.
    PLHttpApi::getNetResultInfoWithTestId(
        testId, [](const TOBRHttpResponse &) {},
        [done = std::move(done)](const TOBRHttpResponse &r) {
            if (done) {
                done(r.data.value<PLNetResultInfoBean>().size);
            }
        });
}
