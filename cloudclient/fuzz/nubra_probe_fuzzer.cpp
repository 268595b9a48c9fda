// Fuzzes the hole-punch probe reader: nothing read outside the datagram, texts terminated within
// their fields, and a probe written from what was read reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "nubra_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    NubraProbe p;
    LibOrvNubra_ParsePeerProbe(data, size, &p);
    if (std::strlen(p.id) >= NUBRA_ID_LEN || std::strlen(p.addr) >= NUBRA_ADDR_LEN) {
        std::abort();
    }
    if (std::strchr(p.id, '<') != nullptr || std::strchr(p.addr, '<') != nullptr) {
        return 0; /* cannot be written back as one element */
    }
    char out[NUBRA_PROBE_MAX + 1];
    const size_t n = LibOrvNubra_FormatProbe(p.id, p.addr, p.port, out, sizeof out);
    if (n == 0) {
        std::abort(); /* the largest fields still fit a probe */
    }
    NubraProbe again;
    LibOrvNubra_ParsePeerProbe(reinterpret_cast<const uint8_t *>(out), n, &again);
    if (std::strcmp(p.id, again.id) != 0 || std::strcmp(p.addr, again.addr) != 0 || p.port != again.port) {
        std::abort();
    }
    return 0;
}
