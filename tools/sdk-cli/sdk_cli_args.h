// sdk_cli_args.h - what sdk-cli's commands share: their numbers and their failure line.
#ifndef SDK_CLI_ARGS_H
#define SDK_CLI_ARGS_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "VoldexNetSDK.h"

namespace sdkcli {

// A number of at most 32 bits, in `base` (0: decimal, or hexadecimal with 0x); no sign.
inline bool ToU32(const std::string &text, uint32_t *out, int base = 10)
{
    char *end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, base);
    if (text.empty() || text[0] == '-' || *end != '\0' || v > 0xFFFFFFFFul) {
        return false;
    }
    *out = static_cast<uint32_t>(v);
    return true;
}

// Prints "error <the SDK's last error> <what>" and gives the command's exit status.
inline int Fail(const char *what)
{
    std::printf("error %u %s\n", VOLDEX_GetLastError(), what);
    return 1;
}

} // namespace sdkcli

#endif
