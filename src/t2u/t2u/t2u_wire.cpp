// The tunnel's packets: reading and building datagrams.
#include "t2u_wire.h"

#include <algorithm>
#include <cstring>

namespace {

// Assembled byte by byte, so the result doesn't depend on the host's byte order or on p being
// aligned: 0x12 0x34 reads as 0x1234.
uint16_t Be16(const uint8_t *p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t Be32(const uint8_t *p)
{
    // Each byte is widened to unsigned before its shift: a plain uint8_t promotes to int, and 0x80
    // or more shifted by 24 would not fit in it.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

void PutBe16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void PutBe32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// The known types form two ranges with a gap between them. A type added outside both would be
// parsed as T2U_PARSE_UNKNOWN_TYPE until this test covers it.
bool KnownType(uint16_t type)
{
    return type <= T2U_CLOSE || (type >= T2U_DATA_REQUEST && type <= T2U_RETRANS_REQUEST);
}

std::vector<uint8_t> ValuePacket(uint16_t type, uint64_t handle, uint32_t seq, uint32_t value)
{
    uint8_t payload[T2U_RESULT_LEN];
    PutBe32(payload, value);
    return t2u_build_packet(type, handle, seq, payload, sizeof payload);
}

} // namespace

// Parses in place: out points into data, so the buffer must outlive the packet. An unknown type
// still gets every field filled in, while a wrong tag or version leaves the data and payload
// pointers unset.
t2u_parse_result t2u_parse_packet(const uint8_t *data, size_t len, t2u_packet *out)
{
    len = std::min(len, T2U_MAX_DATAGRAM);
    *out = t2u_packet{};
    // Must come before the header reads, and keeps len - T2U_OVERHEAD below from wrapping around;
    // a datagram of exactly T2U_OVERHEAD bytes has an empty payload.
    if (data == nullptr || len < T2U_OVERHEAD) {
        return T2U_PARSE_MALFORMED;
    }
    t2u_packet_header &h = out->header_;
    h.magic_ = Be32(data);
    h.version_ = Be16(data + 4);
    h.type_ = Be16(data + 6);
    h.handle_ = (static_cast<uint64_t>(Be32(data + 8)) << 32) | Be32(data + 12);
    h.seq_ = Be32(data + 16);
    if (h.magic_ != T2U_TAG || h.version_ != T2U_VERSION) {
        return T2U_PARSE_MALFORMED;
    }
    out->data_ = data;
    out->length_ = len;
    out->payload_ = data + T2U_HEADER_LEN;
    out->payload_len_ = len - T2U_OVERHEAD;
    return KnownType(h.type_) ? T2U_PARSE_OK : T2U_PARSE_UNKNOWN_TYPE;
}

// The result points into the datagram. The search for the NUL runs on into the pad, so a name sent
// without its own terminator still ends at a zero pad byte.
const char *t2u_packet_service(const t2u_packet &packet)
{
    if (packet.data_ == nullptr || packet.length_ <= T2U_HEADER_LEN) {
        return nullptr;
    }
    const size_t room = packet.length_ - T2U_HEADER_LEN; // payload and pad
    if (std::memchr(packet.payload_, 0, room) == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<const char *>(packet.payload_);
}

// On false, *value is left as it was. Payload bytes after the number are ignored.
bool t2u_packet_value(const t2u_packet &packet, uint32_t *value)
{
    if (packet.payload_ == nullptr || packet.payload_len_ < T2U_RESULT_LEN) {
        return false;
    }
    *value = Be32(packet.payload_);
    return true;
}

void t2u_write_header(uint8_t *out, uint16_t type, uint64_t handle, uint32_t seq)
{
    PutBe32(out, T2U_TAG);
    PutBe16(out + 4, T2U_VERSION);
    PutBe16(out + 6, type);
    // High half first: handle 2 * 2^32 + 5 goes out as 00 00 00 02 00 00 00 05.
    PutBe32(out + 8, static_cast<uint32_t>(handle >> 32));
    PutBe32(out + 12, static_cast<uint32_t>(handle));
    PutBe32(out + 16, seq);
}

std::vector<uint8_t> t2u_build_packet(uint16_t type, uint64_t handle, uint32_t seq, const uint8_t *payload,
                                      size_t payload_len)
{
    // Zero-filled, so the bytes left after the payload form a zero pad.
    std::vector<uint8_t> out(payload_len + T2U_OVERHEAD, 0);
    t2u_write_header(out.data(), type, handle, seq);
    // Packets without a payload pass a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (payload_len > 0) {
        std::memcpy(out.data() + T2U_HEADER_LEN, payload, payload_len);
    }
    return out;
}

std::vector<uint8_t> t2u_build_connect_request(uint64_t handle, const char *service)
{
    // The name travels with its NUL byte.
    return t2u_build_packet(T2U_CONNECT_REQUEST, handle, 0, reinterpret_cast<const uint8_t *>(service),
                            std::strlen(service) + 1);
}

std::vector<uint8_t> t2u_build_connect_response(uint64_t handle, uint32_t result)
{
    return ValuePacket(T2U_CONNECT_RESPONSE, handle, 0, result);
}

std::vector<uint8_t> t2u_build_close(uint64_t handle)
{
    return t2u_build_packet(T2U_CLOSE, handle, 0, nullptr, 0);
}

std::vector<uint8_t> t2u_build_data_request(uint64_t handle, uint32_t seq, const uint8_t *data, size_t len)
{
    return t2u_build_packet(T2U_DATA_REQUEST, handle, seq, data, len);
}

std::vector<uint8_t> t2u_build_data_response(uint64_t handle, uint32_t seq, int32_t value)
{
    // The cast keeps the bits: -1 travels as 0xFFFFFFFF, and a reader converts it back to signed.
    return ValuePacket(T2U_DATA_RESPONSE, handle, seq, static_cast<uint32_t>(value));
}

std::vector<uint8_t> t2u_build_retrans_request(uint64_t handle, uint32_t seq)
{
    return t2u_build_packet(T2U_RETRANS_REQUEST, handle, seq, nullptr, 0);
}
