// MP4 reader: clips of the clip writer read back byte for byte, seeks to sync samples, files
// written by ffmpeg, and malformed files refused without reading outside the file or the tables.
#include "mp4_parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clip_fixture.h"
#include "sdk_bytes.h"

namespace {

using cliptest::AccessUnit;
using cliptest::Codec;
using cliptest::StreamSpec;

// 3600 ticks, or 40 ms.
constexpr uint64_t kTicksPerFrameAt25 = 90000 / 25;

std::string Path(const std::string &name)
{
    return cliptest::TestDir("mp4parse") + "/" + name;
}

// A copy of what one read gave, independent of the buffer that the next read overwrites. The -1
// defaults are no valid results.
struct Frame {
    std::vector<uint8_t> bytes;
    int32_t kind = -1;
    int32_t type = -1;
    uint64_t ts = 0;
    int32_t second = -1; // current second after the read
};

// An open file with its parser; the box tree goes to /dev/null unless a trace stream is given.
class OpenClip {
public:
    // Leaves parser() null both when the file cannot be opened and when the parser refuses it, so
    // tests check parser() first.
    explicit OpenClip(const std::string &path, FILE *trace = nullptr)
    {
        file_ = std::fopen(path.c_str(), "rb");
        null_ = std::fopen("/dev/null", "w");
        // A null trace would send the tree to the log line by line, so /dev/null is passed when
        // the test does not want it.
        if (file_)
            parser_ = MP4_CreateMp4Parser(file_, trace ? trace : null_);
        buffer_.resize(FP_FRAME_BUF_SIZE);
    }
    // The parser goes first, while the streams it was created with are still open. Destroying a
    // null parser is allowed. A trace stream passed in belongs to the caller and is not closed
    // here.
    ~OpenClip()
    {
        MP4_DestroyMp4Parser(parser_);
        if (file_)
            std::fclose(file_);
        if (null_)
            std::fclose(null_);
    }
    MP4_PARSER_S *parser() const { return parser_; }
    FILE *file() const { return file_; }

    // bufSize is the size the parser is told; it may be smaller than buffer_ to provoke a refusal,
    // but must not exceed FP_FRAME_BUF_SIZE, the size allocated.
    uint32_t Read(Frame *out, uint32_t bufSize = FP_FRAME_BUF_SIZE)
    {
        FP_FRAME_S f{};
        f.pucData = buffer_.data();
        f.ulBufSize = bufSize;
        uint32_t rc = MP4_GetOneFrameData(file_, parser_, &f);
        // Also runs after a failed read, where ulDataLen is 0 and the result is an empty frame.
        out->bytes.assign(f.pucData, f.pucData + f.ulDataLen);
        out->kind = f.lStreamKind;
        out->type = f.lFrameType;
        out->ts = f.ullTimeStamp;
        MP4_GetCurSampleIndex(parser_, &out->second);
        return rc;
    }
    std::vector<Frame> ReadAll(uint32_t *last = nullptr)
    {
        std::vector<Frame> frames;
        Frame f;
        uint32_t rc;
        // Ends at the first result other than FP_OK. An undeliverable sample stops the loop just
        // as the end of the file does, so tests that care pass last and check it.
        while ((rc = Read(&f)) == FP_OK)
            frames.push_back(f);
        if (last)
            *last = rc;
        return frames;
    }

private:
    FILE *file_ = nullptr;
    FILE *null_ = nullptr;
    MP4_PARSER_S *parser_ = nullptr;
    std::vector<uint8_t> buffer_;
};

// The defaults give 10 s at 25 fps with key frames at 0, 30, 60 and so on up to 240.
std::vector<AccessUnit> Units(Codec codec, int frames = 250, int gop = 30)
{
    StreamSpec spec;
    spec.codec = codec;
    spec.frames = frames;
    spec.gop = gop;
    return cliptest::ReadAccessUnits(cliptest::EncodedStream(spec));
}

// Takes the name without its extension. Since it returns a value it can only use EXPECT, so a
// failed write shows again as a null parser.
std::string WrittenClip(const std::string &name, Codec codec, const std::vector<AccessUnit> &units)
{
    cliptest::ClipOptions o;
    o.codec = codec;
    const std::string path = Path(name + ".mp4");
    EXPECT_TRUE(cliptest::WriteClip(path, units, o));
    return path;
}

// ---------------------------------------------------------------------------------------------
// Clips of the clip writer: every frame back as written, with its time and key flag.

struct RoundTripCase {
    const char *name;
    Codec codec;
    int32_t kind;
};

void PrintTo(const RoundTripCase &c, std::ostream *os)
{
    *os << c.name;
}

class WriterClipRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(WriterClipRoundTrip, ReturnsTheWrittenFramesByteForByte)
{
    const RoundTripCase &c = GetParam();
    std::vector<AccessUnit> units = Units(c.codec);
    ASSERT_EQ(units.size(), 250u);
    OpenClip clip(WrittenClip(std::string("roundtrip_") + c.name, c.codec, units));
    ASSERT_NE(clip.parser(), nullptr);

    MP4_INFO_S info{};
    ASSERT_EQ(MP4_GetMp4Info(clip.parser(), &info), FP_OK);
    EXPECT_EQ(info.ulFrameRate, 25u);
    // 250 frames at 25 fps.
    EXPECT_EQ(info.ulDuration, 10u);
    EXPECT_EQ(clip.parser()->ulFrameDuration, kTicksPerFrameAt25);

    uint32_t last = 0;
    std::vector<Frame> frames = clip.ReadAll(&last);
    EXPECT_EQ(last, FP_ERR_END_OF_FILE);
    ASSERT_EQ(frames.size(), units.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        // MP4 samples store NAL lengths in place of start codes, so whether a start code had three
        // or four bytes is lost. The frame is therefore compared with the normalised form of what
        // was written.
        EXPECT_TRUE(frames[i].bytes == cliptest::NormalizeStartCodes(units[i].bytes.data(), units[i].bytes.size()));
        EXPECT_EQ(frames[i].kind, c.kind);
        EXPECT_EQ(frames[i].type, units[i].key ? FP_FRAME_KEY : FP_FRAME_OTHER);
        EXPECT_EQ(frames[i].ts, i * kTicksPerFrameAt25);
    }
    // Frame 99 starts at 99 / 25 = 3.96 s, and the current second is cut, not rounded.
    EXPECT_EQ(frames[99].second, 3);
    // The end must be reported again on a further read, not just once.
    EXPECT_EQ(clip.Read(&frames[0]), FP_ERR_END_OF_FILE);
}

INSTANTIATE_TEST_SUITE_P(Reader, WriterClipRoundTrip,
                         ::testing::Values(RoundTripCase{"H264", Codec::H264, FP_KIND_H264},
                                           RoundTripCase{"H265", Codec::H265, FP_KIND_H265}),
                         [](const auto &info) { return std::string(info.param.name); });

// Seeks land on the first sync sample at or after seconds x frame rate. The clip holds 235 frames
// with a key frame every 30 (the last at 210).
struct SeekCase {
    const char *name;
    // The target handed to MP4_SetPlayTime; times 25 it gives the sample from which the search for
    // a sync sample starts.
    uint32_t seconds;
    uint32_t result;
    int firstFrame; // -1: the next read reports the end of the file
};

void PrintTo(const SeekCase &c, std::ostream *os)
{
    *os << c.name;
}

class Seek : public ::testing::TestWithParam<SeekCase> {};

TEST_P(Seek, LandsOnTheNextSyncSample)
{
    const SeekCase &c = GetParam();
    std::vector<AccessUnit> units = Units(Codec::H264);
    // Drops the key frame at 240, leaving 210 as the last. Samples 211 to 234 are then inside the
    // clip but have no sync sample after them.
    units.resize(235);
    const std::string path = Path("seek.mp4");
    // Static, so the file is written by the first case that runs in a process and reused by the
    // others. If that write fails, the cases after it fail too.
    static bool written = cliptest::WriteClip(path, units, {});
    ASSERT_TRUE(written);
    OpenClip clip(path);
    ASSERT_NE(clip.parser(), nullptr);
    Frame f;
    // Moves the cursor off sample 0; otherwise the seek to the start would pass even if it did
    // nothing.
    ASSERT_EQ(clip.Read(&f), FP_OK); // the cursor starts elsewhere
    EXPECT_EQ(MP4_SetPlayTime(clip.file(), clip.parser(), c.seconds), c.result);
    if (c.result != FP_OK)
        return;
    // The seek succeeded but found no sync sample, so the cursor stands at the end.
    if (c.firstFrame < 0) {
        EXPECT_EQ(clip.Read(&f), FP_ERR_END_OF_FILE);
        return;
    }
    ASSERT_EQ(clip.Read(&f), FP_OK);
    EXPECT_EQ(f.type, FP_FRAME_KEY);
    EXPECT_EQ(f.ts, static_cast<uint64_t>(c.firstFrame) * kTicksPerFrameAt25);
    EXPECT_TRUE(f.bytes ==
                cliptest::NormalizeStartCodes(units[c.firstFrame].bytes.data(), units[c.firstFrame].bytes.size()));
}

// Second 6 is sample 150, itself a key frame. Seconds 2 and 3 are samples 50 and 75, from which
// the search goes on to 60 and 90. Second 9 is sample 225, past the last key frame but inside the
// clip, so the seek succeeds and the next read meets the end. Second 10 is sample 250, beyond the
// 235 samples, and is refused.
INSTANTIATE_TEST_SUITE_P(Reader, Seek,
                         ::testing::Values(SeekCase{"ToStart", 0, FP_OK, 0}, SeekCase{"ToKeyFrame", 6, FP_OK, 150},
                                           SeekCase{"TwoSecondsToSample60", 2, FP_OK, 60},
                                           SeekCase{"ThreeSecondsToSample90", 3, FP_OK, 90},
                                           SeekCase{"AfterTheLastKeyFrame", 9, FP_OK, -1},
                                           SeekCase{"BeyondTheLastSample", 10, FP_ERR_FAILED, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Reader, PrintsTheBoxTree)
{
    std::vector<AccessUnit> units = Units(Codec::H264);
    units.resize(30);
    const std::string path = WrittenClip("tree", Codec::H264, units);
    char *text = nullptr;
    size_t len = 0;
    FILE *trace = open_memstream(&text, &len);
    {
        OpenClip clip(path, trace);
        ASSERT_NE(clip.parser(), nullptr);
    }
    // open_memstream sets text and len reliably only after a flush or close, so the stream is
    // closed before they are used. The clip has left its scope by then, because its parser keeps
    // the trace pointer.
    std::fclose(trace);
    std::string tree(text, len);
    // The buffer comes from malloc and belongs to the caller.
    std::free(text);
    EXPECT_NE(tree.find("+moov"), std::string::npos);
    // The leading tabs are part of the expected text: they show the nesting, two for a field of
    // the movie header and four for one of the deeper handler box.
    EXPECT_NE(tree.find("\t\ttimescale: 1000\n"), std::string::npos);
    EXPECT_NE(tree.find("\t\t\t\thandler type: vide\n"), std::string::npos);
    EXPECT_NE(tree.find("sequenceParameterSetLength: "), std::string::npos);
    EXPECT_NE(tree.find("mdat data offset:"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Files written by ffmpeg: parameter sets only in the decoder configuration, B-frames, other
// time scales, audio interleaved with the video.

struct FfmpegCase {
    const char *name;
    const char *encode; // ffmpeg arguments after the inputs
    // Has to fit the codec in encode, since the filter rewrites that codec's length-prefixed
    // units.
    const char *annexB; // bitstream filter giving ffmpeg's own Annex-B view
    int32_t kind;
    bool audio;
};

void PrintTo(const FfmpegCase &c, std::ostream *os)
{
    *os << c.name;
}

class FfmpegFile : public ::testing::TestWithParam<FfmpegCase> {};

TEST_P(FfmpegFile, ReadsWhatFfmpegReadsFromIt)
{
    const FfmpegCase &c = GetParam();
    const std::string mp4 = Path(std::string("ffmpeg_") + c.name + ".mp4");
    const std::string ref = Path(std::string("ffmpeg_") + c.name + ".annexb");
    std::string cmd =
        std::string(VOLDEX_FFMPEG) + " -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=4" +
        (c.audio ? " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=4" : "") + " " + c.encode + " " + mp4;
    std::string out;
    ASSERT_EQ(cliptest::Run(cmd, &out), 0) << out;
    // The second run copies the video track of the same file without decoding it, which gives a
    // reference that does not depend on the reader under test.
    ASSERT_EQ(cliptest::Run(std::string(VOLDEX_FFMPEG) + " -nostdin -v error -y -i " + mp4 +
                                " -map 0:v -c copy -bsf:v " + c.annexB + " -f data " + ref,
                            &out),
              0)
        << out;

    OpenClip clip(mp4);
    ASSERT_NE(clip.parser(), nullptr);
    MP4_INFO_S info{};
    ASSERT_EQ(MP4_GetMp4Info(clip.parser(), &info), FP_OK);
    EXPECT_EQ(info.ulFrameRate, 25u);
    EXPECT_EQ(info.ulDuration, 4u);

    std::vector<Frame> frames = clip.ReadAll();
    std::vector<uint8_t> video;
    std::vector<size_t> keys;
    size_t videoFrames = 0, otherFrames = 0;
    for (const Frame &f : frames) {
        if (f.kind == c.kind) {
            // Time stamps rise by one frame per video sample in the order read. This also holds
            // for the file with B-frames, whose samples are stored in decode order.
            EXPECT_EQ(f.ts, videoFrames * kTicksPerFrameAt25);
            video.insert(video.end(), f.bytes.begin(), f.bytes.end());
            if (f.type == FP_FRAME_KEY)
                keys.push_back(videoFrames);
            ++videoFrames;
        } else {
            EXPECT_EQ(f.kind, FP_KIND_AUDIO);
            ++otherFrames;
        }
    }
    EXPECT_EQ(videoFrames, 100u);
    // 100 frames with a key frame every 25.
    EXPECT_EQ(keys.size(), 4u);
    EXPECT_EQ(otherFrames > 0, c.audio);
    // Both put the parameter sets in front of every key frame, ffmpeg after the SEI units, the reader
    // first: the units other than parameter sets come in the same order, and as many parameter sets.
    std::vector<uint8_t> reference = cliptest::ReadFile(ref);
    auto split = [&](const std::vector<uint8_t> &bytes, size_t *parameterSets) {
        std::vector<std::vector<uint8_t>> rest;
        *parameterSets = 0;
        for (auto &nal : cliptest::SplitNals(bytes.data(), bytes.size())) {
            // The NAL type is in the low five bits of an H.264 header byte, but in bits 1 to 6 for
            // H.265. Parameter sets are types 7 and 8 in the first, 32 to 34 (VPS, SPS, PPS) in
            // the second.
            const int type = c.kind == FP_KIND_H264 ? (nal[0] & 0x1f) : ((nal[0] >> 1) & 0x3f);
            if (c.kind == FP_KIND_H264 ? (type == 7 || type == 8) : (type >= 32 && type <= 34))
                ++*parameterSets;
            else
                rest.push_back(std::move(nal));
        }
        return rest;
    };
    size_t ours = 0, theirs = 0;
    // Kept as a statement of its own: the two calls also fill ours and theirs, which the checks
    // below need.
    const bool sameUnits = split(video, &ours) == split(reference, &theirs);
    EXPECT_TRUE(sameUnits) << "the units other than parameter sets differ from ffmpeg's Annex-B view";
    EXPECT_EQ(ours, theirs);
    // Without this, a reader and a reference that both lack parameter sets would pass as equal.
    EXPECT_GT(ours, 0u);

    // Two seconds are 50 frames: the seek lands on the first key frame from the 50th in decode order.
    auto next = std::find_if(keys.begin(), keys.end(), [](size_t k) { return k >= 50; });
    ASSERT_NE(next, keys.end());
    ASSERT_EQ(MP4_SetPlayTime(clip.file(), clip.parser(), 2), FP_OK);
    Frame f;
    ASSERT_EQ(clip.Read(&f), FP_OK);
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.type, FP_FRAME_KEY);
    EXPECT_EQ(f.ts, *next * kTicksPerFrameAt25);
}

// The scene-cut options keep the encoder from adding key frames of its own, and the largest and
// smallest intervals are both 25, so the four key frames the test counts are certain.
INSTANTIATE_TEST_SUITE_P(
    Reader, FfmpegFile,
    ::testing::Values(
        FfmpegCase{"H264WithBFrames", "-c:v libx264 -preset veryfast -g 25 -keyint_min 25 -sc_threshold 0",
                   "h264_mp4toannexb", FP_KIND_H264, false},
        FfmpegCase{"H264WithAudio",
                   "-c:v libx264 -preset ultrafast -g 25 -keyint_min 25 -sc_threshold 0 -c:a aac -shortest",
                   "h264_mp4toannexb", FP_KIND_H264, true},
        FfmpegCase{"H265",
                   "-c:v libx265 -preset ultrafast -x265-params log-level=error:keyint=25:min-keyint=25:scenecut=0",
                   "hevc_mp4toannexb", FP_KIND_H265, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Reader, ClipWithoutSyncSampleTableIsAllKeyFrames)
{
    // Every frame a key frame: the muxer leaves the sync sample table out.
    std::vector<AccessUnit> units = Units(Codec::H264, 25, 1);
    ASSERT_EQ(units.size(), 25u);
    const std::string path = WrittenClip("allkey", Codec::H264, units);
    // Checks the precondition: should the writer start to emit the table, the test would no longer
    // cover its absence.
    ASSERT_FALSE(cliptest::Contains(cliptest::ReadFile(path), "stss"));
    OpenClip clip(path);
    ASSERT_NE(clip.parser(), nullptr);
    std::vector<Frame> frames = clip.ReadAll();
    ASSERT_EQ(frames.size(), 25u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].type, FP_FRAME_KEY) << i;
        EXPECT_TRUE(frames[i].bytes == cliptest::NormalizeStartCodes(units[i].bytes.data(), units[i].bytes.size()))
            << i;
    }
    EXPECT_EQ(MP4_SetPlayTime(clip.file(), clip.parser(), 0), FP_OK);
}

// ---------------------------------------------------------------------------------------------
// Hand-built files: a small valid clip, then each corruption refused.

using Bytes = std::vector<uint8_t>;

void Put32(Bytes &b, uint32_t v)
{
    // The vector grows first and the pointer is taken afterwards, because resize may move the
    // data. MP4 fields are big-endian.
    b.resize(b.size() + 4);
    SDK_StoreBE32(b.data() + b.size() - 4, v);
}
void Put16(Bytes &b, uint16_t v)
{
    b.resize(b.size() + 2);
    SDK_StoreBE16(b.data() + b.size() - 2, v);
}
// The size field counts its own four bytes and the type, so an empty payload gives 8. Exactly four
// characters of type are used.
Bytes Box(const char *type, const Bytes &payload)
{
    Bytes b;
    Put32(b, static_cast<uint32_t>(payload.size() + 8));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes &p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}
Bytes Zeros(size_t n)
{
    return Bytes(n, 0);
}
// Also serves for boxes with a version: their first word holds version and flags.
Bytes Words(std::initializer_list<uint32_t> words)
{
    Bytes b;
    for (uint32_t w : words)
        Put32(b, w);
    return b;
}

// The low five bits of the first bytes give types 7 and 8, SPS and PPS. The seven bytes of the SPS
// are counted in the EmptyParameterSet offset below, so a change of length has to be made there
// too.
const Bytes kSps = {0x67, 0x42, 0xc0, 0x1e, 0xda, 0x02, 0x80};
const Bytes kPps = {0x68, 0xce, 0x3c, 0x80};

// Samples with four-byte NAL lengths: a key frame (one slice) and two others (two slices each).
const std::vector<Bytes> kSamples = {
    {0, 0, 0, 5, 0x65, 0x88, 0x84, 0x00, 0x33},
    {0, 0, 0, 3, 0x41, 0x9a, 0x02, 0, 0, 0, 2, 0x41, 0x9b},
    {0, 0, 0, 2, 0x41, 0x9c, 0, 0, 0, 4, 0x41, 0x9d, 0x11, 0x22},
};

// Builds the boxes from the inside out, so that a parent's size is taken from finished children.
// The media data comes before the movie box: the chunk offset is then known before the tables are
// built. The result is 320x240, three samples at 25 fps in one chunk, of 9, 13 and 14 bytes.
Bytes TinyClip()
{
    Bytes ftyp =
        Box("ftyp", Cat({Bytes{'i', 's', 'o', 'm'}, Words({0x200}), Bytes{'i', 's', 'o', 'm', 'm', 'p', '4', '1'}}));
    Bytes media;
    for (const Bytes &s : kSamples)
        media.insert(media.end(), s.begin(), s.end());
    Bytes mdat = Box("mdat", media);
    // ftyp is 24 bytes and the mdat header 8, so the first sample is at offset 32.
    const uint32_t firstSample = static_cast<uint32_t>(ftyp.size() + 8);

    // The low two bits of 0xff are 3, meaning NAL lengths of 3 + 1 = 4 bytes as in kSamples; the
    // low five bits of 0xe1 give one SPS. Six bytes precede the SPS length, which places it 10
    // bytes after the start of the type field.
    Bytes avcC = Box("avcC", Cat({Bytes{1, 0x42, 0xc0, 0x1e, 0xff, 0xe1},
                                  [] {
                                      Bytes b;
                                      Put16(b, static_cast<uint16_t>(kSps.size()));
                                      return b;
                                  }(),
                                  kSps, Bytes{1},
                                  [] {
                                      Bytes b;
                                      Put16(b, static_cast<uint16_t>(kPps.size()));
                                      return b;
                                  }(),
                                  kPps}));
    // The fixed part of a visual sample entry, 78 bytes. Its length matters: the avcC box is found
    // right behind it. 0x0140 and 0x00f0 are 320 and 240, and 0x480000 is 72 dpi in 16.16.
    Bytes visual = Cat({Zeros(6), Bytes{0, 1}, Zeros(16), Bytes{0x01, 0x40, 0x00, 0xf0}, Words({0x480000, 0x480000, 0}),
                        Bytes{0, 1}, Zeros(32), Bytes{0, 0x18, 0xff, 0xff}});
    Bytes stsd = Box("stsd", Cat({Words({0, 1}), Box("avc1", Cat({visual, avcC}))}));
    // One run of three samples lasting one unit each. At the media time scale of 25 a unit is 1/25
    // s, or 3600 ticks of 90 kHz.
    Bytes stts = Box("stts", Words({0, 1, 3, 1}));
    // Sample numbers start at 1, so this marks the first sample as the sync sample.
    Bytes stss = Box("stss", Words({0, 1, 1}));
    // From chunk 1 on, three samples per chunk, using description 1.
    Bytes stsc = Box("stsc", Words({0, 1, 1, 3, 1}));
    // Version, constant size and count. A constant size of 0 means that a table follows; its
    // entries start 16 bytes after the start of the type field, so the third is at 24.
    Bytes sizes = Words({0, 0, 3});
    for (const Bytes &s : kSamples)
        Put32(sizes, static_cast<uint32_t>(s.size()));
    Bytes stsz = Box("stsz", sizes);
    Bytes stco = Box("stco", Words({0, 1, firstSample}));
    Bytes stbl = Box("stbl", Cat({stsd, stts, stss, stsc, stsz, stco}));
    Bytes minf = Box("minf", Cat({Box("vmhd", Words({1, 0, 0})), stbl}));
    Bytes hdlr = Box("hdlr", Cat({Words({0, 0}), Bytes{'v', 'i', 'd', 'e'}, Zeros(12), Bytes{'V', 0}}));
    Bytes mdhd = Box("mdhd", Cat({Words({0, 0, 0, 25, 3}), Words({0x55c40000})}));
    Bytes mdia = Box("mdia", Cat({mdhd, hdlr, minf}));
    // The duration is in the movie time scale of 1000: three frames of 40 ms are 120. Width and
    // height are 16.16 numbers, hence the shifts.
    Bytes tkhd =
        Box("tkhd", Cat({Words({3, 0, 0, 1, 0, 120, 0, 0, 0, 0}), Zeros(36), Words({320u << 16, 240u << 16})}));
    Bytes trak = Box("trak", Cat({tkhd, mdia}));
    Bytes mvhd = Box(
        "mvhd", Cat({Words({0, 0, 0, 1000, 120, 0x10000}), Bytes{1, 0}, Zeros(10), Zeros(36), Zeros(24), Words({2})}));
    Bytes moov = Box("moov", Cat({mvhd, trak}));
    return Cat({ftyp, mdat, moov});
}

// Position of the first occurrence of a box type in the file.
size_t Find(const Bytes &file, const char *type)
{
    // A plain byte search, not a walk through the boxes. The result points to the type field, so
    // the box's size is 4 bytes before it and its payload 4 bytes after; SIZE_MAX means not found.
    auto it = std::search(file.begin(), file.end(), type, type + 4);
    return it == file.end() ? SIZE_MAX : static_cast<size_t>(it - file.begin());
}

// Overwrites width bytes, at most 8, with the low bytes of value in big-endian order: 0x100000 in
// four bytes becomes 00 10 00 00. The file keeps its length, so other boxes and offsets stay where
// they are.
void Patch(Bytes &file, size_t at, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        file[at + i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

std::string WriteBytes(const std::string &name, const Bytes &bytes)
{
    const std::string path = Path(name + ".mp4");
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

TEST(HandBuiltClip, ReadsTheSamplesWithParameterSetsInFrontOfTheKeyFrame)
{
    OpenClip clip(WriteBytes("tiny", TinyClip()));
    ASSERT_NE(clip.parser(), nullptr);
    EXPECT_EQ(MP4_IsMp4File(clip.file()), 1);
    ASSERT_NE(MP4_FindTrackByHandler(clip.parser(), "vide"), nullptr);
    EXPECT_EQ(MP4_FindTrackByHandler(clip.parser(), "soun"), nullptr);
    std::vector<Frame> frames = clip.ReadAll();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].bytes,
              Cat({Bytes{0, 0, 0, 1}, kSps, Bytes{0, 0, 0, 1}, kPps, Bytes{0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33}}));
    EXPECT_EQ(frames[0].type, FP_FRAME_KEY);
    // Within a frame the first slice gets a four-byte start code and the later one three bytes, so
    // the frame is a byte shorter than its sample.
    EXPECT_EQ(frames[1].bytes, (Bytes{0, 0, 0, 1, 0x41, 0x9a, 0x02, 0, 0, 0, 1, 0x41, 0x9b}));
    EXPECT_EQ(frames[2].type, FP_FRAME_OTHER);
    EXPECT_EQ(frames[2].ts, 2 * kTicksPerFrameAt25);
}

TEST(HandBuiltClip, UndeliverableSamplesFailAndAreSkipped)
{
    Bytes file = TinyClip();
    // First byte of the media data: behind the four type bytes.
    const size_t media = Find(file, "mdat") + 4;
    // Skips the 9 bytes of sample 1 and, in sample 2, the first length field (4) and slice (3).
    Patch(file, media + kSamples[0].size() + 4 + 3, 0x7fffffff, 4); // second slice of sample 2: length past its end
    OpenClip clip(WriteBytes("nal_past_sample", file));
    ASSERT_NE(clip.parser(), nullptr);
    Frame f;
    // The converted key frame needs 28 bytes: three start codes of 4, then 7 for the SPS, 4 for
    // the PPS and 5 for the slice.
    EXPECT_EQ(clip.Read(&f, 8), FP_ERR_PARAM) << "key frame with parameter sets does not fit 8 bytes";
    EXPECT_EQ(f.bytes.size(), 0u);
    // The full buffer is offered again, yet the key frame does not come back: the cursor moved on
    // despite the failure. This result belongs to sample 2, and the next read gives sample 3.
    EXPECT_EQ(clip.Read(&f), FP_ERR_FAILED) << "NAL unit length past the sample";
    EXPECT_EQ(clip.Read(&f), FP_OK);
    EXPECT_EQ(f.bytes, (Bytes{0, 0, 0, 1, 0x41, 0x9c, 0, 0, 0, 1, 0x41, 0x9d, 0x11, 0x22}));
    EXPECT_EQ(clip.Read(&f), FP_ERR_END_OF_FILE);
}

struct CorruptCase {
    const char *name;
    const char *box; // patched box
    // -4 is the box's size field, 4 the first payload byte.
    int offset;      // from the start of its type field
    uint64_t value;
    int width; // bytes written
};

void PrintTo(const CorruptCase &c, std::ostream *os)
{
    *os << c.name;
}

class CorruptFile : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(CorruptFile, IsRefused)
{
    const CorruptCase &c = GetParam();
    Bytes file = TinyClip();
    const size_t at = Find(file, c.box);
    // A mistyped box name would otherwise patch outside the file.
    ASSERT_NE(at, SIZE_MAX);
    Patch(file, at + c.offset, c.value, c.width);
    OpenClip clip(WriteBytes(std::string("corrupt_") + c.name, file));
    EXPECT_EQ(clip.parser(), nullptr);
}

// The entry counts are chosen to defeat a length check in 32 bits: 0x40000000 entries of 4 bytes
// and 0x20000000 of 8 are exactly 2^32 and would wrap to 0, and 0x15555556 of 12 wrap to 8, less
// than the table has. A size of 1 means that a 64-bit size follows the type; there it reads the
// size and type of mvhd, far more than the file holds. A movie header of 40 bytes leaves 32 of its
// 100 payload bytes.
INSTANTIATE_TEST_SUITE_P(Reader, CorruptFile,
                         ::testing::Values(CorruptCase{"TopLevelBoxSizeZero", "moov", -4, 0, 4},
                                           CorruptCase{"TopLevelBoxSizeBelow8", "mdat", -4, 7, 4},
                                           CorruptCase{"TopLevelBoxBeyondTheFile", "moov", -4, 0x100000, 4},
                                           CorruptCase{"LargeSizeBeyondTheFile", "moov", -4, 1, 4},
                                           CorruptCase{"ChildBoxSizeZero", "tkhd", -4, 0, 4},
                                           CorruptCase{"ChildBoxSizeBelow8", "mdia", -4, 4, 4},
                                           CorruptCase{"ChildBeyondItsParent", "stbl", -4, 0x10000, 4},
                                           CorruptCase{"SampleDescriptionBeyondStsd", "avc1", -4, 0x10000, 4},
                                           CorruptCase{"SpsLengthBeyondAvcC", "avcC", 10, 0xfff0, 2},
                                           CorruptCase{"HugeSampleSize", "stsz", 16, 0x7ffffff0, 4},
                                           CorruptCase{"SampleSizeBeyondInt32", "stsz", 16, 0xfffffff0, 4},
                                           CorruptCase{"SampleCountBeyondStsz", "stsz", 12, 0x40000000, 4},
                                           CorruptCase{"ChunkCountBeyondStco", "stco", 8, 0x40000000, 4},
                                           CorruptCase{"EntryCountBeyondStts", "stts", 8, 0x20000000, 4},
                                           CorruptCase{"EntryCountBeyondStss", "stss", 8, 0x40000000, 4},
                                           CorruptCase{"EntryCountBeyondStsc", "stsc", 8, 0x15555556, 4},
                                           CorruptCase{"MovieHeaderCutShort", "mvhd", -4, 40, 4}),
                         [](const auto &info) { return std::string(info.param.name); });

// Layouts the index walk must get through: it ends, reads nothing outside the media data, and
// keeps the samples it can place.
struct LayoutCase {
    const char *name;
    // Changes the bytes of a TinyClip before they are written to disk.
    std::function<void(Bytes &)> edit;
    size_t frames;
};

void PrintTo(const LayoutCase &c, std::ostream *os)
{
    *os << c.name;
}

class OddLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(OddLayout, IndexEndsWithinTheMediaData)
{
    const LayoutCase &c = GetParam();
    Bytes file = TinyClip();
    c.edit(file);
    OpenClip clip(WriteBytes(std::string("layout_") + c.name, file));
    // In contrast to CorruptFile these files must open, if need be with an empty index.
    ASSERT_NE(clip.parser(), nullptr);
    uint32_t last = 0;
    std::vector<Frame> frames = clip.ReadAll(&last);
    EXPECT_EQ(last, FP_ERR_END_OF_FILE);
    EXPECT_EQ(frames.size(), c.frames);
}

// Offset 3 lies inside ftyp, so none of the chunk's samples can be placed. With a count of 2 the
// last 14 media bytes belong to no sample. A sample of size 0 still counts as a frame. Renaming
// moov or mdat turns it into a box to be skipped, which leaves a file that opens and is at its end
// at once.
INSTANTIATE_TEST_SUITE_P(
    Reader, OddLayout,
    ::testing::Values(
        LayoutCase{"ChunkOffsetNotInTheMediaData", [](Bytes &f) { Patch(f, Find(f, "stco") + 12, 3, 4); }, 0},
        LayoutCase{"FewerSamplesThanMediaData", [](Bytes &f) { Patch(f, Find(f, "stsz") + 12, 2, 4); }, 2},
        LayoutCase{"ZeroSizeSample", [](Bytes &f) { Patch(f, Find(f, "stsz") + 24, 0, 4); }, 3},
        LayoutCase{"NoMovieBox", [](Bytes &f) { Patch(f, Find(f, "moov"), 0x66726565, 4); }, 0},  // "free"
        LayoutCase{"NoMediaData", [](Bytes &f) { Patch(f, Find(f, "mdat"), 0x736b6970, 4); }, 0}, // "skip"
        LayoutCase{"TrailingBytesAfterTheLastBox",
                   [](Bytes &f) {
                       // Three bytes are fewer than a box header, so they cannot be read as
                       // another box.
                       f.insert(f.end(), {0, 0, 0});
                   },
                   3},
        // avcC: SPS length at +10, 7 SPS bytes, PPS count, PPS length: an empty PPS is left out.
        LayoutCase{"EmptyParameterSet", [](Bytes &f) { Patch(f, Find(f, "avcC") + 10 + 2 + 7 + 1, 0, 2); }, 3}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Reader, NullArgumentsAndOtherFiles)
{
    MP4_INFO_S info{};
    int32_t seconds = 0;
    FP_FRAME_S frame{};
    EXPECT_EQ(MP4_GetMp4Info(nullptr, &info), FP_ERR_PARAM);
    EXPECT_EQ(MP4_GetOneFrameData(nullptr, nullptr, &frame), FP_ERR_PARAM);
    EXPECT_EQ(MP4_SetPlayTime(nullptr, nullptr, 0), FP_ERR_PARAM);
    EXPECT_EQ(MP4_GetCurSampleIndex(nullptr, &seconds), FP_ERR_PARAM);
    EXPECT_EQ(MP4_CreateMp4Parser(nullptr, nullptr), nullptr);
    MP4_DestroyMp4Parser(nullptr);

    // Two transport stream packets, recognisable by 0x47 at 0 and 188, with zeros where ftyp would
    // stand.
    Bytes ts(376, 0);
    ts[0] = ts[188] = 0x47;
    FILE *f = std::fopen(WriteBytes("not_mp4", ts).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(MP4_IsMp4File(f), 0);
    // The check must leave the file at its start, since the next reader of the same handle begins
    // at the current position.
    EXPECT_EQ(std::ftell(f), 0);
    std::fclose(f);
}

} // namespace
