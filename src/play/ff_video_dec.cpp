#include "ff_video_dec.h"

#include "ff_log.h"

#include <cstring>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

namespace xxff {

bool IsPlanar420(int lFormat)
{
    return lFormat == AV_PIX_FMT_YUV420P || lFormat == AV_PIX_FMT_YUVJ420P;
}

std::unique_ptr<VideoDecoder> VideoDecoder::Open(AVCodecID eCodec, uint32_t ulThreads)
{
    XX_RouteCodecLog();
    const AVCodec *pstCodec = avcodec_find_decoder(eCodec);
    if (pstCodec == nullptr) {
        return nullptr;
    }
    std::unique_ptr<VideoDecoder> pDec(new (std::nothrow) VideoDecoder());
    if (pDec == nullptr) {
        return nullptr;
    }
    pDec->m_pstCtx.reset(avcodec_alloc_context3(pstCodec));
    pDec->m_pstFrame.reset(av_frame_alloc());
    pDec->m_pstPacket.reset(av_packet_alloc());
    if (pDec->m_pstCtx == nullptr || pDec->m_pstFrame == nullptr || pDec->m_pstPacket == nullptr) {
        return nullptr;
    }
    AVCodecContext *pstCtx = pDec->m_pstCtx.get();
    if ((pstCodec->capabilities & AV_CODEC_CAP_FRAME_THREADS) != 0) {
        pstCtx->thread_type = FF_THREAD_FRAME;
    }
    pstCtx->thread_count = (int)ulThreads;
    if (avcodec_open2(pstCtx, pstCodec, nullptr) < 0) {
        return nullptr;
    }
    return pDec;
}

AVBufferRef *VideoDecoder::TakeUnitBuffer(size_t ulLen)
{
    const size_t ulNeed = ulLen + AV_INPUT_BUFFER_PADDING_SIZE;
    /* Room rounded up, so that access units of a stream settle on a few sizes. */
    constexpr size_t kGrain = 64 * 1024;
    BufferPtr *pFree = nullptr;
    for (BufferPtr &buf : m_aUnitBufs) {
        if (buf == nullptr) {
            if (pFree == nullptr) {
                pFree = &buf;
            }
            continue;
        }
        if (av_buffer_is_writable(buf.get()) == 0) {
            continue; /* still held by the library */
        }
        if ((size_t)buf->size >= ulNeed) {
            return av_buffer_ref(buf.get());
        }
        if (pFree == nullptr || *pFree == nullptr) {
            pFree = &buf;
        }
    }
    if (pFree == nullptr) {
        return nullptr;
    }
    AVBufferRef *pstNew = av_buffer_alloc((ulNeed + kGrain - 1) / kGrain * kGrain);
    if (pstNew == nullptr) {
        return nullptr;
    }
    pFree->reset(pstNew);
    return av_buffer_ref(pstNew);
}

DecodeResult VideoDecoder::Receive(int32_t *plLibError)
{
    int lRet = avcodec_receive_frame(m_pstCtx.get(), m_pstFrame.get());
    if (lRet == 0) {
        if (!IsPlanar420(m_pstFrame->format)) {
            av_log(m_pstCtx.get(), AV_LOG_ERROR, "picture format %d is not 8-bit planar 4:2:0\n", m_pstFrame->format);
            av_frame_unref(m_pstFrame.get());
            *plLibError = AVERROR_PATCHWELCOME;
            return DecodeResult::kError;
        }
        return DecodeResult::kPicture;
    }
    if (lRet == AVERROR(EAGAIN)) {
        return DecodeResult::kNoPicture;
    }
    if (lRet == AVERROR_EOF) {
        /* Drained: the decoder takes access units again after a flush. */
        avcodec_flush_buffers(m_pstCtx.get());
        m_bDraining = false;
        return DecodeResult::kNoPicture;
    }
    *plLibError = lRet;
    return DecodeResult::kError;
}

DecodeResult VideoDecoder::Drain(int32_t *plLibError)
{
    if (!m_bDraining) {
        int lRet = avcodec_send_packet(m_pstCtx.get(), nullptr);
        if (lRet < 0 && lRet != AVERROR_EOF) {
            *plLibError = lRet;
            return DecodeResult::kError;
        }
        m_bDraining = true;
    }
    return Receive(plLibError);
}

DecodeResult VideoDecoder::Decode(const uint8_t *pucData, size_t ulLen, int32_t *plLibError)
{
    av_frame_unref(m_pstFrame.get());
    if (ulLen == 0) {
        return Drain(plLibError);
    }
    if (ulLen > (size_t)INT32_MAX) {
        *plLibError = AVERROR(EINVAL);
        return DecodeResult::kError;
    }
    if (m_bDraining) {
        /* New input after a drain that was not run to its end. */
        avcodec_flush_buffers(m_pstCtx.get());
        m_bDraining = false;
    }
    /* The access unit goes in one of the decoder's own padded buffers, which the library then
     * holds by reference; when all of them are held, in a packet without buffer, which the
     * library copies into a buffer it allocates. */
    AVPacket *pstPkt = m_pstPacket.get();
    pstPkt->buf = TakeUnitBuffer(ulLen);
    if (pstPkt->buf != nullptr) {
        std::memcpy(pstPkt->buf->data, pucData, ulLen);
        std::memset(pstPkt->buf->data + ulLen, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        pstPkt->data = pstPkt->buf->data;
    } else {
        pstPkt->data = const_cast<uint8_t *>(pucData);
    }
    pstPkt->size = (int)ulLen;
    int lRet = avcodec_send_packet(m_pstCtx.get(), pstPkt);
    DecodeResult eResult = DecodeResult::kNoPicture;
    if (lRet == AVERROR(EAGAIN)) {
        /* A picture is waiting to be taken: hand it out now, the access unit goes in after it. */
        eResult = Receive(plLibError);
        lRet = avcodec_send_packet(m_pstCtx.get(), pstPkt);
        if (lRet < 0) {
            av_log(m_pstCtx.get(), AV_LOG_ERROR, "access unit of %zu bytes refused (%d)\n", ulLen, lRet);
        }
        av_packet_unref(pstPkt);
        return eResult;
    }
    av_packet_unref(pstPkt);
    if (lRet < 0) {
        *plLibError = lRet;
        return DecodeResult::kError;
    }
    return Receive(plLibError);
}

} // namespace xxff
