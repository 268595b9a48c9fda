/*
 * sdk_t2u.h - the SDK's tunnel glue: TCP-over-UDP tunnels to a cloud device, this phone's public
 * address by STUN, and the cloud service URLs.
 *
 * A tunnel object holds one cloud client (cloudclient/liborvnubraclient.h). SDK_T2U_Connect lists
 * the account's devices, asks the cloud to connect the device and waits for the tunnel; once it is
 * up, the device's services listen on 127.0.0.1 at ports from process-wide counters, and the
 * caller's record gets them in its NAT slots.
 */
#ifndef SDK_T2U_H
#define SDK_T2U_H

#include <cstddef>
#include <cstdint>

struct SDK_CLOUD_DEV_INFO_S;
struct NubraClient;

/* One tunnelled login attempt; opaque to its users. */
typedef struct SDK_T2U_S SDK_T2U_S;

/* A new tunnel object (no cloud client, wait time 0, no target record), or null without memory. */
SDK_T2U_S *SDK_T2U_Create(void);
/* Prints the tunnel's state (each T2U session of its client: datagrams each way, when the device
 * end was last heard, the carried connections) through the log sink, so that a login that failed
 * through the tunnel leaves it in the log before the object goes. */
void SDK_T2U_PrintState(SDK_T2U_S *pstT2U);
/* Deletes the object with its cloud client and listeners; null is ignored. */
void SDK_T2U_Destroy(SDK_T2U_S *pstT2U);
/* How long SDK_T2U_Connect waits, in seconds: 0, or -1 for a negative value (nothing stored). */
int32_t SDK_T2U_SetWaitTime(SDK_T2U_S *pstT2U, int32_t lSeconds);
/* 0 when the tunnel to the device is up within the wait time (the record's NAT "http", "rtsp",
 * "live" and "sdk" ports then hold the local listener ports), -1 otherwise. The STUN server
 * address is accepted and not used. */
int32_t SDK_T2U_Connect(SDK_T2U_S *pstT2U, const char *pcUser, const char *pcPassword, const char *pcSerial,
                        const char *pcStunServer, struct SDK_CLOUD_DEV_INFO_S *pstDevInfo);

/* This phone's public IPv4 address (dotted text, at most SDK_T2U_PUBLIC_ADDR_LEN bytes with the
 * NUL) and mapped port, by an RFC 3489 binding request (test 1) from 0.0.0.0 and any local port
 * to the STUN server. 0 (with "0.0.0.0" and port 0 when no answer came), -1 for a null address
 * pointer, -2 when the STUN server's name does not resolve. */
constexpr size_t SDK_T2U_PUBLIC_ADDR_LEN = 20;
int32_t SDK_T2U_GetPublicAddr(char *pcAddr, int32_t *plPort);

/* Hands a new cloud base URL to the cloud library (LibOrvNubra_SetDDNSUrl) and rebuilds the seven
 * service URLs from it: the base, then the base followed by "/m", "/n", "/s", "/r", "/p" and
 * "/rs". 0; -1 for null or a base whose "/rs" URL would not fit SDK_T2U_URL_LEN - 1 characters
 * (nothing changes). */
int32_t SDK_T2U_SetCloudUrl(const char *pcUrl);
/* The private certificate authorities (PEM file) of the cloud for the cloud library's requests
 * (device list, connect requests); null or "" for the system's alone. */
void SDK_T2U_SetCloudCaFile(const char *pcPath);

/* ---- the tunnel's services ---- */
#define SDK_T2U_SERVICE_HTTP "HttpPort"
#define SDK_T2U_SERVICE_RTSP "RTSPPort"
#define SDK_T2U_SERVICE_MEDIA "MediaPort"
#define SDK_T2U_SERVICE_SDK "SdkMapPort"
#define SDK_T2U_SERVICE_HTTPMAP "HttpMapPort"
#define SDK_T2U_LISTEN_ADDR "127.0.0.1" /* the listeners serve this host only */

/* The tunnel-connected notification of the cloud client (pUser is the tunnel object): adds the
 * five service listeners, writes their ports into the record and wakes SDK_T2U_Connect. Nothing
 * is added or written once Connect stopped waiting. The last rule's result, or -1. */
int SDK_T2U_OnTunnelConnected(void *pUser, const char *pcSessionId, const char *pcTunnelMode);
/* Adds one listener rule on the next free port of the service's process-wide counter (after 65535
 * the counter starts again at its first port; one pass at most). 0, -2 when the session is gone,
 * -1 when no port was found or the arguments are wrong. */
int32_t SDK_T2U_AddServiceRule(struct NubraClient *pClient, const char *pcSessionId, int32_t lMode,
                               const char *pcService, const char *pcAddr, int32_t *plCounter);
/* A TCP socket bound to 127.0.0.1 at the port, left open for the caller to close; -1 when the bind
 * fails. */
int32_t SDK_T2U_BindTestPort(int32_t lPort);
/* The cloud library's log function: one time-stamped line "... t2u <text>" on standard output. */
void SDK_T2U_LogSink(int32_t lLevel, const char *pcText);
/* The current value of a service's port counter (the last port handed out), -1 for another name. */
int32_t SDK_T2U_PeekServicePort(const char *pcService);
/* Sets a service's port counter to a value in its range (its first port - 1 to 65535), as if the
 * process had handed out ports up to it: 0, or -1 for another name or a value out of range. */
int32_t SDK_T2U_SetServicePort(const char *pcService, int32_t lValue);

/* ---- configuration of the remote-access side ---- */
constexpr size_t SDK_T2U_URL_COUNT = 7;
constexpr size_t SDK_T2U_URL_LEN = 100; /* each service URL, NUL included */
enum SDK_T2U_URL_INDEX_E : uint32_t {
    SDK_T2U_URL_BASE = 0,
    SDK_T2U_URL_M = 1,
    SDK_T2U_URL_N = 2,
    SDK_T2U_URL_S = 3,
    SDK_T2U_URL_R = 4,
    SDK_T2U_URL_P = 5,
    SDK_T2U_URL_RS = 6,
};
/* Copies service URL ulIndex (empty before the first SDK_T2U_SetCloudUrl); 0, or -1 for a bad
 * index or a null buffer. */
int32_t SDK_T2U_GetCloudUrl(uint32_t ulIndex, char *pcOut, size_t ulSize);

#define SDK_T2U_DEFAULT_STUN_HOST "stun.voldex.invalid"
constexpr size_t SDK_T2U_STUN_HOST_LEN = 64;
constexpr uint16_t SDK_T2U_DEFAULT_STUN_PORT = 3478;
constexpr uint32_t SDK_T2U_DEFAULT_STUN_WAIT_MS = 3001; /* whole binding test */
constexpr uint32_t SDK_T2U_STUN_FIRST_RETRY_MS = 100;   /* retransmissions double from here */
constexpr uint32_t SDK_T2U_STUN_MAX_RETRY_MS = 1600;    /* ... up to this interval */

/* The STUN server of the public-address test: 0, or -1 for a null/empty host or one of
 * SDK_T2U_STUN_HOST_LEN characters or more. Port 0 restores the default port. */
int32_t SDK_T2U_SetStunServer(const char *pcHost, uint16_t usPort);
/* Whole wait of the binding test in milliseconds; 0 restores the default. */
void SDK_T2U_SetStunWaitMs(uint32_t ulWaitMs);
/* Scales every SDK_T2U_Connect wait: a wait of N seconds lasts N * ulMsPerSecond ms (1000 by
 * default; tests shorten it). 0 restores the default. */
void SDK_T2U_SetWaitScaleMs(uint32_t ulMsPerSecond);

/* ---- STUN binding (RFC 3489) ---- */
constexpr size_t SDK_STUN_HEADER_LEN = 20;
constexpr size_t SDK_STUN_TXID_LEN = 16;
constexpr uint16_t SDK_STUN_BINDING_REQUEST = 0x0001;
constexpr uint16_t SDK_STUN_BINDING_RESPONSE = 0x0101;
constexpr uint16_t SDK_STUN_ATTR_MAPPED_ADDRESS = 0x0001;
constexpr size_t SDK_STUN_MAX_MESSAGE = 576; /* largest datagram read */

/* Writes a 20-byte binding request with the given transaction ID. */
void SDK_T2U_BuildBindingRequest(const uint8_t aucTxId[SDK_STUN_TXID_LEN], uint8_t aucOut[SDK_STUN_HEADER_LEN]);
/* Reads a binding response for the given transaction ID: 0 with the MAPPED-ADDRESS (IPv4) as
 * dotted text (ulAddrSize bytes at most) and port, or -1 when the bytes are not such a response. */
int32_t SDK_T2U_ParseBindingResponse(const uint8_t *pucMsg, size_t ulLen, const uint8_t aucTxId[SDK_STUN_TXID_LEN],
                                     char *pcAddr, size_t ulAddrSize, uint16_t *pusPort);

#endif /* SDK_T2U_H */
