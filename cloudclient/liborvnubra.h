/*
 * liborvnubra.h - the cloud core: the library's URL table and sleep time, and one cloud context
 * per connection attempt. A context keeps this host's two NAT mappings towards the STUN server
 * open, reports them, takes the cloud's UDP commands on its first socket (TryStun: punch a hole
 * to a device; TryDetect: send a burst), runs the hole punches and keeps the table of open tunnel
 * sessions.
 *
 * Commands and STUN answers count only when they come from the STUN server address and port the
 * context started with; STUN answers only for requests the context sent.
 */
#ifndef CLOUDCLIENT_LIBORVNUBRA_H
#define CLOUDCLIENT_LIBORVNUBRA_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "nubra_log.h"
#include "nubra_parse.h"

#define NUBRA_DEFAULT_BASE_URL "https://lookup.voldex.invalid"
#define NUBRA_VERSION "1.2.201412251557"
constexpr size_t NUBRA_URL_LEN = 100;        /* each URL of the table, NUL included */
constexpr int NUBRA_DEFAULT_SLEEP_S = 10;    /* sleep time until a client sets its own */
constexpr int NUBRA_STUN_REFRESH_S = 30;     /* bindings are sent again after this much silence */
constexpr int NUBRA_NAT_RECHECK_S = 180;     /* the NAT is classified again this often */
constexpr int NUBRA_STUN_REPEAT_ROUNDS = 6;  /* a repeated second mapping is reported again after */
constexpr size_t NUBRA_SESSIONS = 64;        /* tunnel sessions of one context */
constexpr size_t NUBRA_PENDING = 64;         /* hole punches running at once */
constexpr size_t NUBRA_STUN_RECV_MAX = 2046; /* bytes read from a STUN socket */
constexpr int NUBRA_BINDING_RESENDS = 6;     /* an unanswered binding is sent again this often */
constexpr int NUBRA_PUNCH_ROUNDS = 6;        /* probe rounds after the first probe */
/* A peer still punching probes every round: once heard, this many silent rounds in a row mean its
 * punch has ended (its last probe lost, or it gave up) and ours fails at once. */
constexpr int NUBRA_PUNCH_QUIET_ROUNDS = 2;
constexpr size_t NUBRA_PROBE_RECV_MAX = 256; /* bytes read of a probe */
/* The side that concludes first sends its last probe this often: the peer concludes only on it, and
 * once this side's tunnel owns the port nothing answers the peer's probes any more. */
constexpr int NUBRA_LAST_PROBES = 3;
constexpr int NUBRA_DRAIN_WAIT_US = 3000; /* the last wait of a successful punch */
constexpr size_t NUBRA_DRAIN_MAX = 3000;
constexpr int NUBRA_SESSION_BUFFER = 524288; /* tunnel socket buffers, bytes each way */
constexpr uint64_t NUBRA_RETRY_MS = 2500;    /* tunnel options of a session */
constexpr uint64_t NUBRA_CONNECT_RETRIES = 16;
constexpr uint64_t NUBRA_WINDOW = 64;
/* TryDetect limits: bursts beyond them are refused. */
constexpr int NUBRA_DETECT_MAX_COUNT = 100;
constexpr int NUBRA_DETECT_MIN_INTERVAL_MS = 10;
constexpr int NUBRA_DETECT_MAX_LENGTH = 2048;
constexpr int NUBRA_DETECT_MAX_RUNNING = 4;
constexpr size_t NUBRA_DETECT_FILLER = 1400;

/* ---- process-wide settings ---- */

/* Rebuilds the URL table from base: base, base + "/n", base + "/rs". -1 for null (logged) or a
 * base whose request URL would pass NUBRA_URL_LEN - 1 characters; the table is then unchanged. */
int LibOrvNubra_SetDDNSUrl(const char *base);
/* Copies the device-list URL, the request URL or the base (NUBRA_URL_LEN bytes). */
void LibOrvNubra_GetListUrl(char *out, size_t cap);
void LibOrvNubra_GetStunReqUrl(char *out, size_t cap);
void LibOrvNubra_GetBaseUrl(char *out, size_t cap);
/* Sleep time in seconds: 0 for a value above 0, else -1 (logged). */
int LibOrvNubra_SetSleepTime(int seconds);
int LibOrvNubra_GetSleepTime();

/* ---- contexts ---- */

typedef struct NubraContext NubraContext;

/* The first five fields of a context: what the STUN-info notification reports. */
struct NubraStunInfo {
    int natType; /* 0 to 8, -1 when the STUN server did not resolve */
    char addr1[NUBRA_ADDR_LEN];
    char addr2[NUBRA_ADDR_LEN];
    int port1;
    int port2;
};
typedef int (*NubraStunInfoChangedFunc)(void *user, const NubraStunInfo *info);
/* The end of a hole punch: both addresses null means it failed. */
typedef int (*NubraStunOpenedFunc)(void *user, NubraContext *ctx, const char *sessionId, const char *localAddr,
                                   int localPort, const char *peerAddr, int peerPort, const char *op);
typedef int (*NubraTrafficFunc)(void *user, int kind, int64_t increase, const char *text);

/* A zeroed context, or null without memory (logged). */
NubraContext *LibOrvNubra_NewContext(void);
int LibOrvNubra_SetStunInfoChangedCallBack(NubraContext *ctx, void *user, NubraStunInfoChangedFunc func);
int LibOrvNubra_SetStunOpenedCallBack(NubraContext *ctx, void *user, NubraStunOpenedFunc func);
int LibOrvNubra_SetTrafficCallBack(NubraContext *ctx, void *user, NubraTrafficFunc func);
/* Starts the STUN keep-alive and NAT-check threads against "host[:port]": 0, or -2 when the
 * NAT-check thread cannot start. The NAT type is the process's classification against that server
 * when one was made within NUBRA_NAT_RECHECK_S; otherwise it is StunTypeUnknown while the NAT-check
 * thread classifies, beside the keep-alive loop, whose public ports are reported at once. */
int StartOrvNubra(NubraContext *ctx, const char *stunServer);
/* Forgets the process's last NAT classification: the next context classifies as a process that has
 * just started does. */
void LibOrvNubra_ForgetNatClassification(void);
/* Stops every thread and session of the context and frees it; null is accepted. 0. */
int LibOrvNubra_CleanUpOrvNubra(NubraContext *ctx);
/* With false, TryStun commands are logged and dropped (a device end that does not punch). */
void LibOrvNubra_SetPunchEnabled(NubraContext *ctx, bool enabled);
/* A copy of the context's STUN info. */
void LibOrvNubra_GetStunInfo(NubraContext *ctx, NubraStunInfo *out);
/* The ports of the two STUN sockets (0 while a socket is closed), for tests and the device end. */
void LibOrvNubra_GetStunSocketPorts(NubraContext *ctx, int *port1, int *port2);

/* ---- hole punching and tunnel sessions ---- */

/* The hole punch from localAddr:localPort to the device: 0 on success or when the context is
 * quitting, -1 on failure (reported through the hole-punch notification once the socket was
 * bound). */
int LibOrvNubra_ConnectToTunnelPeer(NubraContext *ctx, const char *sessionId, const char *localAddr, int localPort,
                                    const char *peerAddr, int peerPort, const char *op);
/* Waits at most NUBRA_DRAIN_WAIT_US for a datagram and reads it: its size, 0 when none came. */
int LibOrvNubra_DrainSocket(int fd);
/* 0 created or already there; -1 table full; -2 no socket; -3 bind failed; -4 connect failed;
 * -5 no tunnel endpoint. */
int LibOrvNubra_CreateT2USession(NubraContext *ctx, const char *sessionId, const char *localAddr, int localPort,
                                 const char *peerAddr, int peerPort);
/* 0 added; -1 the tunnel refused the rule; -2 no session with that id. */
int LibOrvNubra_AddT2URule(NubraContext *ctx, const char *sessionId, int mode, const char *service, const char *addr,
                           uint16_t port);
/* 0 closed; -1 no session with that id. */
int LibOrvNubra_CloseT2USession(NubraContext *ctx, const char *sessionId);
/* Open sessions of the context. */
int LibOrvNubra_SessionCount(NubraContext *ctx);
/* Tunnel packets the session's tunnel has received from the peer (t2u_get_forward_stat counter 4);
 * -1 when there is no session with that id. */
int64_t LibOrvNubra_T2UPacketsFromPeer(NubraContext *ctx, const char *sessionId);
/* Each open session's id followed by its tunnel's state (t2u_describe_forward), for a
 * failure's record. */
std::string LibOrvNubra_DescribeT2USessions(NubraContext *ctx);

/* How far the hole punch of a session id has come: no command for it yet, punching with nothing
 * from the peer so far, a probe of the peer's carrying the id arrived, or the punch failed. The
 * last NUBRA_PENDING ids are remembered. */
enum {
    NUBRA_PUNCH_NONE = 0,
    NUBRA_PUNCH_STARTED = 1,
    NUBRA_PUNCH_HEARD = 2,
    NUBRA_PUNCH_FAILED = 3
};
int LibOrvNubra_PunchProgress(NubraContext *ctx, const char *sessionId);
/* Starts a TryDetect burst: count datagrams of length bytes, intervalMs apart, from src to dst.
 * 0; -1 when the thread cannot start or the burst passes a limit (refused, logged). */
int LibOrvNubra_StartUdpForward(void *unused, const char *srcAddr, int srcPort, const char *dstAddr, int dstPort,
                                int length, int count, int intervalMs);
/* Formats datagram index of a burst into out (length bytes of a 2,048-byte text). */
size_t LibOrvNubra_FormatBurstDatagram(int index, int length, char *out, size_t cap);

#endif /* CLOUDCLIENT_LIBORVNUBRA_H */
