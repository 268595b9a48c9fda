/*
 * sdk_fill_msg_data.h - request builders: one per VMP request. A builder creates the
 * operation's message object, lets the class add the request's elements, advances the user's
 * request counter, fills the header, copies the stored login session into element 2 and writes
 * the element values from the caller's records. Builders do no input or output and validate no
 * values: numbers are cut to the width of their field.
 *
 * Each builder returns 0 with the object (free it with VMP_FreeMsg), or an error code with no
 * object: 12 when the object cannot be created (104 for the login-parameters builder, 7 for the
 * log-query builder), the encoder's code, or 5 for a missing argument.
 */
#ifndef SDK_FILL_MSG_DATA_H
#define SDK_FILL_MSG_DATA_H

#include <stdint.h>

#include "vmp/msg/vmp_msg.h"

/* The start of a user's VMP state: the login session stored from the login response (element 2,
 * head and value) and the request counter, 0 when the user is created. */
struct VMP_USER_SESSION_S {
    uint8_t aucLoginData[VMP_LOGIN_DATA_LEN];
    uint32_t ulReqCounter;
};

/* What the builders read from a user record. */
struct VMP_FILL_USER_S {
    VMP_USER_SESSION_S *pstSession; /* its counter is advanced by every builder */
    uint8_t ucLocalChlCnt;          /* byte 4 of the device record */
    uint32_t ulLocalIP;             /* the phone's IPv4 address, first octet most significant */
    const char *pcDevIP;            /* the device's address as dialled (dotted text) */
    uint16_t usDevPort;             /* the port dialled */
    VMP_LOG_FN pfnLog;              /* optional sink for the builders' reports */
};

/* Start-live request: from the live record. */
struct VMP_LIVE_REQ_S {
    uint32_t ulChannel;
    uint32_t ulStreamType; /* 1, 2 or 3 */
    uint32_t ulLinkMode;
    uint16_t usLocalMediaPort;
};

/* Recording query (times in seconds since 1970 UTC). */
struct VMP_VOD_QRY_S {
    uint32_t ulChannel;
    uint32_t ulStart;
    uint32_t ulEnd;
    uint32_t ulRecordType; /* 10: all, element 507 left out */
    uint32_t ulStreamType; /* 1 to 3 add element 629 */
};

/* Playback open: from the playback record (times in seconds since 1970 UTC). */
struct VMP_VOD_OPEN_S {
    uint32_t ulChannel;
    uint32_t ulStreamType;
    uint16_t usLocalMediaPort;
    uint32_t ulRecordType; /* of the channel's last search */
    uint32_t ulBegin;
    uint32_t ulEnd;
};

/* Log query condition (times in seconds since 1970 UTC). */
struct VMP_LOG_QRY_S {
    uint32_t ulMainType;
    uint32_t ulSubType;
    uint32_t ulBegin;
    uint32_t ulEnd;
};

/* Channel ID of channel number ulChannel (low 8 bits) on a device with ucLocalChlCnt local
 * channels: 16, 0, c, 0, 1, 0, 0, c within the local count, else 17, 0, c - L, 0, 1, 0, 0, c. */
void SDK_FillChannelID(uint32_t ulChannel, uint8_t ucLocalChlCnt, VMP_CHANNEL_ID_S *pstId);

uint32_t SDK_FillLoginMsg(const VMP_FILL_USER_S *pstUser, const char *pcUserName, const char *pcPassword,
                          uint32_t ulLocalIP, uint32_t ulTransformed, const uint32_t *pulTransformed,
                          VMP_MSG_CLS_S **ppstMsg);
uint32_t SDK_FillLogoutMsg(const VMP_FILL_USER_S *pstUser, VMP_MSG_CLS_S **ppstMsg);
uint32_t SDK_FillKeepAliveMsg(const VMP_FILL_USER_S *pstUser, VMP_MSG_CLS_S **ppstMsg);
uint32_t SDK_FillBindNotifyMsg(const VMP_FILL_USER_S *pstUser, VMP_MSG_CLS_S **ppstMsg);
uint32_t SDK_FillUnbindNotifyMsg(const VMP_FILL_USER_S *pstUser, VMP_MSG_CLS_S **ppstMsg);
uint32_t SDK_FillGetLoginParamMsg(const VMP_FILL_USER_S *pstUser, VMP_MSG_CLS_S **ppstMsg);
uint32_t SDK_FillStartLiveMsg(const VMP_FILL_USER_S *pstUser, const VMP_LIVE_REQ_S *pstLive, VMP_MSG_CLS_S **ppstMsg);
uint32_t SDK_FillStopLiveMsg(const VMP_FILL_USER_S *pstUser, uint32_t ulStreamHandle, VMP_MSG_CLS_S **ppstMsg);
uint32_t SDK_FillStopVoiceMsg(const VMP_FILL_USER_S *pstUser, uint32_t ulTalkHandle, VMP_MSG_CLS_S **ppstMsg);
uint32_t SDK_FillVodQryMsg(const VMP_FILL_USER_S *pstUser, const VMP_VOD_QRY_S *pstQry, VMP_MSG_CLS_S **ppstMsg);
uint32_t SDK_FillVodOpenMsg(const VMP_FILL_USER_S *pstUser, const VMP_VOD_OPEN_S *pstVod, VMP_MSG_CLS_S **ppstMsg);
uint32_t SDK_FillVodPlayMsg(const VMP_FILL_USER_S *pstUser, uint32_t ulVodHandle, uint32_t ulCommand, uint32_t ulParam,
                            VMP_MSG_CLS_S **ppstMsg);
uint32_t SDK_FillVodCloseMsg(const VMP_FILL_USER_S *pstUser, uint32_t ulVodHandle, VMP_MSG_CLS_S **ppstMsg);
uint32_t SDK_FillGetPlayStatusMsg(const VMP_FILL_USER_S *pstUser, uint32_t ulVodHandle, VMP_MSG_CLS_S **ppstMsg);
uint32_t SDK_FillSetPresetMsg(const VMP_FILL_USER_S *pstUser, uint32_t ulChannel, uint32_t ulPreset,
                              VMP_MSG_CLS_S **ppstMsg);
uint32_t SDK_FillDelPresetMsg(const VMP_FILL_USER_S *pstUser, uint32_t ulChannel, uint32_t ulPreset,
                              VMP_MSG_CLS_S **ppstMsg);
uint32_t SDK_FillGotoPresetMsg(const VMP_FILL_USER_S *pstUser, uint32_t ulChannel, uint32_t ulPreset,
                               VMP_MSG_CLS_S **ppstMsg);
/* ulStop is accepted and not sent. */
uint32_t SDK_FillPTZCommandMsg(const VMP_FILL_USER_S *pstUser, uint32_t ulChannel, uint32_t ulCommand, uint32_t ulStop,
                               uint32_t ulSpeed, VMP_MSG_CLS_S **ppstMsg);
uint32_t SDK_FillQryChlListMsg(const VMP_FILL_USER_S *pstUser, VMP_MSG_CLS_S **ppstMsg);
uint32_t SDK_FillQryChlCapMsg(const VMP_FILL_USER_S *pstUser, uint32_t ulChannel, VMP_MSG_CLS_S **ppstMsg);
uint32_t SDK_FillQryChlCapV2Msg(const VMP_FILL_USER_S *pstUser, uint32_t ulChannel, VMP_MSG_CLS_S **ppstMsg);
/* Sends the configuration's stream count of entries; the caller keeps it within 5 (a larger
 * count is cut to 5, a negative one sends none). */
uint32_t SDK_FillSetStreamInfoMsg(const VMP_FILL_USER_S *pstUser, uint32_t ulChannel, const VMP_VIDEO_CFG_S *pstCfg,
                                  VMP_MSG_CLS_S **ppstMsg);
uint32_t SDK_FillQryLogMsg(const VMP_FILL_USER_S *pstUser, const VMP_LOG_QRY_S *pstCond, const uint32_t aulPage[2],
                           VMP_MSG_CLS_S **ppstMsg);

#endif /* SDK_FILL_MSG_DATA_H */
