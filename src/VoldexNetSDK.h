/*
 * VoldexNetSDK.h - public interface of the device SDK.
 *
 * Plain C functions on integer user IDs and handles, plain records and callback types.
 * Public functions return 1 or 0 (or a handle or -1) and keep the reason of a failure as the
 * last error (VOLDEX_GetLastError); the numbers are in VoldexNetSDKErr.h.
 */
#ifndef VOLDEX_NET_SDK_H
#define VOLDEX_NET_SDK_H

#include <stdint.h>

#include "VoldexNetSDKErr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------------------------
 * Shared records
 * ------------------------------------------------------------------------------------------- */

/* Calendar time (local time unless a function says otherwise). */
typedef struct tagVOLDEXTime {
    uint32_t dwYear;
    uint32_t dwMonth;
    uint32_t dwDay;
    uint32_t dwHour;
    uint32_t dwMinute;
    uint32_t dwSecond;
} tagVOLDEXTime;

/* Device record filled by a login: 44 bytes laid out like the recorder's device-information
 * element. Byte 0 device type (1 recorder), bytes 4 and 5 channel counts. */
#define VOLDEX_DEVICE_INFO_LEN 44
typedef struct tagVOLDEXDeviceInfo {
    uint8_t aucData[VOLDEX_DEVICE_INFO_LEN];
} tagVOLDEXDeviceInfo;

/* Delivery records: what the stream player and the file player hand to their callbacks and the
 * SDK passes on unchanged (format codes in play/xplayer_types.h). */
/* A decoded picture, planar YUV 4:2:0 (I420); valid only during the callback. */
typedef struct tagVOLDEXPictureData {
    uint8_t *pucData[4];
    uint32_t ulLineSize[4];
    uint32_t ulPicHeight;
    uint32_t ulPicWidth;
    uint32_t ulReserved;
    uint64_t ullReserved;
} tagVOLDEXPictureData;

/* One reassembled, undecoded video frame; valid only during the callback. */
typedef struct tagVOLDEXParseVideoData {
    uint8_t *pucData;
    uint32_t ulDataLen;
    uint32_t ulFrameType;   /* 0 key frame, 1 other frame */
    uint32_t ulVideoFormat; /* 2 H.264, 3 MJPEG, 4 H.265 */
    uint32_t ulReserved[3];
    uint64_t ullTimeStamp; /* 90 kHz ticks */
    uint32_t ulFrameRate;
    uint32_t ulReserved2;
} tagVOLDEXParseVideoData;

/* A block of decoded sound; valid only during the callback. */
typedef struct tagVOLDEXAudioData {
    uint8_t *pucData;
    uint32_t ulDataLen;
    uint32_t ulWaveFormat; /* 0 16-bit PCM from G.711, 3 undecoded payload */
} tagVOLDEXAudioData;

/* ---------------------------------------------------------------------------------------------
 * Exceptions and callbacks
 * ------------------------------------------------------------------------------------------- */

/* Kinds of exception reports. Any other value comes from a recorder's own exception report. */
typedef enum VOLDEX_EXCEPTION_TYPE {
    VOLDEX_EXCEPTION_PLAYER = 400,       /* the player reported an exception on a port */
    VOLDEX_EXCEPTION_KEEPALIVE = 0x8000, /* device lost (its keep-alive failed, or it refused a request
                                            because it no longer knows the session): the SDK logged the
                                            user out */
} VOLDEX_EXCEPTION_TYPE;

/* (exception kind, user ID, third value, user data given at registration) */
typedef void (*VOLDEX_EXCEPTION_CB)(uint32_t ulType, int32_t lUserID, int32_t lHandle, void *pUserData);
/* (user ID, channel, 16-byte alarm record, record length 16) */
typedef void (*VOLDEX_ALARM_MESS_CB)(int32_t lUserID, uint32_t ulChannel, void *pAlarmInfo, uint32_t ulInfoLen);

/* Stream callbacks: the live or playback handle first, the registered user value widened to
 * 64 bits, and a last argument 0. Records are valid only during the call. */
typedef int32_t (*VOLDEX_SOURCE_DATA_CB)(int32_t lHandle, uint8_t *pucData, uint32_t ulLen, uint32_t ulPacketKind,
                                         int64_t llUser, int64_t llReserved);
typedef int32_t (*VOLDEX_PARSE_VIDEO_CB)(int32_t lHandle, tagVOLDEXParseVideoData *pstData, int64_t llUser,
                                         int64_t llReserved);
typedef int32_t (*VOLDEX_DECODE_VIDEO_CB)(int32_t lHandle, tagVOLDEXPictureData *pstData, int64_t llUser,
                                          int64_t llReserved);
typedef int32_t (*VOLDEX_DECODE_AUDIO_CB)(int32_t lHandle, tagVOLDEXAudioData *pstData, int64_t llUser,
                                          int64_t llReserved);

/* ---------------------------------------------------------------------------------------------
 * Initialisation, last error, callback registration
 * ------------------------------------------------------------------------------------------- */

/* Log lines of the SDK, its players and decoders, the tunnel and the cloud client: (level, the
 * step's error number or 0, the source's own file name, line, text). The text never ends in a line
 * break. Called on any thread; copy what is kept. */
#define VOLDEX_LOG_DEBUG 1
#define VOLDEX_LOG_INFO 2
#define VOLDEX_LOG_WARN 3
#define VOLDEX_LOG_ERROR 4
typedef void (*VOLDEX_LOG_CB)(uint32_t ulLevel, uint32_t ulErrCode, const char *pcFile, uint32_t ulLine,
                              const char *pcText);

/* Every log line goes to the callback from now on, instead of standard output; null gives the lines
 * back to standard output. Works without VOLDEX_Init (call it first so that start-up's lines are
 * kept too). 1. */
int32_t VOLDEX_SetLogCallBack(VOLDEX_LOG_CB pfnCallBack);

/* Builds the SDK context once. 1 on success, 0 with the reason as last error. */
int32_t VOLDEX_Init(void);

/* The last error of the SDK (one word shared by all threads, not reset by a success);
 * 13 when the SDK is not initialised. */
uint32_t VOLDEX_GetLastError(void);

/* The two leading arguments are accepted and ignored. */
int32_t VOLDEX_SetExceptionCallBack(int32_t lReserved, void *pReserved, VOLDEX_EXCEPTION_CB pfnCallBack,
                                    void *pUserData);
int32_t VOLDEX_SetAlarmMessCallBack(VOLDEX_ALARM_MESS_CB pfnCallBack);

/* ---------------------------------------------------------------------------------------------
 * Login, logout
 * ------------------------------------------------------------------------------------------- */

/* A device of the user's cloud account. */
#define VOLDEX_CLOUD_TEXT_LEN 64
typedef struct tagVOLDEXCloudLoginInfo {
    char szUserName[VOLDEX_CLOUD_TEXT_LEN]; /* cloud account user name */
    char szPassword[VOLDEX_CLOUD_TEXT_LEN]; /* cloud account password; lower-cased in place (A to Z) */
    char szDevName[VOLDEX_CLOUD_TEXT_LEN];  /* the device's name in the account */
    uint32_t ulTunnelWait;                  /* seconds a tunnel may take to come up; 0 means 20 */
} tagVOLDEXCloudLoginInfo;

/* Logs in to the device at the address (IPv4 text or host name) and HTTP port; the caller
 * zero-fills the device record. An address "<device name>/<lookup server URL>" with port 0 names
 * a device of the cloud lookup service. The user ID (> 0), or -1 with the last error. */
int32_t VOLDEX_Login(const char *pcAddress, uint16_t usHttpPort, const char *pcUserName, const char *pcPassword,
                     tagVOLDEXDeviceInfo *pstDevInfo);
/* Logs in to a device of the cloud account: on its LAN, at its NAT ports, or through a tunnel.
 * The user ID, or -1 with the last error. */
int32_t VOLDEX_LoginCloudDevice(tagVOLDEXCloudLoginInfo *pstInfo, tagVOLDEXDeviceInfo *pstDevInfo);
/* Stops everything the user has open and logs it out. 1, or 0 with the last error. */
int32_t VOLDEX_Logout(int32_t lUserID);
/* The cloud base URL of the account lookups and the tunnel; works without VOLDEX_Init.
 * 0, or -1 when the remote-access side refuses the URL. */
int32_t VOLDEX_SetCloudServerURL(const char *pcUrl);
/* A PEM file of certificate authorities that every https request to the cloud (the SDK's lookups and
 * the tunnel's device lists and connect requests) trusts besides the system's; null or "" for none.
 * Works without VOLDEX_Init. 0. */
int32_t VOLDEX_SetCloudCaFile(const char *pcPath);
/* The STUN server of a cloud login's public-address test (host, port; port 0 = the default port).
 * Works without VOLDEX_Init. 0, or -1 for a null, empty or too long host. */
int32_t VOLDEX_SetCloudStunServer(const char *pcHost, uint16_t usPort);

/* ---------------------------------------------------------------------------------------------
 * Live view, stream callbacks, recordings and playback
 * ------------------------------------------------------------------------------------------- */

/* A live request; the caller zero-fills it. */
typedef struct tagVOLDEXPreviewInfo {
    uint32_t ulChannel;
    uint32_t ulStreamType;   /* 1, 2 or 3 */
    uint32_t ulLinkMode;     /* media socket: 0 UDP, 1 TCP */
    uint64_t ullPlayWindow;  /* handed to the player (the application passes 0) */
    uint32_t ulStartDelayMs; /* the player's start delay */
    uint32_t ulPacketQueue;  /* the player's packet-queue length */
} tagVOLDEXPreviewInfo;

/* A recording search. */
typedef struct tagVOLDEXFindCond {
    uint32_t ulChannel;
    uint32_t ulRecordType; /* 10: every type */
    tagVOLDEXTime stBeginTime;
    tagVOLDEXTime stEndTime;
    uint32_t ulStreamType;
} tagVOLDEXFindCond;

/* One found recording. */
#define VOLDEX_FILE_NAME_LEN 64
typedef struct tagVOLDEXFindData {
    char szFileName[VOLDEX_FILE_NAME_LEN]; /* "<channel>B<begin seconds>E<end seconds>" */
    tagVOLDEXTime stBeginTime;
    tagVOLDEXTime stEndTime;
    uint8_t ucFileType; /* the recording type */
} tagVOLDEXFindData;

/* A playback request; the caller zero-fills it. */
typedef struct tagVOLDEXPlayBackCond {
    tagVOLDEXTime stBeginTime;
    tagVOLDEXTime stEndTime;
    uint32_t ulChannel;
    uint32_t ulStreamType;
    uint32_t ulSpare1; /* not read */
    uint32_t ulSpare2; /* not read */
    uint64_t ullPlayWindow;
    uint32_t ulStartDelayMs;
    uint32_t ulPacketQueue;
} tagVOLDEXPlayBackCond;

/* Commands of VOLDEX_PlayBackControl, with the buffers each takes. */
typedef enum VOLDEX_PLAYBACK_CMD {
    VOLDEX_PLAYBACK_START = 0, /* in: uint32_t offset in seconds from the opened begin time */
    VOLDEX_PLAYBACK_PAUSE = 1,
    VOLDEX_PLAYBACK_RESUME = 2,
    VOLDEX_PLAYBACK_GET_PROGRESS = 3, /* out: tagVOLDEXTime, out length 24 */
    VOLDEX_PLAYBACK_SET_PROGRESS = 4, /* in: tagVOLDEXTime */
    VOLDEX_PLAYBACK_GET_SPEED = 5,    /* out: uint32_t speed code, out length 4 */
    VOLDEX_PLAYBACK_SET_SPEED = 6,    /* in: uint32_t speed code (7 quarter .. 9 normal .. 13 sixteen times) */
} VOLDEX_PLAYBACK_CMD;

/* A live view's reception figures. */
typedef struct tagVOLDEXStreamDiag {
    uint32_t ulBitRate;   /* bits per second */
    int32_t lPackets;     /* packets received over the last five seconds */
    int32_t lLostPackets; /* packets lost over the last five seconds */
} tagVOLDEXStreamDiag;

/* Starts a live view of the request's channel: the live handle, or -1 with the last error. A
 * source callback given here is registered at once (user value: ulUser). */
int32_t VOLDEX_RealPlay(int32_t lUserID, tagVOLDEXPreviewInfo *pstInfo, VOLDEX_SOURCE_DATA_CB pfnSource,
                        uint32_t ulUser);
/* 1, or 0 with the last error (the live view then stays). */
int32_t VOLDEX_StopRealPlay(int32_t lLiveHandle);
int32_t VOLDEX_GetStreamDiagnosis(int32_t lLiveHandle, tagVOLDEXStreamDiag *pstDiag);

/* Stream callbacks of a live (first four) or playback handle (last three); null clears the
 * callback. The callback receives the handle and ulUser. 1, or 0 with the last error. */
int32_t VOLDEX_SetSourceMediaDataCallBack(int32_t lLiveHandle, VOLDEX_SOURCE_DATA_CB pfnCallBack, uint32_t ulUser);
int32_t VOLDEX_SetParseVideoDataCallBack(int32_t lLiveHandle, VOLDEX_PARSE_VIDEO_CB pfnCallBack, uint32_t ulUser);
int32_t VOLDEX_SetDecodeVideoMediaDataCallBack(int32_t lLiveHandle, VOLDEX_DECODE_VIDEO_CB pfnCallBack,
                                               uint32_t ulUser);
int32_t VOLDEX_SetDecodeAudioMediaDataCallBack(int32_t lLiveHandle, VOLDEX_DECODE_AUDIO_CB pfnCallBack,
                                               uint32_t ulUser);
int32_t VOLDEX_SetPlayBackParseVideoDataCallBack(int32_t lVodHandle, VOLDEX_PARSE_VIDEO_CB pfnCallBack,
                                                 uint32_t ulUser);
int32_t VOLDEX_SetPlayBackDecodeVideoMediaDataCallBack(int32_t lVodHandle, VOLDEX_DECODE_VIDEO_CB pfnCallBack,
                                                       uint32_t ulUser);
int32_t VOLDEX_SetPlayBackDecodeAudioMediaDataCallBack(int32_t lVodHandle, VOLDEX_DECODE_AUDIO_CB pfnCallBack,
                                                       uint32_t ulUser);

/* Searches a recorder channel's recordings (at most 2000, oldest first): a find handle, or -1. */
int32_t VOLDEX_FindFile(int32_t lUserID, tagVOLDEXFindCond *pstCond);
/* 1 with the next recording; 0 when none is left (last error 4) or on failure. */
int32_t VOLDEX_FindNextFile(int32_t lFindHandle, tagVOLDEXFindData *pstData);
/* Opens playback of a channel searched before: a playback handle, or -1 with the last error. */
int32_t VOLDEX_PlayBackByTime(int32_t lUserID, tagVOLDEXPlayBackCond *pstCond);
/* Removes the playback; 1 when the recorder closed it, else 0 with the last error. */
int32_t VOLDEX_StopPlayBack(int32_t lVodHandle);
/* One VOLDEX_PLAYBACK_CMD. ulInLen is the size of pInValue; *pulOutLen holds the size of pOutBuf
 * on entry and the bytes written on return. A buffer shorter than the command's value fails with
 * 5. 1, or 0 with the last error. */
int32_t VOLDEX_PlayBackControl(int32_t lVodHandle, uint32_t ulCommand, const void *pInValue, uint32_t ulInLen,
                               void *pOutBuf, uint32_t *pulOutLen);

/* ---------------------------------------------------------------------------------------------
 * Online upgrade and network diagnosis (the device's web interface)
 * ------------------------------------------------------------------------------------------- */

/* A network diagnosis the device runs itself. */
#define VOLDEX_DIAG_URL_LEN 256
typedef struct tagVOLDEXNetworkDiag {
    uint32_t ulPacketSize;
    uint32_t ulPacketNum;
    uint32_t ulDuration;
    char szUrl[VOLDEX_DIAG_URL_LEN];
} tagVOLDEXNetworkDiag;

/* Starts a recorder's online upgrade: waits until the recorder confirms a new version (3 to 15 s),
 * then downloads and installs it in the background. 1 (also while an upgrade already runs), or 0
 * with the last error (8 IP camera, 701 already the newest version, 702 the check failed). */
int32_t VOLDEX_UpgradeDevice(int32_t lUserID);
/* Asks the device to run its network diagnosis. 1, or 0 with the last error (8 not supported). */
int32_t VOLDEX_SetNetworkDiagnosis(int32_t lUserID, tagVOLDEXNetworkDiag *pstDiag);

/* ---------------------------------------------------------------------------------------------
 * Device control: presets, PTZ, channel list, alarms, alarm log, stream settings
 * ------------------------------------------------------------------------------------------- */

/* Preset commands; the preset index is 1-based at this interface. */
typedef enum VOLDEX_PRESET_CMD {
    VOLDEX_PRESET_SET = 0,
    VOLDEX_PRESET_DELETE = 1,
    VOLDEX_PRESET_GOTO = 2,
} VOLDEX_PRESET_CMD;

/* PTZ commands the application sends (the device interprets them). */
typedef enum VOLDEX_PTZ_CMD {
    VOLDEX_PTZ_TILT_UP = 0x402,
    VOLDEX_PTZ_TILT_DOWN = 0x404,
    VOLDEX_PTZ_PAN_LEFT = 0x504,
    VOLDEX_PTZ_PAN_RIGHT = 0x502,
    VOLDEX_PTZ_UP_LEFT = 0x702,
    VOLDEX_PTZ_DOWN_LEFT = 0x704,
    VOLDEX_PTZ_UP_RIGHT = 0x802,
    VOLDEX_PTZ_DOWN_RIGHT = 0x804,
    VOLDEX_PTZ_STOP_ALL = 0x901,
    VOLDEX_PTZ_ZOOM_IN = 0x302,
    VOLDEX_PTZ_ZOOM_OUT = 0x304,
    VOLDEX_PTZ_FOCUS_NEAR = 0x204,
    VOLDEX_PTZ_FOCUS_FAR = 0x202,
    VOLDEX_PTZ_IRIS_OPEN = 0x104,
    VOLDEX_PTZ_IRIS_CLOSE = 0x102,
} VOLDEX_PTZ_CMD;

/* One channel of a recorder (148 bytes). */
#define VOLDEX_CHL_NAME_LEN 64
#define VOLDEX_CHL_ADDR_LEN 64
typedef struct tagVOLDEXVideoChlDetailInfo {
    uint32_t ulChannelID;
    uint32_t ulIsIPC; /* 1 when the channel is an IP camera */
    char szName[VOLDEX_CHL_NAME_LEN];
    uint32_t ulStatus; /* 1 online */
    uint32_t ulStreamCnt;
    uint32_t ulCameraType;
    char szAddress[VOLDEX_CHL_ADDR_LEN]; /* dotted IPv4 text */
} tagVOLDEXVideoChlDetailInfo;

/* A recorder's channel list: the array is allocated by the SDK and freed by the caller with free(). */
typedef struct tagVOLDEXVideoChlList {
    uint32_t ulChannelCnt;
    tagVOLDEXVideoChlDetailInfo *pstChannels;
} tagVOLDEXVideoChlList;

/* What an alarm-log query asks for. */
typedef struct tagVOLDEXAlarmLogCond {
    uint32_t ulMainType; /* 1 alarms, 2 exceptions */
    uint32_t ulSubType;  /* sub-type selector (257: all) */
    tagVOLDEXTime stBeginTime;
    tagVOLDEXTime stEndTime;
} tagVOLDEXAlarmLogCond;

/* One entry of the alarm and operation log (120 bytes). */
#define VOLDEX_LOG_USER_NAME_LEN 20
#define VOLDEX_LOG_USER_ADDR_LEN 64
typedef struct tagVOLDEXAlarmLogInfo {
    tagVOLDEXTime stTime;
    uint32_t ulMainType;
    uint32_t ulSubType;
    uint32_t ulChannelID;
    char szUserName[VOLDEX_LOG_USER_NAME_LEN];
    char szUserAddr[VOLDEX_LOG_USER_ADDR_LEN]; /* dotted IPv4 text */
} tagVOLDEXAlarmLogInfo;

/* One stream of a channel's encoder configuration. */
typedef struct tagVOLDEXStreamCfg {
    uint8_t byIndex;
    uint8_t byEnable;
    uint8_t byCodeType;
    uint8_t byCodeMode;
    int32_t iImageQuality;
    int32_t iSmoothLevel;
    int32_t iFrameRate;
    int32_t iBitRate;
    int32_t iGopSize;
    int32_t iWidth;
    int32_t iHeight;
    int32_t iVinWidth;
    int32_t iVinHeight;
    int32_t iVinFrameRate;
} tagVOLDEXStreamCfg;

/* A channel's encoder configuration: input video, streams in use, up to five streams. */
#define VOLDEX_MAX_STREAMS 5
typedef struct tagVOLDEXVideoCfg {
    int32_t iVinWidth;
    int32_t iVinHeight;
    int32_t iVinFrameRate;
    int32_t iStreamCnt;
    tagVOLDEXStreamCfg astStreamInfo[VOLDEX_MAX_STREAMS];
} tagVOLDEXVideoCfg;

/* The record handed to VOLDEX_ALARM_MESS_CB with length 16: alarm time (recorders: the device's
 * 64-bit value as received), alarm type (VOLDEX_ALARM_TYPE), six zero bytes. */
typedef struct tagVOLDEXAlarmInfo {
    int64_t llAlarmTime;
    uint16_t usAlarmType;
    uint8_t aucReserved[6];
} tagVOLDEXAlarmInfo;

/* All return 1, or 0 with the last error (104 no such user, 8 recorder only, 5 an unknown command,
 * a recorder's code above 50000 translated). */
int32_t VOLDEX_PTZPreset(int32_t lUserID, uint32_t ulChannel, uint32_t ulPresetCmd, uint32_t ulPresetIndex);
/* ulOption: 0 start, 1 stop. */
int32_t VOLDEX_PTZControl(int32_t lUserID, uint32_t ulChannel, uint32_t ulPTZCmd, uint32_t ulOption, uint32_t ulSpeed);
int32_t VOLDEX_QueryVideoChlDetailList(int32_t lUserID, tagVOLDEXVideoChlList *pstList);
/* Reports then reach the callbacks of VOLDEX_SetAlarmMessCallBack and VOLDEX_SetExceptionCallBack. */
int32_t VOLDEX_BindAlarmEvent(int32_t lUserID);
int32_t VOLDEX_UnbindAlarmEvent(int32_t lUserID);
/* aulPage: page size (entries pstInfo holds) and page number; aulOut: entries written and the
 * recorder's total. */
int32_t VOLDEX_FindAlarmLog(int32_t lUserID, tagVOLDEXAlarmLogCond *pstCond, uint32_t aulPage[2], uint32_t aulOut[2],
                            tagVOLDEXAlarmLogInfo *pstInfo);
int32_t VOLDEX_GetStreamCap(int32_t lUserID, uint32_t ulChannel, int32_t *plCap);
int32_t VOLDEX_GetStreamCfg(int32_t lUserID, uint32_t ulChannel, tagVOLDEXVideoCfg *pstCfg);
/* iStreamCnt 0 to 5 streams are sent. */
int32_t VOLDEX_SetStreamCfg(int32_t lUserID, uint32_t ulChannel, const tagVOLDEXVideoCfg *pstCfg);

#ifdef __cplusplus
}
#endif

#endif /* VOLDEX_NET_SDK_H */
