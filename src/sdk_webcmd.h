/*
 * sdk_webcmd.h - recorder web commands ("cgi-bin/main-cgi"), the online upgrade and the network
 * diagnosis, over the HTTP transport (sdk_http.h).
 */
#ifndef SDK_WEBCMD_H
#define SDK_WEBCMD_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "sdk_http.h"

/* A recorder answers JSON commands posted to "<address>:<http port>/cgi-bin/main-cgi" as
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
/* Stops every upgrade thread at its next step (for good: called once the process ends) and waits
 * up to ulWaitMs for them to end; the threads still running. */
uint32_t SDK_HTTP_EndNvrUpgrades(uint32_t ulWaitMs);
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

#endif /* SDK_WEBCMD_H */
