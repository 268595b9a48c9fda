// Fuzzes the readers of what the cloud lookup service and devices answer. The first byte picks
// the reader: 0 DDNS lookup reply, 1 account lookup reply, 2 "Version.html", 3 port page,
// 4 port-list decoding (the rest split at the first two newlines into names, local, NAT ports).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "sdk_cloud.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const uint8_t selector = data[0] % 5;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    SDK_CLOUD_DEV_INFO_S rec{};
    switch (selector) {
    case 0:
        (void)SDK_CLOUD_ParseDDNSReply(text.data(), text.size(), &rec);
        break;
    case 1:
        (void)SDK_CLOUD_ParseAccountReply(text.data(), text.size(), &rec);
        break;
    case 2: {
        uint32_t protocol = 0;
        char url[SDK_HTTP_DEV_URL_LEN] = "";
        (void)SDK_HTTP_ParseVersionPage(text.data(), text.size(), &protocol, url);
        break;
    }
    case 3: {
        int32_t nat = 0;
        (void)SDK_CLOUD_ParsePortPage(text.data(), text.size(), "127.0.0.1", &nat, &rec.stPorts);
        break;
    }
    default: {
        std::string parts[3];
        size_t start = 0;
        for (int i = 0; i < 3; ++i) {
            size_t nl = i < 2 ? text.find('\n', start) : std::string::npos;
            parts[i] = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            start = nl == std::string::npos ? text.size() : nl + 1;
        }
        (void)SDK_CLOUD_DecodePortList(parts[0].data(), parts[1].data(), parts[2].data(), &rec.stPorts);
        break;
    }
    }
    // Every text field stays terminated within its width.
    if (std::memchr(rec.szIP, 0, sizeof rec.szIP) == nullptr ||
        std::memchr(rec.szDevPass, 0, sizeof rec.szDevPass) == nullptr ||
        std::memchr(rec.szOnline, 0, sizeof rec.szOnline) == nullptr) {
        __builtin_trap();
    }
    return 0;
}
