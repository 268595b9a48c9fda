/*
 * Maps share-code records to table rows and runs the queries on them. Reads by list or serial
 * number go through ownerCondition, which limits them to rows the current owner may see. Updates
 * and deletions address a row by its rowid, so they need a bean that was read from the table or
 * inserted before. The constructor creates the table, so every query finds it in place.
 */
#include "account/model/PLQRCodeDao.h"

#include "foundation/PLAppStorage.h"
#include "foundation/PLStoredRow.h"

namespace {
// int64_t is long on some platforms, and QVariant has no unambiguous constructor for that type;
// naming qint64 settles the choice.
QVariant int64Value(int64_t value)
{
    return QVariant::fromValue<qint64>(value);
}
} // namespace

const PLTableSchema &PLQRCodeBean::tableSchema()
{
    // The column names are the only link between this list, toRow and fromRow, so a new or renamed
    // column has to be changed in all three, letter for letter.
    static const PLTableSchema schema{QLatin1String(kTableName),
                                      QStringLiteral("rowid"),
                                      kTableVersion,
                                      PLTableUpgrade::AddMissingColumns,
                                      {{QStringLiteral("uid"), PLColumnType::Text},
                                       {QStringLiteral("deviceName"), PLColumnType::Text},
                                       {QStringLiteral("expirationTime"), PLColumnType::Text},
                                       {QStringLiteral("serialNumber"), PLColumnType::Text},
                                       {QStringLiteral("creationDate"), PLColumnType::Text},
                                       {QStringLiteral("fileName"), PLColumnType::Text},
                                       {QStringLiteral("size"), PLColumnType::Integer},
                                       {QStringLiteral("qrid"), PLColumnType::Text},
                                       {QStringLiteral("isSelected"), PLColumnType::Integer},
                                       {QStringLiteral("rowid"), PLColumnType::Integer}}};
    return schema;
}

PLRow PLQRCodeBean::toRow() const
{
    // The row includes the key; updateQRCode takes it out again before writing.
    return {{QStringLiteral("rowid"), rowid},
            {QStringLiteral("uid"), uid},
            {QStringLiteral("deviceName"), deviceName},
            {QStringLiteral("expirationTime"), expirationTime},
            {QStringLiteral("serialNumber"), serialNumber},
            {QStringLiteral("creationDate"), creationDate},
            {QStringLiteral("fileName"), fileName},
            {QStringLiteral("size"), int64Value(size)},
            {QStringLiteral("qrid"), qrid},
            // Selections live in memory only.
            {QStringLiteral("isSelected"), 0}};
}

PLQRCodeBean PLQRCodeBean::fromRow(const PLRow &row)
{
    PLQRCodeBean bean;
    bean.rowid = plrow::int32Field(row, "rowid", 0);
    bean.uid = plrow::textField(row, "uid");
    bean.deviceName = plrow::textField(row, "deviceName");
    bean.expirationTime = plrow::textField(row, "expirationTime");
    bean.serialNumber = plrow::textField(row, "serialNumber");
    bean.creationDate = plrow::textField(row, "creationDate");
    bean.fileName = plrow::textField(row, "fileName");
    bean.size = plrow::int64Field(row, "size", 0);
    bean.qrid = plrow::textField(row, "qrid");
    // Rows written by toRow hold 0 here, so a loaded bean starts unselected.
    bean.isSelected = plrow::boolField(row, "isSelected", false);
    return bean;
}

PLQRCodeDao &PLQRCodeDao::sharedInstance()
{
    // Built on the first call, which is also when the table is created.
    static PLQRCodeDao dao(PLDatabase::shared());
    return dao;
}

PLQRCodeDao::PLQRCodeDao(PLDatabase &db) : db_(db)
{
    db_.createTable(PLQRCodeBean::tableSchema());
}

// The arguments stand in the order of the placeholders. For an owner "u7" the result is "(uid = ?
// Or uid = ?)" with "DefaultUID" and "u7". The brackets matter because callers put "serialNumber =
// ? And " in front: And binds tighter than Or, so without them every row of "u7" would match,
// whatever its serial.
std::pair<QString, QVariantList> PLQRCodeDao::ownerCondition()
{
    const QString owner = PLAppStorage::sharedInstance().readUserId();
    const QString defaultUid = QLatin1String(PLAppStorage::kDefaultUID);
    if (owner == defaultUid) {
        return {QStringLiteral("uid = ?"), {defaultUid}};
    }
    return {QStringLiteral("(uid = ? Or uid = ?)"), {defaultUid, owner}};
}

std::vector<PLQRCodeBean> PLQRCodeDao::queryAllQRCode()
{
    const auto [where, args] = ownerCondition();
    // Ascending rowid is what gives the insertion order.
    return searchRecords<PLQRCodeBean>(db_, where, args, QStringLiteral("rowid asc"));
}

std::optional<PLQRCodeBean> PLQRCodeDao::queryQRCodeWithSerialNumber(const QString &serialNumber)
{
    auto [owner, args] = ownerCondition();
    // The serial's placeholder comes first in the condition, so its value must lead the list:
    // serial, "DefaultUID", "u7".
    args.prepend(serialNumber);
    const std::vector<PLQRCodeBean> rows =
        searchRecords<PLQRCodeBean>(db_, QStringLiteral("serialNumber = ? And ") + owner, args);
    if (rows.empty()) {
        return std::nullopt;
    }
    // When several visible rows carry the serial, the first one returned is used; this call asks
    // for no particular order.
    return rows.front();
}

bool PLQRCodeDao::existQRCodeDeviceSerialNumber(const QString &serialNumber)
{
    auto [owner, args] = ownerCondition();
    args.prepend(serialNumber);
    // Counts in the database, so no records are built just to answer yes or no.
    return db_.rowCount(PLQRCodeBean::tableSchema(), QStringLiteral("serialNumber = ? And ") + owner, args) > 0;
}

bool PLQRCodeDao::insertQRCode(PLQRCodeBean &bean)
{
    // The caller's bean is changed as well: any uid it held is replaced. The key is reset so that
    // a bean copied from a stored row goes in as a new record instead of carrying the old key.
    bean.uid = PLAppStorage::sharedInstance().readUserId();
    bean.rowid = 0;
    return insertRecord(db_, bean);
}

bool PLQRCodeDao::updateQRCode(const PLQRCodeBean &bean)
{
    PLRow values = bean.toRow();
    // The key belongs in the condition only, not among the values to set. The uid is written as
    // the bean has it, unlike on insertion.
    values.remove(QStringLiteral("rowid"));
    return db_.update(PLQRCodeBean::tableSchema(), values, QStringLiteral("rowid = ?"), {bean.rowid});
}

bool PLQRCodeDao::deleteQRCode(const PLQRCodeBean &bean)
{
    return db_.deleteWhere(PLQRCodeBean::tableSchema(), QStringLiteral("rowid = ?"), {bean.rowid});
}

bool PLQRCodeDao::deleteQRCodeWithDeviceSerialNumber(const QString &serialNumber)
{
    // Looks up one visible row and deletes it by key, so one call removes at most one row. False
    // also covers a deletion that failed.
    const std::optional<PLQRCodeBean> bean = queryQRCodeWithSerialNumber(serialNumber);
    return bean && deleteQRCode(*bean);
}
