// The SDK's output records as a device fills them: a channel row and an alarm-log entry taken from
// the input's bytes (the rest zero), turned into the application's records. Their texts are read
// within the fixed fields, with or without a terminator; invalid UTF-8 gives the empty text.
#include "devices/model/PLSDKRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
template <typename Record>
Record recordFrom(const uint8_t *data, size_t size)
{
    Record record{};
    std::memcpy(&record, data, size < sizeof record ? size : sizeof record);
    return record;
}

// A text read from a field of N bytes never holds more characters than the field has bytes.
void checkFieldText(const QString &text, size_t fieldSize)
{
    if (static_cast<size_t>(text.size()) > fieldSize) {
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto row = recordFrom<tagVOLDEXVideoChlDetailInfo>(data, size);
    PLChannelDetailInfoBean detail;
    fillChannelDetail(detail, row);
    checkFieldText(detail.channelName(), sizeof row.szName);
    checkFieldText(detail.ipAddress(), sizeof row.szAddress);
    if (detail.statusCode() != PLChannelDetailInfoBean::kStatusOnline &&
        detail.statusCode() != PLChannelDetailInfoBean::kStatusOffline) {
        std::abort();
    }

    const auto entry = recordFrom<tagVOLDEXAlarmLogInfo>(data, size);
    const PLAlarmEventBean event = alarmEventFromLogEntry(entry);
    checkFieldText(event.userName, sizeof entry.szUserName);
    checkFieldText(event.userAddr, sizeof entry.szUserAddr);
    return 0;
}
