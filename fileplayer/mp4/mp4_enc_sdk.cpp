// MP4 clip writer over FFmpeg's MP4 muxer, with an output layer of its own on the caller's
// descriptor. The file header waits for the first key frame that carries the parameter sets: they
// become the video track's decoder configuration (avcC / hvcC), and the frame rate known by then
// becomes the video track's media time scale, one time-scale unit per frame. That first picture is
// the clip's time 0: both streams count their stamps from it, so a clip has no empty lead-in however
// late in the caller's clock it starts, and its sound keeps its distance to the picture.
#include "mp4_enc_sdk.h"

#include "ff_log.h"
#include "sdk_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
}

namespace {

constexpr const char *kVersionText = "MP4.a Version 2.1.0001";
constexpr int kIoBufferSize = 2 * 1024 * 1024; // bytes batched per write to the descriptor
constexpr uint32_t kMaxDecoderConfig = 1024;   // bytes of parameter sets kept for avcC/hvcC
constexpr int64_t kVideoBitRate = 200000;      // declared bit rate of the video track
constexpr int kDefaultFrameRate = 25;          // time scale when no rate is known at all
constexpr int kAudioFrameSize = 1152;          // samples per MPEG-1 Layer II frame
constexpr int64_t kAudioBitRate = 64000;
constexpr uint32_t kMinParamSearchLen = 6; // shorter data holds no parameter set
constexpr int kMaxStreams = 2;

// H.264 NAL unit types (low five bits of the header byte).
constexpr uint8_t kAvcNalSei = 6;
constexpr uint8_t kAvcNalSps = 7;
constexpr uint8_t kAvcNalPps = 8;
// H.265 NAL unit types (bits 1..6 of the first header byte).
constexpr uint8_t kHevcNalVps = 32;
constexpr uint8_t kHevcNalSps = 33;
constexpr uint8_t kHevcNalPps = 34;

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

uint8_t AvcNalType(uint8_t header)
{
    return header & 0x1f;
}
uint8_t HevcNalType(uint8_t header)
{
    return (header >> 1) & 0x3f;
}

// One NAL unit of an Annex-B buffer: its start code at [start, payload), its bytes up to end.
struct NalUnit {
    uint32_t start;
    uint32_t payload;
    uint32_t end;
};

// Walks the NAL units of an Annex-B buffer; bytes before the first start code are skipped.
class NalWalker {
public:
    NalWalker(const uint8_t *data, uint32_t len) : data_(data), len_(len)
    {
        scLen_ = avcFindStartCodePos(data_, len_, &pos_);
    }
    bool Next(NalUnit *unit)
    {
        if (scLen_ == 0)
            return false;
        unit->start = pos_;
        unit->payload = pos_ + scLen_;
        uint32_t rel = 0;
        uint32_t nextLen =
            unit->payload < len_ ? avcFindStartCodePos(data_ + unit->payload, len_ - unit->payload, &rel) : 0;
        unit->end = nextLen ? unit->payload + rel : len_;
        pos_ = unit->end;
        scLen_ = nextLen;
        return true;
    }

private:
    const uint8_t *data_;
    uint32_t len_;
    uint32_t pos_ = 0;
    uint32_t scLen_ = 0;
};

struct FormatContextDeleter {
    void operator()(AVFormatContext *ctx) const { avformat_free_context(ctx); }
};
struct IoContextDeleter {
    void operator()(AVIOContext *io) const
    {
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct PacketDeleter {
    void operator()(AVPacket *pkt) const { av_packet_free(&pkt); }
};

struct StreamClock {
    int64_t lastTime = 0; // time of the last sample, in the stream's own time base
    bool started = false;
};

} // namespace

struct tagMp4EncWriter {
    int fd = -1;
    int32_t videoId = 0;
    int streams = 0;
    std::unique_ptr<AVFormatContext, FormatContextDeleter> fmt;
    std::unique_ptr<AVIOContext, IoContextDeleter> io;
    std::unique_ptr<AVPacket, PacketDeleter> pkt;
    AVRational timeBase[kMaxStreams] = {{1, kDefaultFrameRate}, {1, 1}};
    bool rateKnown = false; // the video time base follows the stream's real frame rate
    bool headerWritten = false;
    int failure = 0; // muxer error that ended the clip (no further writes)
    uint8_t config[kMaxDecoderConfig] = {};
    uint32_t configLen = 0;
    StreamClock clock[kMaxStreams];
    // The stamp and frame number of the clip's first picture: the clip's time 0 for both streams.
    bool originSet = false;
    uint64_t originMs = 0;
    uint64_t originSequence = 0;
};

namespace {

int WriteToDescriptor(void *opaque, uint8_t *buf, int size)
{
    auto *w = static_cast<tagMp4EncWriter *>(opaque);
    int done = 0;
    while (done < size) {
        ssize_t n = write(w->fd, buf + done, static_cast<size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        if (n == 0)
            return AVERROR(EIO);
        done += static_cast<int>(n);
    }
    return size;
}

int64_t SeekDescriptor(void *opaque, int64_t offset, int whence)
{
    auto *w = static_cast<tagMp4EncWriter *>(opaque);
    if (whence & AVSEEK_SIZE)
        return AVERROR(ENOSYS);
    off_t r = lseek(w->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(errno) : static_cast<int64_t>(r);
}

bool DescriptorWritable(int fd)
{
    if (fd < 0)
        return false;
    int flags = fcntl(fd, F_GETFL);
    return flags != -1 && (flags & O_ACCMODE) != O_RDONLY;
}

bool AddVideoStream(tagMp4EncWriter &w, const tagFormatStreamInfo &info)
{
    AVStream *st = avformat_new_stream(w.fmt.get(), nullptr);
    if (!st)
        return false;
    AVCodecParameters *par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    if (info.enVideoId == MP4ENC_VIDEO_H264) {
        par->codec_id = AV_CODEC_ID_H264;
        par->codec_tag = MKTAG('a', 'v', 'c', '1');
    } else {
        par->codec_id = AV_CODEC_ID_HEVC;
        par->codec_tag = MKTAG('h', 'e', 'v', '1');
    }
    par->width = static_cast<int>(info.ulPicWidth);
    par->height = static_cast<int>(info.ulPicHeight);
    par->bit_rate = kVideoBitRate;
    if (info.ulVideoFameRate != 0 && info.ulVideoFameRate <= INT_MAX) {
        w.timeBase[MP4ENC_STREAM_VIDEO] = AVRational{1, static_cast<int>(info.ulVideoFameRate)};
        w.rateKnown = true;
    }
    st->time_base = w.timeBase[MP4ENC_STREAM_VIDEO];
    return true;
}

bool AddAudioStream(tagMp4EncWriter &w, const tagFormatStreamInfo &info)
{
    AVStream *st = avformat_new_stream(w.fmt.get(), nullptr);
    if (!st)
        return false;
    AVCodecParameters *par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_MP2;
    par->codec_tag = MKTAG('m', 'p', '4', 'a');
    par->frame_size = kAudioFrameSize;
    par->bit_rate = kAudioBitRate;
    par->sample_rate = static_cast<int>(info.ulSamplesPerSec);
    av_channel_layout_default(&par->ch_layout, 1);
    w.timeBase[MP4ENC_STREAM_AUDIO] = AVRational{1, static_cast<int>(info.ulSamplesPerSec)};
    st->time_base = w.timeBase[MP4ENC_STREAM_AUDIO];
    return true;
}

// H.264 key frame: the parameter sets between the leading SEI units and the end of the first PPS
// become the decoder configuration (once) and are cut out of the sample in the caller's buffer.
void TakeAvcParameterSets(tagMp4EncWriter &w, uint8_t *&data, uint32_t &len)
{
    uint32_t seiEnd = avcFindPpsEndPos(data, len, MP4ENC_FIND_SEI, nullptr);
    uint32_t ppsEnd = avcFindPpsEndPos(data, len, MP4ENC_FIND_PPS, nullptr);
    if (seiEnd >= ppsEnd)
        seiEnd = 0;
    if (ppsEnd == 0)
        return;
    uint32_t cut = ppsEnd - seiEnd;
    if (w.configLen == 0 && cut <= kMaxDecoderConfig) {
        bool sps = false, pps = false;
        NalWalker walker(data + seiEnd, cut);
        NalUnit nal;
        while (walker.Next(&nal)) {
            if (nal.payload >= nal.end)
                continue;
            uint8_t type = AvcNalType(data[seiEnd + nal.payload]);
            sps |= type == kAvcNalSps;
            pps |= type == kAvcNalPps;
        }
        if (sps && pps) {
            std::memcpy(w.config, data + seiEnd, cut);
            w.configLen = cut;
        }
    }
    std::memmove(data + cut, data, seiEnd);
    data += cut;
    len -= cut;
}

// H.265 key frame: VPS, SPS and PPS become the decoder configuration (once); the sample keeps
// them in-band, so every key frame of the clip can start decoding by itself.
void TakeHevcParameterSets(tagMp4EncWriter &w, const uint8_t *data, uint32_t len)
{
    if (w.configLen != 0)
        return;
    uint8_t config[kMaxDecoderConfig];
    uint32_t configLen = 0;
    bool vps = false, sps = false, pps = false;
    NalWalker walker(data, len);
    NalUnit nal;
    while (walker.Next(&nal)) {
        if (nal.payload >= nal.end)
            continue;
        uint8_t type = HevcNalType(data[nal.payload]);
        if (type != kHevcNalVps && type != kHevcNalSps && type != kHevcNalPps)
            continue;
        uint32_t bytes = nal.end - nal.payload;
        if (bytes > kMaxDecoderConfig - sizeof(kStartCode) - configLen)
            return; // too large: not kept
        std::memcpy(config + configLen, kStartCode, sizeof(kStartCode));
        std::memcpy(config + configLen + sizeof(kStartCode), data + nal.payload, bytes);
        configLen += sizeof(kStartCode) + bytes;
        vps |= type == kHevcNalVps;
        sps |= type == kHevcNalSps;
        pps |= type == kHevcNalPps;
    }
    if (vps && sps && pps) {
        std::memcpy(w.config, config, configLen);
        w.configLen = configLen;
    }
}

int WriteHeader(tagMp4EncWriter &w, const tagFormatFrameInfo &frame)
{
    if (!w.rateKnown && frame.ulFrameRate != 0 && frame.ulFrameRate <= INT_MAX) {
        w.timeBase[MP4ENC_STREAM_VIDEO] = AVRational{1, static_cast<int>(frame.ulFrameRate)};
        w.rateKnown = true;
    }
    AVStream *video = w.fmt->streams[MP4ENC_STREAM_VIDEO];
    video->time_base = w.timeBase[MP4ENC_STREAM_VIDEO];
    AVCodecParameters *par = video->codecpar;
    par->extradata = static_cast<uint8_t *>(av_mallocz(w.configLen + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata)
        return AVERROR(ENOMEM);
    std::memcpy(par->extradata, w.config, w.configLen);
    par->extradata_size = static_cast<int>(w.configLen);

    AVDictionary *opts = nullptr;
    av_dict_set_int(&opts, "video_track_timescale", w.timeBase[MP4ENC_STREAM_VIDEO].den, 0);
    int ret = avformat_write_header(w.fmt.get(), &opts);
    av_dict_free(&opts);
    if (ret < 0) {
        w.failure = ret;
        return ret;
    }
    w.headerWritten = true;
    return 0;
}

// T x den / (num x 1000), truncating.
int64_t MillisecondsToTicks(uint64_t ms, AVRational tb)
{
    unsigned __int128 v = static_cast<unsigned __int128>(ms) * static_cast<unsigned>(tb.den) /
                          (static_cast<unsigned __int128>(static_cast<unsigned>(tb.num)) * 1000u);
    return v > INT64_MAX / 2 ? INT64_MAX / 2 : static_cast<int64_t>(v);
}

// The frame's stamp (or number) counted from the clip's first picture; a video frame stamped before
// it counts as 0 and is then placed just after the frame before it.
uint64_t SinceOrigin(uint64_t value, uint64_t origin)
{
    return value > origin ? value - origin : 0;
}

int64_t SampleTime(tagMp4EncWriter &w, const tagFormatFrameInfo &frame)
{
    const int index = frame.lStreamIndex;
    const uint64_t ms = SinceOrigin(frame.dlTimeStamp, w.originMs);
    int64_t t;
    if (index == MP4ENC_STREAM_AUDIO || w.rateKnown) {
        t = MillisecondsToTicks(ms, w.timeBase[index]);
    } else if (frame.ulFrameRate != 0) {
        // The rate arrives after the header fixed the time base: stamps convert in that base.
        w.rateKnown = true;
        t = MillisecondsToTicks(ms, w.timeBase[index]);
    } else {
        const uint64_t sequence = SinceOrigin(frame.dlSequence, w.originSequence);
        t = sequence > static_cast<uint64_t>(INT64_MAX / 2) ? INT64_MAX / 2 : static_cast<int64_t>(sequence);
    }
    StreamClock &clock = w.clock[index];
    // Times rise strictly; the first picture is at 0.
    if (clock.started && t <= clock.lastTime)
        t = clock.lastTime + 1;
    clock.lastTime = t;
    clock.started = true;
    return t;
}

} // namespace

extern "C" {

uint32_t avcFindStartCodePos(const uint8_t *pucData, uint32_t ulDataLen, uint32_t *pulPos)
{
    uint32_t pos = ulDataLen;
    uint32_t scLen = 0;
    if (pucData && ulDataLen >= 3) {
        const uint8_t *p = pucData;
        const uint8_t *last = pucData + ulDataLen - 3; // a 00 00 01 must start at or before it
        while (p <= last) {
            const void *hit = std::memchr(p + 2, 1, static_cast<size_t>(last - p) + 1);
            if (!hit)
                break;
            const uint8_t *one = static_cast<const uint8_t *>(hit);
            if (one[-1] == 0 && one[-2] == 0) {
                const uint8_t *sc = one - 2;
                if (sc > pucData && sc[-1] == 0) {
                    pos = static_cast<uint32_t>(sc - 1 - pucData);
                    scLen = 4;
                } else {
                    pos = static_cast<uint32_t>(sc - pucData);
                    scLen = 3;
                }
                break;
            }
            p = one - 1; // the 01 could be the first byte of nothing; continue after it
        }
    }
    if (pulPos)
        *pulPos = pos;
    return scLen;
}

uint32_t avcFindPpsEndPos(const uint8_t *pucData, uint32_t ulDataLen, uint32_t ulMode, uint32_t *pulEnd)
{
    uint32_t result = 0;
    if (pucData && ulDataLen >= kMinParamSearchLen) {
        uint32_t pos = 0;
        uint32_t scLen = avcFindStartCodePos(pucData, ulDataLen, &pos);
        while (scLen != 0 && pos <= ulDataLen - kMinParamSearchLen) {
            uint32_t header = pos + scLen;
            uint8_t type = AvcNalType(pucData[header]);
            uint32_t rel = 0;
            uint32_t nextLen = avcFindStartCodePos(pucData + header + 1, ulDataLen - header - 1, &rel);
            uint32_t next = nextLen ? header + 1 + rel : ulDataLen;
            if (ulMode == MP4ENC_FIND_PPS && type == kAvcNalPps) {
                result = next;
                break;
            }
            if (ulMode == MP4ENC_FIND_SEI && type == kAvcNalSei && nextLen != 0 && next + nextLen < ulDataLen &&
                AvcNalType(pucData[next + nextLen]) != kAvcNalSei) {
                result = next;
                break;
            }
            pos = next;
            scLen = nextLen;
        }
    }
    if (pulEnd)
        *pulEnd = result;
    return result;
}

int MP4ENC_OpenFile(const char *pcPath, int lFlags, int lMode)
{
    if (!pcPath)
        return -1;
    return open(pcPath, lFlags, lMode);
}

int MP4ENC_CloseFile(int lFd)
{
    return close(lFd) == 0 ? 0 : -1;
}

MP4ENC_HANDLE MP4ENC_Create(const tagFormatStreamInfo *pstInfo, int lFd)
{
    XX_RouteCodecLog();
    SDK_TRACE(SDK_LOG_LEVEL_DEBUG, "%s", kVersionText);
    if (!pstInfo)
        return nullptr;
    if (pstInfo->enVideoId != MP4ENC_VIDEO_H264 && pstInfo->enVideoId != MP4ENC_VIDEO_H265)
        return nullptr;
    const bool withAudio = pstInfo->enAudioId == MP4ENC_AUDIO_TRACK;
    if (withAudio && (pstInfo->ulSamplesPerSec == 0 || pstInfo->ulSamplesPerSec > INT_MAX))
        return nullptr;
    if (!DescriptorWritable(lFd))
        return nullptr;

    std::unique_ptr<tagMp4EncWriter> w(new (std::nothrow) tagMp4EncWriter);
    if (!w)
        return nullptr;
    w->fd = lFd;
    w->videoId = pstInfo->enVideoId;

    AVFormatContext *fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, "mp4", nullptr) < 0 || !fmt)
        return nullptr;
    w->fmt.reset(fmt);

    auto *buffer = static_cast<uint8_t *>(av_malloc(kIoBufferSize));
    if (!buffer)
        return nullptr;
    AVIOContext *io = avio_alloc_context(buffer, kIoBufferSize, 1, w.get(), nullptr, WriteToDescriptor, SeekDescriptor);
    if (!io) {
        av_free(buffer);
        return nullptr;
    }
    w->io.reset(io);
    w->fmt->pb = io;
    w->fmt->flags |= AVFMT_FLAG_CUSTOM_IO;

    w->pkt.reset(av_packet_alloc());
    if (!w->pkt)
        return nullptr;

    if (!AddVideoStream(*w, *pstInfo))
        return nullptr;
    if (withAudio && !AddAudioStream(*w, *pstInfo))
        return nullptr;
    w->streams = static_cast<int>(w->fmt->nb_streams);
    return w.release();
}

int MP4ENC_WriteFrame(MP4ENC_HANDLE hWriter, tagFormatFrameInfo *pstFrame)
{
    if (!hWriter || !pstFrame || !hWriter->fmt)
        return -1;
    tagMp4EncWriter &w = *hWriter;
    const int index = pstFrame->lStreamIndex;
    if (index < 0 || index >= w.streams)
        return -1;
    if (!pstFrame->pucData || pstFrame->ulDataLen == 0)
        return -1;
    if (w.failure != 0)
        return w.failure;

    uint8_t *data = pstFrame->pucData;
    uint32_t len = pstFrame->ulDataLen;
    const bool keyVideo = pstFrame->ulKeyFrame == 1 && index == MP4ENC_STREAM_VIDEO;
    if (keyVideo) {
        if (w.videoId == MP4ENC_VIDEO_H264)
            TakeAvcParameterSets(w, data, len);
        else
            TakeHevcParameterSets(w, data, len);
    }
    if (!w.headerWritten) {
        // The clip starts at the first key frame whose parameter sets are known.
        if (!keyVideo || w.configLen == 0)
            return -1;
        int ret = WriteHeader(w, *pstFrame);
        if (ret < 0)
            return ret;
    }
    if (len == 0)
        return -1;
    if (index == MP4ENC_STREAM_VIDEO && !w.originSet) {
        w.originSet = true;
        w.originMs = pstFrame->dlTimeStamp;
        w.originSequence = pstFrame->dlSequence;
    }
    // Sound from before the first picture has no picture to go with.
    if (index == MP4ENC_STREAM_AUDIO && pstFrame->dlTimeStamp < w.originMs)
        return -1;

    AVPacket *pkt = w.pkt.get();
    av_packet_unref(pkt);
    pkt->data = data;
    pkt->size = static_cast<int>(len);
    pkt->stream_index = index;
    pkt->pts = pkt->dts = SampleTime(w, *pstFrame);
    pkt->duration = index == MP4ENC_STREAM_VIDEO ? 1 : kAudioFrameSize;
    pkt->flags = pstFrame->ulKeyFrame == 1 ? AV_PKT_FLAG_KEY : 0;
    av_packet_rescale_ts(pkt, w.timeBase[index], w.fmt->streams[index]->time_base);
    int ret = av_write_frame(w.fmt.get(), pkt);
    pkt->data = nullptr;
    pkt->size = 0;
    return ret < 0 ? ret : 0;
}

int MP4ENC_Destroy(MP4ENC_HANDLE hWriter)
{
    if (!hWriter)
        return 0;
    std::unique_ptr<tagMp4EncWriter> w(hWriter);
    if (!w->headerWritten)
        return -1;
    int ret = av_write_trailer(w->fmt.get());
    avio_flush(w->io.get());
    if (ret >= 0 && w->io->error < 0)
        ret = w->io->error;
    return ret < 0 ? ret : 0;
}

} // extern "C"
