/*
 * Maps a device reply onto PLCloudDeviceBean and hands out the class description that reply
 * mapping uses.
 */
#include "account/model/PLCloudDeviceBean.h"

#include "foundation/TOBRModelField.h"

PLCloudDeviceBean PLCloudDeviceBean::fromJson(const QJsonObject &object)
{
    // Aggregate initialisation goes by position, so this order must match the struct's fields.
    return PLCloudDeviceBean{TOBRModelField::text(object, "sn"), TOBRModelField::text(object, "n2"),
                             TOBRModelField::text(object, "n"), TOBRModelField::text(object, "dt")};
}

const TOBRModelClass &PLCloudDeviceBean::modelClass()
{
    static const TOBRModelClass cls = TOBRModelClass::of<PLCloudDeviceBean>("PLCloudDeviceBean");
    return cls;
}
