/*
 * stun.h - the classic STUN client (RFC 3489): the message record and its wire form, binding
 * requests with CHANGE-REQUEST, one binding exchange, and the NAT classification built on tests
 * I, II and III.
 *
 * Encoding and decoding are pure functions over bytes. The exchanges open and close their own
 * sockets and may run on several threads at once; they share nothing but the kernel's random
 * source. An answer counts only when its whole transaction id is one that the exchange sent for
 * that test and, for tests 1 and 10, when it comes from where that request went.
 */
#ifndef CLOUDCLIENT_STUN_H
#define CLOUDCLIENT_STUN_H

#include <cstddef>
#include <cstdint>

#include "udp.h"

constexpr uint16_t STUN_DEFAULT_PORT = 3478;
constexpr uint16_t STUN_MIN_SERVER_PORT = 1024;  /* server ports below are refused */
constexpr uint16_t STUN_MAX_SERVER_PORT = 65534; /* ... and above */
constexpr size_t STUN_MAX_SERVER_NAME = 511;     /* "host" or "host:port", characters */
constexpr size_t STUN_MAX_STRING = 256;          /* string attributes are shorter */
constexpr size_t STUN_MAX_UNKNOWN_ATTRIBUTES = 8;
constexpr size_t STUN_MAX_MESSAGE_SIZE = 2048; /* encode and receive buffers */
constexpr size_t STUN_HEADER_SIZE = 20;
constexpr size_t STUN_TRANSACTION_ID_SIZE = 16;
constexpr size_t STUN_INTEGRITY_SIZE = 20;
constexpr size_t STUN_ADDRESS_ATTR_SIZE = 8;
constexpr uint8_t STUN_FAMILY_IPV4 = 0x01;

constexpr uint32_t STUN_TEST_WAIT_MS = 3001;      /* one exchange waits this long for its answer */
constexpr uint32_t STUN_FIRST_RESEND_MS = 100;    /* ... sending again after this, */
constexpr uint32_t STUN_MAX_RESEND_MS = 1600;     /* doubling up to this interval */
constexpr uint32_t STUN_SEND_PAUSE_MS = 10;       /* pause after each request */
constexpr uint32_t STUN_NAT_ROUND_MS = 150;       /* classification: every wait but the first */
constexpr int STUN_NAT_TIMEOUTS = 7;              /* classification: rounds without news */
constexpr uint16_t STUN_RANDOM_PORT_BASE = 16384; /* random ports: 16384 to 32767 */
constexpr int STUN_RANDOM_PORT_PICKS = 8;         /* picks of a random local port before giving up */

/* Message types */
constexpr uint16_t BindRequestMsg = 0x0001;
constexpr uint16_t BindResponseMsg = 0x0101;
constexpr uint16_t BindErrorResponseMsg = 0x0111;

/* Attribute types */
constexpr uint16_t MappedAddress = 0x0001;
constexpr uint16_t ResponseAddress = 0x0002;
constexpr uint16_t ChangeRequest = 0x0003;
constexpr uint16_t SourceAddress = 0x0004;
constexpr uint16_t ChangedAddress = 0x0005;
constexpr uint16_t Username = 0x0006;
constexpr uint16_t Password = 0x0007;
constexpr uint16_t MessageIntegrity = 0x0008;
constexpr uint16_t ErrorCode = 0x0009;
constexpr uint16_t UnknownAttribute = 0x000A;
constexpr uint16_t ReflectedFrom = 0x000B;
constexpr uint16_t XorMappedAddressStund = 0x0020; /* stund's registered number, read like 0x8020 */
constexpr uint16_t XorOnly = 0x0021;
constexpr uint16_t XorMappedAddress = 0x8020;
constexpr uint16_t ServerName = 0x8022;
constexpr uint16_t SecondaryAddress = 0x8050;

/* CHANGE-REQUEST flags */
constexpr uint32_t ChangeIpFlag = 0x04;
constexpr uint32_t ChangePortFlag = 0x02;

/* An IPv4 address and port, both in host order. */
struct StunAddress4 {
    uint16_t port = 0;
    uint32_t addr = 0;
};

struct StunAtrAddress4 {
    uint8_t pad = 0;
    uint8_t family = STUN_FAMILY_IPV4;
    StunAddress4 ipv4;
};

struct StunAtrChangeRequest {
    uint32_t value = 0;
};

struct StunAtrError {
    uint8_t errorClass = 0; /* hundreds of the code, 1 to 6 */
    uint8_t number = 0;     /* the code modulo 100 */
    char reason[STUN_MAX_STRING] = {};
    uint16_t sizeReason = 0;
};

struct StunAtrUnknown {
    uint16_t attrType[STUN_MAX_UNKNOWN_ATTRIBUTES] = {};
    uint16_t numAttributes = 0;
};

struct StunAtrString {
    char value[STUN_MAX_STRING] = {};
    uint16_t sizeValue = 0;
};

struct StunAtrIntegrity {
    char hash[STUN_INTEGRITY_SIZE] = {};
};

struct StunMsgHdr {
    uint16_t msgType = 0;
    uint16_t msgLength = 0;
    uint8_t id[STUN_TRANSACTION_ID_SIZE] = {};
};

/* The decoded header and, for each attribute, a presence flag and its value. */
struct StunMessage {
    StunMsgHdr msgHdr;

    bool hasMappedAddress = false;
    StunAtrAddress4 mappedAddress;
    bool hasResponseAddress = false;
    StunAtrAddress4 responseAddress;
    bool hasChangeRequest = false;
    StunAtrChangeRequest changeRequest;
    bool hasSourceAddress = false;
    StunAtrAddress4 sourceAddress;
    bool hasChangedAddress = false;
    StunAtrAddress4 changedAddress;
    bool hasUsername = false;
    StunAtrString username;
    bool hasPassword = false;
    StunAtrString password;
    bool hasMessageIntegrity = false;
    StunAtrIntegrity messageIntegrity;
    bool hasErrorCode = false;
    StunAtrError errorCode;
    bool hasUnknownAttributes = false;
    StunAtrUnknown unknownAttributes;
    bool hasReflectedFrom = false;
    StunAtrAddress4 reflectedFrom;
    bool hasXorMappedAddress = false;
    StunAtrAddress4 xorMappedAddress; /* as it came, the XOR not undone */
    bool xorOnly = false;
    bool hasServerName = false;
    StunAtrString serverName;
    bool hasSecondaryAddress = false;
    StunAtrAddress4 secondaryAddress;
};

/* NAT classification codes */
enum NatType {
    StunTypeUnknown = 0,           /* never produced by the classification */
    StunTypeFailure = 1,           /* waiting on the test sockets failed, or no socket pair binds */
    StunTypeOpen = 2,              /* not behind NAT, test 2 answered */
    StunTypeBlocked = 3,           /* test 1 never answered */
    StunTypeConeNat = 4,           /* behind NAT, test 2 answered */
    StunTypeRestrictedNat = 5,     /* behind NAT, same mapping, test 3 answered */
    StunTypePortRestrictedNat = 6, /* behind NAT, same mapping, test 3 not answered */
    StunTypeSymNat = 7,            /* behind NAT, the mapping towards the other address differs */
    StunTypeSymFirewall = 8,       /* not behind NAT, test 2 not answered */
};

/* "host" or "host:port" (at most STUN_MAX_SERVER_NAME characters) to an address: the port after
 * ':' counts only when the rest of the text is a number, else STUN_DEFAULT_PORT; a port outside
 * 1024 to 65534 is refused. The host is looked up (first IPv4 address). true on success. */
bool stunParseServerName(const char *name, StunAddress4 &addr);
/* The first IPv4 address of a host name or dotted text into addr.addr (the port is kept); prints
 * "error was :%d\n" when the lookup fails. */
bool stunResolveHost(const char *host, StunAddress4 &addr);
/* A random port from 16384 to 32767 (from the pick set by stunSetPortPick when there is one). */
uint16_t stunPickRandomPort();
/* Where random local ports come from: pick(user) instead of the kernel's random source, or the
 * kernel's again with a null pick. Lets a test know which port comes first. */
using StunPortPick = uint16_t (*)(void *user);
void stunSetPortPick(StunPortPick pick, void *user);
/* A UDP socket on a random local port (stunPickRandomPort) on interfaceIp, picking again while the
 * port picked is taken, at most STUN_RANDOM_PORT_PICKS times; then -1 after printing "No free
 * local port for STUN after %d picks\n". The port taken goes to *portOut when given. */
int stunOpenRandomUdpPort(uint32_t interfaceIp, uint16_t *portOut = nullptr);

/* A Binding Request with a fresh transaction id (16 bytes from the kernel's random source, byte 0
 * replaced by testNum when that is not 0), one CHANGE-REQUEST (0x02 change port, 0x04 change IP)
 * and a USERNAME when one is given (padded with zeros to a multiple of 4). */
void stunBuildReqSimple(StunMessage *msg, const StunAtrString &username, bool changePort, bool changeIp,
                        unsigned int testNum = 0);
/* The wire form of msg: header, then the present attributes in the order MAPPED-ADDRESS,
 * RESPONSE-ADDRESS, CHANGE-REQUEST, SOURCE-ADDRESS, CHANGED-ADDRESS, USERNAME, PASSWORD,
 * ERROR-CODE, UNKNOWN-ATTRIBUTES, REFLECTED-FROM, XOR-MAPPED-ADDRESS, XOR-ONLY, SERVER-NAME,
 * SECONDARY-ADDRESS and, when a password is given, a MESSAGE-INTEGRITY placeholder. The total
 * length, or 0 when it does not fit bufLen or a string is not a multiple of 4 bytes long. */
size_t stunEncodeMessage(const StunMessage &msg, uint8_t *buf, size_t bufLen, const StunAtrString &password);
/* true for a valid message (then msg holds it), false otherwise (then msg is cleared): the
 * header's length must match, attributes must end exactly at the end, address attributes must be
 * 8 bytes of family 1, strings multiples of 4 shorter than 256 bytes, and an unlisted type up to
 * 0x7FFF makes the message invalid (higher ones are skipped). The message type is not checked. */
bool stunDecodeMessage(const uint8_t *buf, size_t bufLen, StunMessage &msg);

/* Builds the request of test testNum (1, 2, 3, 4, 5, 10 or 11; anything else is refused), sends
 * it from fd to dest and pauses STUN_SEND_PAUSE_MS. The transaction id goes to idOut when given.
 * true when the whole request went out. */
bool stunSendTest(int fd, const StunAddress4 &dest, const StunAtrString &username, const StunAtrString &password,
                  int testNum, uint8_t *idOut = nullptr);
/* One exchange: opens a socket at sAddr (a random port when its port is 0, picked again while
 * taken, see stunOpenRandomUdpPort; any interface when sAddr is null), sends test testNum to dest and again after 100 ms, doubling up to 1.6 s, waiting
 * at most waitMs for the answer. With an answer its MAPPED-ADDRESS goes into *sAddr (zeros when
 * it had none) and the result is true; without one *sAddr keeps its values. */
bool stunTest(const StunAddress4 &dest, int testNum, StunAddress4 *sAddr, uint32_t waitMs = STUN_TEST_WAIT_MS);
/* The NAT classification against dest from a socket pair at port + 2 and port + 4 (a random base
 * when port is 0; the next pair two ports higher while one does not bind) on interfaceIp (0 or
 * 127.0.0.1: any). Reports whether the mapping kept socket 1's port and whether a request to our
 * own mapped address came back (hairpin), when asked. It ends after STUN_NAT_TIMEOUTS rounds of
 * roundMs without news. */
NatType stunNatType(const StunAddress4 &dest, bool *preservePort, bool *hairpin, int port, uint32_t interfaceIp,
                    uint32_t roundMs = STUN_NAT_ROUND_MS);

#endif /* CLOUDCLIENT_STUN_H */
