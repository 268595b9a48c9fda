#pragma once
// Traffic statistics: the bytes the application receives, one total per day and network type in the
// table "PLNetworkTraffic". Receivers on any thread add to one shared collector; every 5 s the flush
// books the collected count to today's row of the current network type.

#include "foundation/PLDatabase.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <cstdint>

struct PLNetworkTrafficBean {
    static constexpr const char *kTableName = "PLNetworkTraffic";
    static constexpr int kTableVersion = 1;
    static constexpr int32_t kTypeWifi = 0;
    static constexpr int32_t kTypeMobile = 1;

    int64_t dbID = 0;
    int64_t dayStartTime = 0; // day key
    int64_t dayEndTime = 0;   // the same day key
    int64_t dayByteSize = 0;
    int32_t type = kTypeWifi;

    static const PLTableSchema &tableSchema();
    PLRow toRow() const;
    static PLNetworkTrafficBean fromRow(const PLRow &row);
    void setPrimaryKeyValue(qint64 key) { dbID = key; }
};

class PLNetworkTrafficDao {
public:
    static constexpr int kFlushIntervalMs = 5000;

    static PLNetworkTrafficDao &sharedInstance();
    explicit PLNetworkTrafficDao(PLDatabase &db);
    PLNetworkTrafficDao(const PLNetworkTrafficDao &) = delete;
    PLNetworkTrafficDao &operator=(const PLNetworkTrafficDao &) = delete;

    // The collector, shared by every receiver: adding and taking-and-clearing are each one atomic
    // step, so no byte is lost or counted twice. It needs no database.
    static int64_t tempByteSize();
    static void setTempByteSize(int64_t bytes);
    static void addTempByteSize(int64_t bytes);
    static int64_t takeTempByteSize();

    // Books n bytes (n > 0) to today's row of the current network type; while the network is
    // unreachable the last known type is kept.
    void recordByteSize(int64_t bytes);
    // Makes sure today's rows exist for both types.
    void checkDayRecordOfAdd();
    // Deletes every row, then recreates today's rows.
    void clearRecordByteSize();
    // Takes the collector, books it and posts kNotificationPLNetworkTrafficChanged (also for 0 bytes).
    void flushTempByteSize();

    QString dayWifiByteSizeString();
    QString dayMobileByteSizeString();
    QString mouthWifiByteSizeString();
    QString mouthMobileByteSizeString();
    QString allWifiByteSizeString();
    QString allMobileByteSizeString();

    // "%.2f <unit>" with B, KB, MB, GB, TB (1024 each).
    static QString sizeFormat(int64_t bytes);
    // The last second of the previous day: 00:00:00 of the date's day in the current calendar and
    // time zone, as seconds since 1970, minus 1.
    static int64_t dayKeyOfDate(const QDateTime &date);

    int32_t lastNetworkType() const { return lastNetworkType_; }
    void setLastNetworkType(int32_t type) { lastNetworkType_ = type; }

private:
    int64_t daySum(int32_t type);
    int64_t monthSum(int32_t type);
    int64_t totalSum(int32_t type);

    PLDatabase &db_;
    std::atomic<int32_t> lastNetworkType_{PLNetworkTrafficBean::kTypeWifi};
};
