#pragma once
// The favourites groups, table "PLFavorites": named groups per account (those saved while nobody
// was signed in are seen by every account), one temporary group ("PelloraTemp", the live panes as
// last changed) and one automatic group ("PelloraAuto", the panes as the live screen was left) for
// the whole database.

#include "devices/model/PLFavoritesBean.h"

#include "foundation/PLDatabase.h"

#include <QString>

#include <optional>
#include <vector>

class PLAppStorage;

class PLFavoritesDao {
public:
    static PLFavoritesDao &sharedInstance();
    // Creates the group table (and the channel table a group's deletion clears) or brings them to
    // version 2. The account comes from that settings store.
    explicit PLFavoritesDao(PLDatabase &db);
    PLFavoritesDao(PLDatabase &db, PLAppStorage &storage);
    PLFavoritesDao(const PLFavoritesDao &) = delete;
    PLFavoritesDao &operator=(const PLFavoritesDao &) = delete;

    // The account's named groups, by rowid.
    std::vector<PLFavoritesBean> queryAllFavoritesList();
    // Signed out: any group of "DefaultUID" with that name, the temporary and automatic ones
    // included; signed in: a named group of the account or of "DefaultUID".
    bool existFavoritesName(const QString &name);
    // Stores the group for the current account; its key is written back.
    bool insertFavorites(PLFavoritesBean &group);
    // Replace the temporary (automatic) group: the old row goes, the group is stored with the
    // current account, kind and fixed name.
    bool insertTempFavorites(PLFavoritesBean &group);
    bool insertAutoFavorites(PLFavoritesBean &group);
    bool deleteTempFavorites();
    bool deleteAutoFavorites();
    bool updateFavorites(const PLFavoritesBean &group);
    // Deletes the group's row, then its channel rows.
    bool deleteFavorites(const PLFavoritesBean &group);
    std::optional<PLFavoritesBean> queryTempFavorites();
    std::optional<PLFavoritesBean> queryAutoFavorites();

private:
    bool replaceGroupOfKind(PLFavoritesBean &group, int32_t kind, const char *name);
    bool deleteGroupsOfKind(int32_t kind);
    std::optional<PLFavoritesBean> groupOfKind(int32_t kind);

    PLDatabase &db_;
    PLAppStorage &storage_;
};
