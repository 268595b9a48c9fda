#pragma once
// The channels of favourites groups, table "PLFavoritesChannel": each row names its group by fid,
// its device by deviceId and, in a group saved from the live screen, its pane by cellIndex.

#include "devices/model/PLFavoritesBean.h"

#include "foundation/PLDatabase.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class PLFavoritesChannelDao {
public:
    // The shown name of a device by its id; the null text for an unknown device.
    using DeviceNameLookup = std::function<QString(const QString &deviceId)>;

    static PLFavoritesChannelDao &sharedInstance();
    // Creates the table or brings it to version 2.
    explicit PLFavoritesChannelDao(PLDatabase &db);
    PLFavoritesChannelDao(const PLFavoritesChannelDao &) = delete;
    PLFavoritesChannelDao &operator=(const PLFavoritesChannelDao &) = delete;

    // Where insertFavoritesChannelList(rows, group) takes device names from (the device manager
    // sets it); without one the rows keep the names they were given.
    void setDeviceNameLookup(DeviceNameLookup lookup);

    // Each row joins the group and takes its device's current name; rows with a key replace
    // theirs. One transaction: every row is stored or none. Keys are written back.
    bool insertFavoritesChannelList(std::vector<PLFavoritesChannelBean> &rows, const PLFavoritesBean &group);
    // Each new row joins the group; in a live group the new rows take the free pane numbers after
    // the present rows'. Device names stay as given. One transaction, as above.
    bool insertFavoritesChannelList(std::vector<PLFavoritesChannelBean> &rows, const PLFavoritesBean &group,
                                    const std::vector<PLFavoritesChannelBean> &oldRows);
    // Walks the new rows in order with a candidate starting at 0: each takes the next number no
    // present row uses, and the candidate moves past it.
    static void setCellIndexOfFavoritesChannelList(std::vector<PLFavoritesChannelBean> &rows,
                                                   const std::vector<PLFavoritesChannelBean> &oldRows);
    // The smallest number >= cellIndex that no row uses as its pane number.
    static int32_t nextCellInexWithCellIndex(int32_t cellIndex, const std::vector<PLFavoritesChannelBean> &rows);
    bool deleteFavoritesChannel(const PLFavoritesChannelBean &row);
    // The group's rows in insertion order.
    std::vector<PLFavoritesChannelBean> queryFavoritesChannelByFavoritesId(int32_t fid);
    bool deleteFavoritesChannelWithFavoritesId(int32_t fid);
    // Every row of the device, in every group.
    bool deleteFavoritesChannelWithDeviceId(const QString &deviceId);

private:
    PLDatabase &db_;
    std::mutex lookupLock_;
    DeviceNameLookup deviceNameLookup_;
};
