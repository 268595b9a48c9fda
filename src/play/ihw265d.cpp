/*
 * Puts the shared FFmpeg video decoder behind a handle interface for H.265. Creation builds a
 * record in memory from the caller's allocation callback, and deletion hands that memory to the
 * matching release callback. Each decode call compares the picture size with the limits given at
 * creation, before decoding when the access unit announces a size and again on the picture that
 * comes out. The planes handed out are borrowed from the decoder's single frame, so they must be
 * used or copied before the next decode or delete call on that handle.
 */
#include "ihw265d.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "ff_video_dec.h"
#include "sdk_text.h"

extern "C" {
#include <libavutil/avutil.h>
}

namespace {

constexpr uint32_t kLogTextMax = 256;   /* bytes of one formatted kit log line */
constexpr size_t kSliceHeadBytes = 256; /* bytes of the first slice the size check reads */
// The unit type sits in bits 1 to 6 of the first header byte: 0x42 gives (0x42 >> 1) & 0x3F = 33,
// a sequence parameter set.
constexpr uint8_t kNalTypeShift = 1;
constexpr uint8_t kNalTypeMask = 0x3F;
constexpr uint8_t kNalFirstNonVcl = 32; /* unit types below this carry slices */
constexpr uint8_t kNalSps = 33;

struct ParserClose {
    void operator()(AVCodecParserContext *p) const { av_parser_close(p); }
};

/* Position just after the next 00 00 01 at or after pos, or len when there is none. */
size_t AfterStartCode(const uint8_t *pucData, size_t pos, size_t len)
{
    // A four-byte start code 00 00 00 01 matches from its second zero. A start code that ends the
    // data also returns len, so callers may read the byte at any result below len.
    for (; pos + 3 <= len; ++pos) {
        if (pucData[pos] == 0 && pucData[pos + 1] == 0 && pucData[pos + 2] == 1) {
            return pos + 3;
        }
    }
    return len;
}

// The record behind a handle. It is constructed in callback memory, so it must end through Destroy
// and not through delete; the library objects it owns go with its destructor.
class Kit {
public:
    Kit(const IHW265D_CREATE_PARAMS_S &stParams, void *pMem)
        : m_ulChannel(stParams.ulChannelId), m_ulMaxWidth(stParams.ulMaxWidth), m_ulMaxHeight(stParams.ulMaxHeight),
          m_pfnFree(stParams.pfnFree), m_pfnLog(stParams.pfnLog), m_pMem(pMem)
    {}

    uint32_t Open(const IHW265D_CREATE_PARAMS_S &stParams)
    {
        // The caller's thread count applies in mode 1 only, where 0 leaves the choice to the
        // library; other modes run one thread.
        uint32_t ulThreads = stParams.ulThreadMode == 1 ? stParams.ulThreadCount : 1;
        m_pDecoder = xxff::VideoDecoder::Open(AV_CODEC_ID_HEVC, ulThreads);
        m_pParser.reset(av_parser_init(AV_CODEC_ID_HEVC));
        m_pParserCtx.reset(avcodec_alloc_context3(nullptr));
        if (m_pDecoder == nullptr || m_pParser == nullptr || m_pParserCtx == nullptr) {
            Log(IHW265D_LOG_ERROR, "cannot open the HEVC decoder");
            return IHW265D_ERR_CREATE;
        }
        // Each buffer is parsed at once as a whole frame; otherwise the parser would hold bytes
        // back until it saw the next frame begin.
        m_pParser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        Log(IHW265D_LOG_INFO, "channel %u created for %ux%u, %u frame threads", m_ulChannel, m_ulMaxWidth,
            m_ulMaxHeight, ulThreads);
        return IHW265D_OK;
    }

    uint32_t Decode(const IHW265D_INPUT_S &stIn, IHW265D_OUTPUT_S *pstOut)
    {
        // Cleared first, so every return without a picture leaves null planes. An access unit
        // refused by the early size check never reaches the decoder and reports 0 bytes used.
        std::memset(pstOut, 0, sizeof(*pstOut));
        uint32_t ulWidth = 0, ulHeight = 0;
        if (stIn.ulStreamLen != 0 && LeadingPictureSize(stIn.pucStream, stIn.ulStreamLen, &ulWidth, &ulHeight)) {
            uint32_t ulRet = CheckSize(ulWidth, ulHeight);
            if (ulRet != IHW265D_OK) {
                return ulRet;
            }
        }
        int32_t lLibError = 0;
        xxff::DecodeResult eResult = m_pDecoder->Decode(stIn.pucStream, stIn.ulStreamLen, &lLibError);
        // Once the decoder has been called, the whole input counts as used, even when the call
        // ends in an error.
        pstOut->ulBytesUsed = stIn.ulStreamLen;
        if (eResult == xxff::DecodeResult::kError) {
            Log(IHW265D_LOG_ERROR, "decode error %d", (int)lLibError);
            return IHW265D_ERR_DECODE;
        }
        // During a drain (length 0) this result means that no held picture is left.
        if (eResult == xxff::DecodeResult::kNoPicture) {
            return IHW265D_NEED_MORE_BITS;
        }
        const AVFrame *pstFrame = m_pDecoder->Frame();
        // Needed besides the early check, which is skipped when no size can be read ahead; frame
        // threads and reordering can also hand out a picture from an earlier access unit.
        uint32_t ulRet = CheckSize((uint32_t)pstFrame->width, (uint32_t)pstFrame->height);
        if (ulRet != IHW265D_OK) {
            return ulRet;
        }
        // The output record has one stride for both chroma planes, so they must agree. FFmpeg
        // allows negative line sizes, which would turn into huge values in the unsigned fields.
        if (pstFrame->linesize[1] != pstFrame->linesize[2] || pstFrame->linesize[0] <= 0 ||
            pstFrame->linesize[1] <= 0) {
            Log(IHW265D_LOG_ERROR, "picture strides %d/%d/%d not supported", pstFrame->linesize[0],
                pstFrame->linesize[1], pstFrame->linesize[2]);
            return IHW265D_ERR_DECODE;
        }
        for (int i = 0; i < 3; ++i) {
            pstOut->apucPlane[i] = pstFrame->data[i];
        }
        pstOut->ulYStride = (uint32_t)pstFrame->linesize[0];
        pstOut->ulUVStride = (uint32_t)pstFrame->linesize[1];
        pstOut->ulWidth = (uint32_t)pstFrame->width;
        pstOut->ulHeight = (uint32_t)pstFrame->height;
        pstOut->pFrame = pstFrame;
        return IHW265D_OK;
    }

    /* Releases the kit record through the release callback it came from. */
    static void Destroy(Kit *pKit)
    {
        // Copied out first, because the members may not be read once the destructor has run and
        // the callback still needs them.
        IHW265D_FREE_FN pfnFree = pKit->m_pfnFree;
        uint32_t ulChannel = pKit->m_ulChannel;
        void *pMem = pKit->m_pMem;
        pKit->~Kit();
        pfnFree(ulChannel, pMem);
    }

private:
    uint32_t CheckSize(uint32_t ulWidth, uint32_t ulHeight)
    {
        // The limits are inclusive: with a maximum of 1920, width 1920 passes and 1921 is refused.
        // Width is tested first, so a picture too large both ways reports the width error.
        if (ulWidth > m_ulMaxWidth) {
            Log(IHW265D_LOG_ERROR, "picture %ux%u wider than %u", ulWidth, ulHeight, m_ulMaxWidth);
            return IHW265D_ERR_WIDTH_TOO_LARGE;
        }
        if (ulHeight > m_ulMaxHeight) {
            Log(IHW265D_LOG_ERROR, "picture %ux%u taller than %u", ulWidth, ulHeight, m_ulMaxHeight);
            return IHW265D_ERR_HEIGHT_TOO_LARGE;
        }
        return IHW265D_OK;
    }

    /* When a sequence parameter set stands in front of the access unit's first slice: the size
     * of the picture that slice starts, read before anything is decoded. */
    bool LeadingPictureSize(const uint8_t *pucData, size_t ulLen, uint32_t *pulWidth, uint32_t *pulHeight)
    {
        bool bSps = false;
        // The full length stands for "no slice found".
        size_t ulSlice = ulLen;
        // Walks the units by their header bytes and stops at the first slice, so a parameter set
        // behind that slice does not count.
        for (size_t pos = AfterStartCode(pucData, 0, ulLen); pos < ulLen;
             pos = AfterStartCode(pucData, pos + 1, ulLen)) {
            uint8_t ucType = (uint8_t)((pucData[pos] >> kNalTypeShift) & kNalTypeMask);
            if (ucType < kNalFirstNonVcl) {
                ulSlice = pos;
                break;
            }
            bSps = bSps || ucType == kNalSps;
        }
        if (!bSps || ulSlice == ulLen) {
            return false;
        }
        /* The parser reads its input with padding: a zero-padded copy of the head. */
        size_t ulTake = ulSlice + kSliceHeadBytes < ulLen ? ulSlice + kSliceHeadBytes : ulLen;
        // With the slice at 90 in a unit of 5000 bytes, 90 + 256 = 346 bytes are copied; a unit of
        // 300 bytes is copied whole. The vector is a member so that its storage is reused between
        // calls.
        m_aucScratch.assign(pucData, pucData + ulTake);
        m_aucScratch.resize(ulTake + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        uint8_t *pucOut = nullptr;
        int lOutSize = 0;
        // Called for the width and height it leaves in the parser context; the output pointer and
        // size are not used.
        av_parser_parse2(m_pParser.get(), m_pParserCtx.get(), &pucOut, &lOutSize, m_aucScratch.data(), (int)ulTake,
                         AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (m_pParser->width <= 0 || m_pParser->height <= 0) {
            return false;
        }
        *pulWidth = (uint32_t)m_pParser->width;
        *pulHeight = (uint32_t)m_pParser->height;
        return true;
    }

    // The format string is argument 3 because the implicit object pointer counts as the first.
    [[gnu::format(printf, 3, 4)]] void Log(uint32_t ulLevel, const char *pcFormat, ...)
    {
        if (m_pfnLog == nullptr) {
            return;
        }
        char szText[kLogTextMax];
        va_list ap;
        va_start(ap, pcFormat);
        // Longer text is cut to 255 characters and a terminator.
        std::vsnprintf(szText, sizeof(szText), pcFormat, ap);
        va_end(ap);
        m_pfnLog(m_ulChannel, ulLevel, szText);
    }

    uint32_t m_ulChannel;
    uint32_t m_ulMaxWidth;
    uint32_t m_ulMaxHeight;
    IHW265D_FREE_FN m_pfnFree;
    IHW265D_LOG_FN m_pfnLog;
    void *m_pMem;
    std::unique_ptr<xxff::VideoDecoder> m_pDecoder;
    std::unique_ptr<AVCodecParserContext, ParserClose> m_pParser;
    // Separate from the decoder's context, so reading a size ahead leaves the decoding state
    // alone.
    xxff::CodecContextPtr m_pParserCtx;
    std::vector<uint8_t> m_aucScratch;
};

} // namespace

uint32_t IHW265D_Create(IHW265D_HANDLE *phDecoder, const IHW265D_CREATE_PARAMS_S *pstParams)
{
    // Both memory callbacks are required, while the log callback may be null. A parameter error
    // leaves the handle unwritten; later failures leave it null.
    if (phDecoder == nullptr || pstParams == nullptr || pstParams->pfnMalloc == nullptr ||
        pstParams->pfnFree == nullptr || pstParams->ulMaxWidth == 0 || pstParams->ulMaxHeight == 0) {
        return IHW265D_ERR_PARAM;
    }
    *phDecoder = nullptr;
    void *pMem = pstParams->pfnMalloc(pstParams->ulChannelId, (uint32_t)sizeof(Kit));
    if (pMem == nullptr) {
        return IHW265D_ERR_NOMEM;
    }
    Kit *pKit = new (pMem) Kit(*pstParams, pMem);
    uint32_t ulRet = pKit->Open(*pstParams);
    if (ulRet != IHW265D_OK) {
        // Also correct after a partial open: members not yet set are null and their owners skip
        // them.
        Kit::Destroy(pKit);
        return ulRet;
    }
    *phDecoder = pKit;
    return IHW265D_OK;
}

uint32_t IHW265D_DecodeFrame(IHW265D_HANDLE hDecoder, const IHW265D_INPUT_S *pstIn, IHW265D_OUTPUT_S *pstOut)
{
    // A null stream is accepted only with length 0, the drain request.
    if (hDecoder == nullptr || pstIn == nullptr || pstOut == nullptr ||
        (pstIn->pucStream == nullptr && pstIn->ulStreamLen != 0)) {
        return IHW265D_ERR_PARAM;
    }
    return static_cast<Kit *>(hDecoder)->Decode(*pstIn, pstOut);
}

uint32_t IHW265D_Delete(IHW265D_HANDLE hDecoder)
{
    if (hDecoder == nullptr) {
        return IHW265D_ERR_PARAM;
    }
    Kit::Destroy(static_cast<Kit *>(hDecoder));
    return IHW265D_OK;
}

uint32_t IHW265D_GetVersion(IHW265D_VERSION_S *pstVersion)
{
    // Pins the record's layout size at build time.
    static_assert(sizeof(IHW265D_VERSION_S) == 80, "the version record is 80 bytes");
    if (pstVersion == nullptr) {
        return IHW265D_ERR_PARAM;
    }
    std::memset(pstVersion, 0, sizeof(*pstVersion));
    // The release text is FFmpeg's version string, not a time. The number below packs the
    // libavcodec version as major << 16 | minor << 8 | micro.
    SDK_CopyText(pstVersion->acReleaseTime, av_version_info());
    pstVersion->ulVersion = avcodec_version();
    return IHW265D_OK;
}
