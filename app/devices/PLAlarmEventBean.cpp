/*
 * Converts an alarm event to and from its database row and describes the table that holds it. The
 * column names are constants shared by the schema, toRow and fromStoredRow, so what one writes the
 * others find again. A column therefore has to appear in all three lists: left out of
 * fromStoredRow, it would be stored but come back with its default. Reading starts with the key,
 * and a row without a usable one yields no event.
 */
#include "devices/PLAlarmEventBean.h"

#include "foundation/PLStoredRow.h"

namespace {
constexpr const char *kRowid = "rowid";
constexpr const char *kUid = "uid";
constexpr const char *kMainType = "mainType";
constexpr const char *kSubType = "subType";
constexpr const char *kChannelIndex = "channelIndex";
constexpr const char *kChannelName = "channelName";
constexpr const char *kDeviceId = "deviceId";
constexpr const char *kDeviceName = "deviceName";
constexpr const char *kTimestamp = "timestamp";
constexpr const char *kRead = "read";
constexpr const char *kUserName = "userName";
constexpr const char *kUserAddr = "userAddr";
constexpr const char *kIsDelete = "isDelete";
} // namespace

const PLTableSchema &PLAlarmEventBean::tableSchema()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid. The flags read and isDelete are declared as integer columns.
    static const PLTableSchema schema{QLatin1String(kTableName),
                                      QLatin1String(kRowid),
                                      kTableVersion,
                                      PLTableUpgrade::AddMissingColumns,
                                      {{QLatin1String(kRowid), PLColumnType::Integer},
                                       {QLatin1String(kUid), PLColumnType::Text},
                                       {QLatin1String(kMainType), PLColumnType::Integer},
                                       {QLatin1String(kSubType), PLColumnType::Integer},
                                       {QLatin1String(kChannelIndex), PLColumnType::Integer},
                                       {QLatin1String(kChannelName), PLColumnType::Text},
                                       {QLatin1String(kDeviceId), PLColumnType::Text},
                                       {QLatin1String(kDeviceName), PLColumnType::Text},
                                       {QLatin1String(kTimestamp), PLColumnType::Integer},
                                       {QLatin1String(kRead), PLColumnType::Integer},
                                       {QLatin1String(kUserName), PLColumnType::Text},
                                       {QLatin1String(kUserAddr), PLColumnType::Text},
                                       {QLatin1String(kIsDelete), PLColumnType::Integer}}};
    return schema;
}

PLRow PLAlarmEventBean::toRow() const
{
    // The key goes in as it stands, even while it is still 0.
    return {{QLatin1String(kRowid), rowid},
            {QLatin1String(kUid), uid},
            {QLatin1String(kMainType), mainType},
            {QLatin1String(kSubType), subType},
            {QLatin1String(kChannelIndex), channelIndex},
            {QLatin1String(kChannelName), channelName},
            {QLatin1String(kDeviceId), deviceId},
            {QLatin1String(kDeviceName), deviceName},
            {QLatin1String(kTimestamp), timestamp},
            {QLatin1String(kRead), read},
            {QLatin1String(kUserName), userName},
            {QLatin1String(kUserAddr), userAddr},
            {QLatin1String(kIsDelete), isDelete}};
}

std::optional<PLAlarmEventBean> PLAlarmEventBean::fromStoredRow(const PLRow &row)
{
    PLAlarmEventBean bean;
    // The key is checked before anything else is read. With 0 as the fallback, a missing rowid is
    // rejected just like a stored 0 or a negative one, so an event returned from here has a rowid
    // of 1 or more.
    bean.rowid = plrow::int32Field(row, kRowid, 0);
    if (bean.rowid <= 0) {
        return std::nullopt;
    }
    bean.uid = plrow::textField(row, kUid);
    bean.mainType = plrow::int32Field(row, kMainType, 0);
    bean.subType = plrow::int32Field(row, kSubType, 0);
    bean.channelIndex = plrow::int32Field(row, kChannelIndex, 0);
    bean.channelName = plrow::textField(row, kChannelName);
    bean.deviceId = plrow::textField(row, kDeviceId);
    bean.deviceName = plrow::textField(row, kDeviceName);
    bean.timestamp = plrow::int32Field(row, kTimestamp, 0);
    // Falls back to false, so a row without this column counts as unread.
    bean.read = plrow::boolField(row, kRead, false);
    bean.userName = plrow::textField(row, kUserName);
    bean.userAddr = plrow::textField(row, kUserAddr);
    bean.isDelete = plrow::boolField(row, kIsDelete, false);
    return bean;
}

PLAlarmEventBean PLAlarmEventBean::fromRow(const PLRow &row)
{
    // Trades the empty result for a default-built event; a caller that has to tell an unusable row
    // apart needs fromStoredRow.
    return fromStoredRow(row).value_or(PLAlarmEventBean{});
}
