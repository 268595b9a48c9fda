#include "dec_h264.h"

#include <cstdio>
#include <memory>
#include <new>

#include "ff_video_dec.h"
#include "module_code.h"
#include "sdk_log.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

struct DecH264 {
    std::unique_ptr<xxff::VideoDecoder> pDecoder;
    uint32_t ulThreadHint = DEC_H264_THREADS_DEFAULT;
};

} // namespace

void *dec_h264_init(uint32_t ulThreads)
{
    SDK_TRACE(SDK_LOG_LEVEL_DEBUG, "h264 call dec_h264_init(%u)", ulThreads);
    /* The library registers its codecs itself. */
    std::unique_ptr<DecH264> pHandle(new (std::nothrow) DecH264());
    if (pHandle == nullptr) {
        return nullptr;
    }
    pHandle->ulThreadHint = ulThreads == 0 ? DEC_H264_THREADS_DEFAULT : ulThreads;
    /* Frame threads: the requested count (1, or 2 for pictures above 720p) unless a fixed count
     * was set for the process. Each extra frame thread holds back one picture after the key
     * frame, and every open port has its own decoder, so the library's automatic count (one
     * thread per processor) would cost live views several frames of delay and pile up threads. */
    uint32_t ulLibThreads = XXCODE_GetDecodeThreads();
    if (ulLibThreads == 0) {
        ulLibThreads = pHandle->ulThreadHint;
    }
    SDK_TRACE(SDK_LOG_LEVEL_DEBUG, "h264 call avcodec_open2 change thread_count[%u]->[%u]", pHandle->ulThreadHint,
              ulLibThreads);
    pHandle->pDecoder = xxff::VideoDecoder::Open(AV_CODEC_ID_H264, ulLibThreads);
    if (pHandle->pDecoder == nullptr) {
        return nullptr;
    }
    return pHandle.release();
}

int32_t dec_h264_main(void *pHandle, DEC_H264_INFO_S *pstInfo, DEC_H264_PICTURE_S *pstPic)
{
    auto *pstDec = static_cast<DecH264 *>(pHandle);
    if (pstDec == nullptr || pstInfo == nullptr || pstPic == nullptr || pstDec->pDecoder == nullptr) {
        return DEC_H264_ERR_PARAM;
    }
    pstInfo->lPicFlag = DEC_H264_PIC_NONE;
    pstInfo->lGotFlag = 0;
    if (pstInfo->pucInData == nullptr && pstInfo->ulInLen != 0) {
        return DEC_H264_ERR_PARAM;
    }
    int32_t lLibError = 0;
    xxff::DecodeResult eResult = pstDec->pDecoder->Decode(pstInfo->pucInData, pstInfo->ulInLen, &lLibError);
    AVCodecContext *pstCtx = pstDec->pDecoder->Context();
    if (eResult == xxff::DecodeResult::kError) {
        av_log(pstCtx, AV_LOG_ERROR, "ff_h264_decode_frame error(%d)\n", (int)lLibError);
        return DEC_H264_ERR_DECODE;
    }
    if (eResult == xxff::DecodeResult::kNoPicture) {
        /* A frame thread holds it, or the first field of a field pair came (the pair comes out
         * with its second field): nothing failed. */
        av_log(pstCtx, AV_LOG_DEBUG, "ff_h264_decode_frame no picture out(%d)\n", (int)pstInfo->ulInLen);
        return (int32_t)pstInfo->ulInLen;
    }
    const AVFrame *pstFrame = pstDec->pDecoder->Frame();
    for (int i = 0; i < 3; ++i) {
        pstPic->apucPlane[i] = pstFrame->data[i];
        pstPic->alStride[i] = pstFrame->linesize[i];
    }
    pstPic->pFrame = pstFrame;
    /* The frame's own size: with frame threads the context may still describe an earlier one. */
    pstInfo->ulPicWidth = (uint32_t)pstFrame->width;
    pstInfo->ulPicHeight = (uint32_t)pstFrame->height;
    pstInfo->lPicFlag = DEC_H264_PIC_READY;
    pstInfo->lGotFlag = 1;
    return (int32_t)pstInfo->ulInLen;
}

int32_t dec_h264_close(void *pHandle)
{
    if (pHandle == nullptr) {
        return DEC_H264_ERR_PARAM;
    }
    delete static_cast<DecH264 *>(pHandle);
    return 0;
}
