// The network status file as the program may find it: whatever it holds, it says nothing or one of
// the three statuses, and it says one only when its text, blanks aside, is that digit alone.
#include "foundation/TOBRNetworkUtil.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const std::optional<int> status = TOBRNetworkUtil::statusInText(text);
    if (status) {
        const QByteArray word = text.trimmed();
        if (*status < TOBRNetworkUtil::kNotReachable || *status > TOBRNetworkUtil::kReachableViaWiFi ||
            word != QByteArray::number(*status)) {
            std::abort();
        }
    }
    return 0;
}
