// MP4 clip writer: clips that other players accept, sample times, parameter sets, refusals.
#include "mp4_enc_sdk.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "clip_fixture.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

using cliptest::AccessUnit;
using cliptest::ClipOptions;
using cliptest::Codec;
using cliptest::StreamSpec;

// Checks the MP4ENC_* calls from the outside: encoded access units go in and the finished file is
// read back. Whole clips go through WriteClip and are judged by ffprobe and ffmpeg; single-frame
// tests use ClipWriter and then Demux, which returns the stored samples, times and decoder
// configuration. A clip has to be finished before it is read, so tests end the writer's scope or
// call Finish first. The clips share one folder and differ by name alone, so a new test needs a
// name of its own. The last tests cover refused arguments and failing descriptors.
std::string ClipPath(const std::string &name)
{
    return cliptest::TestDir("mp4enc") + "/" + name + ".mp4";
}

// ---------------------------------------------------------------------------------------------
// 250 frames at 25 fps through MP4ENC_*: the clip passes ffprobe and decodes without a message.

struct ConformanceCase {
    // Serves as both the clip's file name and the gtest parameter name, so it may hold letters,
    // digits and underscores only and must be unique in the table.
    const char *name;
    Codec codec;
    uint32_t creationRate; // 0: the rate is unknown when the clip is created
    uint32_t frameRate;    // carried by every frame
    bool audioTrack;
    bool threeByteStartCodes;
};

// gtest finds this overload through the parameter's namespace and prints the case name in its
// messages instead of a dump of the struct's bytes.
void PrintTo(const ConformanceCase &c, std::ostream *os)
{
    *os << c.name;
}

class ClipConformance : public ::testing::TestWithParam<ConformanceCase> {};

TEST_P(ClipConformance, TenSecondClipPassesFfprobeAndDecodesCleanly)
{
    const ConformanceCase &c = GetParam();
    // The StreamSpec defaults give the numbers checked below: 250 frames at 25 fps, a key frame
    // every 30 frames, parameter sets in front of each key frame.
    StreamSpec spec;
    spec.codec = c.codec;
    std::vector<AccessUnit> units = cliptest::ReadAccessUnits(cliptest::EncodedStream(spec));
    ASSERT_EQ(units.size(), 250u);

    // timeStampRate keeps its default of 25, so frame i is stamped i x 40 ms even in the cases
    // where creationRate and frameRate are 0.
    ClipOptions o;
    o.codec = c.codec;
    o.creationRate = c.creationRate;
    o.frameRate = c.frameRate;
    o.audioTrack = c.audioTrack;
    o.threeByteStartCodes = c.threeByteStartCodes;
    const std::string path = ClipPath(c.name);
    ASSERT_TRUE(cliptest::WriteClip(path, units, o));

    nlohmann::json probe = cliptest::Probe(path);
    // Without this stop the lookups below would run on something that is no JSON object when
    // ffprobe refuses the clip.
    ASSERT_TRUE(probe.is_object()) << "ffprobe refused " << path;
    const char *codecName = c.codec == Codec::H264 ? "h264" : "hevc";
    int videoStreams = 0;
    for (const auto &st : probe["streams"]) {
        // Clips made with an audio track list a second stream, to which the frame counts and the
        // 1/25 time base do not apply.
        if (st["codec_type"] != "video")
            continue;
        ++videoStreams;
        EXPECT_EQ(st["codec_name"], codecName);
        // hev1 is the sample entry type that permits parameter sets inside the samples, which is
        // how the H.265 clips are stored; see the HevcClip test.
        EXPECT_EQ(st["codec_tag_string"], c.codec == Codec::H264 ? "avc1" : "hev1");
        // ffprobe takes nb_frames from the container's tables and nb_read_frames from actually
        // reading the frames, so the pair shows that tables and media data agree. Both arrive as
        // JSON strings.
        EXPECT_EQ(st["nb_frames"], "250");
        EXPECT_EQ(st["nb_read_frames"], "250");
        // 250 frames / 25 = 10 s holds only if the last sample has a duration too; counting up to
        // its start would give 249 / 25 = 9.96 s.
        EXPECT_EQ(st["duration"], "10.000000");
        EXPECT_EQ(st["avg_frame_rate"], "25/1");
        EXPECT_EQ(st["time_base"], "1/25");
        if (c.codec == Codec::H264) {
            // ffprobe reports is_avc as true for samples stored with NAL unit lengths and as false
            // for Annex B start codes.
            EXPECT_EQ(st["is_avc"], "true");
        }
    }
    EXPECT_EQ(videoStreams, 1);
    // The container's duration spans its tracks, so an audio track must not stretch it past the
    // ten seconds of video.
    EXPECT_EQ(probe["format"]["duration"], "10.000000");

    std::vector<uint8_t> file = cliptest::ReadFile(path);
    EXPECT_TRUE(cliptest::Contains(file, c.codec == Codec::H264 ? "avcC" : "hvcC"));
    EXPECT_EQ(cliptest::DecodeErrors(path), "");
}

// Columns after the codec: creation rate, frame rate, audio track, three-byte start codes. With
// both rates 0 the clip still has to come out with a time base of 1/25.
const ConformanceCase kConformanceCases[] = {
    {"H264", Codec::H264, 25, 25, true, false},
    {"H264VideoOnly", Codec::H264, 25, 25, false, false},
    {"H264RateUnknownAtCreation", Codec::H264, 0, 25, true, false},
    {"H264NoRateAnywhere", Codec::H264, 0, 0, true, false},
    {"H264ThreeByteStartCodes", Codec::H264, 25, 25, true, true},
    {"H265", Codec::H265, 25, 25, true, false},
    {"H265RateUnknownAtCreation", Codec::H265, 0, 25, true, false},
    {"H265ThreeByteStartCodes", Codec::H265, 25, 25, false, true},
};

INSTANTIATE_TEST_SUITE_P(Clips, ClipConformance, ::testing::ValuesIn(kConformanceCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// What the muxer stored, read back with libavformat: decoder configuration, samples, times.

struct Demuxed {
    // Payload of the avcC or hvcC box as libavformat exposes it, without the box header.
    std::vector<uint8_t> extradata;
    // Sample bytes as stored in the file, with length prefixes rather than start codes.
    std::vector<std::vector<uint8_t>> samples;
    // Presentation times of the first stream, counted in units of timeBase.
    std::vector<int64_t> pts;
    std::vector<bool> key;
    // The 0/1 default stays in place when the file cannot be opened, so a check for numerator 1
    // fails in that case.
    AVRational timeBase{0, 1};
    unsigned streams = 0;
    std::vector<int64_t> audioPts; // the second stream's, in its own time base
};

// Takes stream 0 as the video and stream 1 as the sound. Failures are not reported here: an
// unreadable file gives an empty result, and the caller's checks on sizes or times then fail.
Demuxed Demux(const std::string &path)
{
    Demuxed d;
    AVFormatContext *ctx = nullptr;
    // avformat_open_input frees the context itself when it fails, so this early return has nothing
    // to close.
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0)
        return d;
    if (avformat_find_stream_info(ctx, nullptr) >= 0 && ctx->nb_streams > 0) {
        d.streams = ctx->nb_streams;
        AVCodecParameters *par = ctx->streams[0]->codecpar;
        // Copied because the context owns the extradata and releases it in avformat_close_input
        // below.
        d.extradata.assign(par->extradata, par->extradata + par->extradata_size);
        d.timeBase = ctx->streams[0]->time_base;
        AVPacket *pkt = av_packet_alloc();
        while (av_read_frame(ctx, pkt) >= 0) {
            if (pkt->stream_index == 0) {
                d.samples.emplace_back(pkt->data, pkt->data + pkt->size);
                d.pts.push_back(pkt->pts);
                d.key.push_back((pkt->flags & AV_PKT_FLAG_KEY) != 0);
            } else if (pkt->stream_index == 1) {
                d.audioPts.push_back(pkt->pts);
            }
            // The packet is reused for the next read, so its reference to the sample data has to
            // be dropped first; the bytes were copied above.
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&ctx);
    return d;
}

// NAL units of a sample stored with four-byte lengths; an empty list when the lengths do not fit.
std::vector<std::vector<uint8_t>> LengthPrefixedNals(const std::vector<uint8_t> &s)
{
    std::vector<std::vector<uint8_t>> nals;
    size_t pos = 0;
    while (pos + 4 <= s.size()) {
        size_t len = (size_t{s[pos]} << 24) | (size_t{s[pos + 1]} << 16) | (size_t{s[pos + 2]} << 8) | s[pos + 3];
        // The loop condition guarantees four bytes from pos on, so the subtraction cannot wrap,
        // and a huge length is caught without adding to pos. Example: 00 00 00 02 09 f0 gives one
        // unit of two bytes, while a length of 3 there gives an empty list.
        if (len > s.size() - pos - 4)
            return {};
        nals.emplace_back(s.begin() + pos + 4, s.begin() + pos + 4 + len);
        pos += 4 + len;
    }
    // One to three bytes left over mean that the lengths do not cover the sample exactly.
    if (pos != s.size())
        return {};
    return nals;
}

// The type is in the low five bits of the first byte: 0x67 & 0x1f = 7, an SPS. An empty unit
// yields 0, which matches none of the types tested for.
uint8_t AvcType(const std::vector<uint8_t> &nal)
{
    return nal.empty() ? 0 : nal[0] & 0x1f;
}
// H.265 puts the type in the six bits below the top one: (0x42 >> 1) & 0x3f = 33, an SPS.
uint8_t HevcType(const std::vector<uint8_t> &nal)
{
    return nal.empty() ? 0 : (nal[0] >> 1) & 0x3f;
}

// Inverse of cliptest::SplitNals: puts units back into one Annex B buffer, so a test can reorder
// or add units in between.
std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>> &nals)
{
    std::vector<uint8_t> out;
    for (const auto &n : nals) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), n.begin(), n.end());
    }
    return out;
}

// A small writer around one clip file, for tests that feed frames one by one.
class ClipWriter {
public:
    // Neither call is checked here; tests that depend on it look at handle(). O_TRUNC drops a clip
    // left by an earlier run.
    ClipWriter(const std::string &name, int32_t videoId, uint32_t rate, bool audio = false) : path_(ClipPath(name))
    {
        fd_ = MP4ENC_OpenFile(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        tagFormatStreamInfo info{};
        info.enVideoId = videoId;
        info.enAudioId = audio ? MP4ENC_AUDIO_TRACK : 1;
        info.ulPicWidth = 320;
        info.ulPicHeight = 240;
        info.ulVideoFameRate = rate;
        info.ulSamplesPerSec = 44100;
        handle_ = MP4ENC_Create(&info, fd_);
    }
    // The clip is ended before the descriptor is closed because MP4ENC_Destroy may still write to
    // it. Finish is harmless after an earlier call, since the handle is null by then and
    // MP4ENC_Destroy(nullptr) returns 0.
    ~ClipWriter()
    {
        Finish();
        if (fd_ >= 0)
            MP4ENC_CloseFile(fd_);
    }
    // Takes the bytes by value because the frame description wants a pointer to writable data; the
    // caller's access units stay untouched. Returns what MP4ENC_WriteFrame returns: 0 when the
    // frame was taken, -1 when it was refused.
    int Write(std::vector<uint8_t> bytes, bool key, uint64_t ms, uint32_t frameRate = 25, uint64_t seq = 0,
              int32_t stream = MP4ENC_STREAM_VIDEO)
    {
        tagFormatFrameInfo f{};
        f.lStreamIndex = stream;
        f.pucData = bytes.data();
        f.ulDataLen = static_cast<uint32_t>(bytes.size());
        f.ulKeyFrame = key ? 1 : 0;
        f.dlTimeStamp = ms;
        f.ulFrameRate = frameRate;
        f.dlSequence = seq;
        return MP4ENC_WriteFrame(handle_, &f);
    }
    // Clearing the handle keeps the destructor from destroying it twice. The first result is the
    // one that counts; a second call returns 0 whatever happened to the clip.
    int Finish()
    {
        int ret = MP4ENC_Destroy(handle_);
        handle_ = nullptr;
        return ret;
    }
    MP4ENC_HANDLE handle() const { return handle_; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    MP4ENC_HANDLE handle_ = nullptr;
};

// The default stream has 250 units with key frames at 0, 30, 60 and so on, which the fixed indices
// in the tests below rely on.
std::vector<AccessUnit> Units(Codec codec)
{
    StreamSpec spec;
    spec.codec = codec;
    return cliptest::ReadAccessUnits(cliptest::EncodedStream(spec));
}

// Sample times: milliseconds x rate / 1000, truncated, raised to rise strictly.
struct TimingCase {
    const char *name;
    uint32_t creationRate;
    uint32_t frameRate;
    std::vector<uint64_t> stamps;
    // Needs as many entries as stamps, since the test indexes both with the same counter. It
    // decides the times only when neither rate is known.
    std::vector<uint64_t> sequence;
    std::vector<int64_t> expected;
    // Expected denominator of the track's time base.
    int timeScale;
};

void PrintTo(const TimingCase &c, std::ostream *os)
{
    *os << c.name;
}

class SampleTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(SampleTiming, TimesFollowTheStampsAndTheRate)
{
    const TimingCase &c = GetParam();
    std::vector<AccessUnit> units = Units(Codec::H264);
    ASSERT_GE(units.size(), c.stamps.size());
    {
        // The writer lives in its own block so that the clip is finished and its descriptor closed
        // before Demux opens the file.
        ClipWriter w(std::string("timing_") + c.name, MP4ENC_VIDEO_H264, c.creationRate);
        ASSERT_NE(w.handle(), nullptr);
        for (size_t i = 0; i < c.stamps.size(); ++i)
            ASSERT_EQ(w.Write(units[i].bytes, units[i].key, c.stamps[i], c.frameRate, c.sequence[i]), 0) << i;
        ASSERT_EQ(w.Finish(), 0);
    }
    Demuxed d = Demux(ClipPath(std::string("timing_") + c.name));
    EXPECT_EQ(d.timeBase.num, 1);
    EXPECT_EQ(d.timeBase.den, c.timeScale);
    EXPECT_EQ(d.pts, c.expected);
}

// At 30 fps the stamps 33, 66 and 100 ms give 0.99, 1.98 and 3, truncated to 0, 1 and 3; raising
// each above the one before makes them 1, 2 and 3. A late start is subtracted first: (1280 - 280)
// x 25 / 1000 = 25. By sequence number, 17 - 12 = 5.
const TimingCase kTimingCases[] = {
    {"FrameSteps", 25, 25, {0, 40, 80, 120}, {0, 1, 2, 3}, {0, 1, 2, 3}, 25},
    {"WholeSeconds", 25, 25, {0, 1000, 2000}, {0, 1, 2}, {0, 25, 50}, 25},
    {"StampsCloserThanAFrameRiseByOne", 25, 25, {0, 10, 20, 30}, {0, 1, 2, 3}, {0, 1, 2, 3}, 25},
    {"RateOfTheFramesWhenUnknownAtCreation", 0, 30, {0, 33, 66, 100}, {0, 1, 2, 3}, {0, 1, 2, 3}, 30},
    {"RateOfTheFramesWithWholeSeconds", 0, 30, {0, 1000, 2000}, {0, 1, 2}, {0, 30, 60}, 30},
    {"SequenceWhenNoRateAtAll", 0, 0, {0, 40, 80, 120}, {0, 1, 2, 5}, {0, 1, 2, 5}, 25},
    // The caller's clock was running before the first picture: the clip still starts at 0.
    {"LateFirstPictureIsTimeZero", 25, 25, {280, 320, 360, 1280}, {7, 8, 9, 32}, {0, 1, 2, 25}, 25},
    {"LateFirstPictureWithTheRateOfTheFrames", 0, 30, {880, 913, 946, 1880}, {0, 1, 2, 3}, {0, 1, 2, 30}, 30},
    {"LateFirstPictureCountedBySequence", 0, 0, {0, 0, 0, 0}, {12, 13, 14, 17}, {0, 1, 2, 5}, 25},
};

INSTANTIATE_TEST_SUITE_P(Clips, SampleTiming, ::testing::ValuesIn(kTimingCases),
                         [](const auto &info) { return std::string(info.param.name); });

// H.264 key frames: SPS and PPS go to avcC and out of the sample, whatever surrounds them.
struct AvcOrderCase {
    const char *name;
    std::vector<char> order;          // S SPS, P PPS, E SEI, I IDR slice, A access unit delimiter
    std::vector<char> expectedSample; // units left in the stored sample
};

void PrintTo(const AvcOrderCase &c, std::ostream *os)
{
    *os << c.name;
}

class AvcParameterSets : public ::testing::TestWithParam<AvcOrderCase> {};

TEST_P(AvcParameterSets, GoToTheDecoderConfigurationAndLeaveTheSample)
{
    const AvcOrderCase &c = GetParam();
    std::vector<AccessUnit> units = Units(Codec::H264);
    ASSERT_TRUE(units[0].key);
    std::vector<uint8_t> sps, pps, sei, idr;
    // Picks one unit of each kind out of the first access unit to build the orders from; if a type
    // occurs twice, the later one is kept.
    for (const auto &nal : cliptest::SplitNals(units[0].bytes.data(), units[0].bytes.size())) {
        switch (AvcType(nal)) {
        case 7:
            sps = nal;
            break;
        case 8:
            pps = nal;
            break;
        case 6:
            sei = nal;
            break;
        case 5:
            idr = nal;
            break;
        }
    }
    ASSERT_FALSE(sps.empty() || pps.empty() || sei.empty() || idr.empty());
    // The return type is spelled out because the branches return vectors and the last one a braced
    // list. A letter without a case of its own yields an access unit delimiter, type 9.
    auto unit = [&](char k) -> std::vector<uint8_t> {
        switch (k) {
        case 'S':
            return sps;
        case 'P':
            return pps;
        case 'E':
            return sei;
        case 'I':
            return idr;
        default:
            return {0x09, 0xf0};
        }
    };
    std::vector<std::vector<uint8_t>> first, expected;
    for (char k : c.order)
        first.push_back(unit(k));
    for (char k : c.expectedSample)
        expected.push_back(unit(k));

    const std::string name = std::string("avc_order_") + c.name;
    {
        ClipWriter w(name, MP4ENC_VIDEO_H264, 25);
        ASSERT_EQ(w.Write(Join(first), true, 0), 0);
        // The rest of the first second, then the next key frame (SPS, PPS, IDR) and one more frame.
        for (size_t i = 1; i <= 31; ++i)
            ASSERT_EQ(w.Write(units[i].bytes, units[i].key, i * 40), 0) << i;
        ASSERT_EQ(w.Finish(), 0);
    }
    Demuxed d = Demux(ClipPath(name));
    // The rearranged first frame plus units 1 to 31.
    ASSERT_EQ(d.samples.size(), 32u);
    // avcC: version 1, profile/compat/level from the SPS, four-byte lengths, one SPS, one PPS.
    ASSERT_GE(d.extradata.size(), 11u);
    EXPECT_EQ(d.extradata[0], 1);
    // The low two bits hold the length size minus one, so 3 stands for four-byte lengths.
    EXPECT_EQ(d.extradata[4] & 3, 3);
    EXPECT_EQ(d.extradata[5] & 0x1f, 1);
    // The SPS length is at bytes 6 and 7 and its data starts at 8. The PPS count follows at 8 +
    // spsLen, the PPS length at 9 + spsLen and the PPS itself at 11 + spsLen.
    size_t spsLen = (size_t{d.extradata[6]} << 8) | d.extradata[7];
    ASSERT_EQ(std::vector<uint8_t>(d.extradata.begin() + 8, d.extradata.begin() + 8 + spsLen), sps);
    EXPECT_EQ(d.extradata[8 + spsLen], 1);
    size_t ppsLen = (size_t{d.extradata[9 + spsLen]} << 8) | d.extradata[10 + spsLen];
    EXPECT_EQ(std::vector<uint8_t>(d.extradata.begin() + 11 + spsLen, d.extradata.begin() + 11 + spsLen + ppsLen), pps);

    EXPECT_EQ(LengthPrefixedNals(d.samples[0]), expected);
    EXPECT_TRUE(d.key[0]);
    // Unit 30 is the second key frame of the stream.
    EXPECT_TRUE(d.key[30]);
    // Covers sample 30 as well, whose access unit brought its own SPS and PPS: they have to go
    // from later key frames, not just from the first.
    for (size_t i = 0; i < d.samples.size(); ++i) {
        for (const auto &nal : LengthPrefixedNals(d.samples[i])) {
            EXPECT_NE(AvcType(nal), 7) << "sample " << i;
            EXPECT_NE(AvcType(nal), 8) << "sample " << i;
        }
    }
    EXPECT_EQ(cliptest::DecodeErrors(ClipPath(name)), "");
}

// An SEI unit stays in the sample even when it precedes the SPS, whereas a delimiter in front is
// dropped.
const AvcOrderCase kAvcOrderCases[] = {
    {"SpsPpsSeiIdr", {'S', 'P', 'E', 'I'}, {'E', 'I'}},
    {"SeiSpsPpsIdr", {'E', 'S', 'P', 'I'}, {'E', 'I'}},
    {"SpsPpsIdr", {'S', 'P', 'I'}, {'I'}},
    {"DelimiterSpsPpsSeiIdr", {'A', 'S', 'P', 'E', 'I'}, {'E', 'I'}},
};

INSTANTIATE_TEST_SUITE_P(Clips, AvcParameterSets, ::testing::ValuesIn(kAvcOrderCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AvcParameterSets, OversizedParameterSetsDoNotStartTheClip)
{
    std::vector<AccessUnit> units = Units(Codec::H264);
    // SPS, 1100 bytes of filler data, PPS, IDR: the parameter sets end beyond the 1024-byte area.
    std::vector<std::vector<uint8_t>> nals = cliptest::SplitNals(units[0].bytes.data(), units[0].bytes.size());
    std::vector<uint8_t> filler(1100, 0xff);
    // 0x0c is NAL unit type 12, filler data; the closing 0x80 is the stop bit that ends the
    // payload.
    filler[0] = 0x0c;
    filler.back() = 0x80;
    nals.insert(nals.begin() + 1, filler);
    ClipWriter w("avc_oversized", MP4ENC_VIDEO_H264, 25);
    EXPECT_EQ(w.Write(Join(nals), true, 0), -1);
    // The refused key frame has not started the clip, so the frame that depends on it is refused
    // as well.
    EXPECT_EQ(w.Write(units[1].bytes, false, 40), -1);
    // Unit 30 is a key frame of normal size and starts the clip; 30 to 59 make the 30 samples
    // expected below.
    for (size_t i = 30; i < 60; ++i)
        ASSERT_EQ(w.Write(units[i].bytes, units[i].key, i * 40), 0) << i;
    ASSERT_EQ(w.Finish(), 0);
    Demuxed d = Demux(w.path());
    EXPECT_EQ(d.samples.size(), 30u);
    EXPECT_EQ(cliptest::DecodeErrors(w.path()), "");
}

// H.265: samples keep every unit, parameter sets included (in-band for the file player), with
// four-byte lengths; hvcC carries the parameter sets of the first key frame.
TEST(HevcClip, SamplesKeepEveryUnitAndHvcCHoldsTheParameterSets)
{
    std::vector<AccessUnit> units = Units(Codec::H265);
    {
        ClipWriter w("hevc_units", MP4ENC_VIDEO_H265, 25);
        // 61 units take in the key frames 0, 30 and 60, so repeated parameter sets are compared
        // too.
        for (size_t i = 0; i < 61; ++i)
            ASSERT_EQ(w.Write(units[i].bytes, units[i].key, i * 40), 0) << i;
        ASSERT_EQ(w.Finish(), 0);
    }
    Demuxed d = Demux(ClipPath("hevc_units"));
    ASSERT_EQ(d.samples.size(), 61u);
    ASSERT_FALSE(d.extradata.empty());
    EXPECT_EQ(d.extradata[0], 1); // hvcC, not Annex B
    for (size_t i = 0; i < d.samples.size(); ++i) {
        EXPECT_EQ(LengthPrefixedNals(d.samples[i]), cliptest::SplitNals(units[i].bytes.data(), units[i].bytes.size()))
            << "sample " << i;
        EXPECT_EQ(d.key[i], units[i].key) << "sample " << i;
    }
    // The first key frame's slice is an IDR_N_LP unit, whose first byte reads as a PPS under the
    // H.264 numbering: it must not be taken for one.
    std::vector<std::vector<uint8_t>> first = LengthPrefixedNals(d.samples[0]);
    ASSERT_FALSE(first.empty());
    // 32 is the VPS, the unit that opens the parameter sets. For the slice, IDR_N_LP is type 20
    // with first byte 0x28, and 0x28 & 0x1f = 8 is what H.264 calls a PPS.
    EXPECT_EQ(HevcType(first[0]), 32);
    EXPECT_EQ(cliptest::DecodeErrors(ClipPath("hevc_units")), "");
}

// ---------------------------------------------------------------------------------------------
// Refusals and failures.

struct CreateCase {
    const char *name;
    int32_t videoId;
    int32_t audioId;
    uint32_t sampleRate;
    int openFlags; // -1: no descriptor at all
};

void PrintTo(const CreateCase &c, std::ostream *os)
{
    *os << c.name;
}

class CreateRefusal : public ::testing::TestWithParam<CreateCase> {};

TEST_P(CreateRefusal, ReturnsNull)
{
    const CreateCase &c = GetParam();
    const std::string path = ClipPath(std::string("refused_") + c.name);
    int fd = -1;
    if (c.openFlags != -1) {
        // Creates the file beforehand, because the flags of the case contain no O_CREAT and the
        // read-only open would fail on a missing file.
        close(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        fd = open(path.c_str(), c.openFlags);
    }
    tagFormatStreamInfo info{};
    info.enVideoId = c.videoId;
    info.enAudioId = c.audioId;
    info.ulPicWidth = 320;
    info.ulPicHeight = 240;
    info.ulVideoFameRate = 25;
    info.ulSamplesPerSec = c.sampleRate;
    EXPECT_EQ(MP4ENC_Create(&info, fd), nullptr);
    if (fd >= 0)
        close(fd);
}

// Each row has one setting that must be refused and keeps the others acceptable, so a null result
// can be traced to that setting.
const CreateCase kCreateCases[] = {
    {"VideoId4", 4, 1, 44100, O_RDWR},
    {"VideoId0", 0, 1, 44100, O_RDWR},
    {"AudioTrackWithoutSampleRate", MP4ENC_VIDEO_H264, MP4ENC_AUDIO_TRACK, 0, O_RDWR},
    {"NoDescriptor", MP4ENC_VIDEO_H264, 1, 44100, -1},
    {"ReadOnlyDescriptor", MP4ENC_VIDEO_H264, 1, 44100, O_RDONLY},
};

INSTANTIATE_TEST_SUITE_P(Clips, CreateRefusal, ::testing::ValuesIn(kCreateCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CreateRefusal, NullDescriptionReturnsNull)
{
    // Descriptor 1 is standard output and normally open, which leaves the null description as the
    // reason for the refusal.
    EXPECT_EQ(MP4ENC_Create(nullptr, 1), nullptr);
}

TEST(OpenFile, FailureIsReportedAsMinusOne)
{
    // O_CREAT creates the file but not the folders above it.
    EXPECT_EQ(MP4ENC_OpenFile((cliptest::TestDir("mp4enc") + "/no/such/dir/clip.mp4").c_str(), O_RDWR | O_CREAT, 0644),
              -1);
    EXPECT_EQ(MP4ENC_OpenFile(nullptr, O_RDWR, 0), -1);
    EXPECT_EQ(MP4ENC_CloseFile(-1), -1);
}

TEST(WriteFrame, RefusesWhatTheClipCannotTake)
{
    std::vector<AccessUnit> units = Units(Codec::H264);
    ClipWriter w("refusals", MP4ENC_VIDEO_H264, 25);
    ASSERT_NE(w.handle(), nullptr);
    tagFormatFrameInfo f{};
    EXPECT_EQ(MP4ENC_WriteFrame(nullptr, &f), -1);
    EXPECT_EQ(MP4ENC_WriteFrame(w.handle(), nullptr), -1);
    EXPECT_EQ(w.Write({}, true, 0), -1) << "empty frame";
    EXPECT_EQ(w.Write(units[1].bytes, false, 0), -1) << "no key frame yet";
    EXPECT_EQ(w.Write(units[0].bytes, true, 0, 25, 0, MP4ENC_STREAM_AUDIO), -1) << "video-only clip";
    EXPECT_EQ(w.Write(units[0].bytes, true, 0, 25, 0, -1), -1) << "negative stream";
    // The refusals above must leave the writer usable: the same key frame is now accepted.
    EXPECT_EQ(w.Write(units[0].bytes, true, 0), 0);
    EXPECT_EQ(w.Write(units[1].bytes, false, 40, 25, 0, MP4ENC_STREAM_AUDIO), -1);
    EXPECT_EQ(w.Write(units[1].bytes, false, 40), 0);
    EXPECT_EQ(w.Finish(), 0);
    // Two frames were accepted, and nothing of the refused ones may show up in the file.
    EXPECT_EQ(Demux(w.path()).samples.size(), 2u);
}

TEST(WriteFrame, AudioFramesBeforeTheFirstKeyFrameAreRefused)
{
    std::vector<AccessUnit> units = Units(Codec::H264);
    ClipWriter w("audio_first", MP4ENC_VIDEO_H264, 25, true);
    std::vector<uint8_t> mp2(417, 0);
    EXPECT_EQ(w.Write(mp2, false, 0, 25, 0, MP4ENC_STREAM_AUDIO), -1);
    // The refused sound does not spoil the clip; the first picture still starts it.
    EXPECT_EQ(w.Write(units[0].bytes, true, 0), 0);
    EXPECT_EQ(w.Finish(), 0);
}

TEST(WriteFrame, SoundKeepsItsDistanceToTheFirstPicture)
{
    std::vector<AccessUnit> units = Units(Codec::H264);
    ClipWriter w("audio_offset", MP4ENC_VIDEO_H264, 25, true);
    // One silent MPEG-1 Layer II frame: 64 kbit/s, 44.1 kHz, one channel (208 bytes).
    std::vector<uint8_t> mp2(208, 0);
    mp2[0] = 0xff;
    mp2[1] = 0xfd;
    mp2[2] = 0x40;
    mp2[3] = 0xc0;
    EXPECT_EQ(w.Write(units[0].bytes, true, 280), 0);
    // The picture at 280 ms is time zero of the clip, so sound from 250 ms would need a negative
    // time.
    EXPECT_EQ(w.Write(mp2, false, 250, 25, 0, MP4ENC_STREAM_AUDIO), -1) << "sound from before the picture";
    EXPECT_EQ(w.Write(mp2, false, 300, 25, 0, MP4ENC_STREAM_AUDIO), 0);
    EXPECT_EQ(w.Write(units[1].bytes, false, 320), 0);
    EXPECT_EQ(w.Write(mp2, false, 340, 25, 0, MP4ENC_STREAM_AUDIO), 0);
    ASSERT_EQ(w.Finish(), 0);
    const Demuxed d = Demux(w.path());
    EXPECT_EQ(d.pts, (std::vector<int64_t>{0, 1}));
    // 20 and 60 ms after the picture at 44.1 kHz.
    EXPECT_EQ(d.audioPts, (std::vector<int64_t>{882, 2646}));
}

TEST(Destroy, ClipWithoutAnyFrameReportsFailureAndNullIsIgnored)
{
    EXPECT_EQ(MP4ENC_Destroy(nullptr), 0);
    ClipWriter w("empty", MP4ENC_VIDEO_H264, 25);
    ASSERT_NE(w.handle(), nullptr);
    // A clip that received no frame has nothing to describe, so ending it counts as a failure.
    EXPECT_EQ(w.Finish(), -1);
}

TEST(Destroy, WriteFailureOfTheDescriptorIsReported)
{
    std::vector<AccessUnit> units = Units(Codec::H264);
    // Writes to /dev/full fail as on a full disk; systems without that device skip the test.
    int fd = open("/dev/full", O_WRONLY);
    if (fd < 0)
        GTEST_SKIP() << "no /dev/full";
    // ulSamplesPerSec stays 0, which is accepted here because no audio track is asked for; compare
    // AudioTrackWithoutSampleRate.
    tagFormatStreamInfo info{};
    info.enVideoId = MP4ENC_VIDEO_H264;
    info.enAudioId = 1;
    info.ulPicWidth = 320;
    info.ulPicHeight = 240;
    info.ulVideoFameRate = 25;
    MP4ENC_HANDLE h = MP4ENC_Create(&info, fd);
    ASSERT_NE(h, nullptr);
    for (size_t i = 0; i < units.size(); ++i) {
        std::vector<uint8_t> bytes = units[i].bytes;
        tagFormatFrameInfo f{};
        f.pucData = bytes.data();
        f.ulDataLen = static_cast<uint32_t>(bytes.size());
        f.ulKeyFrame = units[i].key;
        f.dlTimeStamp = i * 40;
        MP4ENC_WriteFrame(h, &f); // fails once the first 2 MiB reach the descriptor
    }
    // The results of the single writes are ignored, so this one has to carry the failure.
    int end = MP4ENC_Destroy(h);
    EXPECT_LT(end, 0) << "a clip on a full disk was reported as written";
    close(fd);
}

} // namespace
