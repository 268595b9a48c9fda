#pragma once
// One alarm or exception event a recorder logged, as the application keeps it in the table
// "PLAlarmEventBean". A plain value: the pull builds it, the store keeps it, the screen shows copies.

#include "foundation/PLDatabase.h"

#include <QString>

#include <cstdint>
#include <optional>

struct PLAlarmEventBean {
    static constexpr const char *kTableName = "PLAlarmEventBean";
    static constexpr int kTableVersion = 2;
    static constexpr int32_t kMainTypeAlarm = 1;
    static constexpr int32_t kMainTypeException = 2;

    int32_t rowid = 0;
    QString uid; // cloud user signed in at the pull, or "DefaultUID"
    int32_t mainType = 0;
    int32_t subType = 0;
    int32_t channelIndex = 0;
    QString channelName;
    QString deviceId;
    QString deviceName;
    int32_t timestamp = 0; // seconds since 1970
    bool read = false;
    QString userName;
    QString userAddr;
    bool isDelete = false; // soft deletion: hidden from every list and count

    static const PLTableSchema &tableSchema();
    PLRow toRow() const;
    // None for a row without a usable key.
    static std::optional<PLAlarmEventBean> fromStoredRow(const PLRow &row);
    static PLAlarmEventBean fromRow(const PLRow &row);
    void setPrimaryKeyValue(qint64 key) { rowid = static_cast<int32_t>(key); }

    bool operator==(const PLAlarmEventBean &other) const = default;
};
