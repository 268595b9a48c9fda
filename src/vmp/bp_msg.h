/*
 * bp_msg.h - the VMP message format: the 36-byte header, tag-length-value elements, and the
 * library that builds, flattens, searches, walks and frees messages.
 *
 * A message under construction is its header plus an ordered list of element blocks (one tag
 * and length, one or more elements each); it becomes one buffer only when it is flattened for
 * sending. A received message is one flat buffer: the header followed by its body. Finding and
 * walking work on the flat form only and never leave the received bytes: an element whose
 * length runs past the body ends every search and walk.
 *
 * Every message is handled through its header pointer; the header is in host byte order.
 */
#ifndef BP_MSG_H
#define BP_MSG_H

#include <stddef.h>
#include <stdint.h>

#include "vmp/vmp_err.h"

/* Sizes on the wire. */
#define VMP_MSG_HEAD_LEN 36u
#define BP_IE_HEAD_LEN 4u
/* Largest whole message (header included) the codec accepts or builds: the transport keeps at
 * most this many bytes of one incoming frame. */
#define VMP_MAX_MSG_LEN (1024u * 1024u)
/* BP_FindIEArray counts in 16 bits; a longer run is reported as this many. */
#define BP_MAX_IE_ARRAY_CNT 0xFFFFu

/* Header constants. */
#define VMP_MAGIC_BYTE 0xBCu
#define VMP_HEAD_BYTE2 5u /* low four bits 5, high four bits 0 */
#define VMP_BYTE_ORDER_LITTLE 0u
#define VMP_BYTE_ORDER_BIG 1u
#define VMP_SEQ_CLASS_SHIFT 28u
#define VMP_SEQ_COUNTER_MASK 0x0FFFFFFFu

enum VMP_MSG_TYPE_E : uint8_t {
    VMP_MSG_TYPE_REQ = 0,
    VMP_MSG_TYPE_NOTIFY = 1,
    VMP_MSG_TYPE_RSP = 2,
    VMP_MSG_TYPE_RSP_FAILED = 3,
};

/* The 36-byte header. Multi-byte fields are in the order that ucByteOrder declares (host order
 * for every message the library hands out). */
struct VMP_MSG_HEAD_S {
    uint8_t aucMagic[2]; /* 0xBC 0xBC */
    uint8_t ucByte2;     /* 5 in what we send; ignored on receipt */
    uint8_t ucMsgType;   /* VMP_MSG_TYPE_E */
    uint16_t usOpCode;
    uint16_t usResult;   /* 0 in requests; the device's code in a failed response */
    uint32_t ulSeq;      /* class value << 28 | request counter (28 bits) */
    uint32_t ulClass;    /* the class value again */
    uint32_t ulWord16;   /* 254 in every request we send */
    uint32_t ulWord20;   /* 0 in every request we send */
    uint32_t ulWord24;   /* 0 in every request we send */
    uint32_t ulBodyLen;  /* body bytes after the header */
    uint8_t ucByteOrder; /* VMP_BYTE_ORDER_LITTLE or VMP_BYTE_ORDER_BIG */
    uint8_t aucReserved[3];
};
static_assert(sizeof(VMP_MSG_HEAD_S) == VMP_MSG_HEAD_LEN, "VMP header is 36 bytes");
static_assert(offsetof(VMP_MSG_HEAD_S, usOpCode) == 4 && offsetof(VMP_MSG_HEAD_S, ulSeq) == 8 &&
                  offsetof(VMP_MSG_HEAD_S, ulBodyLen) == 28 && offsetof(VMP_MSG_HEAD_S, ucByteOrder) == 32,
              "VMP header layout");

/* Element head; the value (usLen bytes) follows. Elements lie at any offset, so the struct has
 * alignment 1; use the accessors below. */
struct __attribute__((packed)) BP_IE_S {
    uint16_t usTag;
    uint16_t usLen;
};
static_assert(sizeof(BP_IE_S) == BP_IE_HEAD_LEN && alignof(BP_IE_S) == 1, "element head");

uint16_t BP_IETag(const BP_IE_S *pstIE);
uint16_t BP_IELen(const BP_IE_S *pstIE);
uint8_t *BP_IEValue(BP_IE_S *pstIE);
const uint8_t *BP_IEValue(const BP_IE_S *pstIE);
/* The element ulIndex places after pstFirst in a run of elements of pstFirst's length. */
BP_IE_S *BP_IEAt(BP_IE_S *pstFirst, uint32_t ulIndex);

/* An empty message under construction: magic, byte 2 = 5, everything else 0.
 * 0, 12 no memory, 5 null out pointer. */
uint32_t BP_CreateMsg(VMP_MSG_HEAD_S **ppstHead);
/* Appends one block with one element of (tag, length), value zero-filled.
 * 0 and the element; 12 (no memory, or the message would exceed VMP_MAX_MSG_LEN) and null;
 * 5 for a null argument or a flat message. */
uint32_t BP_AddIE(VMP_MSG_HEAD_S *pstHead, uint16_t usTag, uint16_t usLen, BP_IE_S **ppstIE);
/* Appends one block of ulCnt elements; 0 and the first (null when ulCnt is 0, which adds
 * nothing), otherwise as BP_AddIE. */
uint32_t BP_AddIEArray(VMP_MSG_HEAD_S *pstHead, uint16_t usTag, uint16_t usLen, uint32_t ulCnt, BP_IE_S **ppstFirst);
/* A new buffer of body length + 36 bytes: the header and every block in order of addition
 * (a flat message is copied). Null when memory runs out. Free it with free(). */
uint8_t *BP_BuildFlatMsg(const VMP_MSG_HEAD_S *pstHead);
/* A zeroed flat message with room for ulTotalLen bytes (header included); the caller copies the
 * received bytes in. 0; 12 no memory; 31 when ulTotalLen is below 36 or above VMP_MAX_MSG_LEN;
 * 5 null out pointer. */
uint32_t BP_AllocRecvMsg(uint32_t ulTotalLen, VMP_MSG_HEAD_S **ppstHead);
/* First element with the tag: 0 and the element, or 5 and null. */
uint32_t BP_FindIE(const VMP_MSG_HEAD_S *pstHead, uint16_t usTag, BP_IE_S **ppstIE);
/* First element with the tag and the number of consecutive elements that carry it (at most
 * BP_MAX_IE_ARRAY_CNT): 0; or 5, null and count 0. */
uint32_t BP_FindIEArray(const VMP_MSG_HEAD_S *pstHead, uint16_t usTag, BP_IE_S **ppstFirst, uint16_t *pusCnt);
/* The first element (pstPrev null) or the one after pstPrev: 0, or 5 and null at the end. */
uint32_t BP_NextIE(const VMP_MSG_HEAD_S *pstHead, const BP_IE_S *pstPrev, BP_IE_S **ppstIE);
/* Frees every element block and the message; null is ignored. */
void BP_FreeMsgData(VMP_MSG_HEAD_S *pstHead);

/* 0 when a flat message's elements tile its body exactly and the body lies inside the buffer;
 * 31 otherwise (also for a message under construction). */
uint32_t BP_CheckMsgBody(const VMP_MSG_HEAD_S *pstHead);
/* 1 for a flat message, 0 for one under construction or null. */
int BP_IsFlatMsg(const VMP_MSG_HEAD_S *pstHead);

/* Allocator of the library (calloc unless a test installs its own to exercise the no-memory
 * paths). Returns the previous hook, null for calloc. */
typedef void *(*BP_CALLOC_FN)(size_t ulCount, size_t ulSize);
BP_CALLOC_FN BP_SetCallocHook(BP_CALLOC_FN pfnCalloc);
void *BP_Calloc(size_t ulCount, size_t ulSize);

#endif /* BP_MSG_H */
