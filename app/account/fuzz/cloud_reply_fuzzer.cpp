// Cloud replies from outside: the envelope (status, message, payload) mapped onto every record of
// the cloud account service must take any bytes, and the records' own reads (truth values, port
// lookups, the device user) any field they were given.

#include "account/model/PLCloudDeviceBean.h"
#include "account/model/PLHttpApi.h"
#include "account/model/PLHttpApiBeans.h"
#include "devices/model/PLCloudDeviceInfoBean.h"
#include "foundation/PLUserInfoBean.h"
#include "foundation/TOBRHttpUtil.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

namespace {
// Each input is mapped onto each of these in turn. A record missing from the list is not
// exercised, and one with reads of its own also needs a branch in readRecord.
const TOBRModelClass *const kRecords[] = {
    &PLUserInfoBean::modelClass(),      &PLSignUpBean::modelClass(),           &PLCodeBean::modelClass(),
    &PLShareInfoBean::modelClass(),     &PLShareCloudDeviceBean::modelClass(), &PLCreateQRCodeBean::modelClass(),
    &PLDeleteQRCodeBean::modelClass(),  &PLNetTestInfoBean::modelClass(),      &PLNetDelayBean::modelClass(),
    &PLNetResultInfoBean::modelClass(), &PLCloudDeviceBean::modelClass(),      &PLCloudDeviceInfoBean::modelClass(),
};

void readRecord(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<PLCloudDeviceInfoBean>()) {
        const PLCloudDeviceInfoBean device = value.value<PLCloudDeviceInfoBean>();
        // The name comes from the record's own port list, up to the first ";", so the lookups are
        // tried with a key the input itself supplied.
        const QString name = device.ports.section(QLatin1Char(';'), 0, 0);
        const int32_t local = device.localPortWithKey(name);
        const int32_t nat = device.natPortWithKey(name);
        // Whatever text the ports held, a lookup must give a number from 0 to 65535. The trap ends
        // the process, which the fuzzer records as a crash.
        if (local < 0 || local > 65535 || nat < 0 || nat > 65535) {
            __builtin_trap();
        }
        (void)device.aUserName();
        (void)device.isProduct();
        (void)device.description();
    } else if (value.userType() == qMetaTypeId<PLCreateQRCodeBean>()) {
        (void)value.value<PLCreateQRCodeBean>().isExist();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // Built on the first input and kept for the later ones, with the same status value and key
    // names as the cloud service.
    static const std::shared_ptr<TOBRHttpUtil> util = [] {
        std::shared_ptr<TOBRHttpUtil> created = TOBRHttpUtil::create();
        created->setSuccessStatusFlag(PLHttpApi::kSuccessStatus);
        created->setStatusKeyName(QLatin1String(PLHttpApi::kStatusKey));
        created->setInfoKeyName(QLatin1String(PLHttpApi::kInfoKey));
        created->setDataKeyName(QLatin1String(PLHttpApi::kDataKey));
        return created;
    }();
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    // Broken JSON or a top-level array becomes a null value, so the mapping is also tried without
    // any envelope.
    const QJsonValue envelope = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue();
    for (const TOBRModelClass *record : kRecords) {
        const TOBRHttpResponse response = util->getHttpResponseWithJsonDict(envelope, record);
        // Any envelope must end in one of these two states; a third would reach callers that
        // handle just success and service error.
        if (response.status != TOBRHttpUtil::kStatusSuccess && response.status != TOBRHttpUtil::kStatusServiceError) {
            __builtin_trap();
        }
        // A payload may map to one record or to a list of them, and the items of a list are read
        // one by one.
        if (response.data.userType() == QMetaType::QVariantList) {
            for (const QVariant &item : response.data.toList()) {
                readRecord(item);
            }
        } else {
            readRecord(response.data);
        }
    }
    return 0;
}
