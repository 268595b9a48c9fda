/*
 * sdk_cloud.h - the SDK's cloud lookups and device page probes: the cloud lookup service ("v3/s"
 * by DDNS name, "m/<name>" by cloud account) with its settings and the process-wide base URL,
 * and the device's "Version.html" and port pages that tell its protocol and service ports.
 *
 * Every operation runs on the calling thread over the HTTP transport (sdk_http.h). Results are
 * the SDK's error numbers (VoldexNetSDKErr.h), 0 for success, unless stated.
 */
#ifndef SDK_CLOUD_H
#define SDK_CLOUD_H

#include <cstddef>
#include <cstdint>

#include "sdk_http.h"

/* ---- limits ---- */
constexpr size_t SDK_CLOUD_BASE_URL_LEN = 64;      /* the process-wide base URL, NUL included */
constexpr size_t SDK_CLOUD_BODY_MAX = 255;         /* the DDNS lookup body */
constexpr size_t SDK_CLOUD_DIGEST_INPUT_MAX = 255; /* word + encoded name of the DDNS digest */
constexpr int32_t SDK_CLOUD_NAME_ENCODE_MAX = 64;  /* device-name bytes that are URL-encoded */
constexpr size_t SDK_HTTP_DEV_URL_LEN = 128;       /* port-page URL read from "Version.html" */
constexpr size_t SDK_HTTP_DEV_TYPE_LEN = 32;       /* "DeviceType" of "Version.html" */
/* The lookup settings' text fields, NUL included. */
constexpr size_t SDK_CLOUD_SETTING_LEN = 32;

/* ---- lookup settings ----
 * The DDNS lookup sends a fixed user name as "u" and mixes a fixed seven-letter word into its
 * digest "p"; both are the lookup service's values and default to the same word. */
#define SDK_CLOUD_DEFAULT_DDNS_USER "voldexd"
#define SDK_CLOUD_DEFAULT_DDNS_WORD "voldexd"
#define SDK_CLOUD_DEFAULT_BASE_URL "https://lookup.voldex.invalid"

typedef struct SDK_CLOUD_SETTINGS_S {
    char szDdnsUser[SDK_CLOUD_SETTING_LEN]; /* sent as "u" */
    char szDdnsWord[SDK_CLOUD_SETTING_LEN]; /* prefix of the digest "p" */
} SDK_CLOUD_SETTINGS_S;

void SDK_CLOUD_GetSettings(SDK_CLOUD_SETTINGS_S *pstOut);
/* 0, or 5 for a null or empty text or one of SDK_CLOUD_SETTING_LEN characters or more. */
uint32_t SDK_CLOUD_SetDdnsUser(const char *pcUser);
uint32_t SDK_CLOUD_SetDdnsWord(const char *pcWord);
void SDK_CLOUD_ResetSettings(void); /* defaults for settings and the HTTP time-outs */

/* ---- records ---- */
/* Slots of SDK_CLOUD_PORT_LIST_S and the port names of the cloud's lists. */
enum SDK_CLOUD_PORT_INDEX_E : uint32_t {
    SDK_CLOUD_PORT_HTTP = 0,        /* "http" */
    SDK_CLOUD_PORT_HTTPS = 1,       /* "https" */
    SDK_CLOUD_PORT_SDK = 2,         /* "sdk" */
    SDK_CLOUD_PORT_RTSP = 3,        /* "rtsp" */
    SDK_CLOUD_PORT_SERVICE = 4,     /* "service" */
    SDK_CLOUD_PORT_REPLAY = 5,      /* "replay" */
    SDK_CLOUD_PORT_LIVE = 6,        /* "live" */
    SDK_CLOUD_PORT_STUN = 7,        /* "stun" */
    SDK_CLOUD_PORT_STUN_TUNNEL = 8, /* "stun_tunnel" */
    SDK_CLOUD_PORT_NUM = 9,         /* also: name not in the table */
};

/* The device's local ports (on its own network) and NAT ports (reachable through its router);
 * 0 = not reported. The tunnel overwrites the NAT http, rtsp, live and sdk slots. */
typedef struct SDK_CLOUD_PORT_LIST_S {
    uint32_t aulLocal[SDK_CLOUD_PORT_NUM];
    uint32_t aulNat[SDK_CLOUD_PORT_NUM];
} SDK_CLOUD_PORT_LIST_S;

constexpr size_t SDK_CLOUD_ADDR_LEN = 20;
constexpr size_t SDK_CLOUD_TEXT_LEN = 64;
constexpr size_t SDK_CLOUD_STATUS_LEN = 32;

/* The cloud device record; the caller zero-fills it before a lookup. Fields a reply lacks keep
 * what the caller put there. */
typedef struct SDK_CLOUD_DEV_INFO_S {
    SDK_CLOUD_PORT_LIST_S stPorts;       /* "pl", "lp", "np" */
    char szIP[SDK_CLOUD_ADDR_LEN];       /* "ip": public (WAN) IPv4 address */
    char szLanIP[SDK_CLOUD_ADDR_LEN];    /* "li": address on the device's own network */
    char szDevUser[SDK_CLOUD_TEXT_LEN];  /* "du": device login name (account lookup) */
    char szDevPass[SDK_CLOUD_TEXT_LEN];  /* "dp": device password (account lookup); never logged */
    char szSerial[SDK_CLOUD_TEXT_LEN];   /* "sn" */
    char szServerIP[SDK_CLOUD_ADDR_LEN]; /* "sip": handed to the tunnel (account lookup) */
    char szOnline[SDK_CLOUD_STATUS_LEN]; /* "os": "false" = offline (account lookup) */
} SDK_CLOUD_DEV_INFO_S;

/* ---- cloud lookups ---- */

/* 0..8 for a port name of the table (letter case ignored), 9 for null or unknown. */
uint32_t SDK_CLOUD_GetPortIndex(const char *pcName);
/* Decodes three ";"-separated lists running in step; the texts are cut up in place.
 * 0, 4 (null argument) or 604 (a name without its two ports; out untouched). */
uint32_t SDK_CLOUD_DecodePortList(char *pcNames, char *pcLocal, char *pcNat, SDK_CLOUD_PORT_LIST_S *pstOut);

/* Reads a "v3/s" reply (status 200 already checked). 0, 1, 602, 603 or 606. */
uint32_t SDK_CLOUD_ParseDDNSReply(const char *pcReply, size_t ulLen, SDK_CLOUD_DEV_INFO_S *pstOut);
/* Reads an "m/<name>" reply. 0, 602 or 603. */
uint32_t SDK_CLOUD_ParseAccountReply(const char *pcReply, size_t ulLen, SDK_CLOUD_DEV_INFO_S *pstOut);

/* DDNS lookup at the lookup server pcBaseUrl: 0, 1, 7, 601, 602, 603 or 606. */
uint32_t SDK_CLOUD_GetDDNSDevInfo(const char *pcBaseUrl, const char *pcDevName, SDK_CLOUD_DEV_INFO_S *pstOut);
/* Account lookup at the process-wide base URL: 0, 7, 601, 602 or 603. */
uint32_t SDK_CLOUD_GetAccountDevInfo(const char *pcUser, const char *pcPassword, const char *pcDevName,
                                     SDK_CLOUD_DEV_INFO_S *pstOut);

/* Hands the URL to the tunnel side first; 0 (then kept, cut to 63 characters) or -1. */
int32_t SDK_CLOUD_SetServerUrl(const char *pcUrl);
/* Copies the process-wide base URL (at most ulSize - 1 characters). */
void SDK_CLOUD_GetServerUrl(char *pcOut, size_t ulSize);

/* ---- device pages ---- */

/* Reads a "Version.html" page: protocol (SDK_PROTOCOL_TYPE) and, when pcUrl is given, "URL".
 * 0 or 602. */
uint32_t SDK_HTTP_ParseVersionPage(const char *pcPage, size_t ulLen, uint32_t *pulProtocol, char *pcUrl);
/* Reads a port page: NAT flag and the ports it names. 0, 602, 603, or 604 when a port item is
 * not an integer of 1-65535 (no port is then written). */
uint32_t SDK_CLOUD_ParsePortPage(const char *pcPage, size_t ulLen, const char *pcDevAddr, int32_t *plNatFlag,
                                 SDK_CLOUD_PORT_LIST_S *pstPorts);

/* Device type from "Version.html", or a guess from the port when there is none. 0 or 602. */
uint32_t SDK_HTTP_GetDevType(const char *pcDevAddr, uint16_t usPort, uint32_t *pulProtocol, char *pcUrl);
/* Device type and service ports from the device's pages, or guesses. 0, 602 or 603. */
uint32_t SDK_CLOUD_GetPortList(const char *pcDevAddr, uint16_t usPort, uint32_t *pulProtocol, int32_t *plNatFlag,
                               SDK_CLOUD_PORT_LIST_S *pstPorts);

/* Well-known ports of the probe's guesses. */
constexpr uint16_t SDK_HTTP_IPC_SDK_PORT = 81;
constexpr uint16_t SDK_HTTP_NVR_SDK_PORT = 6060;
constexpr uint32_t SDK_HTTP_DEFAULT_RTSP_PORT = 554;
constexpr uint32_t SDK_HTTP_DEFAULT_LIVE_PORT = 7070;

#endif /* SDK_CLOUD_H */
