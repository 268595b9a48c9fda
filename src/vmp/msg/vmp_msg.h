/*
 * vmp_msg.h - VMP message classes, the request header fill and the byte-order conversion.
 *
 * One message class per operation. An object holds the operation's request and response
 * messages and, per element the class knows, a slot with the element pointer and a count:
 * 1 for a required element that is there, 0 or 1 for an optional one (set before encoding:
 * 1 = add it; set by the decoder: 1 = found), the run length for a repeated one.
 *
 * The SDK side encodes a request (VMP_EncodeReq, then a builder writes the values) and decodes
 * the response (VMP_CopyRspMsg, VMP_Decode_Rsp). The device side mirrors it: VMP_CopyReqMsg and
 * VMP_DecodeReq read a received request, VMP_EncodeRsp and VMP_FillRspMsgHeader make the
 * response. The two device reports (exception 5, alarm 7) are requests sent by the device:
 * the device encodes them with VMP_EncodeReq and VMP_FillReportMsgHeader, the SDK decodes them
 * with VMP_DecodeReq.
 *
 * Decoders refuse any message that is not well formed before they look at an element: the
 * body must be tiled exactly by whole elements (31), a repeated element's run must keep one
 * length (31), and every element the class reads must hold its whole record (29).
 */
#ifndef VMP_MSG_H
#define VMP_MSG_H

#include <stdint.h>

#include <memory>
#include <vector>

#include "vmp/bp_msg.h"
#include "vmp/msg/vmp_ie.h"

/* Most elements one side of a class knows. */
#define VMP_CLS_MAX_IE 16u
/* Request header values the SDK sends. */
#define VMP_REQ_CLASS_VALUE 0u
#define VMP_REQ_WORD16 254u
#define VMP_REQ_WORD20 0u

struct VMP_CLS_DESC_S; /* the class table entry (private) */

struct VMP_IE_SLOT_S {
    BP_IE_S *pstIE; /* the element, or the first of a run; null when absent */
    uint32_t ulCnt;
};

struct VMP_MSG_CLS_S {
    uint32_t (*pfnDecodeReq)(VMP_MSG_CLS_S *pstMsg);
    uint32_t (*pfnDecodeRsp)(VMP_MSG_CLS_S *pstMsg);
    void *pUserData;
    uint32_t (*pfnEncodeReq)(VMP_MSG_CLS_S *pstMsg);
    uint32_t (*pfnEncodeRsp)(VMP_MSG_CLS_S *pstMsg);
    VMP_MSG_HEAD_S *pstReqMsg;
    VMP_MSG_HEAD_S *pstRspMsg;
    const VMP_CLS_DESC_S *pstDesc;
    VMP_IE_SLOT_S astReqIE[VMP_CLS_MAX_IE];
    VMP_IE_SLOT_S astRspIE[VMP_CLS_MAX_IE];
    uint32_t ulCapMask; /* channel capability (506): presence bits of the parts found */
};

/* Constructor: a zeroed object of the operation's class with an empty request message under
 * construction. Null for an operation without a class or when memory runs out. */
VMP_MSG_CLS_S *VMP_CreateMsgCls(uint16_t usOpCode, void *pUserData);
/* Frees the object and both messages; null is ignored. */
void VMP_FreeMsg(VMP_MSG_CLS_S *pstMsg);

/* Adds the request's elements in the class's order (optional ones whose slot count is 1,
 * repeated ones as often as their slot count). 0, or the first failing addition's code (12),
 * or 3 for the classes that report every failure as 3. */
uint32_t VMP_EncodeReq(VMP_MSG_CLS_S *pstMsg);
/* Decodes the response message: 0 or the class's code (see vmp_err.h). */
uint32_t VMP_Decode_Rsp(VMP_MSG_CLS_S *pstMsg);
/* Decodes the request message (device side, and the SDK for the two device reports). */
uint32_t VMP_DecodeReq(VMP_MSG_CLS_S *pstMsg);
/* Device side: makes a new response message (replacing any) with the response's elements. */
uint32_t VMP_EncodeRsp(VMP_MSG_CLS_S *pstMsg);

/* Copies a received whole message (header and body, in host order) into the object as its
 * response / request. 0; 31 when ulLen is not the header's body length + 36 or is out of range;
 * 3 when memory runs out; 5 for a null argument. */
uint32_t VMP_CopyRspMsg(VMP_MSG_CLS_S *pstMsg, const uint8_t *pucMsg, uint32_t ulLen);
uint32_t VMP_CopyReqMsg(VMP_MSG_CLS_S *pstMsg, const uint8_t *pucMsg, uint32_t ulLen);

/* Request header: type 0, the operation code, sequence = class << 28 | (counter & 0x0FFFFFFF),
 * class word, words 16 and 20. 0, or 5 for a null object. */
uint32_t VMP_FillReqMsgHeader(uint16_t usOpCode, uint32_t ulSeqCounter, uint32_t ulClass, uint32_t ulWord16,
                              uint32_t ulWord20, VMP_MSG_CLS_S *pstMsg);
/* Device side: response header from the received request (operation, sequence and class word
 * unchanged) with the type (2 response, 3 failed response) and the result code. Creates an
 * empty response when VMP_EncodeRsp has not made one. 0, 5 without a request, 12 no memory. */
uint32_t VMP_FillRspMsgHeader(VMP_MSG_CLS_S *pstMsg, uint8_t ucMsgType, uint16_t usResult);
/* Device side: header of a device report (type 0 for the exception report, 1 for the alarm
 * report) with the device's own sequence word. 0, or 5. */
uint32_t VMP_FillReportMsgHeader(VMP_MSG_CLS_S *pstMsg, uint32_t ulSeq);

/* Slots. Index ulIndex of a run lies (length + 4) * ulIndex bytes after its first element. */
BP_IE_S *VMP_GetReqIE(const VMP_MSG_CLS_S *pstMsg, uint16_t usTag, uint32_t ulIndex = 0);
BP_IE_S *VMP_GetRspIE(const VMP_MSG_CLS_S *pstMsg, uint16_t usTag, uint32_t ulIndex = 0);
uint32_t VMP_GetReqIECnt(const VMP_MSG_CLS_S *pstMsg, uint16_t usTag);
uint32_t VMP_GetRspIECnt(const VMP_MSG_CLS_S *pstMsg, uint16_t usTag);
/* Before encoding: 0/1 for an optional element, the count of a repeated one. 0, or 5 when the
 * class has no optional or repeated element with that tag on that side. */
uint32_t VMP_SetReqIECnt(VMP_MSG_CLS_S *pstMsg, uint16_t usTag, uint32_t ulCnt);
uint32_t VMP_SetRspIECnt(VMP_MSG_CLS_S *pstMsg, uint16_t usTag, uint32_t ulCnt);

/* Element lists of a class, in the order encode adds them (for simulators and tests). */
struct VMP_IE_DESC_S {
    uint16_t usTag;
    uint16_t usLen;
    uint8_t ucUse;    /* VMP_IE_USE_E */
    uint8_t ucCapBit; /* channel capability: presence bit, or VMP_NO_CAP_BIT */
};
enum VMP_IE_USE_E : uint8_t {
    VMP_IE_REQUIRED,
    VMP_IE_OPTIONAL,
    VMP_IE_ARRAY,          /* repeated, may be absent */
    VMP_IE_ARRAY_REQUIRED, /* repeated, at least one */
};
#define VMP_NO_CAP_BIT 0xFFu
/* Number of elements of a class's request / response list and the list itself (null for an
 * operation without a class). */
const VMP_IE_DESC_S *VMP_GetReqIEList(uint16_t usOpCode, uint32_t *pulCnt);
const VMP_IE_DESC_S *VMP_GetRspIEList(uint16_t usOpCode, uint32_t *pulCnt);

/* Byte order. A message is converted in place; conversion swaps the header fields, each
 * element's tag and length, and the value fields that the conversion table lists for the tag,
 * and only those lying wholly inside the element. It stops at an element that runs past the
 * body. */
/* Before sending on a big-endian host: to little-endian. Nothing on a little-endian host. */
uint32_t VMP_ConvertSendMsg(uint8_t *pucMsg, uint32_t ulLen);
/* After receiving: when the byte-order flag differs from the host's order, to host order (flag
 * 0 afterwards). 0; 31 when the message is shorter than a header, its body length disagrees
 * with ulLen, or an element runs past the body (what lies before it is converted). */
uint32_t VMP_ConvertRecvMsg(uint8_t *pucMsg, uint32_t ulLen);
/* The worker of both: converts a message whose fields are in ucFromOrder into the other order. */
uint32_t VMP_ConvertMsgOrder(uint8_t *pucMsg, uint32_t ulLen, uint8_t ucFromOrder);
/* Swaps the header's u16 fields at 4 and 6 and u32 fields at 8 to 28; sets byte 32 to 0. */
void VMP_ConvertMsgHead(uint8_t *pucHead);
/* Swaps an element's tag and length and the table's fields for the tag that lie inside usLen.
 * usTag and usLen are the element's tag and length in host terms. */
void VMP_ConvertIE(uint16_t usTag, uint16_t usLen, uint8_t *pucIE);

/* Log sink: (code, source file, line, text). */
typedef void (*VMP_LOG_FN)(uint32_t ulErr, const char *pcFile, uint32_t ulLine, const char *pcText);

/* A channel's encoder configuration, field for field the SDK's public video configuration. */
struct VMP_STREAM_CFG_S {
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
};
struct VMP_VIDEO_CFG_S {
    int32_t iVinWidth;
    int32_t iVinHeight;
    int32_t iVinFrameRate;
    int32_t iStreamCnt;
    VMP_STREAM_CFG_S astStreamInfo[VMP_MAX_STREAMS];
};

/* One stream entry from / to the two element versions (fields cut to their wire widths). */
VMP_STREAM_CFG_S VMP_StreamCfgFromV1(const VMP_IE_STREAM_V1_S &stIE);
VMP_STREAM_CFG_S VMP_StreamCfgFromV2(const VMP_IE_STREAM_V2_S &stIE);
VMP_IE_STREAM_V1_S VMP_StreamCfgToV1(const VMP_STREAM_CFG_S &stCfg);
VMP_IE_STREAM_V2_S VMP_StreamCfgToV2(const VMP_STREAM_CFG_S &stCfg);

/* The stream configuration of a decoded channel-capability v2 (706) response: stream count
 * (669's count when present, else 523's, at most 5, logged when cut), the entries of 523 for a
 * channel within the local channel count, else of 669 (none: count 0), and the input video of
 * 635 when present. Fields the response lacks keep the caller's values. 0, or 5. */
uint32_t VMP_GetStreamCfgFromRsp(const VMP_MSG_CLS_S *pstMsg, uint32_t ulChannel, uint8_t ucLocalChlCnt,
                                 VMP_VIDEO_CFG_S *pstCfg, VMP_LOG_FN pfnLog);

/* C++ conveniences. */
struct VMP_MSG_DELETER {
    void operator()(VMP_MSG_CLS_S *pstMsg) const { VMP_FreeMsg(pstMsg); }
};
using VmpMsgPtr = std::unique_ptr<VMP_MSG_CLS_S, VMP_MSG_DELETER>;
/* The whole message (header and body) as one byte string; empty when it cannot be built. */
std::vector<uint8_t> VMP_FlattenMsg(const VMP_MSG_HEAD_S *pstHead);

#endif /* VMP_MSG_H */
