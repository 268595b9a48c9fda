/*
 * sdk_driver.h - what the SDK core asks of its stream player and of each device protocol.
 *
 * The core links neither the player nor a protocol. Before SDK_Start the public layer registers
 * the stream player (SDK_RegisterPlayer) and one driver record per protocol: vmp/ registers the
 * recorder's (VMP_RegisterDriver), soap/ the IP camera's (SOAP_RegisterDriver). Logins, logout,
 * the keep-alive check, the stop paths, live view, recordings and device control reach the
 * protocol only through the user's driver. A null entry is an operation the protocol does not
 * have: the public function refuses it with 8 (VOLDEX_ERR_NOT_SUPPORT).
 *
 * Tests register stand-ins before SDK_Start, or replace one driver of a running SDK.
 */
#ifndef SDK_DRIVER_H
#define SDK_DRIVER_H

#include <cstdint>

#include "VoldexNetSDK.h"

struct SDK_USER_CB_S;
struct SDK_LIVE_CB_S;
struct SDK_TALK_CB_S;
struct SDK_VOD_CB_S;
struct SDK_VOD_FIND_S;

/* The player's callback types, as the player declares them. */
typedef void (*SDK_XP_LOG_CB)(uint32_t ulLevel, uint32_t ulCode, uint32_t ulReserved, const char *pcFile,
                              uint32_t ulLine, const char *pcText);
typedef void (*SDK_XP_EXCEPTION_CB)(uint32_t ulPort, uint32_t ulCode, void *pReserved);

/* The stream player as the core uses it. Codes are the player's own (SDK_PlayerErrToSdk). */
typedef struct SDK_PLAYER_S {
    uint32_t (*pfnInit)(void);
    uint32_t (*pfnCleanup)(void);
    uint32_t (*pfnSetExceptionCB)(SDK_XP_EXCEPTION_CB pfnCB);
    uint32_t (*pfnSetWriteLogCB)(SDK_XP_LOG_CB pfnCB);
    uint32_t (*pfnGetPort)(uint32_t *pulPort);
    void (*pfnFreePort)(uint32_t ulPort);
    uint32_t (*pfnStopVoiceSvc)(uint32_t ulPort);
    uint32_t (*pfnCloseVoiceSvc)(uint32_t ulPort);
} SDK_PLAYER_S;

/* What a failed login answers in place of a user ID. */
constexpr int32_t SDK_LOGIN_FAILED = -1;

/* One protocol login as the core's login paths ask for it. */
typedef struct SDK_LOGIN_ARGS_S {
    const char *pcDevIP;
    uint16_t usPort;
    const char *pcUserName;
    const char *pcPassword;
    bool bRecordPassword; /* a cloud record's password: sent as it stands, not as the user typed it */
} SDK_LOGIN_ARGS_S;

/* What a lost user (keep-alive) gets besides exception 0x8000. */
enum SDK_LOSS_ACTION_E : uint32_t {
    SDK_LOSS_CLEAN_LOCALLY = 0, /* sessions closed on this side only, user marked as logging out */
    SDK_LOSS_LOG_OUT = 1,       /* logged out as VOLDEX_Logout does, the device asked too */
};

typedef struct SDK_DRIVER_S {
    const char *pcName;        /* "NVR", "IPC": the device kind in log lines */
    uint32_t ulMediaPortIndex; /* entry of the device's port list (SDK_CLOUD_PORT_*) that carries media */
    uint32_t ulLossAction;     /* SDK_LOSS_ACTION_E */
    bool bLocalMediaPort;      /* live views and playbacks draw a local media port from the list's range */

    /* Start-up and end of the protocol's own threads and services: 0 or an SDK error number.
     * pfnStop undoes a pfnStart that succeeded. */
    uint32_t (*pfnStart)(void);
    void (*pfnStop)(void);

    /* Session. pfnLogin: the new user ID, or -1 with the last error set; *pbRefused tells that the
     * device itself refused (its answer is final: no other port is tried). */
    int32_t (*pfnLogin)(const SDK_LOGIN_ARGS_S *pstArgs, SDK_USER_CB_S *pstUser, tagVOLDEXDeviceInfo *pstOut,
                        bool *pbRefused);
    uint32_t (*pfnLogout)(SDK_USER_CB_S *pstUser);    /* 0 or an SDK error number */
    uint32_t (*pfnKeepAlive)(SDK_USER_CB_S *pstUser); /* one keep-alive request: 0 or a code */

    /* Live view: 0 with the live handle, or an SDK error number. The device half of a stop
     * (pfnStopLive, its player half included) and the player half alone (pfnStopLiveLocal, after a
     * loss or a refused stop): 0 or an SDK error number. */
    uint32_t (*pfnRealPlay)(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive, int32_t *plLiveHandle);
    uint32_t (*pfnStopLive)(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive);
    uint32_t (*pfnStopLiveLocal)(SDK_LIVE_CB_S *pstLive);
    uint32_t (*pfnStopTalk)(SDK_USER_CB_S *pstUser, SDK_TALK_CB_S *pstTalk);

    /* Recordings (the public functions' results, last error set on failure). */
    int32_t (*pfnFindFile)(SDK_USER_CB_S *pstUser, const tagVOLDEXFindCond *pstCond);
    int32_t (*pfnFindNextFile)(tagVOLDEXFindData *pstOut, SDK_VOD_FIND_S *pstFind);
    /* Playback into a listed record: 0 with the playback handle, or an SDK error number. */
    uint32_t (*pfnPlayBackByTime)(SDK_USER_CB_S *pstUser, SDK_VOD_CB_S *pstVod, const tagVOLDEXPlayBackCond *pstCond,
                                  int32_t *plVodHandle);
    int32_t (*pfnPlayBackControl)(SDK_VOD_CB_S *pstVod, SDK_USER_CB_S *pstUser, uint32_t ulCommand, const void *pIn,
                                  uint32_t ulInLen, void *pOut, uint32_t *pulOutLen);
    uint32_t (*pfnStopVod)(SDK_USER_CB_S *pstUser, SDK_VOD_CB_S *pstVod); /* 0 or an SDK error number */
    uint32_t (*pfnStopVodLocal)(SDK_VOD_CB_S *pstVod);

    /* Device control: 0, or the code the public function keeps as last error. */
    uint32_t (*pfnPtzPreset)(SDK_USER_CB_S *pstUser, uint32_t ulChannel, uint32_t ulCommand, uint32_t ulIndex);
    uint32_t (*pfnPtzControl)(SDK_USER_CB_S *pstUser, uint32_t ulChannel, uint32_t ulCommand, uint32_t ulStop,
                              uint32_t ulSpeed);
    uint32_t (*pfnBindAlarm)(SDK_USER_CB_S *pstUser);
    uint32_t (*pfnUnbindAlarm)(SDK_USER_CB_S *pstUser);
    uint32_t (*pfnQueryChannels)(SDK_USER_CB_S *pstUser, tagVOLDEXVideoChlList *pstList);
    uint32_t (*pfnFindAlarmLog)(SDK_USER_CB_S *pstUser, const tagVOLDEXAlarmLogCond *pstCond, const uint32_t aulPage[2],
                                uint32_t aulOut[2], tagVOLDEXAlarmLogInfo *pstInfo);
    uint32_t (*pfnGetStreamCap)(SDK_USER_CB_S *pstUser, uint32_t ulChannel, uint32_t *pulCap);
    uint32_t (*pfnGetStreamCfg)(SDK_USER_CB_S *pstUser, uint32_t ulChannel, tagVOLDEXVideoCfg *pstCfg);
    uint32_t (*pfnSetStreamCfg)(SDK_USER_CB_S *pstUser, uint32_t ulChannel, const tagVOLDEXVideoCfg *pstCfg);
} SDK_DRIVER_S;

/* The protocols that have a driver, in start-up order. */
constexpr uint32_t SDK_DRIVER_COUNT = 2;

/* Registers the record (kept by address; null removes the registration). A registration takes
 * effect for the next SDK_Start, and for the calls of a running SDK at once. */
void SDK_RegisterPlayer(const SDK_PLAYER_S *pstPlayer);
void SDK_RegisterDriver(uint32_t ulProtocol, const SDK_DRIVER_S *pstDriver);

/* The stream player registered (every entry null when none is). */
const SDK_PLAYER_S &SDK_Player(void);
/* The driver of a protocol (SDK_PROTOCOL_UNKNOWN is spoken to as a recorder), or null. */
const SDK_DRIVER_S *SDK_GetDriver(uint32_t ulProtocol);
/* The driver of the user's protocol, or null. */
const SDK_DRIVER_S *SDK_DriverOf(const SDK_USER_CB_S *pstUser);

#endif /* SDK_DRIVER_H */
