/*
 * Maps an alarm event to and from its database row through one list that pairs column names with
 * members. The schema, the row written and the row read all come from that list, so the three
 * cannot drift apart and a new column is entered once.
 */
#include "devices/model/PLAlarmEventBean.h"

#include "foundation/PLStoredRow.h"

namespace {
using Bean = PLAlarmEventBean;

// The list is built on the first call and shared from then on, so the schema reference handed out
// by tableSchema stays valid.
const plrow::Fields<Bean> &fields()
{
    static const plrow::Fields<Bean> stored(Bean::kTableName, Bean::kTableVersion, "rowid",
                                            {{"rowid", &Bean::rowid},
                                             {"uid", &Bean::uid},
                                             {"mainType", &Bean::mainType},
                                             {"subType", &Bean::subType},
                                             {"channelIndex", &Bean::channelIndex},
                                             {"channelName", &Bean::channelName},
                                             {"deviceId", &Bean::deviceId},
                                             {"deviceName", &Bean::deviceName},
                                             {"timestamp", &Bean::timestamp},
                                             {"read", &Bean::read},
                                             {"userName", &Bean::userName},
                                             {"userAddr", &Bean::userAddr},
                                             {"isDelete", &Bean::isDelete}});
    return stored;
}
} // namespace

const PLTableSchema &PLAlarmEventBean::tableSchema()
{
    return fields().schema();
}

PLRow PLAlarmEventBean::toRow() const
{
    return fields().toRow(*this);
}

std::optional<PLAlarmEventBean> PLAlarmEventBean::fromStoredRow(const PLRow &row)
{
    return fields().fromRow(row);
}

PLAlarmEventBean PLAlarmEventBean::fromRow(const PLRow &row)
{
    // A row without a usable key becomes a default event with rowid 0, which
    // PLAlarmEventDao::updateAlarmEvent refuses to write.
    return fromStoredRow(row).value_or(PLAlarmEventBean{});
}
