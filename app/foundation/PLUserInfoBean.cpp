#include "foundation/PLUserInfoBean.h"

namespace {
void putIfSet(QJsonObject &object, const char *key, const QString &value)
{
    if (!value.isNull()) {
        object.insert(QLatin1String(key), value);
    }
}

QString textOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isString()) {
        return value.toString();
    }
    if (value.isDouble()) {
        return QString::number(value.toDouble(), 'g', 17);
    }
    return {};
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
    bean.uid = textOf(object, kUidKey);
    bean.username = textOf(object, kUsernameKey);
    bean.mobile = textOf(object, kMobileKey);
    bean.email = textOf(object, kEmailKey);
    bean.password = textOf(object, kPasswordKey);
    return bean;
}

const TOBRModelClass &PLUserInfoBean::modelClass()
{
    static const TOBRModelClass cls = TOBRModelClass::of<PLUserInfoBean>("PLUserInfoBean");
    return cls;
}

QString PLUserInfoBean::description() const
{
    return QStringLiteral("uid : %1 | username : %2 | mobile : %3 | email : %4 | password : %5")
        .arg(uid, username, mobile, email, password.isEmpty() ? QString() : QStringLiteral("***"));
}
