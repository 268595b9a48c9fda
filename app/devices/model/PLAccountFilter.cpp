/*
 * Turns a user id into a bound condition on uid.
 */
#include "devices/model/PLAccountFilter.h"

#include "foundation/PLAppStorage.h"

PLSqlCondition accountFilter(const QString &userId)
{
    const QString defaultUid = QLatin1String(PLAppStorage::kDefaultUID);
    if (userId.isEmpty() || userId == defaultUid) {
        return {QStringLiteral("uid = ?"), {defaultUid}};
    }
    // The parentheses hold the Or together when this text is joined to other conditions with And.
    return {QStringLiteral("(uid = ? Or uid = ?)"), {defaultUid, userId}};
}
