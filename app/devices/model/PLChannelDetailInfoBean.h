#pragma once
// Facts a device reports about one of its channels. Channels that were refreshed share one detail
// record, so every field is safe to read while another thread writes it.

#include "devices/model/PLRecordFields.h"

#include <QString>

#include <cstdint>

class PLChannelDetailInfoBean {
public:
    static constexpr int32_t kStatusOffline = 0;
    static constexpr int32_t kStatusOnline = 1;

    int32_t channelIndex() const { return channelIndex_.get(); }
    void setChannelIndex(int32_t v) { channelIndex_.set(v); }
    bool isIPC() const { return isIPC_.get(); }
    void setIsIPC(bool v) { isIPC_.set(v); }
    QString channelName() const { return channelName_.get(); }
    void setChannelName(const QString &v) { channelName_.set(v); }
    int32_t statusCode() const { return statusCode_.get(); }
    // 1 online; any other reported value is kept as 0 (offline).
    void setStatusCode(int32_t v) { statusCode_.set(v == kStatusOnline ? kStatusOnline : kStatusOffline); }
    int32_t streamNum() const { return streamNum_.get(); }
    void setStreamNum(int32_t v) { streamNum_.set(v); }
    int32_t cameraTypeCode() const { return cameraTypeCode_.get(); }
    void setCameraTypeCode(int32_t v) { cameraTypeCode_.set(v); }
    QString ipAddress() const { return ipAddress_.get(); }
    void setIpAddress(const QString &v) { ipAddress_.set(v); }

    // "{ channelIndex=>%d, isIPC=>%d, channelName=>%@, statusCode=>%d, streamNum=>%d,
    //    cameraTypeCode=>%d, ipAddress=>%@ }"
    QString description() const;

private:
    PLAtomicField<int32_t> channelIndex_{0};
    PLAtomicField<bool> isIPC_{true};
    PLLockedField<QString> channelName_;
    PLAtomicField<int32_t> statusCode_{kStatusOffline};
    PLAtomicField<int32_t> streamNum_{0};
    PLAtomicField<int32_t> cameraTypeCode_{0};
    PLLockedField<QString> ipAddress_;
};
