// Fuzzes the readers of what a recorder answers to its web commands. The first byte picks the
// reader: 0 version status (with a firmware record), 1 "code", 2 "szFileNamePath",
// 3 "u8DownloadRate", 4 the reply's log text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <strings.h>

#include "sdk_cloud.h"
#include "sdk_webcmd.h"

namespace {

// True when every item named "szUserName" or "u32UserLoginHandle" (any letter case, any depth)
// holds the mask.
bool Masked(const cJSON *item)
{
    for (const cJSON *c = item->child; c != nullptr; c = c->next) {
        const bool secret = c->string != nullptr && (strcasecmp(c->string, "szUserName") == 0 ||
                                                     strcasecmp(c->string, "u32UserLoginHandle") == 0);
        if (secret ? !(cJSON_IsString(c) && std::strcmp(c->valuestring, "***") == 0) : !Masked(c)) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const uint8_t selector = data[0] % 5;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    SDK_HTTP_NVR_UPGRADE_S info{};
    int32_t value = 0;
    switch (selector) {
    case 0: {
        uint32_t status = 0;
        (void)SDK_HTTP_ParseVersionStatus(text.data(), text.size(), &status, &info);
        break;
    }
    case 1:
        (void)SDK_HTTP_ParseNvrCode(text.data(), text.size(), &value);
        break;
    case 2:
        (void)SDK_HTTP_ParseNvrString(text.data(), text.size(), "szFileNamePath", sizeof info.szFileNamePath,
                                      info.szFileNamePath);
        break;
    case 3:
        (void)SDK_HTTP_ParseNvrInt(text.data(), text.size(), "u8DownloadRate", &value);
        break;
    default: {
        // A JSON reply never shows a session handle or user name in its log text.
        std::unique_ptr<cJSON, void (*)(cJSON *)> reply(cJSON_ParseWithLength(text.data(), text.size()), cJSON_Delete);
        const std::string log = SDK_HTTP_ReplyLogText(text.data(), text.size());
        if (reply) {
            std::unique_ptr<cJSON, void (*)(cJSON *)> shown(cJSON_Parse(log.c_str()), cJSON_Delete);
            if (shown && !Masked(shown.get())) {
                __builtin_trap();
            }
        }
        break;
    }
    }
    // Every text field stays terminated within its width.
    if (std::memchr(info.szUpgradeCmd, 0, sizeof info.szUpgradeCmd) == nullptr ||
        std::memchr(info.szURL, 0, sizeof info.szURL) == nullptr ||
        std::memchr(info.szFileNamePath, 0, sizeof info.szFileNamePath) == nullptr) {
        __builtin_trap();
    }
    return 0;
}
