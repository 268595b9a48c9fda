// The PTZ commands a device takes (see sdk_ptz.h).
#include "sdk_ptz.h"

#include <algorithm>
#include <iterator>

namespace {

// The PTZ commands a device takes, in ascending order.
constexpr uint32_t kPtzCommands[] = {
    0x0101, 0x0102, 0x0103, 0x0104,                                 // iris: stop forms, close, open
    0x0201, 0x0202, 0x0203, 0x0204,                                 // focus: far, near
    0x0301, 0x0302, 0x0303, 0x0304,                                 // zoom: in, out
    0x0401, 0x0402, 0x0403, 0x0404,                                 // tilt: up, down
    0x0501, 0x0502, 0x0503, 0x0504,                                 // pan: right, left
    0x0701, 0x0702, 0x0703, 0x0704,                                 // up-left, down-left
    0x0801, 0x0802, 0x0803, 0x0804,                                 // up-right, down-right
    0x0901,                                                         // stop all movement
    0x0A01, 0x0A02, 0x0B01, 0x0B02, 0x0C01, 0x0C02, 0x0D01, 0x0D02, // auxiliary switches
};
static_assert(std::is_sorted(std::begin(kPtzCommands), std::end(kPtzCommands)));

} // namespace

bool SDK_IsKnownPtzCommand(uint32_t ulCommand)
{
    return std::binary_search(std::begin(kPtzCommands), std::end(kPtzCommands), ulCommand);
}
