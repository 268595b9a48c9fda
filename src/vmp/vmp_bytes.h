/*
 * vmp_bytes.h - byte access for VMP messages. Elements lie at any offset of a flat message, so
 * every multi-byte field is read and written through memcpy (host order), byte by byte (little
 * endian) or with the project's big-endian helpers (sdk_bytes.h). Private to the codec.
 */
#ifndef VMP_BYTES_H
#define VMP_BYTES_H

#include <stdint.h>
#include <string.h>

#include "sdk_bytes.h"

namespace vmp_bytes {

inline uint16_t LoadHost16(const uint8_t *p)
{
    uint16_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

inline uint32_t LoadHost32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

inline void StoreHost16(uint8_t *p, uint16_t v)
{
    memcpy(p, &v, sizeof v);
}
inline void StoreHost32(uint8_t *p, uint32_t v)
{
    memcpy(p, &v, sizeof v);
}

inline uint16_t LoadLE16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t LoadLE32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}


inline void Swap16At(uint8_t *p)
{
    const uint8_t t = p[0];
    p[0] = p[1];
    p[1] = t;
}

inline void Swap32At(uint8_t *p)
{
    uint8_t t = p[0];
    p[0] = p[3];
    p[3] = t;
    t = p[1];
    p[1] = p[2];
    p[2] = t;
}

/* 0 on a little-endian host, 1 on a big-endian host: the first byte of a 32-bit 1. */
inline uint8_t HostByteOrder()
{
    const uint32_t one = 1;
    uint8_t first;
    memcpy(&first, &one, 1);
    return first == 1 ? 0 : 1;
}

} // namespace vmp_bytes

#endif /* VMP_BYTES_H */
