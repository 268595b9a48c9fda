/*
 * sdk_bytes.h - big-endian (network order) reads and writes of 16-, 24-, 32- and 64-bit fields at
 * any byte offset, for every wire and file format of the project (VMP, RTP, MPEG-TS, MP4, STUN,
 * the tunnel). Pure and header-only; the caller checks the length first.
 */
#ifndef SDK_BYTES_H
#define SDK_BYTES_H

#include <stdint.h>

inline uint16_t SDK_LoadBE16(const uint8_t *p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t SDK_LoadBE24(const uint8_t *p)
{
    return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | static_cast<uint32_t>(p[2]);
}

inline uint32_t SDK_LoadBE32(const uint8_t *p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline uint64_t SDK_LoadBE64(const uint8_t *p)
{
    return (static_cast<uint64_t>(SDK_LoadBE32(p)) << 32) | SDK_LoadBE32(p + 4);
}

inline void SDK_StoreBE16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

inline void SDK_StoreBE24(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
}

inline void SDK_StoreBE32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

inline void SDK_StoreBE64(uint8_t *p, uint64_t v)
{
    SDK_StoreBE32(p, static_cast<uint32_t>(v >> 32));
    SDK_StoreBE32(p + 4, static_cast<uint32_t>(v));
}

#endif /* SDK_BYTES_H */
