/*
 * rm_jpeg.cpp - framing of pushed JPEG pictures.
 */
#include "rm_jpeg.h"

#include <cstring>

#include "sdk_bytes.h"

namespace {

bool IsHead(const uint8_t *p)
{
    return SDK_LoadBE32(p) == kRmJpegHeadMarker;
}

} // namespace

RM_JPEG_STEP_S RM_ScanJpegFrame(const uint8_t *pucBuf, size_t ulLen, size_t ulCapacity)
{
    RM_JPEG_STEP_S st{};
    st.enAction = RM_JPEG_NEED_MORE;
    if (ulLen < kRmJpegHeadLen) {
        /* too little to judge; junk in front of a head is dropped once the head is complete */
        return st;
    }
    size_t head = ulLen;
    for (size_t i = 0; i + 4 <= ulLen; ++i) {
        if (IsHead(pucBuf + i)) {
            head = i;
            break;
        }
    }
    if (head == ulLen) {
        /* no head: keep the last 3 bytes, they may start one */
        st.ulDrop = ulLen - 3;
        st.pcWhy = "Drop Unknown Data [PackHead Lost]";
        return st;
    }
    size_t held = ulLen - head;
    if (held < kRmJpegHeadLen) {
        st.ulDrop = head;
        st.pcWhy = head > 0 ? "Drop Unknown Data proc1" : nullptr;
        return st;
    }
    /* a bad frame: its head's first byte goes, the search starts again after it */
    auto bad = [&](const char *pcWhy) {
        st.enAction = RM_JPEG_DROP;
        st.ulDrop = head + 1;
        st.pcWhy = pcWhy;
        return st;
    };
    const uint8_t *f = pucBuf + head;
    uint32_t kind = SDK_LoadBE32(f + 16);
    uint64_t l = SDK_LoadBE32(f + 8);
    uint64_t frameLen = l + 16; /* 64-bit: no wrap for any 32-bit L */
    st.ulKind = kind;
    st.ulL = static_cast<uint32_t>(l);
    if (kind != kRmJpegKind)
        return bad("Bad Packet Kind, Drop It");
    if (l < kRmJpegMinL)
        return bad("Bad Packet Len [too short], Drop It");
    if (frameLen > ulCapacity)
        return bad("Bad Packet Len [too long], Drop It");
    if (held < frameLen) {
        st.ulDrop = head;
        st.pcWhy = head > 0 ? "Drop Unknown Data proc2" : nullptr;
        return st;
    }
    if (SDK_LoadBE32(f + 8 + l) != kRmJpegTailMarker)
        return bad("Bad Packet Tail, Drop It");
    st.enAction = RM_JPEG_DELIVER;
    st.ulFrameOff = head;
    st.ulFrameLen = static_cast<size_t>(frameLen);
    return st;
}

size_t RM_ParseJpegTcpData(uint8_t *pucBuf, size_t ulLen, size_t ulCapacity, RM_JPEG_FRAME_FN pfnFrame,
                           RM_JPEG_DROP_FN pfnDrop, void *pCtx)
{
    size_t off = 0;
    for (;;) {
        RM_JPEG_STEP_S st = RM_ScanJpegFrame(pucBuf + off, ulLen - off, ulCapacity);
        if (st.pcWhy != nullptr && pfnDrop != nullptr)
            pfnDrop(pCtx, &st);
        if (st.enAction == RM_JPEG_DELIVER) {
            if (pfnFrame != nullptr)
                pfnFrame(pCtx, pucBuf + off + st.ulFrameOff, st.ulFrameLen);
            off += st.ulFrameOff + st.ulFrameLen;
            continue;
        }
        off += st.ulDrop;
        if (st.enAction == RM_JPEG_NEED_MORE)
            break;
    }
    if (off > 0)
        std::memmove(pucBuf, pucBuf + off, ulLen - off);
    return ulLen - off;
}
