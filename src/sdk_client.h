/*
 * sdk_client.h - local media ports, threads and sleeps of the SDK core.
 */
#ifndef SDK_CLIENT_H
#define SDK_CLIENT_H

#include <cstddef>
#include <cstdint>

#include <pthread.h>

/* Socket kinds of SDK_BindFreePort. */
constexpr uint32_t SDK_PORT_KIND_UDP = 0;
constexpr uint32_t SDK_PORT_KIND_TCP = 1;
constexpr uint16_t SDK_PORT_STEP = 2; /* media ports are even: first, first + 2, ... */

/* Binds the wildcard address to usFirstPort, else first + 2, + 4 ... while below usLimit.
 * 0 with the port and the still open socket; 5 null out; 9 no socket or no port bound. */
uint32_t SDK_BindFreePort(uint32_t ulKind, uint16_t usFirstPort, uint16_t usLimit, uint16_t *pusPort, int *plSocket);
/* As SDK_BindFreePort, then closes the probe socket: the port was free a moment ago. */
uint32_t SDK_GetFreeXpPort(uint32_t ulKind, uint16_t usFirstPort, uint16_t usLimit, uint16_t *pusPort);

/* A joinable thread with default attributes; 0 or the platform's error. */
int SDK_ThreadCreate(pthread_t *pThread, void *(*pfnStart)(void *), void *pArg);
void SDK_SleepMs(uint32_t ulMs);

/* ---- logins, logout, keep-alive ---- */

struct SDK_USER_CB_S;
struct SDK_LIVE_CB_S;
struct SDK_TALK_CB_S;
struct SDK_VOD_CB_S;
struct SDK_CLOUD_DEV_INFO_S;
struct SDK_T2U_S;
struct tagVOLDEXDeviceInfo;

constexpr uint32_t SDK_MAX_USERS = 288;         /* user records at once */
constexpr size_t SDK_LOGIN_ADDR_MAX = 255;      /* characters of a login address kept */
constexpr uint32_t SDK_LOCAL_IP_WAIT_MS = 3000; /* SDK_GetLocalIP's connect */
constexpr uint32_t SDK_T2U_DEFAULT_WAIT_S = 20; /* tunnel wait when the caller gives 0 */
constexpr int32_t SDK_LOGIN_FAILED = -1;

/* Login modes of SDK_LoginByDevRecord. */
enum SDK_LOGIN_MODE_E : uint32_t {
    SDK_LOGIN_MODE_LAN = 0,    /* LAN address, local ports */
    SDK_LOGIN_MODE_NAT = 1,    /* public address, NAT ports */
    SDK_LOGIN_MODE_TUNNEL = 2, /* 127.0.0.1, the NAT ports the tunnel rewrote to its listeners */
};

/* The name the cloud-record login of an IP camera uses (a setting; this is its default). */
#define SDK_IPC_CLOUD_LOGIN_NAME_DEFAULT "HVEDthhzx"
constexpr size_t SDK_IPC_LOGIN_NAME_LEN = 64;
/* 0, or 5 for a null or empty name or one of SDK_IPC_LOGIN_NAME_LEN characters or more. */
uint32_t SDK_SetIpcCloudLoginName(const char *pcName);
void SDK_GetIpcCloudLoginName(char *pcOut, size_t ulSize);

/* What the SDK core calls for the parts that join later: the IP-camera (SOAP) session and the
 * device and player sides of live views, talks and playbacks. A null entry is a part not built
 * in yet: an IP-camera login then fails with 8, a stop has nothing to stop on that side. */
typedef struct SDK_DEVICE_OPS_S {
    /* SOAP_Login: the user ID, or -1 with the last error set. */
    int32_t (*pfnIpcLogin)(const char *pcDevIP, uint16_t usPort, const char *pcUserName, const char *pcPassword,
                           SDK_USER_CB_S *pstUser, tagVOLDEXDeviceInfo *pstOut);
    /* SOAP_Logout: 0 or a SOAP-side code. */
    uint32_t (*pfnIpcLogout)(SDK_USER_CB_S *pstUser);
    /* SOAP_KeepAliveCheck of the user with this ID (a task of the pool). */
    void (*pfnIpcKeepAliveCheck)(uint32_t ulUserID);
    /* Device side of a stop (logout): 0 or an SDK error number. */
    uint32_t (*pfnStopLiveNode)(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive);
    uint32_t (*pfnStopTalkDevice)(SDK_USER_CB_S *pstUser, SDK_TALK_CB_S *pstTalk);
    uint32_t (*pfnStopVodNode)(SDK_USER_CB_S *pstUser, SDK_VOD_CB_S *pstVod);
    /* Player side only (local clean-up after a loss): SDK_StopRealPlayXp, SDK_CloseVodXp. */
    uint32_t (*pfnStopRealPlayXp)(SDK_LIVE_CB_S *pstLive);
    uint32_t (*pfnCloseVodXp)(SDK_VOD_CB_S *pstVod);
} SDK_DEVICE_OPS_S;

SDK_DEVICE_OPS_S SDK_DefaultDeviceOps(void);
void SDK_SetDeviceOps(const SDK_DEVICE_OPS_S *pstOps); /* null restores the defaults */
SDK_DEVICE_OPS_S SDK_GetDeviceOps(void);

/* Reference-counted access to a user record. A held record is not freed (a keep-alive check frees
 * a marked user only once nobody holds it). SDK_HoldUser finds users that are not logging out (0,
 * 104, 5); SDK_HoldUserAny also marked ones (the keep-alive check). Every hold is released with
 * SDK_ReleaseUser. */
uint32_t SDK_HoldUser(int32_t lUserID, SDK_USER_CB_S **ppstUser);
uint32_t SDK_HoldUserAny(uint32_t ulUserID, SDK_USER_CB_S **ppstUser);
void SDK_ReleaseUser(SDK_USER_CB_S *pstUser);
/* Holds the camera user whose stored subscription reference address equals pcRef (up to
 * SDK_SUB_REF_LEN - 1 characters), skipping users being logged out; an empty reference matches
 * nobody. 0 and the held record, 104 when none, 5 for a null argument. */
uint32_t SDK_FindUserCBBySubRef(const char *pcRef, SDK_USER_CB_S **ppstUser);
/* Waits (in steps of ulStepMs) until the marked user's requests have ended and only the caller
 * holds it, then closes its alarm connection and frees the record. false when another caller
 * already frees it (nothing done then; the caller's hold is released). */
bool SDK_FreeUserWhenIdle(SDK_USER_CB_S *pstUser, uint32_t ulStepMs);

/* Releases the user's live views, talks, playbacks and searches. bDeviceStop: stop each at the
 * device first (logout); otherwise only the player side (local clean-up after a loss). */
void SDK_ReleaseUserSessions(SDK_USER_CB_S *pstUser, bool bDeviceStop);

uint32_t SDK_StopLiveNode(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive);
uint32_t SDK_StopTalkNode(SDK_USER_CB_S *pstUser, SDK_TALK_CB_S *pstTalk);
uint32_t SDK_StopVodNode(SDK_USER_CB_S *pstUser, SDK_VOD_CB_S *pstVod);

int32_t SDK_LoginByIP(const char *pcDevIP, uint16_t usHttpPort, const char *pcUserName, const char *pcPassword,
                      tagVOLDEXDeviceInfo *pstOut);
int32_t SDK_LoginByDDNS(const char *pcBaseUrl, const char *pcDevName, const char *pcUserName, const char *pcPassword,
                        tagVOLDEXDeviceInfo *pstOut);
int32_t SDK_LoginByDevRecord(SDK_CLOUD_DEV_INFO_S *pstRecord, uint32_t ulMode, SDK_T2U_S *pstT2U,
                             tagVOLDEXDeviceInfo *pstOut);
/* This host's IPv4 address (host order) on the route to the device, or -1 when no connection to
 * it could be made within SDK_LOCAL_IP_WAIT_MS. */
int64_t SDK_GetLocalIP(const char *pcDevIP, uint16_t usPort);
void SDK_StrToLower(char *pcText);
/* The count of cloud logins that got as far as the device record (1 at start). */
uint32_t SDK_GetCloudLoginCount(void);

/* The keep-alive thread's body (argument: the stop flag, uint32_t*). */
void *VOLDEX_KeepAlive(void *pStopFlag);

#endif /* SDK_CLIENT_H */
