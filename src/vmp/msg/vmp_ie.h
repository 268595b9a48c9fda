/*
 * vmp_ie.h - VMP operation codes, element tags and the layouts of element values.
 *
 * Layout records are packed and hold their multi-byte fields in host order (a message is in
 * host order once received and converted); IPv4 addresses marked "network order" are byte
 * arrays with the first octet first. Read and write values with VMP_ReadIE / VMP_WriteIE: they
 * copy through memcpy (values lie at any offset) and never go past the element's length.
 */
#ifndef VMP_IE_H
#define VMP_IE_H

#include <stdint.h>
#include <string.h>

#include "vmp/bp_msg.h"

/* Operation codes (header offset 4). */
enum VMP_OP_E : uint16_t {
    VMP_OP_LOGIN = 0,
    VMP_OP_LOGOUT = 1,
    VMP_OP_KEEPALIVE = 2,
    VMP_OP_BIND_ALARM = 3,
    VMP_OP_UNBIND_ALARM = 4,
    VMP_OP_EXCEPTION_REPORT = 5, /* from the device, type 0 */
    VMP_OP_LOGIN_PARAM = 6,
    VMP_OP_ALARM_REPORT = 7, /* from the device, type 1 */
    VMP_OP_START_LIVE = 100,
    VMP_OP_STOP_LIVE = 102,
    VMP_OP_STOP_VOICE = 105,
    VMP_OP_VOD_QUERY = 201,
    VMP_OP_VOD_OPEN = 202,
    VMP_OP_VOD_CONTROL = 204,
    VMP_OP_VOD_CLOSE = 205,
    VMP_OP_VOD_STATUS = 206,
    VMP_OP_SET_PRESET = 400,
    VMP_OP_PTZ = 407, /* PTZ command, delete preset, go to preset */
    VMP_OP_CHANNEL_LIST = 501,
    VMP_OP_CHANNEL_CAP = 506,
    VMP_OP_CHANNEL_CAP_V2 = 706,
    VMP_OP_SET_STREAM_INFO = 707,
    VMP_OP_LOG_QUERY = 1602,
};

/* The result word of a failed response by which a recorder says it does not know the request's
 * session (a login: no such user). */
constexpr uint16_t VMP_RESULT_NO_SESSION = 50802;

/* Element tags with a meaning to the codec; the class table also carries opaque ones by number. */
enum VMP_IE_TAG_E : uint16_t {
    VMP_TAG_USER_LOGIN = 0,
    VMP_TAG_CLIENT_ADDR = 1,
    VMP_TAG_SESSION = 2,
    VMP_TAG_HANDLE = 3,
    VMP_TAG_TIME_RANGE = 4,
    VMP_TAG_CHANNEL_ID = 5,
    VMP_TAG_CHANNEL_ID_EX = 6,
    VMP_TAG_DEVICE_INFO = 11,
    VMP_TAG_LOGIN_500 = 500,
    VMP_TAG_MEDIA_ADDR = 501,
    VMP_TAG_LINK_MODE = 502,
    VMP_TAG_STREAM_TYPE = 503,
    VMP_TAG_EXCEPTION = 505,
    VMP_TAG_RECORD_TYPE = 507,
    VMP_TAG_RECORD = 510,
    VMP_TAG_PLAY_CONTROL = 511,
    VMP_TAG_STREAM_V1 = 523,
    VMP_TAG_LOG_TYPE = 553,
    VMP_TAG_LOG_ENTRY = 554,
    VMP_TAG_PRESET = 555,
    VMP_TAG_PTZ = 560,
    VMP_TAG_NAT_PARAM = 573,
    VMP_TAG_CHANNEL_INFO = 575,
    VMP_TAG_CLIENT_KIND = 581,
    VMP_TAG_CAP_MASK = 592,
    VMP_TAG_STREAM_CAP = 593,
    VMP_TAG_STREAM_INDEX = 629,
    VMP_TAG_CHANNEL_CAP_END = 632,
    VMP_TAG_VIDEO_INPUT = 635,
    VMP_TAG_PAGE = 636,
    VMP_TAG_LOG_TOTAL = 637,
    VMP_TAG_ALARM = 644,
    VMP_TAG_STREAM_V2 = 669,
    VMP_TAG_PWD_TRANSFORM = 697,
    VMP_TAG_PWD_PARAM = 698,
    VMP_TAG_DEVICE_ADDR = 820,
};

/* Values the SDK writes. */
#define VMP_ADDR_FAMILY_IPV4 2u
#define VMP_MEDIA_ADDR_KIND 5u     /* byte 0 of element 501 */
#define VMP_CLIENT_KIND_PHONE 3u   /* byte 0 of element 581 */
#define VMP_CAP_MASK_STREAM 0x1u   /* element 592: the stream capability part */
#define VMP_PTZ_DEL_PRESET 0x0603u /* element 560 commands */
#define VMP_PTZ_GOTO_PRESET 0x0602u
#define VMP_CHANNEL_KIND_LOCAL 16u /* channel ID byte 0 */
#define VMP_CHANNEL_KIND_IP 17u
#define VMP_RECORD_TYPE_ALL 10u /* recording type the query sends without element 507 */
#define VMP_LOGIN_USER_MAX 19u  /* characters of the user name in element 0 */
#define VMP_LOGIN_PWD_MAX 63u   /* characters of the password text in element 0 */
#define VMP_PWD_TRANSFORM_WORDS 20u
#define VMP_MAX_STREAMS 5u /* stream entries of a channel's configuration */

/* Lengths of element values. */
enum VMP_IE_LEN_E : uint16_t {
    VMP_LEN_USER_LOGIN = 84,
    VMP_LEN_SOCK_ADDR = 24,
    VMP_LEN_SESSION = 44,
    VMP_LEN_U32 = 4,
    VMP_LEN_TIME_RANGE = 8,
    VMP_LEN_CHANNEL_ID = 8,
    VMP_LEN_CHANNEL_ID_EX = 72,
    VMP_LEN_DEVICE_INFO = 44,
    VMP_LEN_LOGIN_500 = 8,
    VMP_LEN_MEDIA_ADDR = 24,
    VMP_LEN_EXCEPTION = 8,
    VMP_LEN_RECORD = 76,
    VMP_LEN_PLAY_CONTROL = 8,
    VMP_LEN_STREAM_V1 = 24,
    VMP_LEN_LOG_TYPE = 4,
    VMP_LEN_LOG_ENTRY = 100,
    VMP_LEN_PRESET = 4,
    VMP_LEN_PTZ = 12,
    VMP_LEN_NAT_PARAM = 16,
    VMP_LEN_CHANNEL_INFO = 96,
    VMP_LEN_STREAM_CAP = 24,
    VMP_LEN_VIDEO_INPUT = 8,
    VMP_LEN_PAGE = 8,
    VMP_LEN_ALARM = 20,
    VMP_LEN_STREAM_V2 = 36,
    VMP_LEN_PWD_TRANSFORM = 80,
    VMP_LEN_PWD_PARAM = 12,
};

/* The stored login session: element 2 of the login response, head and value. */
#define VMP_LOGIN_DATA_LEN (BP_IE_HEAD_LEN + VMP_LEN_SESSION)

#pragma pack(push, 1)

/* 0: user name and password text, each zero-terminated. */
struct VMP_IE_USER_LOGIN_S {
    char szUserName[20];
    char szPassword[64];
};

/* 1 (the client's address) and 820 (the device's address as dialled). */
struct VMP_IE_SOCK_ADDR_S {
    uint16_t usFamily; /* 2 = IPv4 */
    uint8_t aucRes2[2];
    uint8_t aucIPv4[4]; /* network order */
    uint8_t aucRes8[12];
    uint16_t usPort;
    uint8_t aucRes22[2];
};

/* 3, 502, 503, 507, 592, 629, 637: one u32. */
struct VMP_IE_U32_S {
    uint32_t ulValue;
};

/* 4: time range in seconds since 1970-01-01 UTC. */
struct VMP_IE_TIME_RANGE_S {
    uint32_t ulStart;
    uint32_t ulEnd;
};

/* 5 (and the first 8 bytes of 6): channel ID. */
struct VMP_CHANNEL_ID_S {
    uint8_t ucKind; /* 16 local channel, 17 any higher channel */
    uint8_t ucRes1;
    uint8_t ucIndex; /* channel number, minus the local count for kind 17 */
    uint8_t ucRes3;
    uint8_t ucOne; /* 1 */
    uint8_t aucRes5[2];
    uint8_t ucChannel; /* the channel number itself */
};

/* 6: channel ID and zeros. */
struct VMP_IE_CHANNEL_ID_EX_S {
    VMP_CHANNEL_ID_S stChannelId;
    uint8_t aucRes8[64];
};

/* 11: device record; the codec reads the local channel count. */
struct VMP_IE_DEVICE_INFO_S {
    uint8_t aucData[44];
};
#define VMP_DEVICE_INFO_LOCAL_CHL_BYTE 4u

/* 501: media address. */
struct VMP_IE_MEDIA_ADDR_S {
    uint8_t ucKind; /* 5 */
    uint8_t ucRes1;
    uint16_t usPort;   /* the SDK's local media port */
    uint16_t usFamily; /* 2 = IPv4 */
    uint8_t aucRes6[2];
    uint8_t aucIPv4[4]; /* network order */
    uint8_t aucRes12[12];
};

/* 505: exception report. */
struct VMP_IE_EXCEPTION_S {
    uint32_t ulType;
    uint8_t aucRes4[4];
};

/* 510: one recording. */
struct VMP_IE_RECORD_S {
    uint8_t aucName[64];
    uint32_t ulType;
    uint32_t ulStart;
    uint32_t ulEnd;
};

/* 511: playback control and status. */
struct VMP_IE_PLAY_CONTROL_S {
    uint32_t ulValue;
    uint32_t ulCode;
};

/* 523: stream configuration, version 1. */
struct VMP_IE_STREAM_V1_S {
    uint8_t ucIndex;
    uint8_t ucEnable;
    uint8_t ucCodec;
    uint8_t ucImageQuality;
    uint8_t ucCodeMode;
    uint8_t ucSmoothLevel;
    uint8_t ucFrameRate;
    uint8_t ucRes7;
    uint16_t usBitRate;
    uint8_t ucGopSize;
    uint8_t ucRes11;
    uint16_t usHeight;
    uint16_t usWidth;
    uint16_t usVinWidth;
    uint16_t usVinHeight;
    uint8_t ucVinFrameRate;
    uint8_t aucRes21[3];
};

/* 553: log types of a log query. */
struct VMP_IE_LOG_TYPE_S {
    uint16_t usMainType;
    uint16_t usSubType;
};

/* 554: one log entry. */
struct VMP_IE_LOG_ENTRY_S {
    uint32_t ulTime;
    uint16_t usMainType;
    uint16_t usSubType;
    char szChannel[8]; /* decimal digits; the first run counts */
    char szUserName[20];
    uint8_t aucRes36[48];
    uint32_t ulUserIP; /* first octet in the most significant byte */
    uint8_t aucRes88[12];
};

/* 555: preset number counted from 0. */
struct VMP_IE_PRESET_S {
    uint8_t ucPreset;
    uint8_t aucRes1[3];
};

/* 560: PTZ command. */
struct VMP_IE_PTZ_S {
    uint16_t usCommand;
    uint8_t ucParam1;
    uint8_t ucParam2;
    uint8_t aucRes4[8];
};

/* 573: NAT parameters, opaque. */
struct VMP_IE_NAT_PARAM_S {
    uint8_t aucData[16];
};

/* 575: one channel. */
struct VMP_IE_CHANNEL_INFO_S {
    VMP_CHANNEL_ID_S stChannelId;
    uint8_t ucStatus; /* 1 online */
    uint8_t ucStreamCnt;
    uint8_t ucCameraType;
    uint8_t ucRes11;
    char szName[64];
    uint16_t usWord76;
    uint8_t aucRes78[2];
    uint32_t ulIP; /* first octet in the most significant byte */
    uint8_t aucRes84[12];
};

/* 581: client kind. */
struct VMP_IE_CLIENT_KIND_S {
    uint8_t ucKind; /* 3 */
    uint8_t aucRes1[3];
};

/* 593: stream capability. */
struct VMP_IE_STREAM_CAP_S {
    uint32_t ulCap;
    uint32_t ulWord4;
    uint16_t usWord8;
    uint16_t usWord10;
    uint8_t aucByte12[4];
    uint16_t usWord16;
    uint16_t usWord18;
    uint8_t ucByte20;
    uint8_t ucByte21;
    uint8_t aucRes22[2];
};

/* 635: video input. */
struct VMP_IE_VIDEO_INPUT_S {
    uint16_t usWidth;
    uint16_t usHeight;
    uint8_t ucFrameRate;
    uint8_t aucRes5[3];
};

/* 636: paging pair. */
struct VMP_IE_PAGE_S {
    uint32_t aulWord[2];
};

/* 644: alarm report. */
struct VMP_IE_ALARM_S {
    uint16_t usType;
    uint8_t aucRes2[2];
    uint8_t aucTime[8]; /* passed on exactly as received */
    uint8_t aucRes12[8];
};

/* 669: stream configuration, version 2. */
struct VMP_IE_STREAM_V2_S {
    uint8_t ucIndex;
    uint8_t ucEnable;
    uint8_t ucCodec;
    uint8_t ucCodeMode;
    uint32_t ulImageQuality;
    uint32_t ulSmoothLevel;
    uint32_t ulFrameRate;
    uint32_t ulBitRate;
    uint32_t ulGopSize;
    uint16_t usHeight;
    uint16_t usWidth;
    uint16_t usVinWidth;
    uint16_t usVinHeight;
    uint8_t ucVinFrameRate;
    uint8_t aucRes33[3];
};

/* 697: transformed password characters. */
struct VMP_IE_PWD_TRANSFORM_S {
    uint32_t aulWord[VMP_PWD_TRANSFORM_WORDS];
};

/* 698: numbers of the password transform. */
struct VMP_IE_PWD_PARAM_S {
    uint32_t ulExponent;
    uint32_t ulModulus;
    uint8_t aucRes8[4];
};

#pragma pack(pop)

static_assert(sizeof(VMP_IE_USER_LOGIN_S) == VMP_LEN_USER_LOGIN);
static_assert(sizeof(VMP_IE_SOCK_ADDR_S) == VMP_LEN_SOCK_ADDR);
static_assert(sizeof(VMP_CHANNEL_ID_S) == VMP_LEN_CHANNEL_ID);
static_assert(sizeof(VMP_IE_CHANNEL_ID_EX_S) == VMP_LEN_CHANNEL_ID_EX);
static_assert(sizeof(VMP_IE_DEVICE_INFO_S) == VMP_LEN_DEVICE_INFO);
static_assert(sizeof(VMP_IE_MEDIA_ADDR_S) == VMP_LEN_MEDIA_ADDR);
static_assert(sizeof(VMP_IE_EXCEPTION_S) == VMP_LEN_EXCEPTION);
static_assert(sizeof(VMP_IE_RECORD_S) == VMP_LEN_RECORD);
static_assert(sizeof(VMP_IE_PLAY_CONTROL_S) == VMP_LEN_PLAY_CONTROL);
static_assert(sizeof(VMP_IE_STREAM_V1_S) == VMP_LEN_STREAM_V1);
static_assert(sizeof(VMP_IE_LOG_ENTRY_S) == VMP_LEN_LOG_ENTRY);
static_assert(sizeof(VMP_IE_PTZ_S) == VMP_LEN_PTZ);
static_assert(sizeof(VMP_IE_CHANNEL_INFO_S) == VMP_LEN_CHANNEL_INFO);
static_assert(sizeof(VMP_IE_STREAM_CAP_S) == VMP_LEN_STREAM_CAP);
static_assert(sizeof(VMP_IE_VIDEO_INPUT_S) == VMP_LEN_VIDEO_INPUT);
static_assert(sizeof(VMP_IE_ALARM_S) == VMP_LEN_ALARM);
static_assert(sizeof(VMP_IE_STREAM_V2_S) == VMP_LEN_STREAM_V2);
static_assert(sizeof(VMP_IE_PWD_TRANSFORM_S) == VMP_LEN_PWD_TRANSFORM);
static_assert(sizeof(VMP_IE_PWD_PARAM_S) == VMP_LEN_PWD_PARAM);

/* The value of an element as a layout record; bytes beyond the element's length read as 0. */
template <typename T>
T VMP_ReadIE(const BP_IE_S *pstIE)
{
    T stValue{};
    if (pstIE != nullptr) {
        const size_t ulLen = BP_IELen(pstIE) < sizeof(T) ? BP_IELen(pstIE) : sizeof(T);
        memcpy(&stValue, BP_IEValue(pstIE), ulLen);
    }
    return stValue;
}

/* Writes a layout record into an element's value, never past the element's length. */
template <typename T>
void VMP_WriteIE(BP_IE_S *pstIE, const T &stValue)
{
    if (pstIE != nullptr) {
        const size_t ulLen = BP_IELen(pstIE) < sizeof(T) ? BP_IELen(pstIE) : sizeof(T);
        memcpy(BP_IEValue(pstIE), &stValue, ulLen);
    }
}

/* u32 value of elements such as 3, 502, 503, 507, 629, 637. */
inline uint32_t VMP_ReadIEU32(const BP_IE_S *pstIE)
{
    return VMP_ReadIE<VMP_IE_U32_S>(pstIE).ulValue;
}
inline void VMP_WriteIEU32(BP_IE_S *pstIE, uint32_t ulValue)
{
    VMP_WriteIE(pstIE, VMP_IE_U32_S{ulValue});
}

/* Network-order IPv4 bytes from an address whose first octet is the most significant byte. */
void VMP_HostIPToNet(uint32_t ulIP, uint8_t aucOut[4]);
/* And back. */
uint32_t VMP_NetIPToHost(const uint8_t aucIP[4]);

#endif /* VMP_IE_H */
