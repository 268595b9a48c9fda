/*
 * Stores the channel rows of the favourite groups and finds them again by key, by group or by
 * device. Rows come in by two ways: one refreshes the device names through a lookup set from
 * outside, the other leaves the names alone and gives out pane numbers in live groups. Both change
 * the caller's rows before anything is written, so the changes remain there even if the write
 * fails. The mutex guards the lookup, not the table.
 */
#include "devices/model/PLFavoritesChannelDao.h"

#include "foundation/PLStoredRow.h"

#include <algorithm>

namespace {
constexpr const char *kChannelByRowid = "rowid = ?";
constexpr const char *kChannelsByGroup = "fid = ?";
constexpr const char *kChannelInsertionOrder = "rowid asc";
} // namespace

PLFavoritesChannelDao &PLFavoritesChannelDao::sharedInstance()
{
    static PLFavoritesChannelDao dao(PLDatabase::shared());
    return dao;
}

PLFavoritesChannelDao::PLFavoritesChannelDao(PLDatabase &db) : db_(db)
{
    // Done in the constructor so that no method can run against a missing table.
    db_.createTable(PLFavoritesChannelBean::tableSchema());
}

void PLFavoritesChannelDao::setDeviceNameLookup(DeviceNameLookup lookup)
{
    std::lock_guard<std::mutex> guard(lookupLock_);
    deviceNameLookup_ = std::move(lookup);
}

bool PLFavoritesChannelDao::insertFavoritesChannelList(std::vector<PLFavoritesChannelBean> &rows,
                                                       const PLFavoritesBean &group)
{
    DeviceNameLookup lookup;
    {
        std::lock_guard<std::mutex> guard(lookupLock_);
        // Copied under the lock and called outside it, so a slow lookup blocks nobody and one that
        // itself calls setDeviceNameLookup() does not deadlock. A lookup replaced meanwhile is
        // still used until this call ends.
        lookup = deviceNameLookup_;
    }
    for (PLFavoritesChannelBean &row : rows) {
        row.fid = group.rowid;
        if (lookup) {
            // Overwrites the name the row came with, also when the lookup answers with the null
            // text.
            row.deviceName = lookup(row.deviceId);
        }
    }
    return insertRecords(db_, rows);
}

bool PLFavoritesChannelDao::insertFavoritesChannelList(std::vector<PLFavoritesChannelBean> &rows,
                                                       const PLFavoritesBean &group,
                                                       const std::vector<PLFavoritesChannelBean> &oldRows)
{
    for (PLFavoritesChannelBean &row : rows) {
        row.fid = group.rowid;
    }
    // In a plain group the rows keep the cellIndex they were given.
    if (group.isLiveFavorites()) {
        setCellIndexOfFavoritesChannelList(rows, oldRows);
    }
    return insertRecords(db_, rows);
}

void PLFavoritesChannelDao::setCellIndexOfFavoritesChannelList(std::vector<PLFavoritesChannelBean> &rows,
                                                               const std::vector<PLFavoritesChannelBean> &oldRows)
{
    // Gaps are filled first: with panes 0, 1 and 3 taken, three new rows get 2, 4 and 5.
    int32_t candidate = 0;
    for (PLFavoritesChannelBean &row : rows) {
        row.cellIndex = nextCellInexWithCellIndex(candidate, oldRows);
        // `oldRows` does not contain the new rows, so stepping past the number just given is what
        // keeps two of them from sharing a pane.
        candidate = row.cellIndex + 1;
    }
}

int32_t PLFavoritesChannelDao::nextCellInexWithCellIndex(int32_t cellIndex,
                                                         const std::vector<PLFavoritesChannelBean> &rows)
{
    const auto used = [&rows](int32_t n) {
        return std::any_of(rows.begin(), rows.end(),
                           [n](const PLFavoritesChannelBean &row) { return row.cellIndex == n; });
    };
    int32_t n = cellIndex;
    // Ends after at most rows.size() steps, since each number skipped needs a row that holds it.
    // With no rows, the number asked for comes back unchanged.
    while (used(n)) {
        ++n;
    }
    return n;
}

bool PLFavoritesChannelDao::deleteFavoritesChannel(const PLFavoritesChannelBean &row)
{
    // Only the key counts; the other fields of the bean may be out of date.
    return db_.deleteWhere(PLFavoritesChannelBean::tableSchema(), QLatin1String(kChannelByRowid), {row.rowid});
}

std::vector<PLFavoritesChannelBean> PLFavoritesChannelDao::queryFavoritesChannelByFavoritesId(int32_t fid)
{
    return plrow::mapRows<PLFavoritesChannelBean>(db_.search(PLFavoritesChannelBean::tableSchema(),
                                                             QLatin1String(kChannelsByGroup), {fid},
                                                             QLatin1String(kChannelInsertionOrder)));
}

bool PLFavoritesChannelDao::deleteFavoritesChannelWithFavoritesId(int32_t fid)
{
    return db_.deleteWhere(PLFavoritesChannelBean::tableSchema(), QLatin1String(kChannelsByGroup), {fid});
}

bool PLFavoritesChannelDao::deleteFavoritesChannelWithDeviceId(const QString &deviceId)
{
    // Not limited to one group, so the device's panes in the automatic and temporary groups go as
    // well.
    return db_.deleteWhere(PLFavoritesChannelBean::tableSchema(), QStringLiteral("deviceId = ?"), {deviceId});
}
