/*
 * t2u_wire.h - the tunnel's packets as pure functions over bytes.
 *
 * Every packet is one UDP datagram: a 20-byte header (tag "T2U.", version, type, 64-bit handle,
 * sequence; all big-endian), the payload, and four pad bytes that carry no meaning. A datagram is
 * therefore payload + 24 bytes long, and at most 1,424 bytes are ever read of one.
 */
#ifndef T2U_WIRE_H
#define T2U_WIRE_H

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t T2U_TAG = 0x5432552E; /* "T2U." */
constexpr uint16_t T2U_VERSION = 1;
constexpr size_t T2U_HEADER_LEN = 20;
constexpr size_t T2U_PAD_LEN = 4;
constexpr size_t T2U_OVERHEAD = T2U_HEADER_LEN + T2U_PAD_LEN;               /* 24 */
constexpr size_t T2U_MAX_PAYLOAD = 1400;                                    /* largest data request payload */
constexpr size_t T2U_MAX_DATAGRAM = T2U_MAX_PAYLOAD + T2U_OVERHEAD;         /* 1,424: also the receive buffer */
constexpr size_t T2U_MAX_SERVICE_LEN = T2U_MAX_DATAGRAM - T2U_OVERHEAD - 1; /* a name that fits with its NUL */
constexpr size_t T2U_RESULT_LEN = 4; /* connect response result, data response value */

enum t2u_packet_type : uint16_t {
    T2U_CONNECT_REQUEST = 0,  /* handle: requester's number; payload: service name and NUL */
    T2U_CONNECT_RESPONSE = 1, /* full handle; payload: 4-byte result, 0 = connected */
    T2U_CLOSE = 2,            /* full handle; no payload */
    T2U_DATA_REQUEST = 4,     /* full handle, sender's sequence; payload: 1 to 1,400 stream bytes */
    T2U_DATA_RESPONSE = 5,    /* full handle, sequence answered; payload: signed 4-byte count */
    T2U_RETRANS_REQUEST = 6,  /* full handle, missing sequence; no payload */
};

/* The header fields in host order. */
struct t2u_packet_header {
    uint32_t magic_;
    uint16_t version_;
    uint16_t type_;
    uint64_t handle_;
    uint32_t seq_;
};

/* A received packet: the header and a view of the datagram it came in. */
struct t2u_packet {
    t2u_packet_header header_;
    const uint8_t *data_; /* the datagram (header first) */
    size_t length_;       /* the datagram's length, at most T2U_MAX_DATAGRAM */
    const uint8_t *payload_;
    size_t payload_len_; /* length_ - 24 */
};

enum t2u_parse_result {
    T2U_PARSE_OK = 0,
    T2U_PARSE_MALFORMED = 1,    /* under 24 bytes, another tag or another version */
    T2U_PARSE_UNKNOWN_TYPE = 2, /* type 3 or above 6 (the header is filled in) */
};

/* Reads the first T2U_MAX_DATAGRAM bytes of a datagram. */
t2u_parse_result t2u_parse_packet(const uint8_t *data, size_t len, t2u_packet *out);

/* The service name of a connect request: the text from the payload's first byte up to a NUL inside
 * the datagram, or null when the datagram holds none. Points into the datagram. */
const char *t2u_packet_service(const t2u_packet &packet);
/* The 4-byte big-endian value that opens the payload (connect response result, data response
 * value); false when the payload is shorter. */
bool t2u_packet_value(const t2u_packet &packet, uint32_t *value);

/* Handles: the responder's number in the high half, the requester's in the low half. */
constexpr uint64_t t2u_make_handle(uint32_t responder, uint32_t requester)
{
    return (static_cast<uint64_t>(responder) << 32) | requester;
}
constexpr uint32_t t2u_handle_requester(uint64_t handle)
{
    return static_cast<uint32_t>(handle);
}

/* Builders: the whole datagram, header, payload and zero pad. */
void t2u_write_header(uint8_t *out, uint16_t type, uint64_t handle, uint32_t seq);
std::vector<uint8_t> t2u_build_packet(uint16_t type, uint64_t handle, uint32_t seq, const uint8_t *payload,
                                      size_t payload_len);
std::vector<uint8_t> t2u_build_connect_request(uint64_t handle, const char *service);
std::vector<uint8_t> t2u_build_connect_response(uint64_t handle, uint32_t result);
std::vector<uint8_t> t2u_build_close(uint64_t handle);
std::vector<uint8_t> t2u_build_data_request(uint64_t handle, uint32_t seq, const uint8_t *data, size_t len);
std::vector<uint8_t> t2u_build_data_response(uint64_t handle, uint32_t seq, int32_t value);
std::vector<uint8_t> t2u_build_retrans_request(uint64_t handle, uint32_t seq);

#endif /* T2U_WIRE_H */
