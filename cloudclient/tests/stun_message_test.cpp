// STUN messages as bytes: the test requests on the wire, the decoder's refusals, a real stund
// answer, round trips of every attribute, server names and the cloud layer's response reader.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "nubra_stun.h"
#include "stun.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Puts the first octet in the top byte, so the result is in host byte order: Ip(127, 0, 0, 1) is
// 0x7F000001. The octets are widened to uint32_t before the shift, because a plain uint8_t would
// become an int and an octet of 128 or more shifted by 24 would reach its sign bit.
constexpr uint32_t Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
}

// stund 0.97's answer to a test-1 request from 127.0.0.1:40000 (id 01 02 ... 10), as captured:
// MAPPED-ADDRESS, SOURCE-ADDRESS, CHANGED-ADDRESS, its XOR-MAPPED-ADDRESS under type 0x0020 and
// SERVER-NAME.
const Bytes kStundAnswer = {
    0x01, 0x01, 0x00, 0x44, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e,
    0x0f, 0x10, 0x00, 0x01, 0x00, 0x08, 0x00, 0x01, 0x9c, 0x40, 0x7f, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00, 0x08,
    0x00, 0x01, 0x0d, 0x96, 0x7f, 0x00, 0x00, 0x01, 0x00, 0x05, 0x00, 0x08, 0x00, 0x01, 0x0d, 0x97, 0x7f, 0x00,
    0x00, 0x02, 0x00, 0x20, 0x00, 0x08, 0x00, 0x01, 0x9d, 0x42, 0x7e, 0x02, 0x03, 0x05, 0x80, 0x22, 0x00, 0x10,
    0x56, 0x6f, 0x76, 0x69, 0x64, 0x61, 0x2e, 0x6f, 0x72, 0x67, 0x20, 0x30, 0x2e, 0x39, 0x37, 0x00,
};

// A message of the given type whose body is the attributes, with a length field that matches.
Bytes Message(const Bytes &attributes, uint16_t type = BindResponseMsg)
{
    // The length field counts the attributes alone, not the 20-byte header: an empty body gives 0
    // and kMapped, 4 + 8 bytes, gives 12. Cases that need a wrong length patch byte 3 afterwards.
    Bytes m = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type),
               static_cast<uint8_t>(attributes.size() >> 8), static_cast<uint8_t>(attributes.size())};
    // The transaction id runs 1, 2 ... 16, the same as in kStundAnswer, so tests can expect id[0]
    // to be 1 for either source.
    for (uint8_t i = 1; i <= STUN_TRANSACTION_ID_SIZE; ++i) {
        m.push_back(i);
    }
    m.insert(m.end(), attributes.begin(), attributes.end());
    return m;
}

// Writes type, length and value with no padding and no check, so a test can build values the
// decoder must refuse, such as a 6-byte password. The length covers the value only, not these four
// header bytes.
Bytes Attribute(uint16_t type, const Bytes &value)
{
    Bytes a = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type), static_cast<uint8_t>(value.size() >> 8),
               static_cast<uint8_t>(value.size())};
    a.insert(a.end(), value.begin(), value.end());
    return a;
}

// Concatenates the parts in the order given. A part need not be a whole attribute, which lets a
// case append two stray bytes after a valid one.
Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// MAPPED-ADDRESS 198.51.100.23:40001
const Bytes kMapped = Attribute(MappedAddress, {0x00, 0x01, 0x9C, 0x41, 198, 51, 100, 23});

// Sends each test request to a real loopback socket and compares the received datagram byte for
// byte, then checks that unsupported test numbers fail without sending.
TEST(StunRequest, TestRequestsOnTheWire)
{
    int rx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    // sin_port stays 0, so the kernel picks a free port and getsockname reads it back.
    // StunAddress4 takes host byte order: the port goes through ntohs, while INADDR_LOOPBACK is
    // already in host order.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(rx, reinterpret_cast<sockaddr *>(&a), sizeof a));
    socklen_t alen = sizeof a;
    getsockname(rx, reinterpret_cast<sockaddr *>(&a), &alen);
    const StunAddress4 dest{ntohs(a.sin_port), INADDR_LOOPBACK};
    int tx = stunOpenUdpPort(0, 0);
    ASSERT_GE(tx, 0);

    struct Case {
        int test;
        // The last byte of the CHANGE-REQUEST value: 0x04 asks for an answer from the other IP
        // address, 0x02 from the other port, 0x00 for no change.
        uint8_t changeRequest;
    };
    const Case cases[] = {{1, 0x00}, {2, 0x04}, {3, 0x02}, {4, 0x04}, {5, 0x00}, {10, 0x00}, {11, 0x00}};
    std::set<Bytes> ids;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.test);
        uint8_t id[STUN_TRANSACTION_ID_SIZE] = {};
        // Has to succeed before the recv below, which blocks without a timeout and would hang the
        // test if nothing had been sent.
        ASSERT_TRUE(stunSendTest(tx, dest, StunAtrString{}, StunAtrString{}, c.test, id));
        // Larger than the 28 bytes expected, so an overlong request shows up as a wrong count
        // instead of being cut to the right one.
        uint8_t buf[64];
        ssize_t n = recv(rx, buf, sizeof buf, 0);
        ASSERT_EQ(28, n);
        const Bytes head = {0x00, 0x01, 0x00, 0x08};
        EXPECT_EQ(head, Bytes(buf, buf + 4)); // Binding Request, one 8-byte attribute
        EXPECT_EQ(c.test, buf[4]);            // the test number leads the transaction id
        EXPECT_EQ(0, std::memcmp(buf + 4, id, sizeof id));
        const Bytes change = {0x00, 0x03, 0x00, 0x04, 0x00, 0x00, 0x00, c.changeRequest};
        EXPECT_EQ(change, Bytes(buf + 20, buf + 28));
        // Starts at byte 5 to leave out the test number in byte 4. That byte differs between the
        // cases anyway and would make repeated ids look distinct.
        ids.insert(Bytes(buf + 5, buf + 20));
    }
    EXPECT_EQ(std::size(cases), ids.size()); // the rest of each id is fresh

    // The values lie just outside or between the accepted numbers 1 to 5, 10 and 11. 257 is 0x101,
    // whose low byte is 1, so it would pass for test 1 if the number were narrowed to a byte
    // before the check.
    for (int refused : {0, 6, 9, 12, -1, 257}) {
        EXPECT_FALSE(stunSendTest(tx, dest, StunAtrString{}, StunAtrString{}, refused)) << refused;
    }
    // The loop has read its seven datagrams, so anything readable now would come from a refused
    // call. The zero timeout suffices because loopback delivers during the send.
    pollfd p{rx, POLLIN, 0};
    EXPECT_EQ(0, poll(&p, 1, 0)); // refused tests send nothing
    close(tx);
    close(rx);
}

// Builds a request with credentials and checks each attribute at its offset: CHANGE-REQUEST at 20,
// USERNAME at 28 and MESSAGE-INTEGRITY at 40, which ends the message at 64.
TEST(StunRequest, UserNameAndPasswordAddTheirAttributes)
{
    StunAtrString user;
    std::memcpy(user.value, "alice", 5);
    user.sizeValue = 5;
    StunAtrString password;
    std::memcpy(password.value, "pw", 2);
    password.sizeValue = 2;
    StunMessage req;
    // The name is padded to a multiple of 4 here, not in the encoder: 5 bytes become 8, while
    // stunEncodeMessage refuses a message whose user name size is set to 5 directly. The two true
    // flags ask for both changes and give 0x06 in the flags byte.
    stunBuildReqSimple(&req, user, true, true, 3);
    uint8_t buf[STUN_MAX_MESSAGE_SIZE];
    const size_t len = stunEncodeMessage(req, buf, sizeof buf, password);
    // header, CHANGE-REQUEST, USERNAME padded to 8 bytes, MESSAGE-INTEGRITY placeholder
    ASSERT_EQ(20u + 8 + 12 + 24, len);
    const Bytes userAttr = {0x00, 0x06, 0x00, 0x08, 'a', 'l', 'i', 'c', 'e', 0, 0, 0};
    EXPECT_EQ(userAttr, Bytes(buf + 28, buf + 40));
    EXPECT_EQ(0x06, buf[27]); // change IP and port
    const Bytes integrityHead = {0x00, 0x08, 0x00, 0x14};
    EXPECT_EQ(integrityHead, Bytes(buf + 40, buf + 44));
    EXPECT_EQ("hmac-not-implemented", std::string(reinterpret_cast<char *>(buf + 44), 20));

    StunMessage back;
    ASSERT_TRUE(stunDecodeMessage(buf, len, back));
    EXPECT_TRUE(back.hasMessageIntegrity);
    // The decoded name is 8 bytes long with its padding. The comparison still holds because the
    // padding is zeros and a C string ends at the first one.
    EXPECT_STREQ("alice", back.username.value);
}

// Runs the decoder over hand-built messages, most of them wrong in one respect, with accepted
// neighbours that mark where the limit lies.
TEST(StunDecode, RefusesWhatIsNotAStunMessage)
{
    struct Case {
        const char *name;
        Bytes bytes;
        bool valid;
    };
    // Byte 3 is the low byte of the header's length field, so this is a 20-byte message that
    // claims 8 more bytes than it has.
    Bytes lengthSays8 = Message({});
    lengthSays8[3] = 8;
    // The unlisted types fall on both sides of 0x8000: 0x0030 and 0x7FFF make the message invalid,
    // while 0x8030 is optional and skipped. For strings, a user name of 252 bytes is accepted and
    // one of 256 refused, although both are multiples of 4.
    const Case cases[] = {
        {"HeaderOnly", Message({}), true},
        {"TwentyBytesWhoseLengthSays8", lengthSays8, false},
        {"ShorterThanAHeader",
         [] {
             Bytes m = Message({});
             m.pop_back();
             return m;
         }(),
         false},
        {"LengthShorterThanTheBody",
         [] {
             Bytes m = Message(kMapped);
             // The body holds 12 bytes but the header now says 4, so bytes are left over. The
             // length must match exactly, neither more nor less.
             m[3] = 4;
             return m;
         }(),
         false},
        {"UnlistedType0x0030", Message(Join({Attribute(0x0030, {0, 0, 0, 0}), kMapped})), false},
        {"UnlistedType0x7FFF", Message(Attribute(0x7FFF, {})), false},
        {"UnlistedType0x8030Skipped", Message(Join({Attribute(0x8030, {1, 2, 3, 4}), kMapped})), true},
        {"AttributePastTheBody",
         [] {
             Bytes m = Message(kMapped);
             // Byte 23 is the low byte of the first attribute's length, after the 20-byte header,
             // two type bytes and the high length byte. With 9 instead of 8 the value would end
             // one byte past the 32-byte message.
             m[23] = 9;
             return m;
         }(),
         false},
        {"HalfAnAttributeHeaderLeft", Message(Join({kMapped, {0x80, 0x22}})), false},
        {"AddressOf12Bytes", Message(Attribute(MappedAddress, {0, 1, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8})), false},
        {"AddressOf4Bytes", Message(Attribute(ChangedAddress, {0, 1, 0, 1})), false},
        {"AddressFamily2", Message(Attribute(SourceAddress, {0, 2, 0, 1, 1, 2, 3, 4})), false},
        {"XorMappedFamily2", Message(Attribute(XorMappedAddress, {0, 2, 0, 1, 1, 2, 3, 4})), false},
        {"ChangeRequestOf8Bytes", Message(Attribute(ChangeRequest, Bytes(8, 0))), false},
        {"IntegrityOf16Bytes", Message(Attribute(MessageIntegrity, Bytes(16, 0))), false},
        {"UserNameOf252Bytes", Message(Attribute(Username, Bytes(252, 'u'))), true},
        {"UserNameOf256Bytes", Message(Attribute(Username, Bytes(256, 'u'))), false},
        {"PasswordOf6Bytes", Message(Attribute(Password, Bytes(6, 'p'))), false},
        {"ServerNameOf260Bytes", Message(Attribute(ServerName, Bytes(260, 's'))), false},
        {"ErrorCodeOf3Bytes", Message(Attribute(ErrorCode, {0, 0, 4})), false},
        {"ErrorReasonOf256Bytes", Message(Attribute(ErrorCode, Bytes(260, 0))), false},
        {"UnknownAttributesOf6Bytes", Message(Attribute(UnknownAttribute, Bytes(6, 0))), false},
        {"UnknownAttributesBeyondTheRecord", Message(Attribute(UnknownAttribute, Bytes(20, 0))), false},
        {"XorOnlyNotedWhateverItsLength", Message(Attribute(XorOnly, {1, 2, 3})), true},
        {"AnyMessageTypeCounts", Message(kMapped, 0x0111), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StunMessage msg;
        msg.hasMappedAddress = true; // what a refusal must not leave behind
        EXPECT_EQ(c.valid, stunDecodeMessage(c.bytes.data(), c.bytes.size(), msg));
        // In some refused cases, such as the one with half an attribute header left, a valid
        // mapped address comes before the fault. The flag must be false there too, so clearing the
        // record only at the start would not be enough.
        if (!c.valid) {
            EXPECT_FALSE(msg.hasMappedAddress);
        }
    }
    StunMessage msg;
    // A null buffer is refused even when the length given would be enough for a header.
    EXPECT_FALSE(stunDecodeMessage(nullptr, 20, msg));

    // the skipped optional attribute does not hide the ones around it
    Bytes skipped = Message(Join({Attribute(0x8030, {1, 2, 3, 4}), kMapped}));
    ASSERT_TRUE(stunDecodeMessage(skipped.data(), skipped.size(), msg));
    EXPECT_TRUE(msg.hasMappedAddress);
    EXPECT_EQ(Ip(198, 51, 100, 23), msg.mappedAddress.ipv4.addr);
    EXPECT_EQ(40001, msg.mappedAddress.ipv4.port);
}

// Decodes the captured answer and checks the fields against the addresses listed above it. It
// shows that type 0x0020 is accepted and fills the XOR-mapped fields.
TEST(StunDecode, StundAnswerAccepted)
{
    StunMessage msg;
    ASSERT_TRUE(stunDecodeMessage(kStundAnswer.data(), kStundAnswer.size(), msg));
    EXPECT_EQ(BindResponseMsg, msg.msgHdr.msgType);
    EXPECT_EQ(1, msg.msgHdr.id[0]);
    ASSERT_TRUE(msg.hasMappedAddress);
    EXPECT_EQ(Ip(127, 0, 0, 1), msg.mappedAddress.ipv4.addr);
    EXPECT_EQ(40000, msg.mappedAddress.ipv4.port);
    ASSERT_TRUE(msg.hasSourceAddress);
    EXPECT_EQ(3478, msg.sourceAddress.ipv4.port);
    ASSERT_TRUE(msg.hasChangedAddress);
    EXPECT_EQ(Ip(127, 0, 0, 2), msg.changedAddress.ipv4.addr);
    EXPECT_EQ(3479, msg.changedAddress.ipv4.port);
    ASSERT_TRUE(msg.hasXorMappedAddress); // type 0x0020, kept as it came
    // The values are still XORed with the leading bytes of the transaction id, 01 02 03 04: port
    // 0x9C40 ^ 0x0102 = 0x9D42 and address 0x7F000001 ^ 0x01020304 = 0x7E020305. A caller that
    // wants the plain address has to undo this itself.
    EXPECT_EQ(0x9D42, msg.xorMappedAddress.ipv4.port);
    EXPECT_EQ(0x7E020305u, msg.xorMappedAddress.ipv4.addr);
    ASSERT_TRUE(msg.hasServerName);
    // The size is the attribute's length field, so the trailing zero byte is counted.
    EXPECT_EQ(16, msg.serverName.sizeValue);
}

// Every attribute, encoded and decoded again.
StunMessage EveryAttribute()
{
    // Sets only port and address, in that order, and leaves the family at its default, which
    // SameAddress compares as well.
    auto address = [](uint32_t addr, uint16_t port) {
        StunAtrAddress4 a;
        a.ipv4 = {port, addr};
        return a;
    };
    // Copies the characters without a terminator, since sizeValue alone gives the length. The
    // texts used here are 4 or 8 bytes long because the encoder refuses a user name whose size is
    // not a multiple of 4.
    auto text = [](const char *s) {
        StunAtrString t;
        t.sizeValue = static_cast<uint16_t>(std::strlen(s));
        std::memcpy(t.value, s, t.sizeValue);
        return t;
    };
    StunMessage m;
    m.msgHdr.msgType = BindResponseMsg;
    for (uint8_t i = 0; i < STUN_TRANSACTION_ID_SIZE; ++i) {
        m.msgHdr.id[i] = static_cast<uint8_t>(0xA0 + i);
    }
    m.hasMappedAddress = true;
    // Address n is 198.51.100.n with port 1000 + n, and n differs for each attribute. Two
    // attributes swapped by the encoder or the decoder would therefore fail the comparison instead
    // of matching by chance.
    m.mappedAddress = address(Ip(198, 51, 100, 1), 1001);
    m.hasResponseAddress = true;
    m.responseAddress = address(Ip(198, 51, 100, 2), 1002);
    m.hasChangeRequest = true;
    m.changeRequest.value = ChangeIpFlag | ChangePortFlag;
    m.hasSourceAddress = true;
    m.sourceAddress = address(Ip(198, 51, 100, 4), 1004);
    m.hasChangedAddress = true;
    m.changedAddress = address(Ip(198, 51, 100, 5), 1005);
    m.hasUsername = true;
    m.username = text("user");
    m.hasPassword = true;
    m.password = text("password");
    m.hasErrorCode = true;
    // STUN splits an error code into hundreds and remainder, so class 4 with number 20 is error
    // 420.
    m.errorCode.errorClass = 4;
    m.errorCode.number = 20;
    // The reason is filled with spaces to 16 bytes, a multiple of 4, and the size counts them.
    m.errorCode.sizeReason = 16;
    std::memcpy(m.errorCode.reason, "Unknown Attr.   ", 16);
    m.hasUnknownAttributes = true;
    // An even count fills whole 4-byte words. An odd one would be sent with an extra entry and
    // come back with a different count.
    m.unknownAttributes.numAttributes = 2;
    m.unknownAttributes.attrType[0] = 0x0030;
    m.unknownAttributes.attrType[1] = 0x0031;
    m.hasReflectedFrom = true;
    m.reflectedFrom = address(Ip(198, 51, 100, 11), 1011);
    m.hasXorMappedAddress = true;
    m.xorMappedAddress = address(Ip(198, 51, 100, 32), 1032);
    m.xorOnly = true;
    m.hasServerName = true;
    m.serverName = text("srv1");
    m.hasSecondaryAddress = true;
    m.secondaryAddress = address(Ip(198, 51, 100, 80), 1080);
    return m;
}

bool SameAddress(const StunAtrAddress4 &a, const StunAtrAddress4 &b)
{
    return a.family == b.family && a.ipv4.addr == b.ipv4.addr && a.ipv4.port == b.ipv4.port;
}

// The size is compared first, and then only the bytes it covers, so whatever lies behind the text
// in either record does not matter.
bool SameString(const StunAtrString &a, const StunAtrString &b)
{
    return a.sizeValue == b.sizeValue && std::memcmp(a.value, b.value, a.sizeValue) == 0;
}

// Encodes the full record, walks the raw bytes to get the attribute order without help from the
// decoder, then decodes it and compares field by field.
TEST(StunEncode, EveryAttributeRoundTripsInItsOrder)
{
    const StunMessage m = EveryAttribute();
    // A password that is not empty makes the encoder add MESSAGE-INTEGRITY. With an empty one, as
    // in the plain 28-byte request, the attribute is left out.
    StunAtrString password;
    password.sizeValue = 4;
    std::memcpy(password.value, "pass", 4);
    uint8_t buf[STUN_MAX_MESSAGE_SIZE];
    const size_t len = stunEncodeMessage(m, buf, sizeof buf, password);
    // The encoder returns 0 when it refuses, and len - 20 below would then wrap around, so the
    // test stops here in that case.
    ASSERT_GT(len, STUN_HEADER_SIZE);
    EXPECT_EQ(len - 20, static_cast<size_t>((buf[2] << 8) | buf[3]));

    std::vector<uint16_t> order;
    // Each step skips the 4-byte attribute header and the value length read from it:
    // MAPPED-ADDRESS at 20 has 8 bytes, so the next attribute starts at 32. The condition requires
    // a complete header before it is read.
    for (size_t at = 20; at + 4 <= len; at += 4 + ((buf[at + 2] << 8) | buf[at + 3])) {
        order.push_back(static_cast<uint16_t>((buf[at] << 8) | buf[at + 1]));
    }
    // MESSAGE-INTEGRITY has to stay at the end: STUN defines it as the last attribute, covering
    // what precedes it.
    const std::vector<uint16_t> expected = {MappedAddress,    ResponseAddress,  ChangeRequest,    SourceAddress,
                                            ChangedAddress,   Username,         Password,         ErrorCode,
                                            UnknownAttribute, ReflectedFrom,    XorMappedAddress, XorOnly,
                                            ServerName,       SecondaryAddress, MessageIntegrity};
    EXPECT_EQ(expected, order);

    StunMessage d;
    ASSERT_TRUE(stunDecodeMessage(buf, len, d));
    EXPECT_EQ(m.msgHdr.msgType, d.msgHdr.msgType);
    EXPECT_EQ(0, std::memcmp(m.msgHdr.id, d.msgHdr.id, STUN_TRANSACTION_ID_SIZE));
    // Sent and received addresses are held by reference, so m and d must outlive the table. The
    // name tells which attribute failed.
    struct AddressCase {
        const char *name;
        bool has;
        const StunAtrAddress4 &sent;
        const StunAtrAddress4 &got;
    };
    const AddressCase addresses[] = {
        {"MappedAddress", d.hasMappedAddress, m.mappedAddress, d.mappedAddress},
        {"ResponseAddress", d.hasResponseAddress, m.responseAddress, d.responseAddress},
        {"SourceAddress", d.hasSourceAddress, m.sourceAddress, d.sourceAddress},
        {"ChangedAddress", d.hasChangedAddress, m.changedAddress, d.changedAddress},
        {"ReflectedFrom", d.hasReflectedFrom, m.reflectedFrom, d.reflectedFrom},
        {"XorMappedAddress", d.hasXorMappedAddress, m.xorMappedAddress, d.xorMappedAddress},
        {"SecondaryAddress", d.hasSecondaryAddress, m.secondaryAddress, d.secondaryAddress},
    };
    for (const AddressCase &c : addresses) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.has);
        EXPECT_TRUE(SameAddress(c.sent, c.got));
    }
    EXPECT_TRUE(d.hasChangeRequest);
    EXPECT_EQ(m.changeRequest.value, d.changeRequest.value);
    EXPECT_TRUE(d.hasUsername && SameString(m.username, d.username));
    EXPECT_TRUE(d.hasPassword && SameString(m.password, d.password));
    EXPECT_TRUE(d.hasServerName && SameString(m.serverName, d.serverName));
    ASSERT_TRUE(d.hasErrorCode);
    EXPECT_EQ(4, d.errorCode.errorClass);
    EXPECT_EQ(20, d.errorCode.number);
    // Both strings are built with explicit lengths because the reason carries no terminator on the
    // wire.
    EXPECT_EQ(std::string(m.errorCode.reason, 16), std::string(d.errorCode.reason, d.errorCode.sizeReason));
    ASSERT_TRUE(d.hasUnknownAttributes);
    ASSERT_EQ(2, d.unknownAttributes.numAttributes);
    EXPECT_EQ(0x0030, d.unknownAttributes.attrType[0]);
    EXPECT_EQ(0x0031, d.unknownAttributes.attrType[1]);
    EXPECT_TRUE(d.xorOnly);
    ASSERT_TRUE(d.hasMessageIntegrity);
    EXPECT_EQ("hmac-not-implemented", std::string(d.messageIntegrity.hash, STUN_INTEGRITY_SIZE));
}

// Each case changes a plain 28-byte request, a 20-byte header and an 8-byte CHANGE-REQUEST, and
// gives the buffer size and the length expected back.
TEST(StunEncode, RefusesWhatDoesNotFit)
{
    struct Case {
        const char *name;
        std::function<void(StunMessage &)> change;
        // The size the encoder is told. The real buffer is one byte longer, to hold a guard.
        size_t bufLen;
        size_t expected; // 0: refused
    };
    const Case cases[] = {
        {"Request", [](StunMessage &) {}, 28, 28},
        {"BufferOneByteShort", [](StunMessage &) {}, 27, 0},
        {"BufferShorterThanAHeader", [](StunMessage &m) { m.hasChangeRequest = false; }, 19, 0},
        {"UserNameNotAMultipleOf4",
         [](StunMessage &m) {
             m.hasUsername = true;
             m.username.sizeValue = 5;
         },
         STUN_MAX_MESSAGE_SIZE, 0},
        {"UserNameOf256Bytes",
         [](StunMessage &m) {
             m.hasUsername = true;
             // 256 is a multiple of 4, so only the upper limit on the size can refuse this one.
             m.username.sizeValue = 256;
         },
         STUN_MAX_MESSAGE_SIZE, 0},
        {"TooManyUnknownAttributes",
         [](StunMessage &m) {
             m.hasUnknownAttributes = true;
             m.unknownAttributes.numAttributes = STUN_MAX_UNKNOWN_ATTRIBUTES + 1;
         },
         STUN_MAX_MESSAGE_SIZE, 0},
        {"OddUnknownAttributesRepeatTheLast",
         [](StunMessage &m) {
             m.hasUnknownAttributes = true;
             // Three 2-byte types take 6 bytes, and a fourth entry fills the value to 8. With the
             // 4-byte attribute header the message grows from 28 to 40 bytes.
             m.unknownAttributes.numAttributes = 3;
         },
         STUN_MAX_MESSAGE_SIZE, 28 + 4 + 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StunMessage m;
        stunBuildReqSimple(&m, StunAtrString{}, false, false, 1);
        c.change(m);
        // The guard byte 0xEE sits at index bufLen, just beyond what the encoder may use. It is
        // checked after refusals as well as successes.
        Bytes buf(c.bufLen + 1, 0xEE);
        EXPECT_EQ(c.expected, stunEncodeMessage(m, buf.data(), c.bufLen, StunAtrString{}));
        EXPECT_EQ(0xEE, buf[c.bufLen]); // nothing written past the buffer
    }
}

// Covers names with and without a port. Accepted ports run from 1024 to 65534, and a name without
// one gets 3478.
TEST(StunServerName, PortsAndRefusals)
{
    struct Case {
        std::string name;
        bool ok;
        uint32_t addr;
        uint16_t port;
    };
    // A suffix that is empty or not a number falls back to 3478, but a number out of range refuses
    // the whole name, even one too large for any integer type. An empty host is refused with or
    // without a port.
    const Case cases[] = {
        {"127.0.0.1:3479", true, Ip(127, 0, 0, 1), 3479},
        {"127.0.0.1:80", false, 0, 0},
        {"127.0.0.1:x", true, Ip(127, 0, 0, 1), 3478},
        {"127.0.0.1", true, Ip(127, 0, 0, 1), 3478},
        {"127.0.0.1:", true, Ip(127, 0, 0, 1), 3478},
        {"127.0.0.1:1024", true, Ip(127, 0, 0, 1), 1024},
        {"127.0.0.1:1023", false, 0, 0},
        {"127.0.0.1:65534", true, Ip(127, 0, 0, 1), 65534},
        {"127.0.0.1:65535", false, 0, 0},
        {"127.0.0.1:-3479", false, 0, 0},
        {"127.0.0.1:99999999999999999999999", false, 0, 0},
        {"localhost:3480", true, Ip(127, 0, 0, 1), 3480},
        {"", false, 0, 0},
        {":3479", false, 0, 0},
        {std::string(512, '1'), false, 0, 0},
    };
    for (const Case &c : cases) {
        // Cuts the name for the failure message, as one case is 512 characters long.
        SCOPED_TRACE(c.name.substr(0, 40));
        // Starts from values no case expects, so an accepted name must have written both fields.
        // After a refusal the contents are not checked.
        StunAddress4 addr{7, 7};
        EXPECT_EQ(c.ok, stunParseServerName(c.name.c_str(), addr));
        if (c.ok) {
            EXPECT_EQ(c.addr, addr.addr);
            EXPECT_EQ(c.port, addr.port);
        }
    }
    StunAddress4 addr;
    EXPECT_FALSE(stunParseServerName(nullptr, addr));
}

// The range holds 16384 ports. 2000 even draws from it give about 1880 different ones, so asking
// for more than 1000 leaves wide room for chance and still catches a generator that repeats
// itself.
TEST(StunRandomPort, StaysInItsRange)
{
    std::set<uint16_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const uint16_t p = stunPickRandomPort();
        ASSERT_GE(p, 16384);
        ASSERT_LE(p, 32767);
        seen.insert(p);
    }
    EXPECT_GT(seen.size(), 1000u);
}

// Checks the return value and all three outputs together, for accepted and refused input.
TEST(NubraStun, ParseResponseGivesTheMappedAddressAndId)
{
    const Bytes noMapped = Message(Attribute(ChangedAddress, {0, 1, 0x0D, 0x97, 127, 0, 0, 2}));
    Bytes lengthSays8 = Message({});
    lengthSays8[3] = 8;
    struct Case {
        const char *name;
        Bytes bytes;
        int valid;
        const char *addr;
        int port;
    };
    // In the last case a good mapped address comes before the unlisted attribute that spoils the
    // message. It must not reach the caller.
    const Case cases[] = {
        {"StundAnswer", kStundAnswer, 1, "127.0.0.1", 40000},
        {"MappedAddress", Message(kMapped), 1, "198.51.100.23", 40001},
        {"NoMappedAddress", noMapped, 1, "0.0.0.0", 0},
        {"NotStun", lengthSays8, 0, "0.0.0.0", 0},
        {"MappedThenUnlisted", Message(Join({kMapped, Attribute(0x0030, {})})), 0, "0.0.0.0", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char addr[NUBRA_STUN_ADDR_LEN] = "x";
        int port = -1;
        uint8_t id[STUN_TRANSACTION_ID_SIZE] = {};
        EXPECT_EQ(c.valid, NubraStun_ParseResponse(c.bytes.data(), static_cast<int>(c.bytes.size()), addr, &port, id));
        EXPECT_STREQ(c.addr, addr);
        EXPECT_EQ(c.port, port);
        // Accepted messages here carry an id beginning with 1. After a refusal the first byte must
        // still be 0.
        EXPECT_EQ(c.valid ? 1 : 0, id[0]);
    }
    EXPECT_EQ(0, NubraStun_ParseResponse(nullptr, 20, nullptr, nullptr));
    // The length is a signed int, so a negative one must be refused before it could turn into a
    // huge size. Both calls also pass null for the outputs.
    EXPECT_EQ(0, NubraStun_ParseResponse(kStundAnswer.data(), -1, nullptr, nullptr));
}

} // namespace
