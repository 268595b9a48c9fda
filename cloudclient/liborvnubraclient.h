/*
 * liborvnubraclient.h - the cloud client: one cloud account's credentials and device list, one
 * connection attempt at a time (a fresh cloud context, the TryStun request and its re-posts, the
 * tunnel session once the hole is punched, one TryTurn when the last punch fails), and the tunnel
 * keep-alive.
 *
 * Lock order: the rule mutex, then the request mutex. The STUN-wait mutex is taken alone.
 */
#ifndef CLOUDCLIENT_LIBORVNUBRACLIENT_H
#define CLOUDCLIENT_LIBORVNUBRACLIENT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "liborvnubra.h"

constexpr size_t NUBRA_CRED_LEN = 64;   /* user name and password, 63 characters */
constexpr size_t NUBRA_MODE_LEN = 32;   /* tunnel-mode text */
constexpr size_t NUBRA_BODY_MAX = 4095; /* characters of a connect request */
constexpr int NUBRA_LIST_TRIES = 3;
constexpr int NUBRA_LIST_PAUSE_MS = 10;
constexpr int NUBRA_CLIENT_SLEEP_S = 1;     /* the client's sleep time for its contexts */
constexpr int NUBRA_STUN_READY_WAIT_S = 10; /* wait for both public ports */
/* TryStun is posted again, with a new session id, when its UDP command or the device's probes
 * seem lost: no command after NUBRA_TRYSTUN_COMMAND_WAIT_MS, a punch that heard nothing from the
 * peer after NUBRA_TRYSTUN_SILENT_WAIT_MS (three probe rounds), or a punch that failed; at most
 * NUBRA_TRYSTUN_REPOSTS times per attempt, and only then is TryTurn posted. A punch that heard
 * the peer is looked at again every NUBRA_TRYSTUN_RECHECK_MS. */
constexpr int NUBRA_TRYSTUN_COMMAND_WAIT_MS = 1000;
constexpr int NUBRA_TRYSTUN_SILENT_WAIT_MS = 3000;
constexpr int NUBRA_TRYSTUN_RECHECK_MS = 1000;
constexpr int NUBRA_TRYSTUN_REPOSTS = 3;
constexpr int NUBRA_TRYSTUN_PORT_POLL_MS = 50; /* while the next second mapping is not known */
/* A new tunnel is handed over only once the device's end has answered through it: the answer to a
 * connection to the keep-alive service, whose connect requests go out at 0, 0.1, 0.3, 0.7 and 1.5 s.
 * A punch can end on our side alone (the three probes that end it on the device's side all lost);
 * such a tunnel carries nothing, and is given up after NUBRA_PEER_ANSWER_WAIT_MS for a new punch. */
constexpr int NUBRA_PEER_ANSWER_WAIT_MS = 3000;
constexpr int NUBRA_PEER_ANSWER_POLL_MS = 10;
constexpr int NUBRA_KEEPALIVE_FIRST_PORT = 10000;
constexpr int NUBRA_KEEPALIVE_BUDGET = 25;   /* a failed probe costs 25: the second in a row ends it */
constexpr int NUBRA_KEEPALIVE_PERIOD_S = 25; /* between probes, in one-second steps */
constexpr int NUBRA_KEEPALIVE_RECV_S = 10;   /* wait for the device's bytes */
constexpr size_t NUBRA_KEEPALIVE_READ = 256;
constexpr int NUBRA_ID_RANDOM_BYTES = 32;
#define NUBRA_KEEPALIVE_SERVICE "NubraKeepAlive"
#define NUBRA_LISTEN_ADDR "127.0.0.1" /* every tunnel listener of this host */

typedef struct NubraClient NubraClient;
typedef int (*NubraTunnelConnectedFunc)(void *user, const char *sessionId, const char *tunnelMode);
typedef int (*NubraTunnelClosedFunc)(void *user, const char *sessionId);

/* Request kinds of LibOrvNubra_ClientPostStunReq2. */
enum {
    NUBRA_REQ_TRY_STUN = 1,
    NUBRA_REQ_TRY_TURN = 2
};

/* The certificate authorities (a PEM file) a cloud with a private certificate is checked against,
 * beside the system's, in every request of every client from now on; null or "" for the system's
 * alone. */
void LibOrvNubra_SetCaFile(const char *path);

/* A client for the account (texts cut to 63 characters), or null without memory. */
NubraClient *LibOrvNubra_CreateClient(const char *user, const char *password);
/* Stops the keep-alive, cleans up the context and frees the client: 0, or -1 for null. */
int LibOrvNubra_DeleteClient(NubraClient *client);
int LibOrvNubra_SetClientTunnelConnectedCallBack(NubraClient *client, void *user, NubraTunnelConnectedFunc func);
int LibOrvNubra_SetClientTunnelClosedCallBack(NubraClient *client, void *user, NubraTunnelClosedFunc func);

/* Up to NUBRA_LIST_TRIES device-list exchanges: 200, or the last failing result. */
int LibOrvNubra_ListAllMyDevices(NubraClient *client);
/* One device-list exchange: 200 when at least one device was listed, else -1. */
int LibOrvNubra_ListAllMyDevicesNoRetry(NubraClient *client);
/* A new attempt and TryStun for the serial number; 0 whatever happened. */
int LibOrvNubra_ClientTryConnectDevice(NubraClient *client, const char *sn);
/* Replaces the context with a fresh one and waits for both public ports. 0. */
int LibOrvNubra_ClientTryConnectDeviceViaTennel2_BeginNewT2UPair(NubraClient *client);
/* A new session id for the device and TryStun: 0, or -1 when the serial number is not listed or
 * no id could be drawn. A TryStun (op empty) that the cloud accepted, or did not answer with a
 * refusal (the post failed, or an HTTP error came back), starts the attempt's re-post schedule: a
 * post lost on the way is posted again like a lost command. */
int LibOrvNubra_ClientPostTryStun(NubraClient *client, const char *sn, const char *op);
/* The re-post schedule: milliseconds until TryStun is due again (or, for a punch that heard the
 * peer, until it is looked at again) for a post elapsedMs ago whose punch has come as far as
 * progress (NUBRA_PUNCH_*), after reposts re-posts; 0 when it is due now, -1 when no re-post is
 * left. msPerSecond scales the waits. */
int LibOrvNubra_TryStunRepostInMs(int progress, int64_t elapsedMs, int reposts, uint32_t msPerSecond);
/* Runs the attempt's schedule: re-posts TryStun when it is due. Milliseconds until it should be
 * called again, or -1 when nothing is left to do. Called by whoever waits for the tunnel. */
int LibOrvNubra_ClientTryStunTick(NubraClient *client);
/* One connect request: 0 accepted, NUBRA_POST_REFUSED serial number not listed, request too long
 * or answered without the acceptance mark, else the HTTP status (NUBRA_POST_UNANSWERED for a failed
 * transfer). */
constexpr int NUBRA_POST_REFUSED = -1;
constexpr int NUBRA_POST_UNANSWERED = -3;
int LibOrvNubra_ClientPostStunReq2(NubraClient *client, const char *sn, int kind, const char *op);
/* Formats the body of a connect request; false when it would pass NUBRA_BODY_MAX characters. */
bool LibOrvNubra_FormatStunReq(const char *kind, const char *name, const char *user, const char *password, int port1,
                               int port2, const char *cid, const char *natName, const char *addr1, const char *addr2,
                               const char *op, std::string *out);
/* The name of a NAT type code. */
const char *LibOrvNubra_NatTypeName(int natType);

/* The context's notifications (exposed for tests). */
int ClientStunInfoChanged(void *user, const NubraStunInfo *info);
int ClientStunOpened(void *user, NubraContext *ctx, const char *sessionId, const char *localAddr, int localPort,
                     const char *peerAddr, int peerPort, const char *op);

/* A TCP socket bound to 127.0.0.1 at port, returned open; -1 when the bind fails. */
int LibOrvNubra_TestBindPort(int port);
/* A new session id (35 characters, upper-case hex in groups of 8-4-4-16) into out
 * (NUBRA_ID_LEN bytes): 0, or -1 when the kernel gives no random bytes. */
int LibOrvNubra_NewRandomId(char *out, size_t cap);

/* What a client holds, for its user and tests. */
NubraContext *LibOrvNubra_GetClientContext(NubraClient *client);
int LibOrvNubra_GetDeviceCount(NubraClient *client);
/* Copies slot i (0 to NUBRA_MAX_DEVICES - 1): serial number, name, session id. false for a bad i. */
bool LibOrvNubra_GetDeviceSlot(NubraClient *client, int i, char *sn, size_t snCap, char *name, size_t nameCap,
                               char *sessionId, size_t idCap);
/* Finds the slot whose session id (or UDP session id) is sessionId: its index, or -1. */
int LibOrvNubra_FindSessionSlot(NubraClient *client, const char *sessionId);
void LibOrvNubra_GetClientStunHost(NubraClient *client, char *out, size_t cap);
/* The keep-alive listener port of the last tunnel, 0 when none. */
int LibOrvNubra_GetKeepAlivePort(NubraClient *client);
/* Keep-alive threads still running. */
int LibOrvNubra_KeepAliveThreads(NubraClient *client);

#endif /* CLOUDCLIENT_LIBORVNUBRACLIENT_H */
