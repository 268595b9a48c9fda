/*
 * Turns one frame of a stream into a picture or a block of sound, with different decoders behind
 * one record. Creation picks the decoder by stream kind, stores its handle and buffer in the
 * record and writes the kind last. Decoding and destruction then branch on mode and kind, which
 * tell them what the record owns. A caller sets the hints, creates, decodes frame by frame and
 * destroys. The output points at memory the caller of the decoder does not own. Records share an
 * H.265 instance counter, an init flag and a thread count, all atomic.
 */
#include "module_code.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "com_public.h"
#include "dec_h264.h"
#include "g711.h"
#include "ihw265d.h"
#include "module_rtp.h"

namespace {

/* Raised by XXCODE_Init, lowered by XXCODE_Cleanup; nothing reads it. */
std::atomic<int32_t> g_lH264InitFlag{0};
/* Labels H.265 kit instances; only grows for the life of the process. */
std::atomic<uint32_t> g_ulH265Channel{0};
// Read by CreateH265 at the moment a decoder is opened, so a later change leaves decoders that are
// already open as they are.
std::atomic<uint32_t> g_ulDecodeThreads{0};

// Limits in pixels, indexed by the size class of the record; they apply when a width or height
// hint is missing.
struct SizeClass {
    uint32_t ulWidth;
    uint32_t ulHeight;
};
/* The last class also holds 5 and 8 megapixel pictures (2592x1944, 3840x2160, 4000x3000). */
constexpr SizeClass kH265SizeClasses[XXCODE_H265_SIZE_CLASSES] = {
    {800, 600}, {1300, 800}, {1920, 1088}, {2600, 1600}, {4096, 3072},
};

constexpr uint32_t kH264ThreadsSmall = XXCODE_H264_THREADS_SMALL;
constexpr uint32_t kH264ThreadsLarge = XXCODE_H264_THREADS_LARGE;
constexpr uint32_t kKitDisplayOrder = 1;
constexpr uint32_t kKitFrameThreads = 1;
constexpr uint32_t kSoundChannels = 1;
constexpr uint32_t kSoundBits = 16;

// The kit's levels (0 error, 1 warning, 2 information) as the player's.
void H265Log(uint32_t ulChannel, uint32_t ulLevel, const char *pcText)
{
    (void)ulChannel;
    // A level other than error or warning is logged as information, so an unknown one is still
    // seen.
    const uint32_t level = ulLevel == IHW265D_LOG_ERROR     ? XX_LOG_ERROR
                           : ulLevel == IHW265D_LOG_WARNING ? XX_LOG_WARN
                                                            : XX_LOG_INFO;
    SDK_TRACE(level, "h265 %s", pcText);
}

// Pairs with H265Free: memory taken here goes back through std::free, so the two must keep using
// the same heap. A null result is handed on to the kit, which has its own result code for a failed
// allocation.
void *H265Malloc(uint32_t ulChannel, uint32_t ulSize)
{
    (void)ulChannel;
    void *pMem = std::malloc(ulSize);
    SDK_TRACE(XX_LOG_DEBUG, "h265 mall %p %u", pMem, ulSize);
    if (pMem == nullptr) {
        XX_LOG(XX_LOG_ERROR, "malloc fail");
    }
    return pMem;
}

void H265Free(uint32_t ulChannel, void *pMem)
{
    (void)ulChannel;
    SDK_TRACE(XX_LOG_DEBUG, "h265 free %p", pMem);
    if (pMem != nullptr) {
        std::free(pMem);
    }
}

// The record is touched after the allocation has succeeded. On failure its kind stays at none, and
// XXCODE_DestroyCode finds nothing to free.
uint32_t CreateG711(XXCODE_S *pstCode, uint64_t ullKind)
{
    void *pBuf = std::malloc(XXCODE_PCM_BUF_SIZE);
    if (pBuf == nullptr) {
        XX_LOG(XX_LOG_ERROR, "ZOR_HeapMalloc failed");
        return XX_ERR_NOMEM;
    }
    pstCode->pWorkBuf = pBuf;
    pstCode->ullWorkBufSize = XXCODE_PCM_BUF_SIZE;
    pstCode->llStreamKind = (int64_t)ullKind;
    return XX_OK;
}

// Opens the decoder first and its information record second. Both belong to the stream's record
// once the function succeeds; until then each failure path releases what was already taken.
uint32_t CreateH264(XXCODE_S *pstCode)
{
    uint32_t ulThreads = kH264ThreadsSmall;
    // The limit is one below 1280 x 720: that size gives 921600 and gets two threads, while 1280 x
    // 719 gives 920320 and gets one. A missing hint makes the product 0 and also ends with one
    // thread.
    if (pstCode->ullWidthHint * pstCode->ullHeightHint > XXCODE_H264_HIGHRES_PIXELS) {
        ulThreads = kH264ThreadsLarge;
        XX_LOG(XX_LOG_INFO, "high res[%lux%lu] detected, use %d threads", (unsigned long)pstCode->ullWidthHint,
               (unsigned long)pstCode->ullHeightHint, (int)ulThreads);
    }
    void *pHandle = dec_h264_init(ulThreads);
    if (pHandle == nullptr) {
        XX_LOG(XX_LOG_ERROR, "dec_h264_init failed");
        return XX_ERR_H264_CREATE;
    }
    // Zeroed memory, because DecodeH264 sets just the input fields before it passes this record to
    // the decoder.
    auto *pstInfo = static_cast<DEC_H264_INFO_S *>(std::calloc(1, sizeof(DEC_H264_INFO_S)));
    if (pstInfo == nullptr) {
        XX_LOG(XX_LOG_ERROR, "ZOR_HeapMalloc failed");
        dec_h264_close(pHandle);
        return XX_ERR_NOMEM;
    }
    pstCode->pHandle = pHandle;
    pstCode->pWorkBuf = pstInfo;
    pstCode->ullWorkBufSize = sizeof(DEC_H264_INFO_S);
    pstCode->llStreamKind = XX_KIND_H264;
    return XX_OK;
}

uint32_t CreateH265(XXCODE_S *pstCode)
{
    // The version is for the log alone; when it cannot be read, creation goes on.
    IHW265D_VERSION_S stVersion;
    if (IHW265D_GetVersion(&stVersion) == IHW265D_OK) {
        XX_LOG(XX_LOG_INFO, "Call H265, Version(%d), Release Time(%s)", (int)stVersion.ulVersion,
               stVersion.acReleaseTime);
    }
    IHW265D_CREATE_PARAMS_S stParams{};
    // Both hints are needed; if one is 0 the size class decides. Hints of 1920 x 1080 give a
    // maximum of 1936 x 1096, and a stream that later grows beyond it is refused in DecodeH265.
    if (pstCode->ullWidthHint != 0 && pstCode->ullHeightHint != 0) {
        stParams.ulMaxWidth = (uint32_t)pstCode->ullWidthHint + XXCODE_H265_HINT_MARGIN;
        stParams.ulMaxHeight = (uint32_t)pstCode->ullHeightHint + XXCODE_H265_HINT_MARGIN;
        XX_LOG(XX_LOG_INFO, "init h265 param [%dx%d]", (int)stParams.ulMaxWidth, (int)stParams.ulMaxHeight);
    } else {
        XXCODE_H265MaxSize(pstCode->ulSizeClass, &stParams.ulMaxWidth, &stParams.ulMaxHeight);
    }
    stParams.ulChannelId = g_ulH265Channel.fetch_add(1, std::memory_order_relaxed);
    stParams.ulDisplayOrder = kKitDisplayOrder;
    stParams.ulThreadMode = kKitFrameThreads;
    stParams.ulThreadCount = XXCODE_GetDecodeThreads();
    stParams.ullReserved = 0;
    stParams.pfnMalloc = H265Malloc;
    stParams.pfnFree = H265Free;
    stParams.pfnLog = H265Log;
    IHW265D_HANDLE hDecoder = nullptr;
    uint32_t ulRet = IHW265D_Create(&hDecoder, &stParams);
    // The kit's own code goes to the log, and the caller gets the general failure code. The record
    // keeps kind none.
    if (ulRet != IHW265D_OK) {
        XX_LOG(XX_LOG_ERROR, "Call IHW265D_Create fail, hisi_error(0x%x)", ulRet);
        return XX_ERR_FAILED;
    }
    pstCode->pHandle = hDecoder;
    pstCode->llStreamKind = XX_KIND_H265;
    return XX_OK;
}

uint32_t DecodeG711(XXCODE_S *pstCode, const XXCODE_FRAME_S *pstFrame, XXCODE_OUT_S *pstOut)
{
    // Checked before the length is doubled and cast to a signed 32-bit value. At the limit of
    // 2097152 bytes the PCM takes 4194304 bytes, so neither step can overflow.
    if (pstFrame->ullLen > XXCODE_G711_MAX_FRAME_LEN) {
        XX_LOG(XX_LOG_ERROR, "G711 frame of %lu bytes is longer than %u", (unsigned long)pstFrame->ullLen,
               XXCODE_G711_MAX_FRAME_LEN);
        return XX_ERR_DECODE;
    }
    /* A frame longer than half the PCM buffer grows the buffer; it keeps that size. */
    uint64_t ullPcmBytes = pstFrame->ullLen * sizeof(int16_t);
    // Each G.711 byte expands to one 16-bit sample. The first 3000 bytes hold 1500 samples, so a
    // frame of 1600 bytes grows the buffer to 3200.
    if (ullPcmBytes > pstCode->ullWorkBufSize) {
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // valid. The record still owns that block and can decode shorter frames with it.
        void *pBuf = std::realloc(pstCode->pWorkBuf, ullPcmBytes);
        if (pBuf == nullptr) {
            XX_LOG(XX_LOG_ERROR, "ZOR_HeapMalloc failed");
            return XX_ERR_DECODE;
        }
        pstCode->pWorkBuf = pBuf;
        pstCode->ullWorkBufSize = ullPcmBytes;
    }
    int32_t lOutBytes = 0;
    int32_t lLaw = pstCode->llStreamKind == XX_KIND_G711U ? G711_LAW_ULAW : G711_LAW_ALAW;
    int32_t lRet = G711Decoder(pstFrame->pucData, (int32_t)pstFrame->ullLen, static_cast<int16_t *>(pstCode->pWorkBuf),
                               &lOutBytes, lLaw);
    if (lRet < 0) {
        XX_LOG(XX_LOG_ERROR, "G711Decoder failed(retcode:%d)", (int)lRet);
        return XX_ERR_DECODE;
    }
    // Sound has no lines: plane 0 is the PCM buffer and its line size is the number of PCM bytes.
    // The next frame overwrites the same buffer.
    pstOut->apucPlane[0] = static_cast<uint8_t *>(pstCode->pWorkBuf);
    pstOut->aullLineSize[0] = (uint64_t)lOutBytes;
    pstOut->ullWaveFormat = XXCODE_WAVE_PCM;
    pstOut->ullChannels = kSoundChannels;
    pstOut->ullBitsPerSample = kSoundBits;
    return XX_OK;
}

// The information record carries the input in and the picture state out; plane pointers and
// strides come back in a separate structure.
uint32_t DecodeH264(XXCODE_S *pstCode, const XXCODE_FRAME_S *pstFrame, XXCODE_OUT_S *pstOut)
{
    auto *pstInfo = static_cast<DEC_H264_INFO_S *>(pstCode->pWorkBuf);
    pstInfo->pucInData = pstFrame->pucData;
    // The cast loses nothing, as XXCODE_Decoder has refused lengths above UINT32_MAX.
    pstInfo->ulInLen = (uint32_t)pstFrame->ullLen;
    DEC_H264_PICTURE_S stPic{};
    int32_t lRet = dec_h264_main(pstCode->pHandle, pstInfo, &stPic);
    if (lRet < 0) {
        XX_LOG(XX_LOG_ERROR, "dec_h264_main failed(retcode:%d)", (int)lRet);
        return XX_ERR_DECODE;
    }
    // Must be tested before the picture is used: a call that returns no error may still have
    // produced none.
    if (pstInfo->lPicFlag != DEC_H264_PIC_READY) {
        return XX_ERR_NEED_MORE; /* held by a frame thread, or half a field pair: not a failure */
    }
    for (int i = 0; i < 3; ++i) {
        pstOut->apucPlane[i] = stPic.apucPlane[i];
        pstOut->aullLineSize[i] = (uint64_t)stPic.alStride[i];
    }
    pstOut->ullWidth = pstInfo->ulPicWidth;
    pstOut->ullHeight = pstInfo->ulPicHeight;
    pstOut->pFrame = stPic.pFrame;
    return XX_OK;
}

uint32_t DecodeH265(XXCODE_S *pstCode, const XXCODE_FRAME_S *pstFrame, XXCODE_OUT_S *pstOut)
{
    // A length of 0 is passed on unchanged, since it asks the kit for a picture it still holds.
    IHW265D_INPUT_S stIn{pstFrame->pucData, (uint32_t)pstFrame->ullLen, 0};
    IHW265D_OUTPUT_S stKitOut{};
    uint32_t ulRet = IHW265D_DecodeFrame(pstCode->pHandle, &stIn, &stKitOut);
    if (ulRet == IHW265D_OK) {
        for (int i = 0; i < 3; ++i) {
            pstOut->apucPlane[i] = stKitOut.apucPlane[i];
        }
        pstOut->aullLineSize[0] = stKitOut.ulYStride;
        pstOut->aullLineSize[1] = stKitOut.ulUVStride;
        pstOut->aullLineSize[2] = stKitOut.ulUVStride;
        pstOut->ullWidth = stKitOut.ulWidth;
        pstOut->ullHeight = stKitOut.ulHeight;
        pstOut->pFrame = stKitOut.pFrame;
        return XX_OK;
    }
    // No picture has its own code, different from the H.264 one, and is not logged because it is
    // normal while the decoder fills up.
    if (ulRet == IHW265D_NEED_MORE_BITS) {
        return XX_ERR_H265_NO_PICTURE;
    }
    // Too wide and too tall become one code, so a caller can tell this case from a broken stream
    // and create a decoder with a larger maximum.
    if (ulRet == IHW265D_ERR_WIDTH_TOO_LARGE || ulRet == IHW265D_ERR_HEIGHT_TOO_LARGE) {
        XX_LOG(XX_LOG_ERROR, "CALL IHW265D_DecodeFrame fail, out of max size");
        return XX_ERR_H265_TOO_LARGE;
    }
    XX_LOG(XX_LOG_ERROR, "CALL IHW265D_DecodeFrame fail, hisi_error(0x%x)", ulRet);
    return XX_ERR_FAILED;
}

} // namespace

// A class beyond the table is clamped to the last entry, so class 7 gives 4096 x 3072. Both
// pointers are written without a test and must not be null.
void XXCODE_H265MaxSize(uint32_t ulSizeClass, uint32_t *pulWidth, uint32_t *pulHeight)
{
    const SizeClass &stClass =
        kH265SizeClasses[ulSizeClass < XXCODE_H265_SIZE_CLASSES ? ulSizeClass : XXCODE_H265_SIZE_CLASSES - 1];
    *pulWidth = stClass.ulWidth;
    *pulHeight = stClass.ulHeight;
}

void XXCODE_SetDecodeThreads(uint32_t ulThreads)
{
    g_ulDecodeThreads.store(ulThreads);
}
uint32_t XXCODE_GetDecodeThreads(void)
{
    return g_ulDecodeThreads.load();
}

void XXCODE_Init(void)
{
    // The flag is raised from 0 to 1 and does not count: after two calls of XXCODE_Init a single
    // XXCODE_Cleanup brings it back to 0.
    int32_t lZero = 0;
    g_lH264InitFlag.compare_exchange_strong(lZero, 1);
}

void XXCODE_Cleanup(void)
{
    // A failed exchange reloads lFlag, so the loop tests the fresh value again and the flag cannot
    // fall below 0.
    int32_t lFlag = g_lH264InitFlag.load();
    while (lFlag > 0 && !g_lH264InitFlag.compare_exchange_weak(lFlag, lFlag - 1)) {
    }
}

uint32_t XXCODE_CreateCode(uint64_t ullMode, uint64_t ullStreamKind, XXCODE_S *pstCode)
{
    if (pstCode == nullptr) {
        return XX_ERR_PARAM;
    }
    // Cleared before anything can fail: after an error XXCODE_DestroyCode then matches no decoder
    // and releases nothing.
    pstCode->llStreamKind = XX_CODE_KIND_NONE;
    // Pass mode just labels the record. XXCODE_Decoder refuses such a record, and destroying it
    // frees nothing.
    if (ullMode == XX_CODE_MODE_PASS) {
        pstCode->ullMode = ullMode;
        switch (ullStreamKind) {
        case XX_KIND_G711U:
        case XX_KIND_AUDIO_RAW:
            pstCode->llStreamKind = (int64_t)ullStreamKind;
            return XX_OK;
        case XX_KIND_TS_AUDIO1:
        case XX_KIND_AUDIO2:
        case XX_KIND_H264:
        case XX_KIND_JPEG:
        case XX_KIND_G711A:
        case XX_KIND_H265:
            return XX_ERR_NOT_SUPPORTED;
        default:
            return XX_ERR_PARAM;
        }
    }
    if (ullMode != XX_CODE_MODE_DECODE) {
        return XX_ERR_PARAM;
    }
    pstCode->ullMode = ullMode;
    switch (ullStreamKind) {
    case XX_KIND_G711U:
    case XX_KIND_G711A:
        return CreateG711(pstCode, ullStreamKind);
    case XX_KIND_H264:
        return CreateH264(pstCode);
    case XX_KIND_H265:
        return CreateH265(pstCode);
    case XX_KIND_AUDIO_RAW:
        pstCode->llStreamKind = XX_KIND_AUDIO_RAW;
        return XX_OK;
    case XX_KIND_TS_AUDIO1:
    case XX_KIND_AUDIO2:
    case XX_KIND_JPEG:
        return XX_ERR_NOT_SUPPORTED;
    default:
        return XX_ERR_PARAM; /* 6 and above 8 */
    }
}

void XXCODE_DestroyCode(XXCODE_S *pstCode)
{
    if (pstCode == nullptr) {
        return;
    }
    // Decode mode is the one mode in which a record owns memory. Raw sound falls to the default
    // branch, as its creation allocated nothing.
    if (pstCode->ullMode == XX_CODE_MODE_DECODE) {
        switch (pstCode->llStreamKind) {
        case XX_KIND_G711U:
        case XX_KIND_G711A:
            std::free(pstCode->pWorkBuf);
            break;
        case XX_KIND_H264:
            std::free(pstCode->pWorkBuf);
            dec_h264_close(pstCode->pHandle);
            break;
        case XX_KIND_H265:
            IHW265D_Delete(pstCode->pHandle);
            break;
        default:
            break;
        }
    }
    *pstCode = XXCODE_S{};
    // Needed after the zeroing, because kind 0 is G.711 mu-law: a zeroed record would otherwise
    // look like one with a decoder.
    pstCode->llStreamKind = XX_CODE_KIND_NONE;
}

// Clears the output before decoding, so after a decoder's failure the caller sees null planes and
// not the previous picture. Argument errors return earlier and leave the output untouched.
uint32_t XXCODE_Decoder(XXCODE_S *pstCode, XXCODE_FRAME_S *pstFrame, XXCODE_OUT_S *pstOut)
{
    // Null data is accepted with length 0, the form that drains a video decoder.
    if (pstCode == nullptr || pstFrame == nullptr || pstOut == nullptr ||
        (pstFrame->pucData == nullptr && pstFrame->ullLen != 0) || pstFrame->ullLen > UINT32_MAX) {
        return XX_ERR_PARAM;
    }
    if (pstCode->ullMode != XX_CODE_MODE_DECODE) {
        XX_LOG(XX_LOG_ERROR, "cannot decode, please create decoder first");
        return XX_ERR_PARAM;
    }
    *pstOut = XXCODE_OUT_S{};
    switch (pstCode->llStreamKind) {
    case XX_KIND_G711U:
    case XX_KIND_G711A:
        return DecodeG711(pstCode, pstFrame, pstOut);
    case XX_KIND_H264:
        return DecodeH264(pstCode, pstFrame, pstOut);
    case XX_KIND_H265:
        return DecodeH265(pstCode, pstFrame, pstOut);
    case XX_KIND_AUDIO_RAW:
        // Raw sound is not copied: the output points at the caller's own frame and stays valid
        // just as long as that buffer does.
        pstOut->apucPlane[0] = pstFrame->pucData;
        pstOut->aullLineSize[0] = pstFrame->ullLen;
        pstOut->ullWaveFormat = XXCODE_WAVE_RAW;
        pstOut->ullChannels = kSoundChannels;
        pstOut->ullBitsPerSample = kSoundBits;
        return XX_OK;
    default:
        return XX_ERR_NOT_SUPPORTED;
    }
}
