// The classic STUN client (RFC 3489): message wire form, binding requests, one exchange and the
// NAT classification.
#include "stun.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>

#include "sdk_bytes.h"
#include "sdk_log.h"

namespace {

using Clock = std::chrono::steady_clock;
using TransactionId = std::array<uint8_t, STUN_TRANSACTION_ID_SIZE>;

/* The integrity attribute carries this text: no HMAC is computed. */
constexpr char kIntegrityPlaceholder[] = "hmac-not-implemented";
// stunEncodeMessage copies STUN_INTEGRITY_SIZE bytes from this text. A shorter text would make
// that copy read past its end; the "- 1" leaves out the NUL.
static_assert(sizeof kIntegrityPlaceholder - 1 == STUN_INTEGRITY_SIZE);

/* The requests of the numbered tests: all Binding Requests with one CHANGE-REQUEST. */
struct TestRequest {
    // Also travels as the first byte of the transaction id and indexes SentIds and the destOf
    // arrays.
    int test;
    bool changePort;
    bool changeIp;
};
constexpr TestRequest kTestRequests[] = {
    {1, false, false},  /* to the server */
    {2, false, true},   /* answered from the other address */
    {3, true, false},   /* answered from the other port */
    {4, false, true},   /* not used by the classification */
    {5, false, false},  /* not used by the classification */
    {10, false, false}, /* to the CHANGED-ADDRESS of test 1's answer */
    {11, false, false}, /* to our own mapped address: hairpin */
};
// Sizes the per-test arrays (with one added for index 0), so a test with a higher number in the
// table needs this raised too.
constexpr int kMaxTestNumber = 11;

// Null for a number that is not in the table; stunSendTest and stunTest then return false before
// they send anything.
const TestRequest *FindTest(int testNum)
{
    for (const TestRequest &t : kTestRequests) {
        if (t.test == testNum) {
            return &t;
        }
    }
    return nullptr;
}

/* Tests whose answer must come from where the request went (the others come from the server's
 * other address or port by design, or from ourselves). */
bool AnswerFromDestination(int testNum)
{
    return testNum == 1 || testNum == 10;
}

// Fills all len bytes: getrandom may deliver fewer than asked for, so the loop moves on by what it
// got and asks again, also after a signal.
void FillRandom(uint8_t *out, size_t len)
{
    while (len > 0) {
        ssize_t n = getrandom(out, len, 0);
        if (n > 0) {
            out += n;
            len -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else { /* no getrandom: the library's device source */
            std::random_device device;
            for (; len > 0; --len) {
                *out++ = static_cast<uint8_t>(device());
            }
        }
    }
}

// Blocks the calling thread, so the pause counts against the caller's wait or round.
void PauseAfterSend()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(STUN_SEND_PAUSE_MS));
}

/* ---------------------------------------------------------------- encoding */

/* Appends to a caller's buffer; once something does not fit, nothing more is written. */
class Writer {
public:
    Writer(uint8_t *buf, size_t cap) : buf_(buf), cap_(cap) {}
    void U8(uint8_t v) { Bytes(&v, 1); }
    void U16(uint16_t v)
    {
        uint8_t b[2];
        SDK_StoreBE16(b, v);
        Bytes(b, sizeof b);
    }
    void U32(uint32_t v)
    {
        uint8_t b[4];
        SDK_StoreBE32(b, v);
        Bytes(b, sizeof b);
    }
    void Bytes(const void *p, size_t n)
    {
        // len_ never exceeds cap_, so the subtraction cannot wrap, whereas len_ + n could. With
        // cap_ 30 and len_ 28, a 4-byte write fails because only 2 bytes are left.
        if (!ok_ || n > cap_ - len_) {
            // Stays false from here on, so a later, smaller write cannot land behind a gap.
            // Encoders can therefore ignore single failures, and stunEncodeMessage asks Ok() once
            // at the end.
            ok_ = false;
            return;
        }
        std::memcpy(buf_ + len_, p, n);
        len_ += n;
    }
    // Lets an encoder refuse a value by the same route as a full buffer: the whole message is then
    // given up.
    void Fail() { ok_ = false; }
    bool Ok() const { return ok_; }
    size_t Len() const { return len_; }
    uint8_t *Data() const { return buf_; }

private:
    uint8_t *buf_;
    size_t cap_;
    size_t len_ = 0;
    bool ok_ = true;
};

void encodeAtrAddress4(Writer &w, uint16_t type, const StunAtrAddress4 &atr)
{
    w.U16(type);
    w.U16(STUN_ADDRESS_ATTR_SIZE);
    w.U8(atr.pad);
    w.U8(atr.family);
    w.U16(atr.ipv4.port);
    w.U32(atr.ipv4.addr);
}

void encodeAtrString(Writer &w, uint16_t type, const StunAtrString &atr)
{
    // The size goes out as it is, without padding here, so callers must supply a multiple of 4.
    // stunBuildReqSimple does that for the username.
    if (atr.sizeValue >= STUN_MAX_STRING || atr.sizeValue % 4 != 0) {
        w.Fail();
        return;
    }
    w.U16(type);
    w.U16(atr.sizeValue);
    w.Bytes(atr.value, atr.sizeValue);
}

void encodeAtrError(Writer &w, const StunAtrError &atr)
{
    if (atr.sizeReason >= STUN_MAX_STRING || atr.sizeReason % 4 != 0) {
        w.Fail();
        return;
    }
    w.U16(ErrorCode);
    // The 4 counts the two zero bytes, the class and the number that precede the reason: an 8-byte
    // reason gives a length of 12.
    w.U16(static_cast<uint16_t>(4 + atr.sizeReason));
    w.U16(0);
    // The class is the hundreds digit and takes three bits, the number is the rest: 420 goes out
    // as class 4 and number 20.
    w.U8(atr.errorClass & 0x07);
    w.U8(atr.number);
    w.Bytes(atr.reason, atr.sizeReason);
}

/* The list is a multiple of 4 bytes long: an odd count repeats the last type. */
void stunEncodeAtrUnknown(Writer &w, const StunAtrUnknown &atr)
{
    if (atr.numAttributes > STUN_MAX_UNKNOWN_ATTRIBUTES) {
        w.Fail();
        return;
    }
    const uint16_t count = atr.numAttributes;
    // Three types become four entries and a length of 8, the fourth repeating the third. A count
    // of 0 stays 0, so the loop does not run and count - 1 is never used as an index.
    const uint16_t padded = static_cast<uint16_t>(count + (count % 2));
    w.U16(UnknownAttribute);
    w.U16(static_cast<uint16_t>(padded * 2));
    for (uint16_t i = 0; i < padded; ++i) {
        w.U16(atr.attrType[i < count ? i : count - 1]);
    }
}

/* ---------------------------------------------------------------- decoding */

bool decodeAtrAddress4(const uint8_t *p, size_t len, StunAtrAddress4 &out)
{
    // The length is tested first, so p[1] is not read from an empty attribute. Any family but IPv4
    // makes the message invalid.
    if (len != STUN_ADDRESS_ATTR_SIZE || p[1] != STUN_FAMILY_IPV4) {
        return false;
    }
    out.pad = p[0];
    out.family = p[1];
    // Port and address are kept in host byte order throughout; IsLocalAddress and stunResolveHost
    // convert at the socket calls.
    out.ipv4.port = SDK_LoadBE16(p + 2);
    out.ipv4.addr = SDK_LoadBE32(p + 4);
    return true;
}

bool decodeAtrString(const uint8_t *p, size_t len, StunAtrString &out)
{
    // A length equal to STUN_MAX_STRING is refused as well, because the NUL is written at index
    // len.
    if (len >= STUN_MAX_STRING || len % 4 != 0) {
        return false;
    }
    std::memcpy(out.value, p, len);
    out.value[len] = '\0';
    out.sizeValue = static_cast<uint16_t>(len);
    return true;
}

bool decodeAtrError(const uint8_t *p, size_t len, StunAtrError &out)
{
    // The first test must come first: for a length below 4, len - 4 would wrap to a huge value.
    // Unlike encodeAtrError, this accepts a reason whose length is not a multiple of 4.
    if (len < 4 || len - 4 >= STUN_MAX_STRING) {
        return false;
    }
    out.errorClass = p[2] & 0x07;
    out.number = p[3];
    out.sizeReason = static_cast<uint16_t>(len - 4);
    std::memcpy(out.reason, p + 4, out.sizeReason);
    out.reason[out.sizeReason] = '\0';
    return true;
}

bool decodeAtrUnknown(const uint8_t *p, size_t len, StunAtrUnknown &out)
{
    // Each type takes two bytes, so 8 bytes give four entries, while 6 bytes are refused for not
    // being a multiple of 4. A type repeated as padding is kept as an entry of its own.
    if (len % 4 != 0 || len / 2 > STUN_MAX_UNKNOWN_ATTRIBUTES) {
        return false;
    }
    out.numAttributes = static_cast<uint16_t>(len / 2);
    for (uint16_t i = 0; i < out.numAttributes; ++i) {
        out.attrType[i] = SDK_LoadBE16(p + 2 * i);
    }
    return true;
}

/* One attribute into the record: false when it makes the message invalid. */
bool decodeAttribute(uint16_t type, const uint8_t *p, size_t len, StunMessage &m)
{
    // Most cases store the decoder's result in the has-flag and return that same value, so the
    // flag and the verdict cannot differ. When an attribute occurs twice, the later one overwrites
    // the earlier.
    switch (type) {
    case MappedAddress:
        return m.hasMappedAddress = decodeAtrAddress4(p, len, m.mappedAddress);
    case ResponseAddress:
        return m.hasResponseAddress = decodeAtrAddress4(p, len, m.responseAddress);
    case ChangeRequest:
        if (len != 4) {
            return false;
        }
        m.changeRequest.value = SDK_LoadBE32(p);
        return m.hasChangeRequest = true;
    case SourceAddress:
        return m.hasSourceAddress = decodeAtrAddress4(p, len, m.sourceAddress);
    case ChangedAddress:
        return m.hasChangedAddress = decodeAtrAddress4(p, len, m.changedAddress);
    case Username:
        return m.hasUsername = decodeAtrString(p, len, m.username);
    case Password:
        return m.hasPassword = decodeAtrString(p, len, m.password);
    case MessageIntegrity:
        if (len != STUN_INTEGRITY_SIZE) {
            return false;
        }
        std::memcpy(m.messageIntegrity.hash, p, STUN_INTEGRITY_SIZE);
        return m.hasMessageIntegrity = true;
    case ErrorCode:
        return m.hasErrorCode = decodeAtrError(p, len, m.errorCode);
    case UnknownAttribute:
        return m.hasUnknownAttributes = decodeAtrUnknown(p, len, m.unknownAttributes);
    case ReflectedFrom:
        return m.hasReflectedFrom = decodeAtrAddress4(p, len, m.reflectedFrom);
    // Both type codes fill the same field, with the address as it stands on the wire.
    case XorMappedAddress:
    case XorMappedAddressStund:
        return m.hasXorMappedAddress = decodeAtrAddress4(p, len, m.xorMappedAddress);
    case XorOnly:
        // The presence of the attribute is the information; its length and content are not looked
        // at.
        return m.xorOnly = true;
    case ServerName:
        return m.hasServerName = decodeAtrString(p, len, m.serverName);
    case SecondaryAddress:
        return m.hasSecondaryAddress = decodeAtrAddress4(p, len, m.secondaryAddress);
    default:
        // Types up to 0x7FFF are mandatory to understand, so an unlisted 0x7FFF invalidates the
        // message while an unlisted 0x8000 is passed over.
        return type > 0x7FFF; /* optional attributes we do not know are skipped */
    }
}

/* ---------------------------------------------------------------- exchanges */

/* The transaction ids one exchange or classification sent, per test. */
class SentIds {
public:
    void Add(int testNum, const TransactionId &id)
    {
        if (testNum >= 0 && testNum <= kMaxTestNumber) {
            ids_[static_cast<size_t>(testNum)].push_back(id);
        }
    }
    /* The test an answer belongs to, or 0 when no request of ours carried its id. */
    int TestOf(const uint8_t *id) const
    {
        // stunBuildReqSimple put the test number in this byte, so only that test's list is
        // searched. The full id must still match, since anyone can send a small first byte.
        const int testNum = id[0];
        if (testNum > kMaxTestNumber) {
            return 0;
        }
        for (const TransactionId &sent : ids_[static_cast<size_t>(testNum)]) {
            if (std::memcmp(sent.data(), id, sent.size()) == 0) {
                return testNum;
            }
        }
        return 0;
    }

private:
    // A list per test, because stunNatType sends a new id in every round and a late answer to an
    // earlier round still counts.
    std::array<std::vector<TransactionId>, kMaxTestNumber + 1> ids_;
};

bool SameAddress(const StunAddress4 &a, const StunAddress4 &b)
{
    return a.addr == b.addr && a.port == b.port;
}

int MillisecondsUntil(Clock::time_point when)
{
    const auto now = Clock::now();
    if (when <= now) {
        return 0;
    }
    // Rounds up because poll takes whole milliseconds: 0.4 ms left becomes 1. Rounding down would
    // give 0 and make the caller's loop spin until the time is reached.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(when - now).count());
}

/* One datagram of an exchange: the answer's test when it is a STUN message that answers one of
 * our requests (from the request's destination for tests 1 and 10), else 0. */
int ReceiveAnswer(int fd, const SentIds &sent, const StunAddress4 *destOf, StunMessage &answer)
{
    uint8_t buf[STUN_MAX_MESSAGE_SIZE];
    int len = sizeof buf;
    StunAddress4 from;
    if (!getMessage(fd, buf, &len, &from.addr, &from.port)) {
        return 0;
    }
    // Overwrites answer even when this method ends up returning 0, so callers may use the record
    // only with a non-zero result.
    if (!stunDecodeMessage(buf, static_cast<size_t>(len), answer)) {
        return 0;
    }
    // The message type is not tested: what arrives for test 11 is our own request, looped back
    // through the mapping, and a test for responses would drop it.
    const int testNum = sent.TestOf(answer.msgHdr.id);
    if (testNum == 0) {
        return 0;
    }
    if (AnswerFromDestination(testNum) && !SameAddress(from, destOf[testNum])) {
        return 0;
    }
    return testNum;
}

/* true when a UDP socket binds to addr: the address is one of this host's. */
bool IsLocalAddress(uint32_t addr)
{
    UdpSocket sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!sock.Valid()) {
        return false;
    }
    sockaddr_in a{};
    // The port stays 0, so the kernel picks a free one and a port already in use cannot make a
    // local address look foreign.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(addr);
    return bind(sock.Get(), reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
}

} // namespace

/* ---------------------------------------------------------------- names and ports */

bool stunResolveHost(const char *host, StunAddress4 &addr)
{
    if (host == nullptr) {
        return false;
    }
    addrinfo hints{};
    // Limits the lookup to IPv4, the only kind of address StunAddress4 carries here; the first
    // match in the list is taken.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    int rc = getaddrinfo(host, nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        SDK_TRACE(SDK_LOG_LEVEL_WARN, "error was :%d", rc);
        return false;
    }
    // Frees the list on every way out, including the return from inside the loop.
    std::unique_ptr<addrinfo, void (*)(addrinfo *)> guard(found, freeaddrinfo);
    for (const addrinfo *ai = found; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in sin;
            std::memcpy(&sin, ai->ai_addr, sizeof sin);
            addr.addr = ntohl(sin.sin_addr.s_addr);
            return true;
        }
    }
    SDK_TRACE(SDK_LOG_LEVEL_WARN, "error was :%d", EAI_NONAME);
    return false;
}

bool stunParseServerName(const char *name, StunAddress4 &addr)
{
    if (name == nullptr) {
        return false;
    }
    // Reads at most one byte beyond the limit, which is enough to tell that a name is too long
    // without running through all of it.
    const size_t len = strnlen(name, STUN_MAX_SERVER_NAME + 1);
    if (len > STUN_MAX_SERVER_NAME) {
        return false;
    }
    std::string host(name, len);
    uint16_t port = STUN_DEFAULT_PORT;
    const size_t colon = host.find(':');
    if (colon != std::string::npos) {
        const char *first = host.data() + colon + 1;
        const char *last = host.data() + host.size();
        long long value = 0;
        // The port counts only if the number reaches the end of the text: "host:3479" gives 3479,
        // while "host:" and "host:34x" keep the default port. The host is cut at the colon in each
        // case.
        auto [end, ec] = std::from_chars(first, last, value);
        if (end == last && end != first) { /* the rest is a number */
            // For a number too big for long long, from_chars still consumes all the digits and
            // reports the overflow in ec, so such a port is refused and does not fall back to the
            // default.
            if (ec != std::errc{} || value < STUN_MIN_SERVER_PORT || value > STUN_MAX_SERVER_PORT) {
                return false;
            }
            port = static_cast<uint16_t>(value);
        }
        host.resize(colon);
    }
    StunAddress4 resolved;
    if (!stunResolveHost(host.c_str(), resolved)) {
        return false;
    }
    // addr is written only here, so it keeps its old value whenever the result is false.
    addr.addr = resolved.addr;
    addr.port = port;
    return true;
}

namespace {

/* The pick a test put in force, with its argument; null: the kernel's random source. */
std::mutex g_portPickMutex;
StunPortPick g_portPick = nullptr;
void *g_portPickUser = nullptr;

} // namespace

void stunSetPortPick(StunPortPick pick, void *user)
{
    // Both values change under one lock, so a pick never runs with the argument of another.
    std::lock_guard<std::mutex> lock(g_portPickMutex);
    g_portPick = pick;
    g_portPickUser = user;
}

uint16_t stunPickRandomPort()
{
    {
        std::lock_guard<std::mutex> lock(g_portPickMutex);
        if (g_portPick != nullptr) {
            // The pick runs with the mutex held, so it must not call stunSetPortPick or
            // stunPickRandomPort, which would lock it again. Its port is returned as it is, with
            // no range applied.
            return g_portPick(g_portPickUser);
        }
    }
    uint8_t draw[2];
    FillRandom(draw, sizeof draw);
    // The mask and the OR need a base that is a power of two; the result then lies between the
    // base and twice the base minus 1. With a base of 0x4000, a draw of 0xABCD would keep 0x2BCD
    // and give 0x6BCD.
    const uint16_t low = static_cast<uint16_t>(SDK_LoadBE16(draw) & (STUN_RANDOM_PORT_BASE - 1));
    return static_cast<uint16_t>(STUN_RANDOM_PORT_BASE | low);
}

int stunOpenRandomUdpPort(uint32_t interfaceIp, uint16_t *portOut)
{
    // A port that cannot be opened costs one pick. The limit ends the search when every open
    // fails, for example for an interface address this host does not have.
    for (int pick = 0; pick < STUN_RANDOM_PORT_PICKS; ++pick) {
        const uint16_t port = stunPickRandomPort();
        const int fd = stunOpenUdpPort(port, interfaceIp);
        if (fd >= 0) {
            if (portOut != nullptr) {
                *portOut = port;
            }
            return fd;
        }
    }
    SDK_TRACE(SDK_LOG_LEVEL_ERROR, "No free local port for STUN after %d picks", STUN_RANDOM_PORT_PICKS);
    return -1;
}

/* ---------------------------------------------------------------- messages */

void stunBuildReqSimple(StunMessage *msg, const StunAtrString &username, bool changePort, bool changeIp,
                        unsigned int testNum)
{
    if (msg == nullptr) {
        return;
    }
    *msg = StunMessage{};
    msg->msgHdr.msgType = BindRequestMsg;
    FillRandom(msg->msgHdr.id, sizeof msg->msgHdr.id);
    // SentIds::TestOf reads this byte back to find the test an answer belongs to; the other bytes
    // stay random and tell the requests of one test apart.
    if (testNum != 0) {
        msg->msgHdr.id[0] = static_cast<uint8_t>(testNum);
    }
    // Present in every request, with the value 0 when nothing is to change.
    msg->hasChangeRequest = true;
    msg->changeRequest.value = (changeIp ? ChangeIpFlag : 0) | (changePort ? ChangePortFlag : 0);
    if (username.sizeValue > 0) {
        msg->hasUsername = true;
        msg->username = username;
        // Rounds up to the multiple of 4 that encodeAtrString demands: 5 becomes (5 + 3) / 4 * 4 =
        // 8, and 8 stays 8. The added bytes are zeros.
        const size_t padded = (static_cast<size_t>(username.sizeValue) + 3) / 4 * 4;
        if (padded < STUN_MAX_STRING) { /* longer names stay as they are and the encoder refuses them */
            std::memset(msg->username.value + username.sizeValue, 0, padded - username.sizeValue);
            msg->username.sizeValue = static_cast<uint16_t>(padded);
        }
    }
}

size_t stunEncodeMessage(const StunMessage &msg, uint8_t *buf, size_t bufLen, const StunAtrString &password)
{
    if (buf == nullptr || bufLen < STUN_HEADER_SIZE) {
        return 0;
    }
    Writer w(buf, bufLen);
    w.U16(msg.msgHdr.msgType);
    w.U16(0); /* the length, written last */
    w.Bytes(msg.msgHdr.id, sizeof msg.msgHdr.id);

    // The has-flags alone decide what is written, in this fixed order. A write that fails is
    // noticed only at the end, through the Writer.
    if (msg.hasMappedAddress) {
        encodeAtrAddress4(w, MappedAddress, msg.mappedAddress);
    }
    if (msg.hasResponseAddress) {
        encodeAtrAddress4(w, ResponseAddress, msg.responseAddress);
    }
    if (msg.hasChangeRequest) {
        w.U16(ChangeRequest);
        w.U16(4);
        w.U32(msg.changeRequest.value);
    }
    if (msg.hasSourceAddress) {
        encodeAtrAddress4(w, SourceAddress, msg.sourceAddress);
    }
    if (msg.hasChangedAddress) {
        encodeAtrAddress4(w, ChangedAddress, msg.changedAddress);
    }
    if (msg.hasUsername) {
        encodeAtrString(w, Username, msg.username);
    }
    if (msg.hasPassword) {
        encodeAtrString(w, Password, msg.password);
    }
    if (msg.hasErrorCode) {
        encodeAtrError(w, msg.errorCode);
    }
    if (msg.hasUnknownAttributes) {
        stunEncodeAtrUnknown(w, msg.unknownAttributes);
    }
    if (msg.hasReflectedFrom) {
        encodeAtrAddress4(w, ReflectedFrom, msg.reflectedFrom);
    }
    if (msg.hasXorMappedAddress) {
        encodeAtrAddress4(w, XorMappedAddress, msg.xorMappedAddress);
    }
    if (msg.xorOnly) {
        w.U16(XorOnly);
        w.U16(0);
    }
    if (msg.hasServerName) {
        encodeAtrString(w, ServerName, msg.serverName);
    }
    if (msg.hasSecondaryAddress) {
        encodeAtrAddress4(w, SecondaryAddress, msg.secondaryAddress);
    }
    // Comes last, as the integrity attribute must. The password's length decides about it;
    // msg.hasMessageIntegrity is not consulted here.
    if (password.sizeValue > 0) {
        w.U16(MessageIntegrity);
        w.U16(STUN_INTEGRITY_SIZE);
        w.Bytes(kIntegrityPlaceholder, STUN_INTEGRITY_SIZE);
    }
    // The header always fitted, by the check at the top, so the subtraction cannot wrap. The
    // second test keeps the body within the 16-bit length field.
    if (!w.Ok() || w.Len() - STUN_HEADER_SIZE > 0xFFFF) {
        return 0;
    }
    const size_t body = w.Len() - STUN_HEADER_SIZE;
    // High byte first: a body of 300 bytes (0x012C) is stored as 0x01, 0x2C. The length leaves out
    // the header, whereas the return value includes it.
    buf[2] = static_cast<uint8_t>(body >> 8);
    buf[3] = static_cast<uint8_t>(body);
    return w.Len();
}

bool stunDecodeMessage(const uint8_t *buf, size_t bufLen, StunMessage &msg)
{
    // Clears old content first; the decoding then works on a separate record, so a message that
    // fails halfway leaves msg reset, not partly filled.
    msg = StunMessage{};
    if (buf == nullptr || bufLen < STUN_HEADER_SIZE) {
        return false;
    }
    StunMessage m;
    m.msgHdr.msgType = SDK_LoadBE16(buf);
    m.msgHdr.msgLength = SDK_LoadBE16(buf + 2);
    std::memcpy(m.msgHdr.id, buf + 4, STUN_TRANSACTION_ID_SIZE);
    // The datagram must hold exactly one message: missing bytes and trailing bytes are both
    // refused.
    if (static_cast<size_t>(m.msgHdr.msgLength) + STUN_HEADER_SIZE != bufLen) {
        return false;
    }
    const uint8_t *p = buf + STUN_HEADER_SIZE;
    size_t rest = m.msgHdr.msgLength;
    while (rest > 0) {
        // An attribute header takes 4 bytes; fewer left over would make the two loads below read
        // past the end.
        if (rest < 4) {
            return false;
        }
        const uint16_t type = SDK_LoadBE16(p);
        const size_t len = SDK_LoadBE16(p + 2);
        p += 4;
        rest -= 4;
        // The length is compared with what is left before the decoder touches the value, so the
        // decoders can rely on len readable bytes at p.
        if (len > rest || !decodeAttribute(type, p, len, m)) {
            return false;
        }
        // The next attribute starts right after the value, with no rounding to 4. An address
        // attribute with 12 bytes left takes 4 for its header and 8 for its value and ends the
        // loop.
        p += len;
        rest -= len;
    }
    msg = m;
    return true;
}

/* ---------------------------------------------------------------- tests */

bool stunSendTest(int fd, const StunAddress4 &dest, const StunAtrString &username, const StunAtrString &password,
                  int testNum, uint8_t *idOut)
{
    const TestRequest *t = FindTest(testNum);
    if (t == nullptr) {
        return false;
    }
    StunMessage req;
    stunBuildReqSimple(&req, username, t->changePort, t->changeIp, static_cast<unsigned>(testNum));
    uint8_t buf[STUN_MAX_MESSAGE_SIZE];
    const size_t len = stunEncodeMessage(req, buf, sizeof buf, password);
    if (len == 0) {
        return false;
    }
    // Filled before the send, so idOut holds an id even when the send fails and the result is
    // false.
    if (idOut != nullptr) {
        std::memcpy(idOut, req.msgHdr.id, STUN_TRANSACTION_ID_SIZE);
    }
    const bool sent = stunSendUdp(fd, buf, len, dest.addr, dest.port);
    PauseAfterSend();
    return sent;
}

bool stunTest(const StunAddress4 &dest, int testNum, StunAddress4 *sAddr, uint32_t waitMs)
{
    const TestRequest *t = FindTest(testNum);
    if (t == nullptr) {
        return false;
    }
    // sAddr works both ways: on entry it names the local address and port to bind, and after an
    // answer it receives the mapped address. It is left alone when the result is false.
    const uint32_t interfaceIp = sAddr != nullptr ? sAddr->addr : 0;
    // A given port is tried just once, while a random one gets several picks.
    UdpSocket sock((sAddr != nullptr && sAddr->port != 0) ? stunOpenUdpPort(sAddr->port, interfaceIp)
                                                          : stunOpenRandomUdpPort(interfaceIp));
    if (!sock.Valid()) {
        return false;
    }
    /* Every copy of the request carries one transaction id, as RFC 3489 retransmissions do. */
    StunMessage req;
    stunBuildReqSimple(&req, StunAtrString{}, t->changePort, t->changeIp, static_cast<unsigned>(testNum));
    uint8_t out[STUN_MAX_MESSAGE_SIZE];
    const size_t outLen = stunEncodeMessage(req, out, sizeof out, StunAtrString{});
    if (outLen == 0) {
        return false;
    }
    SentIds sent;
    TransactionId id;
    std::memcpy(id.data(), req.msgHdr.id, id.size());
    sent.Add(testNum, id);
    StunAddress4 destOf[kMaxTestNumber + 1];
    // The index is in range because FindTest accepted testNum. ReceiveAnswer compares the sender
    // with this entry for tests 1 and 10.
    destOf[testNum] = dest;

    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::milliseconds(waitMs);
    // Starting at the current time makes the first pass send at once.
    Clock::time_point nextSend = start;
    uint32_t resendMs = STUN_FIRST_RESEND_MS;
    for (;;) {
        Clock::time_point now = Clock::now();
        // Tested before any send, so a waitMs of 0 returns false without a packet going out.
        if (now >= deadline) {
            return false;
        }
        if (now >= nextSend) {
            (void)stunSendUdp(sock.Get(), out, outLen, dest.addr, dest.port);
            PauseAfterSend();
            // Counts from the planned time, not from now, so the pause after a send does not delay
            // the schedule. With a first interval r, copies are due at 0, r, 3r and 7r, until the
            // doubling reaches STUN_MAX_RESEND_MS.
            nextSend += std::chrono::milliseconds(resendMs);
            resendMs = std::min(resendMs * 2, STUN_MAX_RESEND_MS);
            continue;
        }
        pollfd pfd{sock.Get(), POLLIN, 0};
        // Wakes for whichever comes first, the next copy or the end of the wait; the top of the
        // loop then finds out which it was.
        const int ready = poll(&pfd, 1, MillisecondsUntil(std::min(deadline, nextSend)));
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready <= 0) {
            continue;
        }
        StunMessage answer;
        if (ReceiveAnswer(sock.Get(), sent, destOf, answer) != testNum) {
            continue; /* not ours: keep waiting */
        }
        if (sAddr != nullptr) {
            *sAddr = answer.hasMappedAddress ? answer.mappedAddress.ipv4 : StunAddress4{};
        }
        return true;
    }
}

NatType stunNatType(const StunAddress4 &dest, bool *preservePort, bool *hairpin, int port, uint32_t interfaceIp,
                    uint32_t roundMs)
{
    if (preservePort != nullptr) {
        *preservePort = false;
    }
    if (hairpin != nullptr) {
        *hairpin = false;
    }

    /* Socket 1 at base + 2, socket 2 at base + 4; the pair moves up by 2 until both bind. */
    uint32_t base = (port > 0 && port <= 0xFFFF) ? static_cast<uint32_t>(port) : stunPickRandomPort();
    UdpSocket sock1;
    UdpSocket sock2;
    for (;; base += 2) {
        // Keeps the casts below from wrapping: base 65531 is the last to pass, with ports 65533
        // and 65535.
        if (base + 4 > 0xFFFF) {
            return StunTypeFailure;
        }
        sock1.Reset(stunOpenUdpPort(static_cast<uint16_t>(base + 2), interfaceIp));
        sock2.Reset(stunOpenUdpPort(static_cast<uint16_t>(base + 4), interfaceIp));
        if (sock1.Valid() && sock2.Valid()) {
            break;
        }
    }
    const uint16_t port1 = static_cast<uint16_t>(base + 2);

    SentIds sent;
    StunAddress4 destOf[kMaxTestNumber + 1];
    destOf[1] = dest;
    destOf[2] = dest;
    destOf[3] = dest;
    bool resp1 = false;
    bool resp2 = false;
    bool resp3 = false;
    bool resp10 = false;
    bool respHairpin = false;
    bool sameMapping = true;
    StunAddress4 mapped1;

    auto send = [&](const UdpSocket &sock, int testNum) {
        TransactionId id;
        // Only ids that really went out are recorded. Each call makes a new id, and the earlier
        // ones stay valid.
        if (stunSendTest(sock.Get(), destOf[testNum], StunAtrString{}, StunAtrString{}, testNum, id.data())) {
            sent.Add(testNum, id);
        }
    };
    auto receive = [&](const UdpSocket &sock) {
        StunMessage answer;
        switch (ReceiveAnswer(sock.Get(), sent, destOf, answer)) {
        case 1:
            // Only the first answer counts, so mapped1 stays fixed as the reference for test 10
            // and the time-out count restarts just once.
            if (!resp1) {
                resp1 = true;
                mapped1 = answer.mappedAddress.ipv4;
                if (preservePort != nullptr) {
                    *preservePort = mapped1.port == port1;
                }
                destOf[10] = answer.changedAddress.ipv4;
                destOf[11] = mapped1;
                return true; /* news: the time-out count starts again */
            }
            break;
        case 2:
            resp2 = true;
            break;
        case 3:
            resp3 = true;
            break;
        case 10:
            // Compares the mapping seen from the second destination with the one from the first.
            // Later copies are ignored.
            if (!resp10) {
                resp10 = true;
                sameMapping = SameAddress(answer.mappedAddress.ipv4, mapped1);
            }
            break;
        case 11:
            respHairpin = true;
            break;
        default:
            break;
        }
        return false;
    };

    /* Rounds: the first wait lasts 0 s, every later one roundMs. Datagrams that arrive
     * in between are read without stretching the round, so strays cannot hold it open. */
    int timeouts = 0;
    // Already due, so the first poll returns at once and the first round of requests goes out
    // without a wait.
    Clock::time_point deadline = Clock::now();
    while (timeouts < STUN_NAT_TIMEOUTS) {
        pollfd fds[2] = {{sock1.Get(), POLLIN, 0}, {sock2.Get(), POLLIN, 0}};
        const int ready = poll(fds, 2, MillisecondsUntil(deadline));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return StunTypeFailure;
        }
        if (ready > 0) {
            // A pending socket error makes poll return at once until a read collects it, so
            // POLLERR leads to a read as well.
            if ((fds[0].revents & (POLLIN | POLLERR)) != 0 && receive(sock1)) {
                timeouts = 0;
            }
            if ((fds[1].revents & (POLLIN | POLLERR)) != 0 && receive(sock2)) {
                timeouts = 0;
            }
        }
        // Until the round is over, only reading goes on. Tests 10 and 11, which need the answer to
        // test 1, therefore start with the next round and not on its arrival.
        if (Clock::now() < deadline) {
            continue;
        }
        ++timeouts;
        if (!resp1) {
            send(sock1, 1);
        }
        // Without a usable CHANGED-ADDRESS test 10 is never sent, and sameMapping keeps its
        // initial true.
        if (resp1 && !resp10 && destOf[10].addr != 0 && destOf[10].port != 0) {
            send(sock1, 10);
        }
        // Tests 2 and 3 go through sock2, which sends to dest alone. Through sock1, test 10 would
        // already have opened the NAT's filter towards the server's other address, and an answer
        // from there would prove nothing.
        if (!resp2) {
            send(sock2, 2);
        }
        if (!resp3) {
            send(sock2, 3);
        }
        if (resp1 && !respHairpin && destOf[11].addr != 0 && destOf[11].port != 0) {
            send(sock1, 11);
        }
        // Counted from after the sends, so their pauses lengthen the round beyond roundMs.
        deadline = Clock::now() + std::chrono::milliseconds(roundMs);
    }

    if (hairpin != nullptr) {
        *hairpin = respHairpin;
    }
    if (!resp1) {
        return StunTypeBlocked;
    }
    /* Behind NAT when our mapped address is none of this host's. */
    if (IsLocalAddress(mapped1.addr)) {
        // No NAT here: an answer from the server's other address got through, or something filters
        // unsolicited senders.
        return resp2 ? StunTypeOpen : StunTypeSymFirewall;
    }
    // Must precede the mapping test: an answer from an address we never wrote to means no
    // filtering, and that settles the type.
    if (resp2) {
        return StunTypeConeNat;
    }
    // True only after a test 10 answer with a different mapping; silence on test 10 counts as the
    // same mapping.
    if (!sameMapping) {
        return StunTypeSymNat;
    }
    // Test 3 is answered from another port of the same address. If it gets through, the NAT
    // filters by address alone, otherwise by port too.
    return resp3 ? StunTypeRestrictedNat : StunTypePortRestrictedNat;
}
