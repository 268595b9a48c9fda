/*
 * ff_video_dec.h - one FFmpeg video decoder with frame threads behind the send/receive calls,
 * used by the H.264 wrapper (dec_h264) and the H.265 decoder kit (ihw265d). Internal to the
 * decoder layer: callers outside it use those two interfaces.
 *
 * One access unit in, at most one picture out: the decoder keeps the pictures its frame threads
 * and its reordering hold back and hands them out on later calls, in display order. An empty
 * access unit (length 0) drains it: each such call hands out one held picture until none is
 * left, after which the decoder takes new access units again.
 */
#ifndef XX_FF_VIDEO_DEC_H
#define XX_FF_VIDEO_DEC_H

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace xxff {

enum class DecodeResult {
    kPicture,   /* Frame() holds the picture (8-bit planar 4:2:0) until the next call */
    kNoPicture, /* the access unit was taken; nothing to show yet */
    kError,     /* the library refused the access unit, or the picture is not 8-bit 4:2:0 */
};

struct CodecContextFree {
    void operator()(AVCodecContext *p) const { avcodec_free_context(&p); }
};
struct FrameFree {
    void operator()(AVFrame *p) const { av_frame_free(&p); }
};
struct PacketFree {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct BufferFree {
    void operator()(AVBufferRef *p) const { av_buffer_unref(&p); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using BufferPtr = std::unique_ptr<AVBufferRef, BufferFree>;

class VideoDecoder {
public:
    /* ulThreads: frame threads, 0 leaves the count to the library. Null when the decoder cannot
     * be found, allocated or opened. */
    static std::unique_ptr<VideoDecoder> Open(AVCodecID eCodec, uint32_t ulThreads);

    /* One access unit (pucData may be null when ulLen is 0: drain). *plLibError receives the
     * library's code of a refusal. */
    DecodeResult Decode(const uint8_t *pucData, size_t ulLen, int32_t *plLibError);

    const AVFrame *Frame() const { return m_pstFrame.get(); }
    AVCodecContext *Context() const { return m_pstCtx.get(); }

private:
    VideoDecoder() = default;
    DecodeResult Receive(int32_t *plLibError);
    DecodeResult Drain(int32_t *plLibError);
    AVBufferRef *TakeUnitBuffer(size_t ulLen);

    /* Buffers that carry access units into the library, each used again once the library has
     * let go of it (frame threads hold one each until their picture is done). */
    static constexpr size_t kUnitBuffers = 4;

    CodecContextPtr m_pstCtx;
    FramePtr m_pstFrame;
    PacketPtr m_pstPacket;
    std::array<BufferPtr, kUnitBuffers> m_aUnitBufs;
    bool m_bDraining = false;
};

/* True for the picture formats the layer hands out: 8-bit planar 4:2:0 (limited or full range). */
bool IsPlanar420(int lFormat);

} // namespace xxff

#endif /* XX_FF_VIDEO_DEC_H */
