#pragma once
// Favourites groups and their channels, rows of "PLFavorites" and "PLFavoritesChannel". Plain
// values: the favourites screens and the live model build and read them on the GUI thread.

#include "foundation/PLDatabase.h"
#include "foundation/PLStreamType.h"

#include <QString>

#include <cstdint>
#include <optional>

struct PLFavoritesBean {
    static constexpr const char *kTableName = "PLFavorites";
    static constexpr int kTableVersion = 2;
    // temp: what kind of group a row is.
    static constexpr int32_t kNamedGroup = 0;
    static constexpr int32_t kTempGroup = 1;
    static constexpr int32_t kAutoGroup = 2;
    static constexpr const char *kTempName = "PelloraTemp";
    static constexpr const char *kAutoName = "PelloraAuto";

    int32_t rowid = 0;
    QString uid; // the account that saved it, or "DefaultUID"
    int32_t temp = kNamedGroup;
    QString favoritesName;
    int32_t liveScreenNumber = 0; // panes per page of a group saved from the live screen; 0 a plain list
    bool isSelected = false;

    // Its channel rows carry pane positions.
    bool isLiveFavorites() const { return liveScreenNumber != 0; }

    static const PLTableSchema &tableSchema();
    PLRow toRow() const;
    static std::optional<PLFavoritesBean> fromStoredRow(const PLRow &row);
    static PLFavoritesBean fromRow(const PLRow &row);
    void setPrimaryKeyValue(qint64 key) { rowid = static_cast<int32_t>(key); }

    bool operator==(const PLFavoritesBean &other) const = default;
};

struct PLFavoritesChannelBean {
    static constexpr const char *kTableName = "PLFavoritesChannel";
    static constexpr int kTableVersion = 2;

    int32_t rowid = 0;
    int32_t fid = 0;       // rowid of the group
    int32_t cellIndex = 0; // logical pane number in a live group, 0 in a plain one
    int32_t channelIndex = 0;
    QString channelName;
    QString deviceId;
    QString deviceName;
    bool isSelected = false;
    int32_t liveStreamType = PLStreamType::kDefault;

    static const PLTableSchema &tableSchema();
    PLRow toRow() const;
    static std::optional<PLFavoritesChannelBean> fromStoredRow(const PLRow &row);
    static PLFavoritesChannelBean fromRow(const PLRow &row);
    void setPrimaryKeyValue(qint64 key) { rowid = static_cast<int32_t>(key); }

    bool operator==(const PLFavoritesChannelBean &other) const = default;
};
