// The VMP message library: building, flattening, finding, walking and freeing messages.
#include "vmp/bp_msg.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sdk_log.h"
#include "vmp/vmp_bytes.h"

namespace {

using vmp_bytes::LoadHost16;

// Messages are owned by a hidden record that sits directly in front of the header callers hold,
// and each public function steps back from the header to reach it. A message to send starts empty,
// gains blocks in a linked list while its body length grows with them, and is then copied into a
// separate contiguous buffer. A received message gets one buffer up front, which the caller fills
// before checking, searching or walking it. Searches and walks share bounds-checked offset
// helpers, and the elements they return point into the message, so they last only until it is
// freed.
std::atomic<BP_CALLOC_FN> g_pfnCalloc{nullptr};

// Set once in NewMsg and not changed afterwards: flattening yields a separate buffer and leaves a
// Building message as it was.
enum class BpKind : uint32_t {
    Building = 0x42504D42, // elements kept as a list of blocks
    Flat = 0x42504D46,     // header and body in one buffer
};

// One element block: ulCnt elements of one tag and length, stored right after the node.
struct BP_IE_NODE_S {
    // Null in the last block, because nodes come zeroed from BP_Calloc.
    BP_IE_NODE_S *pstNext;
    uint32_t ulBytes;
    uint32_t ulCnt;
};

// Owner of a message. The header handed to callers is stHead; in a flat message the body
// follows it in the same allocation.
struct BP_MSG_S {
    BpKind enKind;
    // At least VMP_MSG_HEAD_LEN in a flat message, as BP_AllocRecvMsg refuses less; 0 while
    // building.
    uint32_t ulBufLen; // flat: bytes from the header's first byte to the end of the buffer
    BP_IE_NODE_S *pstFirst;
    // Kept so that appending a block needs no walk through the list.
    BP_IE_NODE_S *pstLast;
    uint32_t ulNodeCnt;
    VMP_MSG_HEAD_S stHead;
};

constexpr size_t kHeadOffset = offsetof(BP_MSG_S, stHead);

// Valid only for headers from BP_CreateMsg or BP_AllocRecvMsg. The buffer from BP_BuildFlatMsg has
// no record in front of it, so it must not be passed here.
BP_MSG_S *MsgOf(const VMP_MSG_HEAD_S *pstHead)
{
    return reinterpret_cast<BP_MSG_S *>(reinterpret_cast<uintptr_t>(pstHead) - kHeadOffset);
}

uint8_t *NodeData(BP_IE_NODE_S *pstNode)
{
    return reinterpret_cast<uint8_t *>(pstNode) + sizeof(BP_IE_NODE_S);
}

// The bytes of a flat message's body that may be read: the declared body, cut to the buffer.
struct BodySpan {
    uint8_t *pucBody = nullptr;
    uint32_t ulLen = 0;
};

// Null or a message under construction gives an empty span, in which no element fits, so the
// callers need no separate check. With a 100-byte buffer and a declared body of 200, the span is
// 64 bytes.
BodySpan FlatBody(const VMP_MSG_HEAD_S *pstHead)
{
    BodySpan span;
    if (pstHead == nullptr) {
        return span;
    }
    const BP_MSG_S *pstMsg = MsgOf(pstHead);
    if (pstMsg->enKind != BpKind::Flat) {
        return span;
    }
    // Cannot wrap, since a flat buffer holds at least the header.
    const uint32_t ulRoom = pstMsg->ulBufLen - VMP_MSG_HEAD_LEN;
    span.pucBody = const_cast<uint8_t *>(reinterpret_cast<const uint8_t *>(pstHead)) + VMP_MSG_HEAD_LEN;
    span.ulLen = pstHead->ulBodyLen < ulRoom ? pstHead->ulBodyLen : ulRoom;
    return span;
}

// True when a whole element (head and value) starts at ulOff and ends inside the body.
bool ElementFits(const BodySpan &span, uint64_t ulOff)
{
    // The head must fit before its length may be read. In a 10-byte body, an element at 0 with
    // length 4 ends at 8 and fits; at 8 the head would end at 12, so the test fails. Offsets are
    // 64-bit, so the sums do not wrap.
    if (ulOff + BP_IE_HEAD_LEN > span.ulLen) {
        return false;
    }
    const uint16_t usLen = LoadHost16(span.pucBody + ulOff + 2);
    return ulOff + BP_IE_HEAD_LEN + usLen <= span.ulLen;
}

// Call only after ElementFits has accepted ulOff, as it reads the length unchecked. The step is at
// least 4 bytes even for an empty value, so loops built on it end.
uint64_t NextOffset(const BodySpan &span, uint64_t ulOff)
{
    return ulOff + BP_IE_HEAD_LEN + LoadHost16(span.pucBody + ulOff + 2);
}

BP_IE_S *IEAtOffset(const BodySpan &span, uint64_t ulOff)
{
    return reinterpret_cast<BP_IE_S *>(span.pucBody + ulOff);
}

// Offset of the first element with the tag, or -1.
int64_t FindOffset(const BodySpan &span, uint16_t usTag)
{
    // Stops at the first element that does not fit, so a matching tag beyond it is not found.
    for (uint64_t ulOff = 0; ElementFits(span, ulOff); ulOff = NextOffset(span, ulOff)) {
        if (LoadHost16(span.pucBody + ulOff) == usTag) {
            return static_cast<int64_t>(ulOff);
        }
    }
    return -1;
}

BP_MSG_S *NewMsg(BpKind enKind, uint32_t ulBufLen)
{
    const size_t ulSize = kHeadOffset + (enKind == BpKind::Flat ? ulBufLen : sizeof(VMP_MSG_HEAD_S));
    // A flat message extends stHead by its body; the minimum of sizeof(BP_MSG_S) keeps the whole
    // record inside the allocation. Zeroed memory supplies the null list pointers and zero counts.
    auto *pstMsg = static_cast<BP_MSG_S *>(BP_Calloc(1, ulSize < sizeof(BP_MSG_S) ? sizeof(BP_MSG_S) : ulSize));
    if (pstMsg != nullptr) {
        pstMsg->enKind = enKind;
        pstMsg->ulBufLen = ulBufLen;
    }
    return pstMsg;
}

} // namespace

// An installed hook must return zeroed memory that free() accepts, because the library relies on
// both.
void *BP_Calloc(size_t ulCount, size_t ulSize)
{
    const BP_CALLOC_FN pfn = g_pfnCalloc.load();
    return pfn != nullptr ? pfn(ulCount, ulSize) : calloc(ulCount, ulSize);
}

BP_CALLOC_FN BP_SetCallocHook(BP_CALLOC_FN pfnCalloc)
{
    return g_pfnCalloc.exchange(pfnCalloc);
}

uint16_t BP_IETag(const BP_IE_S *pstIE)
{
    return LoadHost16(reinterpret_cast<const uint8_t *>(pstIE));
}

uint16_t BP_IELen(const BP_IE_S *pstIE)
{
    return LoadHost16(reinterpret_cast<const uint8_t *>(pstIE) + 2);
}

uint8_t *BP_IEValue(BP_IE_S *pstIE)
{
    return reinterpret_cast<uint8_t *>(pstIE) + BP_IE_HEAD_LEN;
}

const uint8_t *BP_IEValue(const BP_IE_S *pstIE)
{
    return reinterpret_cast<const uint8_t *>(pstIE) + BP_IE_HEAD_LEN;
}

BP_IE_S *BP_IEAt(BP_IE_S *pstFirst, uint32_t ulIndex)
{
    if (pstFirst == nullptr) {
        return nullptr;
    }
    // The stride comes from the first element alone: with length 8, index 2 lies 24 bytes on. The
    // caller keeps ulIndex inside the run; nothing is checked here.
    const size_t ulStride = BP_IE_HEAD_LEN + BP_IELen(pstFirst);
    return reinterpret_cast<BP_IE_S *>(reinterpret_cast<uint8_t *>(pstFirst) + ulStride * ulIndex);
}

uint32_t BP_CreateMsg(VMP_MSG_HEAD_S **ppstHead)
{
    if (ppstHead == nullptr) {
        return VMP_ERR_IE_NOT_FOUND;
    }
    *ppstHead = nullptr;
    BP_MSG_S *pstMsg = NewMsg(BpKind::Building, 0);
    if (pstMsg == nullptr) {
        return VMP_ERR_NO_MEMORY;
    }
    VMP_MSG_HEAD_S &stHead = pstMsg->stHead;
    stHead.aucMagic[0] = VMP_MAGIC_BYTE;
    stHead.aucMagic[1] = VMP_MAGIC_BYTE;
    stHead.ucByte2 = VMP_HEAD_BYTE2;
    stHead.ucByteOrder = VMP_BYTE_ORDER_LITTLE;
    *ppstHead = &stHead;
    return VMP_OK;
}

uint32_t BP_AddIEArray(VMP_MSG_HEAD_S *pstHead, uint16_t usTag, uint16_t usLen, uint32_t ulCnt, BP_IE_S **ppstFirst)
{
    if (ppstFirst == nullptr) {
        return VMP_ERR_IE_NOT_FOUND;
    }
    *ppstFirst = nullptr;
    if (pstHead == nullptr || MsgOf(pstHead)->enKind != BpKind::Building) {
        return VMP_ERR_IE_NOT_FOUND;
    }
    if (ulCnt == 0) {
        return VMP_OK;
    }
    // Computed in 64 bits so a large count cannot wrap below the size limit. Three elements of
    // length 8 take 3 * 12 = 36 bytes.
    const uint64_t ulBytes = static_cast<uint64_t>(ulCnt) * (BP_IE_HEAD_LEN + usLen);
    if (VMP_MSG_HEAD_LEN + static_cast<uint64_t>(pstHead->ulBodyLen) + ulBytes > VMP_MAX_MSG_LEN) {
        return VMP_ERR_NO_MEMORY;
    }
    // Each block has its own allocation, so element pointers handed out earlier stay valid as more
    // blocks are added.
    auto *pstNode = static_cast<BP_IE_NODE_S *>(BP_Calloc(1, sizeof(BP_IE_NODE_S) + ulBytes));
    if (pstNode == nullptr) {
        return VMP_ERR_NO_MEMORY;
    }
    pstNode->ulBytes = static_cast<uint32_t>(ulBytes);
    pstNode->ulCnt = ulCnt;
    uint8_t *pucData = NodeData(pstNode);
    for (uint32_t i = 0; i < ulCnt; ++i) {
        uint8_t *pucIE = pucData + static_cast<size_t>(i) * (BP_IE_HEAD_LEN + usLen);
        vmp_bytes::StoreHost16(pucIE, usTag);
        vmp_bytes::StoreHost16(pucIE + 2, usLen);
    }

    BP_MSG_S *pstMsg = MsgOf(pstHead);
    if (pstMsg->pstLast == nullptr) {
        pstMsg->pstFirst = pstNode;
    } else {
        pstMsg->pstLast->pstNext = pstNode;
    }
    pstMsg->pstLast = pstNode;
    ++pstMsg->ulNodeCnt;
    // Must equal the sum of all blocks' ulBytes, since BP_BuildFlatMsg sizes its buffer from it.
    pstHead->ulBodyLen += static_cast<uint32_t>(ulBytes);
    *ppstFirst = reinterpret_cast<BP_IE_S *>(pucData);
    return VMP_OK;
}

uint32_t BP_AddIE(VMP_MSG_HEAD_S *pstHead, uint16_t usTag, uint16_t usLen, BP_IE_S **ppstIE)
{
    return BP_AddIEArray(pstHead, usTag, usLen, 1, ppstIE);
}

uint8_t *BP_BuildFlatMsg(const VMP_MSG_HEAD_S *pstHead)
{
    if (pstHead == nullptr) {
        return nullptr;
    }
    const BP_MSG_S *pstMsg = MsgOf(pstHead);
    const uint64_t ulTotal = VMP_MSG_HEAD_LEN + static_cast<uint64_t>(pstHead->ulBodyLen);
    if (pstMsg->enKind == BpKind::Flat && ulTotal > pstMsg->ulBufLen) {
        return nullptr; // the declared body is not all there
    }
    auto *pucFlat = static_cast<uint8_t *>(BP_Calloc(1, ulTotal));
    if (pucFlat == nullptr) {
        return nullptr;
    }
    if (pstMsg->enKind == BpKind::Flat) {
        // Header and body are contiguous here; buffer bytes past the declared body are left out.
        memcpy(pucFlat, pstHead, ulTotal);
        return pucFlat;
    }
    memcpy(pucFlat, pstHead, VMP_MSG_HEAD_LEN);
    size_t ulOff = VMP_MSG_HEAD_LEN;
    BP_IE_NODE_S *pstNode = pstMsg->pstFirst;
    for (uint32_t i = 0; i < pstMsg->ulNodeCnt && pstNode != nullptr; ++i, pstNode = pstNode->pstNext) {
        memcpy(pucFlat + ulOff, NodeData(pstNode), pstNode->ulBytes);
        ulOff += pstNode->ulBytes;
    }
    return pucFlat;
}

uint32_t BP_AllocRecvMsg(uint32_t ulTotalLen, VMP_MSG_HEAD_S **ppstHead)
{
    if (ppstHead == nullptr) {
        return VMP_ERR_IE_NOT_FOUND;
    }
    *ppstHead = nullptr;
    if (ulTotalLen < VMP_MSG_HEAD_LEN || ulTotalLen > VMP_MAX_MSG_LEN) {
        return VMP_ERR_MALFORMED;
    }
    // Until the caller copies bytes in, the zeroed header declares an empty body, so searches find
    // nothing.
    BP_MSG_S *pstMsg = NewMsg(BpKind::Flat, ulTotalLen);
    if (pstMsg == nullptr) {
        return VMP_ERR_NO_MEMORY;
    }
    *ppstHead = &pstMsg->stHead;
    return VMP_OK;
}

uint32_t BP_FindIE(const VMP_MSG_HEAD_S *pstHead, uint16_t usTag, BP_IE_S **ppstIE)
{
    if (ppstIE == nullptr) {
        return VMP_ERR_IE_NOT_FOUND;
    }
    *ppstIE = nullptr;
    const BodySpan span = FlatBody(pstHead);
    const int64_t lOff = FindOffset(span, usTag);
    if (lOff < 0) {
        return VMP_ERR_IE_NOT_FOUND;
    }
    *ppstIE = IEAtOffset(span, static_cast<uint64_t>(lOff));
    return VMP_OK;
}

uint32_t BP_FindIEArray(const VMP_MSG_HEAD_S *pstHead, uint16_t usTag, BP_IE_S **ppstFirst, uint16_t *pusCnt)
{
    if (ppstFirst == nullptr || pusCnt == nullptr) {
        return VMP_ERR_IE_NOT_FOUND;
    }
    *ppstFirst = nullptr;
    *pusCnt = 0;
    const BodySpan span = FlatBody(pstHead);
    const int64_t lOff = FindOffset(span, usTag);
    if (lOff < 0) {
        return VMP_ERR_IE_NOT_FOUND;
    }
    uint32_t ulCnt = 0;
    uint64_t ulOff = static_cast<uint64_t>(lOff);
    // Only an unbroken run counts: tags 7, 7, 9, 7 give 2 for tag 7. The cap keeps the count
    // within 16 bits. Lengths are not compared, whereas BP_IEAt assumes equal ones.
    while (ulCnt < BP_MAX_IE_ARRAY_CNT && ElementFits(span, ulOff) && LoadHost16(span.pucBody + ulOff) == usTag) {
        ++ulCnt;
        ulOff = NextOffset(span, ulOff);
    }
    *ppstFirst = IEAtOffset(span, static_cast<uint64_t>(lOff));
    *pusCnt = static_cast<uint16_t>(ulCnt);
    return VMP_OK;
}

uint32_t BP_NextIE(const VMP_MSG_HEAD_S *pstHead, const BP_IE_S *pstPrev, BP_IE_S **ppstIE)
{
    if (ppstIE == nullptr) {
        return VMP_ERR_IE_NOT_FOUND;
    }
    *ppstIE = nullptr;
    const BodySpan span = FlatBody(pstHead);
    uint64_t ulOff = 0;
    if (pstPrev != nullptr) {
        const auto *pucPrev = reinterpret_cast<const uint8_t *>(pstPrev);
        // pstPrev must point into this message's body; a pointer from elsewhere is refused before
        // its length is read.
        if (span.pucBody == nullptr || pucPrev < span.pucBody || pucPrev >= span.pucBody + span.ulLen) {
            return VMP_ERR_IE_NOT_FOUND;
        }
        const uint64_t ulPrevOff = static_cast<uint64_t>(pucPrev - span.pucBody);
        if (!ElementFits(span, ulPrevOff)) {
            return VMP_ERR_IE_NOT_FOUND;
        }
        ulOff = NextOffset(span, ulPrevOff);
    }
    if (!ElementFits(span, ulOff)) {
        return VMP_ERR_IE_NOT_FOUND;
    }
    *ppstIE = IEAtOffset(span, ulOff);
    return VMP_OK;
}

void BP_FreeMsgData(VMP_MSG_HEAD_S *pstHead)
{
    if (pstHead == nullptr) {
        return;
    }
    BP_MSG_S *pstMsg = MsgOf(pstHead);
    if (pstMsg->enKind == BpKind::Building) {
        BP_IE_NODE_S *pstNode = pstMsg->pstFirst;
        // Bounded by the node count as well as the links; a list shorter than its count is logged
        // and ends the loop.
        for (uint32_t i = 0; i < pstMsg->ulNodeCnt; ++i) {
            if (pstNode == nullptr) {
                SDK_TRACE(SDK_LOG_LEVEL_ERROR, "[%s]:FATAL: pstIENode is NULL!", "BP_FreeMsgData");
                break;
            }
            // Read before the node is freed, as the link lives inside it.
            BP_IE_NODE_S *pstNext = pstNode->pstNext;
            free(pstNode);
            pstNode = pstNext;
        }
    }
    // For a flat message this releases the body too, which shares the allocation.
    free(pstMsg);
}

uint32_t BP_CheckMsgBody(const VMP_MSG_HEAD_S *pstHead)
{
    if (pstHead == nullptr) {
        return VMP_ERR_MALFORMED;
    }
    const BP_MSG_S *pstMsg = MsgOf(pstHead);
    // Tested against the raw declared length, because FlatBody would silently cut it to the
    // buffer.
    if (pstMsg->enKind != BpKind::Flat ||
        VMP_MSG_HEAD_LEN + static_cast<uint64_t>(pstHead->ulBodyLen) > pstMsg->ulBufLen) {
        return VMP_ERR_MALFORMED;
    }
    const BodySpan span = FlatBody(pstHead);
    uint64_t ulOff = 0;
    // An empty body passes. One to three bytes left after the last element fail, being too short
    // for a head.
    while (ulOff < span.ulLen) {
        if (!ElementFits(span, ulOff)) {
            return VMP_ERR_MALFORMED;
        }
        ulOff = NextOffset(span, ulOff);
    }
    return VMP_OK;
}

int BP_IsFlatMsg(const VMP_MSG_HEAD_S *pstHead)
{
    return pstHead != nullptr && MsgOf(pstHead)->enKind == BpKind::Flat ? 1 : 0;
}
