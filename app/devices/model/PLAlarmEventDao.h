#pragma once
// The alarm events pulled from recorders, in the table "PLAlarmEventBean". Every query but the
// deletion by device sees only the rows of the account filter (see PLAccountFilter.h). Soft-deleted
// rows stay for good: they keep the duplicate test and a device's newest event right.

#include "devices/model/PLAccountFilter.h"
#include "devices/model/PLAlarmEventBean.h"

#include "foundation/PLDatabase.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class PLAppStorage;

class PLAlarmEventDao {
public:
    // Events a list shows at most; older ones are soft-deleted when the list is read.
    static constexpr int kListLimit = 50;

    static PLAlarmEventDao &sharedInstance();
    // Creates the table or brings it to version 2. The account comes from that settings store.
    explicit PLAlarmEventDao(PLDatabase &db);
    PLAlarmEventDao(PLDatabase &db, PLAppStorage &storage);
    PLAlarmEventDao(const PLAlarmEventDao &) = delete;
    PLAlarmEventDao &operator=(const PLAlarmEventDao &) = delete;

    // The up to 50 newest visible events, newest first; every visible event strictly older than
    // the last of them is soft-deleted.
    std::vector<PLAlarmEventBean> queryAllAlarmEventList();
    bool softDeleteExpiredAlarmEventListWithTimestamp(int32_t timestamp);
    // The device's newest stored event, soft-deleted or not; none for an empty id.
    std::optional<PLAlarmEventBean> queryLastAlarmEventWithDeviceId(const QString &deviceId);
    // A stored row with the event's type, channel and time under that device id (soft-deleted
    // rows count).
    bool isExitAlarmEvent(const PLAlarmEventBean &event, const QString &deviceId);
    // Stores the event as a new row and writes its key back.
    bool insertAlarmEvent(PLAlarmEventBean &event);
    // Stores the event unless isExitAlarmEvent holds, in one statement: two pulls of one device at
    // once store it once. True when it was stored (its key is written back).
    bool insertAlarmEventUnlessExists(PLAlarmEventBean &event, const QString &deviceId);
    // insertAlarmEventUnlessExists for each event in order; always true.
    bool insertAlarmEventList(std::vector<PLAlarmEventBean> &events, const QString &deviceId);
    // Rewrites the row of the event's key.
    bool updateAlarmEvent(const PLAlarmEventBean &event);
    void updateAlarmEventList(const std::vector<PLAlarmEventBean> &events);
    bool softDeleteAlarmEvent(PLAlarmEventBean &event);
    void softDeleteAlarmEventList(std::vector<PLAlarmEventBean> &events);
    // Every row of the device, of every account.
    bool deleteAlarmEventListWithDeviceId(const QString &deviceId);
    // Visible unread events.
    int64_t unreadCount();
    // " And <account filter>" to append to a condition.
    PLSqlCondition uidSql();

private:
    PLDatabase &db_;
    PLAppStorage &storage_;
};
