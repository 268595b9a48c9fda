/*
 * Gets a clip's length and an upright still picture through FFmpeg. Both file-reading methods open
 * the file anew through one helper and keep nothing between calls. For the still, packets of one
 * video stream go to the decoder until a frame comes out; it is then converted to 32-bit RGB and
 * turned by the stream's display matrix. Failures come back as 0 or a null image. The FFmpeg
 * objects are held by owning pointers, so an early return frees what was made up to then.
 */
#include "files/model/PLClipAsset.h"

#include "foundation/TOBRLogger.h"

#include <QFile>
#include <QTransform>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <memory>

namespace {
// Packets read before giving up on a first picture (a clip whose first key frame is this late, or
// whose decoder never yields, is not worth a thumbnail).
constexpr int kMaxPacketsForFirstFrame = 2000;

// FFmpeg's close function takes the address of a pointer and nulls it; here that is the deleter's
// own copy, as in the deleters for codec, frame and packet.
struct FormatCloser {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct ScalerFreer {
    void operator()(SwsContext *context) const { sws_freeContext(context); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;

FormatPtr openClip(const QString &path)
{
    AVFormatContext *raw = nullptr;
    const QByteArray native = QFile::encodeName(path);
    if (avformat_open_input(&raw, native.constData(), nullptr, nullptr) < 0) {
        return nullptr;
    }
    // Ownership starts only after a successful open: avformat_open_input frees the context itself
    // when it fails.
    FormatPtr format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) {
        return nullptr;
    }
    return format;
}

QImage toImage(const AVFrame *frame)
{
    if (frame->width <= 0 || frame->height <= 0) {
        return {};
    }
    // Source and target have the same size, so only the pixel format changes.
    std::unique_ptr<SwsContext, ScalerFreer> scaler(
        sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                       frame->height, AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler) {
        return {};
    }
    QImage image(frame->width, frame->height, QImage::Format_RGB32);
    if (image.isNull()) {
        return {};
    }
    // RGB32 is packed, so only the first plane is used; its stride comes from the image because
    // rows may be padded.
    uint8_t *planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    // sws_scale returns the rows written; fewer than the frame's height means an incomplete
    // picture, which is dropped.
    if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) != frame->height) {
        return {};
    }
    return image;
}
} // namespace

double PLClipAsset::durationSeconds(const QString &path)
{
    FormatPtr format = openClip(path);
    if (!format || format->duration == AV_NOPTS_VALUE || format->duration <= 0) {
        return 0;
    }
    // The container's duration counts in AV_TIME_BASE units, microseconds: 12500000 gives 12.5.
    return static_cast<double>(format->duration) / AV_TIME_BASE;
}

int PLClipAsset::clockwiseRotation(const int32_t *displayMatrix)
{
    if (displayMatrix == nullptr) {
        return 0;
    }
    const double counterClockwise = av_display_rotation_get(displayMatrix);
    // FFmpeg reports NaN for a matrix that cannot be turned into an angle, and lround has no
    // defined result for it.
    if (std::isnan(counterClockwise)) {
        return 0;
    }
    // Nearest quarter turn, clockwise, in 0..270.
    long turns = std::lround(-counterClockwise / 90.0) % 4;
    // The remainder keeps its sign in C++: 90 degrees counterclockwise gives -1, which becomes 3
    // and so 270 clockwise.
    if (turns < 0) {
        turns += 4;
    }
    return static_cast<int>(turns * 90);
}

QImage PLClipAsset::firstFrame(const QString &path)
{
    FormatPtr format = openClip(path);
    if (!format) {
        return {};
    }
    const AVCodec *decoder = nullptr;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index < 0 || decoder == nullptr) {
        return {};
    }
    AVStream *stream = format->streams[index];
    std::unique_ptr<AVCodecContext, CodecFreer> codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0) {
        return {};
    }
    // Decoding frames on several threads delays the output by some frames; with one thread the
    // first picture needs fewer packets.
    codec->thread_count = 1;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) {
        return {};
    }
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame) {
        return {};
    }
    QImage picture;
    bool draining = false;
    // Only packets of the chosen stream count towards the limit; audio packets in between do not.
    for (int read = 0; picture.isNull() && read < kMaxPacketsForFirstFrame;) {
        if (!draining) {
            const int status = av_read_frame(format.get(), packet.get());
            if (status < 0) {
                draining = true;
                // A null packet starts draining: the decoder hands out frames it held back, which
                // may be the only ones of a very short clip.
                avcodec_send_packet(codec.get(), nullptr);
            } else {
                // Taken before the unref, which resets the packet's fields, stream index included.
                const bool ours = packet->stream_index == index;
                if (ours) {
                    ++read;
                    avcodec_send_packet(codec.get(), packet.get());
                }
                av_packet_unref(packet.get());
                if (!ours) {
                    continue;
                }
            }
        }
        const int received = avcodec_receive_frame(codec.get(), frame.get());
        if (received == 0) {
            picture = toImage(frame.get());
            av_frame_unref(frame.get());
            // A frame that decodes but cannot be converted ends the search; later frames are not
            // tried.
            if (picture.isNull()) {
                return {};
            }
        } else if (draining) {
            break; // AVERROR_EOF, or a decoder that yields nothing more
        }
    }
    if (picture.isNull()) {
        return {};
    }
    size_t size = 0;
    const uint8_t *matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The matrix is nine 32-bit words, 36 bytes; absent or shorter side data counts as no
    // rotation.
    const int rotation = size >= 9 * sizeof(int32_t) ? clockwiseRotation(reinterpret_cast<const int32_t *>(matrix)) : 0;
    if (rotation != 0) {
        // Qt's y axis points down: a positive angle turns clockwise on screen.
        picture = picture.transformed(QTransform().rotate(rotation));
    }
    return picture;
}
