// The file player's decoder layer over the stream player's H.264 wrapper, H.265 kit and G.711
// expander.
#include "fp_code.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "dec_h264.h"
#include "fp_public.h"
#include "g711.h"
#include "h265_sps.h"
#include "ihw265d.h"

namespace {

constexpr const char *kCodeSource = "src/module_code";
// A macro rather than a function, so that __LINE__ is the line of the call.
#define CODE_LOG(level, ...) Player_WriteLog((level), kCodeSource, __LINE__, __VA_ARGS__)

// Hands out channel numbers and only ever grows. The first decoder gets 0, after which the counter
// reads 1.
std::atomic<uint32_t> g_ulH265Channel{0};

// Allocation callback for the H.265 decoder. A failure is logged and returned as null for the
// decoder to deal with.
void *CODE_H265Malloc(uint32_t /*ulChannel*/, uint32_t ulSize)
{
    void *p = std::malloc(ulSize);
    if (p == nullptr)
        CODE_LOG(FP_LOG_ERROR, "malloc fail");
    return p;
}

// Must stay the counterpart of CODE_H265Malloc: memory from one is released by the other.
void CODE_H265Free(uint32_t /*ulChannel*/, void *pMem)
{
    std::free(pMem);
}

// Discards the decoder's own messages; failures are logged from its return codes instead.
void CODE_H265Log(uint32_t /*ulChannel*/, uint32_t /*ulLevel*/, const char * /*pcText*/) {}

// Changes the record only on success, so after a failure the caller decides what becomes of it. A
// channel number is used up either way.
uint32_t CreateH265(XXCODE_S *c, uint32_t ulWidth, uint32_t ulHeight, uint32_t ulThreadMode)
{
    IHW265D_CREATE_PARAMS_S params{};
    params.ulChannelId = g_ulH265Channel.fetch_add(1);
    params.ulMaxWidth = ulWidth;
    params.ulMaxHeight = ulHeight;
    params.ulDisplayOrder = 1;
    params.ulThreadMode = ulThreadMode;
    params.ulThreadCount = 0;
    params.ullReserved = 0;
    params.pfnMalloc = CODE_H265Malloc;
    params.pfnFree = CODE_H265Free;
    params.pfnLog = CODE_H265Log;
    IHW265D_HANDLE handle = nullptr;
    uint32_t ret = IHW265D_Create(&handle, &params);
    if (ret != IHW265D_OK) {
        CODE_LOG(FP_LOG_ERROR, "Call IHW265D_Create fail, error(%d)", static_cast<int>(ret));
        return FP_ERR_FAILED;
    }
    c->pHandle = handle;
    c->ullWidthHint = ulWidth;
    c->ullHeightHint = ulHeight;
    return FP_OK;
}

// Overwrites the record without releasing anything. Whatever the handle and work buffer own must
// be released before this call or it is lost.
void EmptyRecord(XXCODE_S *c, int64_t llKind)
{
    *c = XXCODE_S{};
    c->llStreamKind = llKind;
}

} // namespace

// Counts attempts to create an H.265 decoder, including failed ones and replacements for larger
// pictures. It does not go down when a decoder is destroyed.
uint32_t CODE_H265ChannelCount(void)
{
    return g_ulH265Channel.load();
}

// Fills the record for one stream kind. It is cleared first without being released, so a record
// still in use must go through CODE_DestroyCode beforehand. Each error return after that leaves it
// empty, with nothing to release.
uint32_t CODE_CreateCode(uint32_t ulMode, int32_t lStreamKind, const XXCODE_FRAME_S *pstParam, XXCODE_S *c)
{
    if (c == nullptr)
        return FP_ERR_PARAM;
    EmptyRecord(c, XX_CODE_KIND_NONE);
    if (ulMode != XX_CODE_MODE_DECODE)
        return FP_ERR_PARAM;
    switch (lStreamKind) {
    case FP_KIND_G711U:
    case FP_KIND_G711A: {
        c->pWorkBuf = std::malloc(FP_CODE_PCM_BUF_SIZE);
        if (c->pWorkBuf == nullptr) {
            CODE_LOG(FP_LOG_ERROR, "ZOR_HeapMalloc failed");
            return FP_ERR_NOMEM;
        }
        c->ullWorkBufSize = FP_CODE_PCM_BUF_SIZE;
        break;
    }
    case FP_KIND_H264: {
        c->pHandle = dec_h264_init(FP_CODE_H264_THREADS);
        if (c->pHandle == nullptr) {
            CODE_LOG(FP_LOG_ERROR, "dec_h264_init failed");
            return FP_ERR_H264_CREATE;
        }
        // For H.264 the work buffer is not sample memory but the decoder's parameter block, reused
        // for each frame.
        c->pWorkBuf = std::calloc(1, sizeof(DEC_H264_INFO_S));
        if (c->pWorkBuf == nullptr) {
            CODE_LOG(FP_LOG_ERROR, "ZOR_HeapMalloc failed");
            // The handle has to be closed before the record is emptied, since the record holds the
            // only pointer to it.
            dec_h264_close(c->pHandle);
            EmptyRecord(c, XX_CODE_KIND_NONE);
            return FP_ERR_NOMEM;
        }
        c->ullWorkBufSize = sizeof(DEC_H264_INFO_S);
        break;
    }
    case FP_KIND_H265: {
        IHW265D_VERSION_S version{};
        if (IHW265D_GetVersion(&version) == IHW265D_OK) {
            // Makes sure the text ends within its array before it is printed with %s.
            version.acReleaseTime[IHW265D_RELEASE_TIME_LEN - 1] = '\0';
            CODE_LOG(FP_LOG_INFO, "Call H265, Version(%u), Release Time(%s)", version.ulVersion, version.acReleaseTime);
        }
        uint32_t width = FP_CODE_H265_DEFAULT_WIDTH;
        uint32_t height = FP_CODE_H265_DEFAULT_HEIGHT;
        H265_SPS_READER_S sps{};
        // The picture size comes from the sequence parameter set when a first frame is given and
        // can be read; otherwise the defaults stand. The length is checked before it is narrowed
        // to 32 bits.
        if (pstParam != nullptr && pstParam->pucData != nullptr && pstParam->ullLen <= UINT32_MAX &&
            H265_GetPictureSize(pstParam->pucData, static_cast<uint32_t>(pstParam->ullLen), &sps) == 1) {
            width = sps.ulWidth;
            height = sps.ulHeight;
        }
        // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and choose the
        // unthreaded mode.
        uint64_t pixels = uint64_t{width} * height;
        uint32_t ret = CreateH265(c, width, height, pixels >= FP_CODE_H265_THREADED_PIXELS ? 1 : 0);
        if (ret != FP_OK) {
            EmptyRecord(c, XX_CODE_KIND_NONE);
            return ret;
        }
        break;
    }
    // These kinds are recognised but have no decoder here, so they get a different error from an
    // unknown kind.
    case FP_KIND_AUDIO:
    case 2:
    case FP_KIND_JPEG:
    case 7:
        return FP_ERR_NOT_POSSIBLE;
    default:
        return FP_ERR_PARAM;
    }
    // Set only once everything above has succeeded, because CODE_DestroyCode and CODE_Decoder
    // choose their path by these two fields.
    c->ullMode = ulMode;
    c->llStreamKind = lStreamKind;
    return FP_OK;
}

void CODE_DestroyCode(XXCODE_S *c)
{
    if (c == nullptr)
        return;
    if (c->ullMode == XX_CODE_MODE_DECODE) {
        switch (c->llStreamKind) {
        case FP_KIND_H264:
            dec_h264_close(c->pHandle);
            break;
        case FP_KIND_H265:
            if (c->pHandle)
                IHW265D_Delete(c->pHandle);
            break;
        default:
            break;
        }
        // Frees the PCM buffer or the H.264 parameter block. H.265 has no work buffer, and free
        // accepts null.
        std::free(c->pWorkBuf);
    }
    EmptyRecord(c, FP_CODE_KIND_EMPTY);
}

// Decodes one frame and describes the result in out without copying it: the plane pointers lead
// into memory of the decoder or of the record. Use or copy the data before the next call on the
// same record, and before destroying it.
uint32_t CODE_Decoder(XXCODE_S *c, XXCODE_FRAME_S *pstFrame, uint32_t /*ulFlag*/, XXCODE_OUT_S *out)
{
    if (c == nullptr || pstFrame == nullptr || out == nullptr || c->ullMode != XX_CODE_MODE_DECODE) {
        CODE_LOG(FP_LOG_ERROR, "CODE_Decoder fail, not decord");
        return FP_ERR_PARAM;
    }
    switch (c->llStreamKind) {
    case FP_KIND_G711U:
    case FP_KIND_G711A: {
        // Checked before the length is doubled and narrowed to a signed 32-bit value.
        if (pstFrame->ullLen > FP_CODE_G711_MAX_FRAME)
            return FP_ERR_DECODE;
        // Each G.711 byte expands to one 16-bit sample, so 160 bytes of input need 320 bytes of
        // PCM.
        const uint64_t need = pstFrame->ullLen * 2;
        if (need > c->ullWorkBufSize) { // a long frame: the PCM buffer grows to take it
            // The result goes to a separate pointer because a failed realloc leaves the old block
            // allocated, and the record must go on owning it.
            void *grown = std::realloc(c->pWorkBuf, need);
            if (grown == nullptr) {
                CODE_LOG(FP_LOG_ERROR, "ZOR_HeapMalloc failed");
                return FP_ERR_DECODE;
            }
            c->pWorkBuf = grown;
            c->ullWorkBufSize = need;
        }
        int32_t bytes = 0;
        int32_t law = c->llStreamKind == FP_KIND_G711U ? G711_LAW_ULAW : G711_LAW_ALAW;
        int32_t ret = G711Decoder(pstFrame->pucData, static_cast<int32_t>(pstFrame->ullLen),
                                  static_cast<int16_t *>(c->pWorkBuf), &bytes, law);
        if (ret < 0) {
            CODE_LOG(FP_LOG_ERROR, "G711Decoder failed(retcode:%d)", ret);
            return FP_ERR_DECODE;
        }
        *out = XXCODE_OUT_S{};
        out->apucPlane[0] = static_cast<uint8_t *>(c->pWorkBuf);
        // For audio this is the number of PCM bytes produced, not a line stride.
        out->aullLineSize[0] = static_cast<uint64_t>(bytes);
        out->ullWaveFormat = XXCODE_WAVE_PCM;
        out->ullChannels = 1;
        out->ullBitsPerSample = 16;
        return FP_OK;
    }
    case FP_KIND_H264: {
        // The block carries values both ways: input pointer and length in, picture flag and size
        // out.
        auto *info = static_cast<DEC_H264_INFO_S *>(c->pWorkBuf);
        info->pucInData = pstFrame->pucData;
        info->ulInLen = static_cast<uint32_t>(pstFrame->ullLen);
        DEC_H264_PICTURE_S pic{};
        int32_t ret = dec_h264_main(c->pHandle, info, &pic);
        if (ret < 0) {
            CODE_LOG(FP_LOG_ERROR, "dec_h264_main failed(retcode:%d)", ret);
            return FP_ERR_DECODE;
        }
        if (info->lPicFlag != DEC_H264_PIC_READY)
            return FP_ERR_NEED_MORE; // a frame thread holds it, or half a field pair came
        for (int i = 0; i < 3; ++i) {
            out->apucPlane[i] = pic.apucPlane[i];
            out->aullLineSize[i] = static_cast<uint64_t>(pic.alStride[i]);
        }
        out->apucPlane[3] = nullptr;
        out->aullLineSize[3] = 0;
        // The size is taken from the parameter block, while planes and strides come from the
        // picture.
        out->ullWidth = info->ulPicWidth;
        out->ullHeight = info->ulPicHeight;
        return FP_OK;
    }
    case FP_KIND_H265: {
        IHW265D_INPUT_S in{pstFrame->pucData, static_cast<uint32_t>(pstFrame->ullLen), 0};
        IHW265D_OUTPUT_S pic{};
        uint32_t ret = IHW265D_DecodeFrame(c->pHandle, &in, &pic);
        if (ret == IHW265D_OK) {
            out->apucPlane[0] = pic.apucPlane[0];
            out->apucPlane[1] = pic.apucPlane[1];
            out->apucPlane[2] = pic.apucPlane[2];
            out->apucPlane[3] = nullptr;
            out->aullLineSize[0] = pic.ulYStride;
            // The decoder reports one stride for both chroma planes, so it is used twice.
            out->aullLineSize[1] = pic.ulUVStride;
            out->aullLineSize[2] = pic.ulUVStride;
            out->aullLineSize[3] = 0;
            out->ullWidth = pic.ulWidth;
            out->ullHeight = pic.ulHeight;
            return FP_OK;
        }
        // No picture yet is an expected result here, so it has its own code and is not logged.
        if (ret == IHW265D_NEED_MORE_BITS)
            return FP_ERR_H265_NO_PICTURE;
        if (ret == IHW265D_ERR_WIDTH_TOO_LARGE || ret == IHW265D_ERR_HEIGHT_TOO_LARGE) {
            // Larger than the decoder was made for: a new one for 4000 x 3000; this frame is lost.
            IHW265D_Delete(c->pHandle);
            // Cleared at once, so the deleted handle cannot be used again if the creation below
            // fails.
            c->pHandle = nullptr;
            if (CreateH265(c, FP_CODE_H265_LARGE_WIDTH, FP_CODE_H265_LARGE_HEIGHT, 1) != FP_OK) {
                // Nothing is lost by emptying here: the old decoder is already deleted and an
                // H.265 record has no work buffer.
                EmptyRecord(c, XX_CODE_KIND_NONE);
            }
        }
        // Also reached after a successful replacement, so the caller sees a failure for this frame
        // although the record is usable again. The new decoder starts without parameter sets or
        // reference pictures, so the stream has to supply them before pictures return.
        CODE_LOG(FP_LOG_ERROR, "Call IHW265D_DecodeFrame fail, error(%d)", static_cast<int>(ret));
        return FP_ERR_FAILED;
    }
    default:
        return FP_ERR_NOT_POSSIBLE;
    }
}
