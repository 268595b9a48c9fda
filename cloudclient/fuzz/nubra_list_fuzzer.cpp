// Fuzzes the device-list reader: nothing read outside the body, every text terminated within its
// field, at most 64 devices.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "nubra_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto list = std::make_unique<NubraDeviceList>();
    LibOrvNubra_ParseDeviceList(reinterpret_cast<const char *>(data), size, list.get());
    if (list->count < 0 || static_cast<size_t>(list->count) > NUBRA_MAX_DEVICES ||
        std::strlen(list->stunHost) >= NUBRA_STUN_HOST_LEN) {
        std::abort();
    }
    for (const NubraListedDevice &d : list->devices) {
        if (std::strlen(d.sn) >= NUBRA_SN_LEN || std::strlen(d.name) >= NUBRA_NAME_LEN) {
            std::abort();
        }
    }
    return 0;
}
