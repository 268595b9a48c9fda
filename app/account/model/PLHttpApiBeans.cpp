/*
 * Turns one JSON reply object of the account service into one typed record per kind of reply. Each
 * fromJson picks its fields by the service's short keys, mostly through the local text helper, and
 * hands them to the record in a single braced list. The modelClass functions give the mapper a
 * descriptor of each record type, built on first use. The records hold plain values and share no
 * state with each other.
 */
#include "account/model/PLHttpApiBeans.h"

#include "foundation/TOBRModelField.h"

namespace {
QString text(const QJsonObject &object, const char *key)
{
    return TOBRModelField::text(object, key);
}
} // namespace

PLSignUpBean PLSignUpBean::fromJson(const QJsonObject &object)
{
    // The braces fill the members in the order the header declares them, so reordering the struct
    // without this list puts values in the wrong fields, and with two texts the compiler says
    // nothing.
    return PLSignUpBean{text(object, "uid"), text(object, "u")};
}

const TOBRModelClass &PLSignUpBean::modelClass()
{
    // A function-local static is built once, even when several threads make the first call, and
    // the reference stays valid until the program ends.
    static const TOBRModelClass cls = TOBRModelClass::of<PLSignUpBean>("PLSignUpBean");
    return cls;
}

PLCodeBean PLCodeBean::fromJson(const QJsonObject &object)
{
    return PLCodeBean{TOBRModelField::int64(object, "ed")};
}

const TOBRModelClass &PLCodeBean::modelClass()
{
    static const TOBRModelClass cls = TOBRModelClass::of<PLCodeBean>("PLCodeBean");
    return cls;
}

PLShareInfoBean PLShareInfoBean::fromJson(const QJsonObject &object)
{
    // Eight texts in a row, matched by position alone: "n" becomes deviceVdName and "n2"
    // deviceName. A new field must go at the same place here and in the struct.
    return PLShareInfoBean{text(object, "n"),   text(object, "n2"), text(object, "stu"), text(object, "stm"),
                           text(object, "ste"), text(object, "dt"), text(object, "du"),  text(object, "sd")};
}

const TOBRModelClass &PLShareInfoBean::modelClass()
{
    static const TOBRModelClass cls = TOBRModelClass::of<PLShareInfoBean>("PLShareInfoBean");
    return cls;
}

PLShareCloudDeviceBean PLShareCloudDeviceBean::fromJson(const QJsonObject &object)
{
    return PLShareCloudDeviceBean{text(object, "su"), TOBRModelField::int32(object, "fr")};
}

const TOBRModelClass &PLShareCloudDeviceBean::modelClass()
{
    static const TOBRModelClass cls = TOBRModelClass::of<PLShareCloudDeviceBean>("PLShareCloudDeviceBean");
    return cls;
}

bool PLCreateQRCodeBean::isExist() const
{
    // The text is kept as received and converted on each call, so operator== compares the raw
    // texts and not their truth values.
    return TOBRModelField::boolValueOfText(exist);
}

PLCreateQRCodeBean PLCreateQRCodeBean::fromJson(const QJsonObject &object)
{
    return PLCreateQRCodeBean{text(object, "qrid"), text(object, "exist")};
}

const TOBRModelClass &PLCreateQRCodeBean::modelClass()
{
    static const TOBRModelClass cls = TOBRModelClass::of<PLCreateQRCodeBean>("PLCreateQRCodeBean");
    return cls;
}

PLDeleteQRCodeBean PLDeleteQRCodeBean::fromJson(const QJsonObject &object)
{
    return PLDeleteQRCodeBean{text(object, "qrid"), TOBRModelField::int32(object, "fr")};
}

const TOBRModelClass &PLDeleteQRCodeBean::modelClass()
{
    static const TOBRModelClass cls = TOBRModelClass::of<PLDeleteQRCodeBean>("PLDeleteQRCodeBean");
    return cls;
}

PLNetTestInfoBean PLNetTestInfoBean::fromJson(const QJsonObject &object)
{
    return PLNetTestInfoBean{text(object, "sn"), text(object, "url"), text(object, "tid")};
}

const TOBRModelClass &PLNetTestInfoBean::modelClass()
{
    static const TOBRModelClass cls = TOBRModelClass::of<PLNetTestInfoBean>("PLNetTestInfoBean");
    return cls;
}

PLNetDelayBean PLNetDelayBean::fromJson(const QJsonObject &object)
{
    return PLNetDelayBean{text(object, "delay")};
}

const TOBRModelClass &PLNetDelayBean::modelClass()
{
    static const TOBRModelClass cls = TOBRModelClass::of<PLNetDelayBean>("PLNetDelayBean");
    return cls;
}

PLNetResultInfoBean PLNetResultInfoBean::fromJson(const QJsonObject &object)
{
    // Both shares stay text and nothing is scaled here: a "sizeper" of "9850" is stored as "9850",
    // which a reader has to take as 98.50 percent.
    return PLNetResultInfoBean{text(object, "sizeper"), text(object, "numper")};
}

const TOBRModelClass &PLNetResultInfoBean::modelClass()
{
    static const TOBRModelClass cls = TOBRModelClass::of<PLNetResultInfoBean>("PLNetResultInfoBean");
    return cls;
}
