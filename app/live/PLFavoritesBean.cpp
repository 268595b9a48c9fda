/*
 * Turns favourite groups and their channels into table rows and back. For both types tableSchema()
 * describes the table, toRow() writes a bean out under the column names and fromStoredRow() reads
 * it in again, so the three must agree on names and kinds of columns. A row without a positive
 * rowid yields no bean, which fromRow() turns into a default one.
 */
#include "live/PLFavoritesBean.h"

#include "foundation/PLStoredRow.h"

namespace {
// These texts are both the column names in the schemas and the keys of the rows, so changing one
// also changes what is looked up in rows already stored. rowid and isSelected serve both tables.
constexpr const char *kRowid = "rowid";
constexpr const char *kUid = "uid";
constexpr const char *kTemp = "temp";
constexpr const char *kFavoritesName = "favoritesName";
constexpr const char *kLiveScreenNumber = "liveScreenNumber";
constexpr const char *kIsSelected = "isSelected";
constexpr const char *kFid = "fid";
constexpr const char *kCellIndex = "cellIndex";
constexpr const char *kChannelIndex = "channelIndex";
constexpr const char *kChannelName = "channelName";
constexpr const char *kDeviceId = "deviceId";
constexpr const char *kDeviceName = "deviceName";
constexpr const char *kLiveStreamType = "liveStreamType";
} // namespace

// Groups -----------------------------------------------------------------------------------------
const PLTableSchema &PLFavoritesBean::tableSchema()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. A new stored field needs a column here, an entry in toRow() and a read in
    // fromStoredRow().
    static const PLTableSchema schema{QLatin1String(kTableName),
                                      QLatin1String(kRowid),
                                      kTableVersion,
                                      PLTableUpgrade::AddMissingColumns,
                                      {{QLatin1String(kRowid), PLColumnType::Integer},
                                       {QLatin1String(kUid), PLColumnType::Text},
                                       {QLatin1String(kTemp), PLColumnType::Integer},
                                       {QLatin1String(kFavoritesName), PLColumnType::Text},
                                       {QLatin1String(kLiveScreenNumber), PLColumnType::Integer},
                                       {QLatin1String(kIsSelected), PLColumnType::Integer}}};
    return schema;
}

// The rowid goes out as it stands, even when it is 0 or less. fromStoredRow() refuses such a row,
// so a bean survives the round trip only with a positive rowid.
PLRow PLFavoritesBean::toRow() const
{
    return {{QLatin1String(kRowid), rowid},
            {QLatin1String(kUid), uid},
            {QLatin1String(kTemp), temp},
            {QLatin1String(kFavoritesName), favoritesName},
            {QLatin1String(kLiveScreenNumber), liveScreenNumber},
            {QLatin1String(kIsSelected), isSelected}};
}

std::optional<PLFavoritesBean> PLFavoritesBean::fromStoredRow(const PLRow &row)
{
    PLFavoritesBean bean;
    bean.rowid = plrow::int32Field(row, kRowid, 0);
    // 0, which is also the value passed to int32Field above, and negative ids end the read before
    // another field is looked at.
    if (bean.rowid <= 0) {
        return std::nullopt;
    }
    bean.uid = plrow::textField(row, kUid);
    // This field passes kNamedGroup as its last argument, where the other numbers pass 0.
    bean.temp = plrow::int32Field(row, kTemp, kNamedGroup);
    bean.favoritesName = plrow::textField(row, kFavoritesName);
    bean.liveScreenNumber = plrow::int32Field(row, kLiveScreenNumber, 0);
    bean.isSelected = plrow::boolField(row, kIsSelected, false);
    return bean;
}

// A refused row comes back as a default bean; a caller that must tell the two apart needs
// fromStoredRow().
PLFavoritesBean PLFavoritesBean::fromRow(const PLRow &row)
{
    return fromStoredRow(row).value_or(PLFavoritesBean{});
}

// Channels ---------------------------------------------------------------------------------------
const PLTableSchema &PLFavoritesChannelBean::tableSchema()
{
    // Numbers and the isSelected flag are Integer columns, the names and the device id Text. The
    // reads in fromStoredRow() have to match: int32Field or boolField for the former, textField
    // for the latter.
    static const PLTableSchema schema{QLatin1String(kTableName),
                                      QLatin1String(kRowid),
                                      kTableVersion,
                                      PLTableUpgrade::AddMissingColumns,
                                      {{QLatin1String(kRowid), PLColumnType::Integer},
                                       {QLatin1String(kFid), PLColumnType::Integer},
                                       {QLatin1String(kCellIndex), PLColumnType::Integer},
                                       {QLatin1String(kChannelIndex), PLColumnType::Integer},
                                       {QLatin1String(kChannelName), PLColumnType::Text},
                                       {QLatin1String(kDeviceId), PLColumnType::Text},
                                       {QLatin1String(kDeviceName), PLColumnType::Text},
                                       {QLatin1String(kIsSelected), PLColumnType::Integer},
                                       {QLatin1String(kLiveStreamType), PLColumnType::Integer}}};
    return schema;
}

// Fills in all nine columns of the schema above. Nothing here makes up for an entry left out, so
// the row would simply lack that key.
PLRow PLFavoritesChannelBean::toRow() const
{
    return {{QLatin1String(kRowid), rowid},
            {QLatin1String(kFid), fid},
            {QLatin1String(kCellIndex), cellIndex},
            {QLatin1String(kChannelIndex), channelIndex},
            {QLatin1String(kChannelName), channelName},
            {QLatin1String(kDeviceId), deviceId},
            {QLatin1String(kDeviceName), deviceName},
            {QLatin1String(kIsSelected), isSelected},
            {QLatin1String(kLiveStreamType), liveStreamType}};
}

std::optional<PLFavoritesChannelBean> PLFavoritesChannelBean::fromStoredRow(const PLRow &row)
{
    PLFavoritesChannelBean bean;
    bean.rowid = plrow::int32Field(row, kRowid, 0);
    // The same rule as for groups: a rowid of 7 lets the read go on, 0 or -1 stops it with no
    // bean.
    if (bean.rowid <= 0) {
        return std::nullopt;
    }
    bean.fid = plrow::int32Field(row, kFid, 0);
    bean.cellIndex = plrow::int32Field(row, kCellIndex, 0);
    bean.channelIndex = plrow::int32Field(row, kChannelIndex, 0);
    bean.channelName = plrow::textField(row, kChannelName);
    bean.deviceId = plrow::textField(row, kDeviceId);
    bean.deviceName = plrow::textField(row, kDeviceName);
    bean.isSelected = plrow::boolField(row, kIsSelected, false);
    // The stream type passes its own named default rather than the 0 used for the other numbers.
    bean.liveStreamType = plrow::int32Field(row, kLiveStreamType, kDefaultStreamType);
    return bean;
}

PLFavoritesChannelBean PLFavoritesChannelBean::fromRow(const PLRow &row)
{
    return fromStoredRow(row).value_or(PLFavoritesChannelBean{});
}
