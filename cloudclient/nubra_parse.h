/*
 * nubra_parse.h - readers of what the cloud and the device send: the UDP commands (TryStun,
 * TryDetect), the hole-punch probes and the device list. Pure functions over a byte range: they
 * never read past it, find elements by plain text search (nesting and other elements ignored),
 * take an element's text up to the next '<' cut to its field, and read numbers as decimal.
 */
#ifndef CLOUDCLIENT_NUBRA_PARSE_H
#define CLOUDCLIENT_NUBRA_PARSE_H

#include <cstddef>
#include <cstdint>

constexpr size_t NUBRA_ADDR_LEN = 16;      /* dotted IPv4 text with its NUL */
constexpr size_t NUBRA_ID_LEN = 64;        /* session ids: 63 characters */
constexpr size_t NUBRA_OP_LEN = 256;       /* operation texts: 255 characters */
constexpr size_t NUBRA_SN_LEN = 128;       /* device serial numbers */
constexpr size_t NUBRA_NAME_LEN = 72;      /* device names */
constexpr size_t NUBRA_STUN_HOST_LEN = 20; /* the list's STUN server address */
constexpr size_t NUBRA_MAX_DEVICES = 64;   /* slots of one account */
constexpr size_t NUBRA_PROBE_MAX = 255;    /* characters of one probe */

/* Copies the text after the first occurrence of tag up to the next '<' (or the end of the range)
 * into out, cut to cap - 1 characters. false, with out empty, when the tag is not there. */
bool NubraFindText(const char *buf, size_t len, const char *tag, char *out, size_t cap);

enum NubraCommandKind {
    NUBRA_CMD_OTHER = 0,
    NUBRA_CMD_TRY_STUN = 1,
    NUBRA_CMD_TRY_DETECT = 2,
};

/* A TryStun command: the device's public address and port and the session id of the punch. */
struct NubraTryStun {
    char peerAddr[NUBRA_ADDR_LEN];
    int peerPort; /* the second number of "<sp>a;b</sp>", 0 unless both were read */
    char sessionId[NUBRA_ID_LEN];
    char op[NUBRA_OP_LEN];
};

/* A TryDetect command: a burst of numbered datagrams; a missing element reads as 0 or empty. */
struct NubraTryDetect {
    char srcAddr[NUBRA_ADDR_LEN];
    int srcPort;
    char dstAddr[NUBRA_ADDR_LEN];
    int dstPort;
    int length;
    int count;
    int intervalMs;
};

struct NubraCommand {
    NubraCommandKind kind;
    NubraTryStun stun;
    NubraTryDetect detect;
};

/* Reads one datagram of the cloud. A TryStun lacking the peer address, the session id or a
 * non-zero peer port reads as NUBRA_CMD_OTHER with *incomplete set (when wanted). */
NubraCommandKind LibOrvNubra_ParseCommand(const uint8_t *buf, size_t len, NubraCommand *out,
                                          bool *incomplete = nullptr);

/* A probe: "<root><PeerID>id</PeerID><PeerIP>addr</PeerIP><PeerPort>port</PeerPort></root>". */
struct NubraProbe {
    char id[NUBRA_ID_LEN];
    char addr[NUBRA_ADDR_LEN];
    int port;
};
/* Reads a probe; missing elements leave the id and address empty and the port 0. */
void LibOrvNubra_ParsePeerProbe(const uint8_t *buf, size_t len, NubraProbe *out);
/* Writes a probe into out (NUBRA_PROBE_MAX + 1 bytes): its length, or 0 when it does not fit. */
size_t LibOrvNubra_FormatProbe(const char *id, const char *addr, int port, char *out, size_t cap);

/* One listed device. */
struct NubraListedDevice {
    char sn[NUBRA_SN_LEN];
    char name[NUBRA_NAME_LEN];
};
/* The account's device list: serial numbers and names in order of appearance (a serial number
 * and a name belong together by their position), the count of names taken and the first "<sip>"
 * element. */
struct NubraDeviceList {
    NubraListedDevice devices[NUBRA_MAX_DEVICES];
    int count;
    char stunHost[NUBRA_STUN_HOST_LEN];
};
void LibOrvNubra_ParseDeviceList(const char *buf, size_t len, NubraDeviceList *out);

/* The decimal integer at the start of [p, end) after optional blanks and a sign; false when
 * there is none or it does not fit 32 bits. *next gets the first byte after it. */
bool NubraReadInt(const char *p, const char *end, int *value, const char **next);

#endif /* CLOUDCLIENT_NUBRA_PARSE_H */
