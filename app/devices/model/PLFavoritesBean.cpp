/*
 * Maps the two favourites beans to and from table rows through one field list each, which pairs a
 * column name with a member. The schema, the writing and the reading all come from that same list,
 * so they cannot disagree about the columns. Reading has two forms: one reports a row that gives
 * no bean, the other puts a default bean in its place.
 */
#include "devices/model/PLFavoritesBean.h"

#include "foundation/PLStoredRow.h"

namespace {
using Group = PLFavoritesBean;
using Channel = PLFavoritesChannelBean;

const plrow::Fields<Group> &groupFields()
{
    // Built on the first call and kept from then on, so it does not depend on the order in which
    // static objects of other sources are set up, and the references handed out stay valid. C++
    // makes this first construction thread-safe. The third value given for `temp` equals the
    // member's own initial value; keep the two in step.
    static const plrow::Fields<Group> stored(Group::kTableName, Group::kTableVersion, "rowid",
                                             {{"rowid", &Group::rowid},
                                              {"uid", &Group::uid},
                                              {"temp", &Group::temp, Group::kNamedGroup},
                                              {"favoritesName", &Group::favoritesName},
                                              {"liveScreenNumber", &Group::liveScreenNumber},
                                              {"isSelected", &Group::isSelected}});
    return stored;
}

const plrow::Fields<Channel> &channelFields()
{
    // "rowid" here must name one of the listed columns, as it does in the first entry. The value
    // beside `liveStreamType` is again the member's initial one.
    static const plrow::Fields<Channel> stored(Channel::kTableName, Channel::kTableVersion, "rowid",
                                               {{"rowid", &Channel::rowid},
                                                {"fid", &Channel::fid},
                                                {"cellIndex", &Channel::cellIndex},
                                                {"channelIndex", &Channel::channelIndex},
                                                {"channelName", &Channel::channelName},
                                                {"deviceId", &Channel::deviceId},
                                                {"deviceName", &Channel::deviceName},
                                                {"isSelected", &Channel::isSelected},
                                                {"liveStreamType", &Channel::liveStreamType, PLStreamType::kDefault}});
    return stored;
}
} // namespace

const PLTableSchema &PLFavoritesBean::tableSchema()
{
    return groupFields().schema();
}

PLRow PLFavoritesBean::toRow() const
{
    return groupFields().toRow(*this);
}

std::optional<PLFavoritesBean> PLFavoritesBean::fromStoredRow(const PLRow &row)
{
    return groupFields().fromRow(row);
}

PLFavoritesBean PLFavoritesBean::fromRow(const PLRow &row)
{
    // A row that cannot be read becomes a group with rowid 0, which updateFavorites() and
    // deleteFavorites() of PLFavoritesDao turn down.
    return fromStoredRow(row).value_or(PLFavoritesBean{});
}

const PLTableSchema &PLFavoritesChannelBean::tableSchema()
{
    return channelFields().schema();
}

PLRow PLFavoritesChannelBean::toRow() const
{
    return channelFields().toRow(*this);
}

std::optional<PLFavoritesChannelBean> PLFavoritesChannelBean::fromStoredRow(const PLRow &row)
{
    return channelFields().fromRow(row);
}

PLFavoritesChannelBean PLFavoritesChannelBean::fromRow(const PLRow &row)
{
    // The default bean has rowid 0 and an empty deviceId; a caller that must tell an unreadable
    // row from a blank one needs fromStoredRow().
    return fromStoredRow(row).value_or(PLFavoritesChannelBean{});
}
