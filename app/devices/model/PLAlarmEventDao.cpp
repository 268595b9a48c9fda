/*
 * Stores alarm events in one table and answers list, newest-event, duplicate and unread queries on
 * them. These queries are narrowed by uidSql to the current account plus the default rows, whereas
 * updates by rowid and deletion by device are not. Soft deletion only sets a flag, which keeps the
 * rows visible to the duplicate test. Conditions travel as text with their values beside it, and
 * the values have to follow the order of the placeholders.
 */
#include "devices/model/PLAlarmEventDao.h"

#include "foundation/PLAppStorage.h"
#include "foundation/PLStoredRow.h"

#include <QStringList>

namespace {
// Flags read NULL in rows stored before their column was added: those rows count as unread and
// not deleted.
constexpr const char *kVisible = "ifnull(isDelete, 0) = 0";
constexpr const char *kVisibleUnread = "ifnull(isDelete, 0) = 0 And ifnull(read, 0) = 0";
constexpr const char *kNewestFirst = "timestamp desc";
constexpr const char *kSameEvent =
    "deviceId = ? And mainType = ? And subType = ? And channelIndex = ? And timestamp = ?";

QString quoted(const QString &identifier)
{
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

PLSqlCondition sameEvent(const PLAlarmEventBean &event, const QString &deviceId)
{
    // The five values follow the placeholders of kSameEvent in order; swapping two would compare a
    // value with the wrong column.
    return {QLatin1String(kSameEvent), {deviceId, event.mainType, event.subType, event.channelIndex, event.timestamp}};
}

// "INSERT INTO t (<columns>) SELECT ?, ... WHERE NOT EXISTS (SELECT 1 FROM t WHERE <condition>)
// RETURNING rowid": the key is always the database's.
QString insertUnlessExistsStatement(const QString &condition)
{
    const PLTableSchema &schema = PLAlarmEventBean::tableSchema();
    QStringList names;
    QStringList marks;
    for (const PLColumn &column : schema.columns) {
        if (column.name != schema.primaryKey) {
            names << quoted(column.name);
            marks << QStringLiteral("?");
        }
    }
    return QStringLiteral("INSERT INTO %1 (%2) SELECT %3 WHERE NOT EXISTS (SELECT 1 FROM %1 WHERE %4) RETURNING %5")
        .arg(quoted(schema.tableName), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")), condition,
             quoted(schema.primaryKey));
}

// Gives the values in the column order of insertUnlessExistsStatement, which skips the key
// likewise. The two loops have to stay alike, because marks and values pair up by position.
QVariantList insertValues(const PLAlarmEventBean &event)
{
    const PLTableSchema &schema = PLAlarmEventBean::tableSchema();
    const PLRow row = event.toRow();
    QVariantList values;
    for (const PLColumn &column : schema.columns) {
        if (column.name != schema.primaryKey) {
            values << row.value(column.name);
        }
    }
    return values;
}

// The row's columns but its key, for rewriting a row in place.
PLRow rowWithoutKey(const PLAlarmEventBean &event)
{
    PLRow row = event.toRow();
    row.remove(PLAlarmEventBean::tableSchema().primaryKey);
    return row;
}
} // namespace

PLAlarmEventDao &PLAlarmEventDao::sharedInstance()
{
    static PLAlarmEventDao dao(PLDatabase::shared());
    return dao;
}

PLAlarmEventDao::PLAlarmEventDao(PLDatabase &db) : PLAlarmEventDao(db, PLAppStorage::sharedInstance()) {}

PLAlarmEventDao::PLAlarmEventDao(PLDatabase &db, PLAppStorage &storage) : db_(db), storage_(storage)
{
    db_.createTable(PLAlarmEventBean::tableSchema());
    // Soft-deleted rows stay for good: the duplicate test and a device's newest event look rows up
    // by device and time without reading the whole table.
    db_.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS PLAlarmEventBean_deviceId_timestamp ON "
                               "PLAlarmEventBean (deviceId, timestamp)"));
}

PLSqlCondition PLAlarmEventDao::uidSql()
{
    // The user id is read on each call, so a change of account takes effect with the next query.
    // The leading And means the result can only follow another condition.
    const PLSqlCondition filter = accountFilter(storage_.readUserId());
    return {QStringLiteral("And ") + filter.sql, filter.args};
}

std::vector<PLAlarmEventBean> PLAlarmEventDao::queryAllAlarmEventList()
{
    const PLSqlCondition where = PLSqlCondition{QLatin1String(kVisible), {}} + uidSql();
    std::vector<PLAlarmEventBean> events = plrow::mapRows<PLAlarmEventBean>(
        db_.search(PLAlarmEventBean::tableSchema(), where.sql, where.args, QLatin1String(kNewestFirst), 0, kListLimit));
    if (!events.empty()) {
        // Reading the list also trims it: rows older than the last one listed are flagged as
        // deleted. With a limit of 2 and times 300, 200 and 100, the list holds 300 and 200 and
        // the row at 100 is hidden. Another row at 200 would stay, as the comparison is strict.
        softDeleteExpiredAlarmEventListWithTimestamp(events.back().timestamp);
    }
    return events;
}

bool PLAlarmEventDao::softDeleteExpiredAlarmEventListWithTimestamp(int32_t timestamp)
{
    const PLSqlCondition where = PLSqlCondition{QStringLiteral("timestamp < ?"), {timestamp}} + uidSql();
    return db_.update(PLAlarmEventBean::tableSchema(), {{QStringLiteral("isDelete"), true}}, where.sql, where.args);
}

std::optional<PLAlarmEventBean> PLAlarmEventDao::queryLastAlarmEventWithDeviceId(const QString &deviceId)
{
    if (deviceId.isEmpty()) {
        return std::nullopt;
    }
    // There is no isDelete test, so a soft-deleted event can still be the newest.
    const PLSqlCondition where = PLSqlCondition{QStringLiteral("deviceId = ?"), {deviceId}} + uidSql();
    std::vector<PLAlarmEventBean> events = plrow::mapRows<PLAlarmEventBean>(
        db_.search(PLAlarmEventBean::tableSchema(), where.sql, where.args, QLatin1String(kNewestFirst), 0, 1));
    if (events.empty()) {
        return std::nullopt;
    }
    return events.front();
}

bool PLAlarmEventDao::isExitAlarmEvent(const PLAlarmEventBean &event, const QString &deviceId)
{
    // Soft-deleted rows match too, so an event the user removed still counts as present.
    const PLSqlCondition where = sameEvent(event, deviceId) + uidSql();
    return db_.rowCount(PLAlarmEventBean::tableSchema(), where.sql, where.args) > 0;
}

bool PLAlarmEventDao::insertAlarmEvent(PLAlarmEventBean &event)
{
    return insertRecord(db_, event);
}

bool PLAlarmEventDao::insertAlarmEventUnlessExists(PLAlarmEventBean &event, const QString &deviceId)
{
    // Test and insertion form one statement, so no other writer can add the same event between
    // them. The test uses deviceId while the row stores event.deviceId, so the two have to agree.
    const PLSqlCondition where = sameEvent(event, deviceId) + uidSql();
    // The marks of the SELECT precede those of the WHERE, so the 12 column values are bound first,
    // then the 5 that identify the event and 1 or 2 uids: 18 or 19 in all.
    const std::vector<PLRow> inserted =
        db_.query(insertUnlessExistsStatement(where.sql), insertValues(event) + where.args);
    if (inserted.empty()) {
        return false;
    }
    event.rowid = plrow::int32Field(inserted.front(), "rowid", 0);
    return true;
}

bool PLAlarmEventDao::insertAlarmEventList(std::vector<PLAlarmEventBean> &events, const QString &deviceId)
{
    for (PLAlarmEventBean &event : events) {
        // Each insertion sees the earlier ones, so an event listed twice is stored once, provided
        // its uid passes the account filter.
        insertAlarmEventUnlessExists(event, deviceId);
    }
    return true;
}

bool PLAlarmEventDao::updateAlarmEvent(const PLAlarmEventBean &event)
{
    if (event.rowid <= 0) {
        return false;
    }
    return db_.update(PLAlarmEventBean::tableSchema(), rowWithoutKey(event), QStringLiteral("rowid = ?"),
                      {event.rowid});
}

void PLAlarmEventDao::updateAlarmEventList(const std::vector<PLAlarmEventBean> &events)
{
    for (const PLAlarmEventBean &event : events) {
        updateAlarmEvent(event);
    }
}

bool PLAlarmEventDao::softDeleteAlarmEvent(PLAlarmEventBean &event)
{
    event.isDelete = true;
    // Rewrites the whole row, not just the flag, so the other fields of event have to be current.
    return updateAlarmEvent(event);
}

void PLAlarmEventDao::softDeleteAlarmEventList(std::vector<PLAlarmEventBean> &events)
{
    for (PLAlarmEventBean &event : events) {
        softDeleteAlarmEvent(event);
    }
}

bool PLAlarmEventDao::deleteAlarmEventListWithDeviceId(const QString &deviceId)
{
    // Removes the rows of all accounts for good, as no uid filter applies; the duplicate test then
    // no longer finds these events.
    return db_.deleteWhere(PLAlarmEventBean::tableSchema(), QStringLiteral("deviceId = ?"), {deviceId});
}

int64_t PLAlarmEventDao::unreadCount()
{
    // Unread rows beyond kListLimit count too, until reading the list flags the older ones.
    const PLSqlCondition where = PLSqlCondition{QLatin1String(kVisibleUnread), {}} + uidSql();
    return db_.rowCount(PLAlarmEventBean::tableSchema(), where.sql, where.args);
}
