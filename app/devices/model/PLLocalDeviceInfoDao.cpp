/*
 * Keeps each device in two places tied together by its row number: the database row and a password
 * entry in the secret store. Inserting writes the row first, because its number names the secret,
 * and takes the row out again if the secret fails. Reading joins the two halves into one record,
 * and updating or deleting touches the secret only after the row operation succeeded.
 */
#include "devices/model/PLLocalDeviceInfoDao.h"

#include "foundation/PLSettings.h"
#include "foundation/PLStoredRow.h"
#include "foundation/SecretStore.h"
#include "foundation/TOBRLogger.h"

namespace {
constexpr const char *kLocalDeviceByRowid = "rowid = ?";
constexpr const char *kPasswordColumn = "password";
} // namespace

PLLocalDeviceInfoDao &PLLocalDeviceInfoDao::sharedInstance()
{
    static PLLocalDeviceInfoDao dao(PLDatabase::shared());
    return dao;
}

PLLocalDeviceInfoDao::PLLocalDeviceInfoDao(PLDatabase &db) : PLLocalDeviceInfoDao(db, SecretStore::standard()) {}

PLLocalDeviceInfoDao::PLLocalDeviceInfoDao(PLDatabase &db, SecretStore &secrets) : db_(db), secrets_(secrets)
{
    db_.createTable(PLLocalDeviceInfoBean::tableSchema());
}

QString PLLocalDeviceInfoDao::passwordKey(int32_t rowid)
{
    return PLSettings::itemKey(PLSettings::kLocalDevicePassword, QString::number(rowid));
}

bool PLLocalDeviceInfoDao::insertLocalDeviceInfo(PLLocalDeviceInfoBean &info)
{
    const std::optional<qint64> key = db_.insert(PLLocalDeviceInfoBean::tableSchema(), info.toRow());
    if (!key) {
        return false;
    }
    const int32_t rowid = static_cast<int32_t>(*key);
    if (!secrets_.writeSecret(passwordKey(rowid), info.password())) {
        appLog().error("device {}: its password cannot be kept, the device is not stored", rowid);
        // toRow stored an empty password, so a row left here would have its password nowhere.
        db_.deleteWhere(PLLocalDeviceInfoBean::tableSchema(), QLatin1String(kLocalDeviceByRowid), {rowid});
        return false;
    }
    // Set last, so a failed insert leaves the caller's record with its old number.
    info.setRowid(rowid);
    return true;
}

QString PLLocalDeviceInfoDao::storedPassword(const PLLocalDeviceInfoBean &row)
{
    const QString inColumn = row.password();
    // An empty column is the usual case; a missing secret reads as an empty password.
    if (inColumn.isEmpty()) {
        return secrets_.readSecret(passwordKey(row.rowid())).value_or(QString());
    }
    // A row of an earlier file: the password leaves the column once the store holds it.
    if (secrets_.writeSecret(passwordKey(row.rowid()), inColumn)) {
        // Cleared only once the store has the password; after a failed write the column stays and
        // the next read tries again.
        db_.update(PLLocalDeviceInfoBean::tableSchema(), {{QLatin1String(kPasswordColumn), QStringLiteral("")}},
                   QLatin1String(kLocalDeviceByRowid), {row.rowid()});
    } else {
        appLog().error("device {}: its stored password cannot be moved to the secret store", row.rowid());
    }
    return inColumn;
}

std::vector<std::shared_ptr<PLLocalDeviceInfoBean>> PLLocalDeviceInfoDao::allLocalDeviceInfoList()
{
    std::vector<std::shared_ptr<PLLocalDeviceInfoBean>> list;
    for (PLLocalDeviceInfoBean &row : plrow::mapRows<PLLocalDeviceInfoBean>(
             db_.search(PLLocalDeviceInfoBean::tableSchema(), {}, {}, QStringLiteral("rowid asc")))) {
        // Replaces the raw column text that fromStoredRow put there.
        row.setPassword(storedPassword(row));
        list.push_back(std::make_shared<PLLocalDeviceInfoBean>(row));
    }
    return list;
}

bool PLLocalDeviceInfoDao::updateLocalDeviceInfo(const PLLocalDeviceInfoBean &info)
{
    const int32_t rowid = info.rowid();
    // Checked first so that no password is written under a number that has no row.
    if (rowid <= 0 ||
        db_.rowCount(PLLocalDeviceInfoBean::tableSchema(), QLatin1String(kLocalDeviceByRowid), {rowid}) == 0) {
        return false;
    }
    PLRow row = info.toRow();
    // The key selects the row and is not rewritten; the empty password column from toRow is.
    row.remove(PLLocalDeviceInfoBean::tableSchema().primaryKey);
    return db_.update(PLLocalDeviceInfoBean::tableSchema(), row, QLatin1String(kLocalDeviceByRowid), {rowid}) &&
           secrets_.writeSecret(passwordKey(rowid), info.password());
}

bool PLLocalDeviceInfoDao::deleteLocalDeviceInfo(const PLLocalDeviceInfoBean &info)
{
    const int32_t rowid = info.rowid();
    if (!db_.deleteWhere(PLLocalDeviceInfoBean::tableSchema(), QLatin1String(kLocalDeviceByRowid), {rowid})) {
        return false;
    }
    secrets_.removeSecret(passwordKey(rowid));
    return true;
}

bool PLLocalDeviceInfoDao::existLocalDeviceInfo(const QString &ip)
{
    // Compares the text as stored, without canonicalHost: localhost does not find a row saved as
    // 127.0.0.1.
    return db_.rowCount(PLLocalDeviceInfoBean::tableSchema(), QStringLiteral("ip = ?"), {ip}) > 0;
}
