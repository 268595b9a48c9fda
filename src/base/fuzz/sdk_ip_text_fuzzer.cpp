// Dotted IPv4 texts as devices and callers hand them over: any bytes, any length.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sdk_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    uint32_t network = 0;
    uint32_t host = 0;
    SDK_IPStrToInt(text.data(), &network);
    SDK_IPStrToHostInt(text.data(), &host);
    char out[SDK_IP_STR_LEN];
    SDK_IPIntToStr(host, out);
    if (std::strlen(out) >= SDK_IP_STR_LEN) {
        __builtin_trap();
    }
    return 0;
}
