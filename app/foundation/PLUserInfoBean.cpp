/*
 * Turns the user record into a JSON object and back, and makes a log line from it. A null text
 * drops its key on the way out while an empty one is written, so the two stay distinct in the
 * JSON.
 */
#include "foundation/PLUserInfoBean.h"

#include "foundation/TOBRModelField.h"

namespace {
void putIfSet(QJsonObject &object, const char *key, const QString &value)
{
    if (!value.isNull()) {
        object.insert(QLatin1String(key), value);
    }
}
} // namespace

QJsonObject PLUserInfoBean::toJson(bool withPassword) const
{
    QJsonObject object;
    putIfSet(object, kUidKey, uid);
    putIfSet(object, kUsernameKey, username);
    putIfSet(object, kMobileKey, mobile);
    putIfSet(object, kEmailKey, email);
    if (withPassword) {
        putIfSet(object, kPasswordKey, password);
    }
    return object;
}

PLUserInfoBean PLUserInfoBean::fromJson(const QJsonObject &object)
{
    PLUserInfoBean bean;
    bean.uid = TOBRModelField::text(object, kUidKey);
    bean.username = TOBRModelField::text(object, kUsernameKey);
    bean.mobile = TOBRModelField::text(object, kMobileKey);
    bean.email = TOBRModelField::text(object, kEmailKey);
    bean.password = TOBRModelField::text(object, kPasswordKey);
    return bean;
}

const TOBRModelClass &PLUserInfoBean::modelClass()
{
    // Built on the first call and shared by later ones.
    static const TOBRModelClass cls = TOBRModelClass::of<PLUserInfoBean>("PLUserInfoBean");
    return cls;
}

QString PLUserInfoBean::description() const
{
    // All five texts go into one arg call, so a "%2" typed inside a username is not replaced by a
    // later value, as chained calls would do.
    return QStringLiteral("uid : %1 | username : %2 | mobile : %3 | email : %4 | password : %5")
        .arg(uid, username, mobile, email, password.isEmpty() ? QString() : QStringLiteral("***"));
}
