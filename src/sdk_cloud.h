/*
 * sdk_cloud.h - the SDK's HTTP services: blocking GET/POST/PUT over libcurl, the growing response
 * buffer, URL encoding, the JSON reading routines, the cloud lookup service ("v3/s" by DDNS name,
 * "m/<name>" by cloud account), the device's "Version.html" and port pages, the cloud base URL,
 * the lookup settings and host-name resolution.
 *
 * Every operation runs on the calling thread and blocks until the reply arrives or its time-out
 * runs out. Results are the SDK's error numbers (VoldexNetSDKErr.h), 0 for success, unless stated.
 */
#ifndef SDK_CLOUD_H
#define SDK_CLOUD_H

#include <cstddef>
#include <cstdint>
#include <string>

#include <cjson/cJSON.h>

/* ---- limits ---- */
constexpr size_t SDK_CLOUD_BASE_URL_LEN = 64;      /* the process-wide base URL, NUL included */
constexpr size_t SDK_HTTP_URL_MAX = 127;           /* every request URL is cut here */
constexpr size_t SDK_HTTP_USERPWD_MAX = 191;       /* "user:password" of the account lookup */
constexpr size_t SDK_CLOUD_BODY_MAX = 255;         /* the DDNS lookup body */
constexpr size_t SDK_CLOUD_DIGEST_INPUT_MAX = 255; /* word + encoded name of the DDNS digest */
constexpr int32_t SDK_CLOUD_NAME_ENCODE_MAX = 64;  /* device-name bytes that are URL-encoded */
constexpr size_t SDK_HTTP_DEV_URL_LEN = 128;       /* port-page URL read from "Version.html" */
constexpr size_t SDK_HTTP_DEV_TYPE_LEN = 32;       /* "DeviceType" of "Version.html" */
/* Largest reply body kept; a longer reply aborts its transfer (the replies are small JSON). */
constexpr size_t SDK_HTTP_RESP_MAX_BYTES = 1024 * 1024;
/* The lookup settings' text fields, NUL included. */
constexpr size_t SDK_CLOUD_SETTING_LEN = 32;

/* ---- time-outs, in milliseconds (the defaults; tests shorten them) ---- */
typedef struct SDK_HTTP_TIMEOUTS_S {
    uint32_t ulPostConnectMs;   /* POST and PUT: connect time-out (5 s) */
    uint32_t ulPostTotalMs;     /* POST and PUT: whole transfer (15 s) */
    uint32_t ulAccountLookupMs; /* account lookup GET (10 s; connect at most 10 s) */
    uint32_t ulDevicePageMs;    /* "Version.html" and the port page GET (5 s) */
} SDK_HTTP_TIMEOUTS_S;

constexpr uint32_t SDK_HTTP_GET_CONNECT_CAP_MS = 10000; /* a GET connects for at most 10 s */
constexpr SDK_HTTP_TIMEOUTS_S SDK_HTTP_DEFAULT_TIMEOUTS = {5000, 15000, 10000, 5000};

void SDK_HTTP_GetTimeouts(SDK_HTTP_TIMEOUTS_S *pstOut);
void SDK_HTTP_SetTimeouts(const SDK_HTTP_TIMEOUTS_S *pstIn); /* null restores the defaults */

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
void SDK_CLOUD_ResetSettings(void); /* defaults for settings and time-outs */

/* ---- records ---- */
typedef struct SDK_HTTP_RESP_S {
    char *data;  /* null before the first byte; then every byte received and one NUL */
    size_t size; /* bytes received, the NUL not counted */
} SDK_HTTP_RESP_S;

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

/* ---- request primitives ---- */

/* One-time global initialisation of libcurl, safe when several threads make the first requests
 * at once. 0, or -1 when it failed (never retried). Every request calls it first. */
int32_t SDK_HTTP_GlobalInit(void);

/* GET; the HTTP status of the reply, or 0 when no reply came. ulTimeout in seconds, 0 = none. */
int32_t SDK_HTTP_Get(const char *pcUrl, const char *pcUserPwd, uint32_t ulTimeout, SDK_HTTP_RESP_S *pstResp);
/* The same with the time-out in milliseconds. */
int32_t SDK_HTTP_GetMs(const char *pcUrl, const char *pcUserPwd, uint32_t ulTimeoutMs, SDK_HTTP_RESP_S *pstResp);
/* POST / PUT of a form body; the HTTP status, -1 when the transfer failed, 0 without a handle. */
int32_t SDK_HTTP_Post(const char *pcUrl, const char *pcUserPwd, const char *pcBody, SDK_HTTP_RESP_S *pstResp);
int32_t SDK_HTTP_Put(const char *pcUrl, const char *pcUserPwd, const char *pcBody, SDK_HTTP_RESP_S *pstResp);

/* The response sink and the request-body source handed to libcurl. */
typedef struct SDK_HTTP_READ_CURSOR_S {
    const char *pcData;
    size_t ulLeft;
} SDK_HTTP_READ_CURSOR_S;
size_t SDK_HTTP_WriteCallback(void *pData, size_t ulSize, size_t ulCount, void *pResp);
size_t SDK_HTTP_ReadCallback(char *pcDest, size_t ulSize, size_t ulCount, void *pCursor);

/* Frees data and zeroes the record. */
void SDK_HTTP_FreeResp(SDK_HTTP_RESP_S *pstResp);

/* Encodes at most lMaxBytes bytes of pcText: space -> "+", [0-9A-Za-z-._] kept, others "%XX".
 * A new heap string (free()), or null when memory runs out. */
char *SDK_HTTP_UrlEncode(const char *pcText, int32_t lMaxBytes, int32_t *plOutLen);

/* ---- JSON reading (keys compared without regard to letter case) ----
 * 0, 4 (string without text, or a null argument), 602 (wrong type) or 603 (missing); on failure
 * out is not written. */
uint32_t SDK_JSON_GetString(const cJSON *pstObj, const char *pcKey, int32_t lSize, char *pcOut);
uint32_t SDK_JSON_GetInt(const cJSON *pstObj, const char *pcKey, int32_t *plOut);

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
/* Reads a port page: NAT flag and the ports it names. 0, 602 or 603. */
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

/* ---- host names ---- */
constexpr size_t SDK_IPV4_TEXT_LEN = 16; /* "255.255.255.255" and NUL */
/* A dotted IPv4 text is copied; otherwise the name is resolved (thread-safe) and its first IPv4
 * address written as dotted text into pcOut (SDK_IPV4_TEXT_LEN bytes). 0 or 17. */
uint32_t SDK_GetHostIP(const char *pcHost, char *pcOut);

/* ---- recorder web commands ("cgi-bin/main-cgi"), online upgrade, network diagnosis ----
 *
 * A recorder answers JSON commands posted to "<address>:<http port>/cgi-bin/main-cgi" as
 * "json=<object>"; each reply carries "code" (0 success). The online upgrade checks for a new
 * version on the caller's thread, then downloads and installs it on a detached thread per
 * recorder. Log lines never show the session handle or the user name of a command. */

struct SDK_USER_CB_S;
struct tagVOLDEXNetworkDiag;

constexpr size_t SDK_HTTP_NVR_ADDR_LEN = 64;  /* device address, NUL included */
constexpr size_t SDK_HTTP_NVR_USER_LEN = 20;  /* "szUserName", NUL included */
constexpr size_t SDK_HTTP_NVR_TEXT_LEN = 256; /* upgrade command, firmware URL and path */
#define SDK_HTTP_NVR_FIRMWARE_PATH_DEFAULT "/var/updir"

/* The recorder's login session (the user's 48 bytes of login data: the element's 4-byte head,
 * then its value) holds the login handle (u32) and the login user name (20 bytes). */
constexpr size_t SDK_VMP_SESSION_HANDLE_OFFSET = 4;
constexpr size_t SDK_VMP_SESSION_USER_OFFSET = 8;

enum SDK_HTTP_NVR_CMD_E : uint32_t {
    SDK_HTTP_NVR_CMD_START_UPGRADE = 256,  /* "szUpgradeCmd", "szFileNamePath" */
    SDK_HTTP_NVR_CMD_START_CHECK = 258,    /* start the version check */
    SDK_HTTP_NVR_CMD_VERSION_STATUS = 259, /* "u32UpdateStatus", "u32SoftWareVerNum", "astCloudUpList" */
    SDK_HTTP_NVR_CMD_START_DOWNLOAD = 291, /* "szURL", "u32SoftwareSize" -> "szFileNamePath" */
    SDK_HTTP_NVR_CMD_DOWNLOAD_RATE = 292,  /* -> "u8DownloadRate" */
    SDK_HTTP_NVR_CMD_NETWORK_DIAG = 826,   /* "size", "num", "duration", "url" */
};

/* Results of HTTP_NVR_GetVersionStatus. */
enum SDK_HTTP_VERSION_STATUS_E : uint32_t {
    SDK_HTTP_VERSION_NEW = 1,      /* a new version exists */
    SDK_HTTP_VERSION_NEWEST = 2,   /* the device already runs the newest version */
    SDK_HTTP_VERSION_OTHER = 3,    /* any other update state */
    SDK_HTTP_VERSION_CHECKING = 4, /* the device is still checking */
};

constexpr uint32_t SDK_HTTP_UPGRADE_CHECK_PASSES = 5; /* status queries before giving up */
constexpr int32_t SDK_HTTP_DOWNLOAD_COMPLETE = 100;   /* download rate in percent */
constexpr int32_t SDK_HTTP_RATE_ERR_MAX = 3;          /* failed rate queries in a row that end a thread */
/* A command's result when the recorder answered a non-zero "code" (or its body was not built). */
constexpr uint32_t SDK_HTTP_NVR_REFUSED = 0xFFFFFFFFu;
constexpr int32_t SDK_HTTP_DIAG_METHOD_POST = 0; /* "method" of the diagnosis log line */
constexpr int32_t SDK_HTTP_DIAG_METHOD_PUT = 1;

/* The command context, built from a user record; the upgrade thread owns a copy. */
typedef struct SDK_HTTP_NVR_CTX_S {
    char szDevIP[SDK_HTTP_NVR_ADDR_LEN];
    uint32_t ulHttpPort;
    uint32_t ulUserID;                      /* the SDK user, found again at the end of the thread */
    uint32_t ulLoginHandle;                 /* sent as "u32UserLoginHandle" */
    char szUserName[SDK_HTTP_NVR_USER_LEN]; /* sent as "szUserName" */
} SDK_HTTP_NVR_CTX_S;

/* What the upgrade learns about the new firmware. */
typedef struct SDK_HTTP_NVR_UPGRADE_S {
    char szUpgradeCmd[SDK_HTTP_NVR_TEXT_LEN];   /* "szUpgradeCmd", handed back with the start of the upgrade */
    char szURL[SDK_HTTP_NVR_TEXT_LEN];          /* "szURL": where the recorder downloads the firmware */
    char szFileNamePath[SDK_HTTP_NVR_TEXT_LEN]; /* "szFileNamePath": where it stores the download */
    uint32_t ulSoftSize;                        /* "u32SoftSize", sent back as "u32SoftwareSize" */
} SDK_HTTP_NVR_UPGRADE_S;

/* Pauses of the upgrade, in milliseconds (the defaults; tests shorten them). */
typedef struct SDK_HTTP_UPGRADE_TIMINGS_S {
    uint32_t ulCheckIntervalMs; /* before each version-status query of the caller's thread (3 s) */
    uint32_t ulRateIntervalMs;  /* before and after each download-rate query of the thread (5 s) */
} SDK_HTTP_UPGRADE_TIMINGS_S;

constexpr SDK_HTTP_UPGRADE_TIMINGS_S SDK_HTTP_DEFAULT_UPGRADE_TIMINGS = {3000, 5000};

void SDK_HTTP_GetUpgradeTimings(SDK_HTTP_UPGRADE_TIMINGS_S *pstOut);
void SDK_HTTP_SetUpgradeTimings(const SDK_HTTP_UPGRADE_TIMINGS_S *pstIn); /* null restores the defaults */

/* The context of a recorder user: 0, or 5 without a VMP part. */
uint32_t SDK_HTTP_NvrCtxFromUser(const SDK_USER_CB_S *pstUser, SDK_HTTP_NVR_CTX_S *pstCtx);

/* ---- reply readers (pure) ---- */

/* The reply's "code": 0 and the value, or 602 (no JSON object), 603, 602, 4 (unreadable). */
uint32_t SDK_HTTP_ParseNvrCode(const char *pcReply, size_t ulLen, int32_t *plCode);
/* A version-status reply: 0 with the status (SDK_HTTP_VERSION_STATUS_E), or 602, 603, 4. With an info
 * record and a new version, the first entry of "astCloudUpList" fills the upgrade command, URL
 * and size; a reply without that list (or with an empty one, or one whose entry is no object) is
 * an error (603, 602), and the record is then left as it was. */
uint32_t SDK_HTTP_ParseVersionStatus(const char *pcReply, size_t ulLen, uint32_t *pulStatus,
                                     SDK_HTTP_NVR_UPGRADE_S *pstInfo);
/* One item of a reply: a text (at most ulSize - 1 characters) or a number. 0, 602, 603, 4. */
uint32_t SDK_HTTP_ParseNvrString(const char *pcReply, size_t ulLen, const char *pcKey, int32_t lSize, char *pcOut);
uint32_t SDK_HTTP_ParseNvrInt(const char *pcReply, size_t ulLen, const char *pcKey, int32_t *plOut);

/* A reply as the log lines show it: a JSON reply printed unformatted with every "szUserName" and
 * "u32UserLoginHandle" (at any depth, any letter case) masked, any other text as it came with
 * carriage returns as spaces. */
std::string SDK_HTTP_ReplyLogText(const char *pcReply, size_t ulLen);

/* ---- commands ---- */

/* Posts one command with its own items (null: none; the caller keeps and deletes its object).
 * 0, SDK_HTTP_NVR_REFUSED, 7, 18 (not delivered, no usable reply),
 * 602, 603 or 4. With both out pointers, a heap copy of the reply (free()) and its length. */
uint32_t SDK_HTTP_PostNvrCmd(const SDK_HTTP_NVR_CTX_S *pstCtx, uint32_t ulCmd, cJSON *pstItems, char **ppcReply,
                             int32_t *plReplyLen);
uint32_t SDK_HTTP_SendNvrCmd(const SDK_HTTP_NVR_CTX_S *pstCtx, uint32_t ulCmd, char **ppcReply, int32_t *plReplyLen);

uint32_t HTTP_NVR_GetVersionStatus(const SDK_HTTP_NVR_CTX_S *pstCtx, uint32_t *pulStatus,
                                   SDK_HTTP_NVR_UPGRADE_S *pstOut);
uint32_t HTTP_NVR_StartDownload(const SDK_HTTP_NVR_CTX_S *pstCtx, SDK_HTTP_NVR_UPGRADE_S *pstInfo);
uint32_t HTTP_NVR_GetDownloadRate(const SDK_HTTP_NVR_CTX_S *pstCtx, int32_t *plRate);
uint32_t HTTP_NVR_StartUpgrade(const SDK_HTTP_NVR_CTX_S *pstCtx, const SDK_HTTP_NVR_UPGRADE_S *pstInfo);

/* ---- online upgrade ---- */

/* Starts HTTP_NVR_UpgradeThread detached on a heap copy of the context: 0, 1 (thread) or 7. */
uint32_t SDK_HTTP_StartNvrUpgradeThread(const SDK_HTTP_NVR_CTX_S *pstCtx);
/* The thread body (argument: the heap context, freed at its end). */
void *HTTP_NVR_UpgradeThread(void *pCtx);
/* Checks for a new version on the caller's thread (3 to 15 s) and starts the upgrade thread.
 * 0 (started, or an upgrade of this login or recorder already runs), 5, 8 (IP camera),
 * 701 (newest), 702 (the check failed), or the thread start's code. */
uint32_t SDK_HTTP_UpgradeDevice(SDK_USER_CB_S *pstUser);

/* Upgrade threads running now (tests wait for 0). */
uint32_t SDK_HTTP_NvrUpgradeThreads(void);
/* The firmware path remembered for the recorder at this address and HTTP port (the default path
 * before any download started there); at most ulSize - 1 characters. */
void SDK_HTTP_GetNvrFirmwarePath(const char *pcDevIP, uint32_t ulHttpPort, char *pcOut, size_t ulSize);
/* Forgets every recorder's remembered firmware path (tests; no thread may run). */
void SDK_HTTP_ResetNvrUpgradeState(void);

/* ---- network diagnosis ----
 * IP camera: PUT "<address>:<port>/DREX/System/NetworkTomography"; recorder: command 826.
 * 0, 1 (other protocol), 2 (the device answered a non-zero "code"), 4, 5, 7, 8 (HTTP 400 or 599)
 * or 18. */
uint32_t SDK_CLOUD_SetNetworkDiag(SDK_USER_CB_S *pstUser, const tagVOLDEXNetworkDiag *pstDiag);
/* The request body of a diagnosis: "Json=\n" + the indented object (camera), or "json=" + the
 * object of command 826 (recorder, with the context's user). false when it cannot be built. */
bool SDK_CLOUD_BuildDiagBody(uint32_t ulProtocol, const SDK_HTTP_NVR_CTX_S *pstCtx, const tagVOLDEXNetworkDiag *pstDiag,
                             std::string *pstrBody);

#endif /* SDK_CLOUD_H */
