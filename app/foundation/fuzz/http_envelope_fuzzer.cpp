// Cloud replies and date texts from outside: the reply envelope (status, message, payload mapped to
// a model) and the long and short date forms must take any bytes.

#include "foundation/PLDateUtil.h"
#include "foundation/PLUserInfoBean.h"
#include "foundation/TOBRHttpUtil.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <cstddef>
#include <cstdint>

// Feeds one input to both readers: as JSON to the envelope mapping, then as UTF-8 text to the date
// parsers. A broken rule traps, which the fuzzer records as a crash with its input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // Built on the first input and kept, so later runs spend their time on parsing.
    static const std::shared_ptr<TOBRHttpUtil> util = [] {
        std::shared_ptr<TOBRHttpUtil> created = TOBRHttpUtil::create();
        created->setStatusKeyName(QStringLiteral("result"));
        created->setInfoKeyName(QStringLiteral("description"));
        created->setDataKeyName(QStringLiteral("data"));
        return created;
    }();
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    // Broken JSON and top-level arrays become a null value, so the mapping is exercised without an
    // object too.
    const QJsonValue envelope = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue();
    const TOBRHttpResponse response = util->getHttpResponseWithJsonDict(envelope, &PLUserInfoBean::modelClass());
    // Whatever the input, the status must be one of these two.
    if (response.status != TOBRHttpUtil::kStatusSuccess && response.status != TOBRHttpUtil::kStatusServiceError) {
        __builtin_trap();
    }

    const QString text = QString::fromUtf8(bytes);
    static const PLCalendar gregorian = PLCalendar::gregorian();
    static const PLCalendar buddhist = *PLCalendar::calendarWithIdentifier(QLatin1String(PLCalendar::kBuddhist));
    // A fixed zone keeps a found input reproducible on machines set to another one.
    const QTimeZone zone("Asia/Shanghai");
    const QDateTime parsed = pldate::parseLongText(text, gregorian, zone);
    // Rejected text is fine, but an accepted date must survive being written out and parsed again
    // unchanged.
    if (parsed.isValid() &&
        pldate::parseLongText(pldate::longText(parsed, gregorian, zone), gregorian, zone) != parsed) {
        __builtin_trap();
    }
    (void)pldate::parseShortText(text, buddhist, zone);
    return 0;
}
