// The tunnel's packets byte for byte, the acceptance rules of received datagrams, session numbers and
// handles, and the composition of log lines.
#include <cstring>
#include <string>

#include "t2u_log.h"
#include "t2u_session.h"
#include "t2u_test_support.h"
#include "t2u_wire.h"

using namespace t2u_test;

namespace {

// Runs tables of inputs through the packet builders, the parser and the log composer and compares
// each result with literal expected values. Builders return whole datagrams as byte vectors;
// parsing fills a packet, and the service name and value are then read from that packet, so each
// test requires a successful parse before using those readers. The tests share no state beyond the
// case types and one resizing helper. Case names are streamed into the loop checks so that a
// failure identifies its row.
struct BuildCase {
    const char *name;
    Bytes built;
    const char *hex;
};

// The spaces in the hex strings separate the fields: tag (4 bytes), version (2), type (2), handle
// (8), sequence (4), then any payload and four zero bytes. Integers are big-endian, so changing a
// width or the order of fields breaks these rows.
TEST(T2uWire, BuildersWriteTheExactDatagrams)
{
    const uint8_t two[] = {'a', 'b'};
    const BuildCase cases[] = {
        {"connect request for HttpPort: 24 + 8 + 1 = 33 bytes", t2u_build_connect_request(5, "HttpPort"),
         "5432552e 0001 0000 00000000 00000005 00000000 48747470506f7274 00 00000000"},
        {"connect response 7/3: 28 bytes, sequence 0", t2u_build_connect_response(t2u_make_handle(7, 3), 0),
         "5432552e 0001 0001 00000007 00000003 00000000 00000000 00000000"},
        {"refusing connect response", t2u_build_connect_response(t2u_make_handle(7, 3), 1),
         "5432552e 0001 0001 00000007 00000003 00000000 00000001 00000000"},
        {"close: 24 bytes", t2u_build_close(t2u_make_handle(0xA1B2C3D4, 0x01020304)),
         "5432552e 0001 0002 a1b2c3d4 01020304 00000000 00000000"},
        {"data request carries its sequence", t2u_build_data_request(t2u_make_handle(7, 3), 1, two, 2),
         "5432552e 0001 0004 00000007 00000003 00000001 6162 00000000"},
        {"data response repeats the sequence, -1 in full", t2u_build_data_response(t2u_make_handle(7, 3), 9, -1),
         "5432552e 0001 0005 00000007 00000003 00000009 ffffffff 00000000"},
        {"retransmit request names the missing sequence", t2u_build_retrans_request(t2u_make_handle(7, 3), 0x10203),
         "5432552e 0001 0006 00000007 00000003 00010203 00000000"},
    };
    for (const BuildCase &c : cases) {
        EXPECT_EQ(Hex(c.hex), c.built) << c.name;
    }
    // 20 bytes of header, 8 of name, 1 terminating NUL and 4 of trailing zeros make 33.
    EXPECT_EQ(33u, t2u_build_connect_request(5, "HttpPort").size());
    const Bytes response = t2u_build_connect_response(t2u_make_handle(7, 3), 0);
    // Bytes 8 to 15 hold the handle with its high half first, so 7 comes before 3 on the wire.
    EXPECT_EQ(Hex("00 00 00 07 00 00 00 03"), Bytes(response.begin() + 8, response.begin() + 16));
}

struct ParseCase {
    const char *name;
    Bytes datagram;
    t2u_parse_result result;
    // Compared for accepted packets and for unknown types, but not for malformed ones, whose rows
    // merely hold 0 here.
    uint16_t type;
    // Compared only when the result is T2U_PARSE_OK.
    size_t payload_len;
};

// Grows the datagram with the fill byte or cuts its tail off; the copy taken by value leaves the
// caller's bytes unchanged.
Bytes Sized(Bytes b, size_t n, uint8_t fill = 0x41)
{
    b.resize(n, fill);
    return b;
}

TEST(T2uWire, ReceivedDatagramsAreAcceptedOrDroppedByTheirHeader)
{
    const Bytes close = t2u_build_close(t2u_make_handle(1, 2));
    // An empty data request is 24 bytes; filling it to 1,500 leaves the header valid. Only 1,424
    // bytes are read, and taking off the 24 of header and trailer leaves a payload of 1,400.
    const Bytes big = Sized(t2u_build_packet(T2U_DATA_REQUEST, 1, 1, nullptr, 0), 1500);
    const ParseCase cases[] = {
        {"24-byte close", close, T2U_PARSE_OK, T2U_CLOSE, 0},
        {"23 bytes", Bytes(close.begin(), close.end() - 1), T2U_PARSE_MALFORMED, 0, 0},
        {"empty", Bytes{}, T2U_PARSE_MALFORMED, 0, 0},
        {"another tag", Hex("5432552f 0001 0002 00000001 00000002 00000000 00000000"), T2U_PARSE_MALFORMED, 0, 0},
        {"version 2", Hex("5432552e 0002 0002 00000001 00000002 00000000 00000000"), T2U_PARSE_MALFORMED, 0, 0},
        {"version 0", Hex("5432552e 0000 0002 00000001 00000002 00000000 00000000"), T2U_PARSE_MALFORMED, 0, 0},
        {"type 3", Hex("5432552e 0001 0003 00000001 00000002 00000000 00000000"), T2U_PARSE_UNKNOWN_TYPE, 3, 0},
        {"type 7", Hex("5432552e 0001 0007 00000001 00000002 00000000 00000000"), T2U_PARSE_UNKNOWN_TYPE, 7, 0},
        {"type 0xffff", Hex("5432552e 0001 ffff 00000001 00000002 00000000 00000000"), T2U_PARSE_UNKNOWN_TYPE, 0xffff,
         0},
        {"type 6", t2u_build_retrans_request(3, 4), T2U_PARSE_OK, T2U_RETRANS_REQUEST, 0},
        {"1,500 bytes read as the first 1,424", big, T2U_PARSE_OK, T2U_DATA_REQUEST, 1400},
        {"exactly 1,424 bytes", Sized(big, 1424), T2U_PARSE_OK, T2U_DATA_REQUEST, 1400},
    };
    for (const ParseCase &c : cases) {
        t2u_packet packet;
        EXPECT_EQ(c.result, t2u_parse_packet(c.datagram.data(), c.datagram.size(), &packet)) << c.name;
        // An unknown type still has its header filled in, so the type that was refused can be
        // checked.
        if (c.result != T2U_PARSE_MALFORMED) {
            EXPECT_EQ(c.type, packet.header_.type_) << c.name;
        }
        if (c.result == T2U_PARSE_OK) {
            EXPECT_EQ(c.payload_len, packet.payload_len_) << c.name;
            EXPECT_LE(packet.length_, T2U_MAX_DATAGRAM) << c.name;
        }
    }
    t2u_packet packet;
    ASSERT_EQ(T2U_PARSE_OK, t2u_parse_packet(close.data(), close.size(), &packet));
    EXPECT_EQ(t2u_make_handle(1, 2), packet.header_.handle_);
    EXPECT_EQ(0u, packet.header_.seq_);
}

struct ServiceCase {
    const char *name;
    Bytes datagram;
    const char *service; // null: no name
};

TEST(T2uWire, ConnectRequestNameEndsAtANulInsideTheDatagram)
{
    const Bytes head = Hex("5432552e 0001 0000 00000000 00000005 00000000");
    // Appends raw bytes after the 20-byte header with no padding of its own, so each case decides
    // where, or whether, a NUL appears.
    auto with = [&](const std::string &tail) {
        Bytes b = head;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    Bytes long_name = head;
    long_name.resize(1500, 'A');
    long_name[1424] = 0; // the NUL lies past the bytes that are read
    // The name starts at byte 20, so a NUL at byte 1,423, the last one read, leaves 1423 - 20 =
    // 1403 characters. The search for the NUL therefore covers the last four bytes too.
    Bytes fits = long_name;
    fits[1423] = 0;
    const ServiceCase cases[] = {
        {"name, NUL and pad", t2u_build_connect_request(5, "HttpPort"), "HttpPort"},
        {"NUL only in the pad", with(std::string("HttpPort\0\0\0\0", 12)), "HttpPort"},
        {"empty name", with(std::string("\0\0\0\0\0", 5)), ""},
        {"no NUL at all", with("HttpPortXXXX"), nullptr},
        {"NUL past byte 1,424", long_name, nullptr},
        {"NUL at byte 1,423", fits, "(1403 A)"},
    };
    for (const ServiceCase &c : cases) {
        t2u_packet packet;
        // A connect request without a usable name still parses; the missing name shows only as a
        // null service.
        ASSERT_EQ(T2U_PARSE_OK, t2u_parse_packet(c.datagram.data(), c.datagram.size(), &packet)) << c.name;
        const char *service = t2u_packet_service(packet);
        // Null is tested first because strcmp must not be given a null pointer.
        if (c.service == nullptr) {
            EXPECT_EQ(nullptr, service) << c.name;
        } else if (std::strcmp(c.service, "(1403 A)") == 0) {
            ASSERT_NE(nullptr, service) << c.name;
            EXPECT_EQ(std::string(1403, 'A'), service) << c.name;
        } else {
            ASSERT_NE(nullptr, service) << c.name;
            EXPECT_STREQ(c.service, service) << c.name;
        }
    }
}

TEST(T2uWire, ValueOfAShortPayloadIsNotRead)
{
    // A close has no payload, so there are no four bytes to take a value from.
    const Bytes close = t2u_build_close(5);
    t2u_packet packet;
    ASSERT_EQ(T2U_PARSE_OK, t2u_parse_packet(close.data(), close.size(), &packet));
    uint32_t value = 7;
    EXPECT_FALSE(t2u_packet_value(packet, &value));
    const Bytes response = t2u_build_data_response(5, 2, -1);
    ASSERT_EQ(T2U_PARSE_OK, t2u_parse_packet(response.data(), response.size(), &packet));
    ASSERT_TRUE(t2u_packet_value(packet, &value));
    // The signed -1 given to the builder comes back as the same 32 bits, unsigned.
    EXPECT_EQ(0xFFFFFFFFu, value);
}

TEST(T2uWire, SessionNumbersSkipZeroAndHandlesPutTheResponderHigh)
{
    const struct {
        uint32_t counter;
        uint32_t next;
    } numbers[] = {{0, 1}, {1, 2}, {0xFFFFFFFEu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 1}};
    for (const auto &n : numbers) {
        uint32_t counter = n.counter;
        EXPECT_EQ(n.next, t2u_next_session_number(&counter)) << n.counter;
        // The number handed out is also stored back, so the following call continues from it.
        EXPECT_EQ(n.next, counter);
    }
    // The first argument fills the upper 32 bits and the second the lower: 2 * 2^32 + 5, whose
    // requester half is 5.
    EXPECT_EQ(2ull * (1ull << 32) + 5, t2u_make_handle(2, 5));
    EXPECT_EQ(5u, t2u_handle_requester(t2u_make_handle(2, 5)));
}

struct LogCase {
    const char *name;
    size_t message_len; // of 'x'
    bool trailing_newline;
    // The returned length, counting the final newline but not the NUL: 30 + 10 + 1 = 41.
    size_t expected; // 0: dropped
};

TEST(T2uLog, LinesCarryTimeAndPlaceAndLongOnesAreDropped)
{
    char out[T2U_LOG_LINE_MAX];
    // A zero length means the line was dropped, so this must hold before the buffer is read as a
    // string.
    ASSERT_GT(t2u_log_compose(out, "24-05-06 07:08:09", "t2u_rule.cpp", 42, "bind socket failed"), 0u);
    EXPECT_STREQ("[24-05-06 07:08:09] [t2u_rule.cpp:42] bind socket failed\n", out);

    // The prefix "[24-05-06 07:08:09] [f.cpp:1] " is 30 characters.
    const LogCase cases[] = {
        {"short line gets a newline", 10, false, 41},
        {"line that ends in a newline keeps it", 10, true, 41},
        {"1,021 characters: emitted", 1021 - 30, false, 1022},
        {"1,022 characters: dropped", 1022 - 30, false, 0},
        {"1,022 characters ending in a newline: dropped", 1022 - 31, true, 0},
        {"far too long: dropped", 5000, false, 0},
    };
    for (const LogCase &c : cases) {
        std::string message(c.message_len, 'x');
        if (c.trailing_newline) {
            message += '\n';
        }
        const size_t len = t2u_log_compose(out, "24-05-06 07:08:09", "f.cpp", 1, message.c_str());
        EXPECT_EQ(c.expected, len) << c.name;
        if (len > 0) {
            EXPECT_EQ(len, std::strlen(out)) << c.name;
            EXPECT_EQ('\n', out[len - 1]) << c.name;
            // Together with the check above, this shows that the line ends in exactly one newline,
            // whether or not the message brought its own.
            EXPECT_NE('\n', out[len - 2]) << c.name;
        }
    }
}

} // namespace
