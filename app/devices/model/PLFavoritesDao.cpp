/*
 * Keeps the favourite groups, told apart by the `temp` column as named, temporary or automatic.
 * The list of named groups is filtered by the current account, while the other two kinds are
 * found, replaced and deleted by kind alone, whoever saved them. Replacing one deletes the rows of
 * its kind before the new row goes in. Deleting a named group also removes its channel rows, so
 * this class touches both tables.
 */
#include "devices/model/PLFavoritesDao.h"

#include "devices/model/PLAccountFilter.h"

#include "foundation/PLAppStorage.h"
#include "foundation/PLStoredRow.h"

namespace {
constexpr const char *kByRowid = "rowid = ?";
// A group row stored before its kind column existed is a named group.
constexpr const char *kByKind = "ifnull(temp, 0) = ?";
constexpr const char *kByGroup = "fid = ?";
constexpr const char *kInsertionOrder = "rowid asc";

// The text starts with "And" because it is appended to an account filter; it is no complete
// condition by itself.
PLSqlCondition namedGroups()
{
    return {QStringLiteral("And ") + QLatin1String(kByKind), {PLFavoritesBean::kNamedGroup}};
}
} // namespace

PLFavoritesDao &PLFavoritesDao::sharedInstance()
{
    static PLFavoritesDao dao(PLDatabase::shared());
    return dao;
}

PLFavoritesDao::PLFavoritesDao(PLDatabase &db) : PLFavoritesDao(db, PLAppStorage::sharedInstance()) {}

PLFavoritesDao::PLFavoritesDao(PLDatabase &db, PLAppStorage &storage) : db_(db), storage_(storage)
{
    db_.createTable(PLFavoritesBean::tableSchema());
    // The channel table is created here too, since deleteFavorites() deletes from it and may run
    // before a PLFavoritesChannelDao exists.
    db_.createTable(PLFavoritesChannelBean::tableSchema());
}

std::vector<PLFavoritesBean> PLFavoritesDao::queryAllFavoritesList()
{
    // The user id is read anew on each call, so the next query after a change of account already
    // uses the new one.
    const PLSqlCondition where = accountFilter(storage_.readUserId()) + namedGroups();
    return plrow::mapRows<PLFavoritesBean>(
        db_.search(PLFavoritesBean::tableSchema(), where.sql, where.args, QLatin1String(kInsertionOrder)));
}

bool PLFavoritesDao::existFavoritesName(const QString &name)
{
    const QString userId = storage_.readUserId();
    const bool signedOut = userId == QLatin1String(PLAppStorage::kDefaultUID);
    PLSqlCondition where = accountFilter(userId);
    // Signed in, only named groups can occupy a name. Signed out, the kind is not filtered, so a
    // temporary or automatic group that passes the account filter makes its fixed name count as
    // taken too.
    if (!signedOut) {
        where = where + namedGroups();
    }
    where = where + PLSqlCondition{QStringLiteral("And favoritesName = ?"), {name}};
    return db_.rowCount(PLFavoritesBean::tableSchema(), where.sql, where.args) > 0;
}

bool PLFavoritesDao::insertFavorites(PLFavoritesBean &group)
{
    // Replaces any uid the caller had set, in the caller's own bean.
    group.uid = storage_.readUserId();
    return insertRecord(db_, group);
}

bool PLFavoritesDao::deleteGroupsOfKind(int32_t kind)
{
    // Removes group rows only. Their channel rows stay, which is why PLDeviceStores deletes those
    // itself before it calls the public forms of this.
    return db_.deleteWhere(PLFavoritesBean::tableSchema(), QLatin1String(kByKind), {kind});
}

bool PLFavoritesDao::replaceGroupOfKind(PLFavoritesBean &group, int32_t kind, const char *name)
{
    // Stops here if the old rows cannot be deleted, so that no second group of the kind is added
    // beside them. When the insert below fails, the old rows are already gone.
    if (!deleteGroupsOfKind(kind)) {
        return false;
    }
    group.uid = storage_.readUserId();
    // Kind and name are forced, whatever the caller put there, because groupOfKind() finds the row
    // again by its kind.
    group.temp = kind;
    group.favoritesName = QLatin1String(name);
    return insertRecord(db_, group);
}

bool PLFavoritesDao::insertTempFavorites(PLFavoritesBean &group)
{
    return replaceGroupOfKind(group, PLFavoritesBean::kTempGroup, PLFavoritesBean::kTempName);
}

bool PLFavoritesDao::insertAutoFavorites(PLFavoritesBean &group)
{
    return replaceGroupOfKind(group, PLFavoritesBean::kAutoGroup, PLFavoritesBean::kAutoName);
}

bool PLFavoritesDao::deleteTempFavorites()
{
    return deleteGroupsOfKind(PLFavoritesBean::kTempGroup);
}

bool PLFavoritesDao::deleteAutoFavorites()
{
    return deleteGroupsOfKind(PLFavoritesBean::kAutoGroup);
}

bool PLFavoritesDao::updateFavorites(const PLFavoritesBean &group)
{
    // 0 is the rowid of a bean that was never stored, so such a group is turned down before the
    // database is asked.
    if (group.rowid <= 0) {
        return false;
    }
    PLRow row = group.toRow();
    // The key picks the row in the condition and is taken out of the values, so the update does
    // not write it. All other columns are written from the bean, its uid included.
    row.remove(PLFavoritesBean::tableSchema().primaryKey);
    return db_.update(PLFavoritesBean::tableSchema(), row, QLatin1String(kByRowid), {group.rowid});
}

bool PLFavoritesDao::deleteFavorites(const PLFavoritesBean &group)
{
    if (group.rowid <= 0) {
        return false;
    }
    // The group first: should the second step fail, what is left is channel rows nobody shows,
    // never a group without its channels.
    return db_.deleteWhere(PLFavoritesBean::tableSchema(), QLatin1String(kByRowid), {group.rowid}) &&
           db_.deleteWhere(PLFavoritesChannelBean::tableSchema(), QLatin1String(kByGroup), {group.rowid});
}

std::optional<PLFavoritesBean> PLFavoritesDao::groupOfKind(int32_t kind)
{
    std::vector<PLFavoritesBean> groups = plrow::mapRows<PLFavoritesBean>(db_.search(
        PLFavoritesBean::tableSchema(), QLatin1String(kByKind), {kind}, QLatin1String(kInsertionOrder), 0, 1));
    // front() on an empty vector is undefined, hence the test. Rows come in rowid order, so if
    // there were several of a kind the one with the lowest rowid would be returned.
    if (groups.empty()) {
        return std::nullopt;
    }
    return groups.front();
}

std::optional<PLFavoritesBean> PLFavoritesDao::queryTempFavorites()
{
    return groupOfKind(PLFavoritesBean::kTempGroup);
}

std::optional<PLFavoritesBean> PLFavoritesDao::queryAutoFavorites()
{
    return groupOfKind(PLFavoritesBean::kAutoGroup);
}
