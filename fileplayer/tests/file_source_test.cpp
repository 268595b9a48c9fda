// File sources: probing by content, duration and frame rate of MP4 and MPEG-TS clips, frame reads
// up to the end (also of a TS recording cut inside a packet), TS seeks onto key frames near the
// target, frames larger than the buffers.
#include "fp_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "clip_fixture.h"
#include "ts_write.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Path(const std::string &name)
{
    return cliptest::TestDir("filesource") + "/" + name;
}

// Returns void because ASSERT_NE leaves its function with a plain return. A failed open therefore
// ends only this helper, and the calling test runs on without the file.
void WriteBytes(const std::string &path, const Bytes &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Access units that only the file source reads (nothing decodes them): a key unit every gop.
std::vector<tswrite::AccessUnit> FakeUnits(size_t count, size_t gop, size_t len = 300)
{
    std::vector<tswrite::AccessUnit> units;
    for (size_t i = 0; i < count; ++i) {
        tswrite::AccessUnit au;
        // The first unit is a key unit and gop must not be 0. With count 50 and gop 25 the key
        // units are 0 and 25.
        au.key = i % gop == 0;
        // A four-byte start code and an H.264 NAL header: the low five bits of 0x65 give type 5
        // (IDR slice), those of 0x41 type 1 (non-IDR slice).
        au.bytes = {0, 0, 0, 1, static_cast<uint8_t>(au.key ? 0x65 : 0x41)};
        // The filler depends on both i and b, so swapped frames and shifted bytes show up in a
        // comparison. Neighbouring bytes differ by 7 modulo 256, so two zeros never stand side by
        // side and the filler cannot form a start code.
        for (size_t b = 5; b < len; ++b)
            au.bytes.push_back(static_cast<uint8_t>(i * 13 + b * 7 + 1));
        units.push_back(std::move(au));
    }
    return units;
}

// Returns the path even when writing fails, since a function with a result cannot use ASSERT. The
// failure is recorded and the test then meets it again when it opens the source.
std::string FakeTs(const std::string &name, size_t count, size_t gop, tswrite::Options options = {})
{
    std::string path = Path(name);
    EXPECT_TRUE(tswrite::WriteTsFile(path, FakeUnits(count, gop), options));
    return path;
}

class Source {
public:
    // Keeps the result of the open instead of asserting on it, so that tests can also check
    // refused files. The destructor runs in both cases and destroys whatever the open left in src.
    explicit Source(const std::string &path) { code = File_CreateFileParser(path.c_str(), &src); }
    ~Source() { File_DestroyFileParser(&src); }
    uint32_t Read(FP_FRAME_S *f) { return File_ReadOneFrame(&src, f); }
    int32_t PlayTime()
    {
        // Starts at -1, so a call that leaves the output untouched does not look like second 0.
        int32_t s = -1;
        EXPECT_EQ(File_GetPlayTime(&src, &s), 0u);
        return s;
    }
    // Frames up to the end; the code that ended the reading.
    size_t ReadAll(uint32_t *endCode)
    {
        FP_FRAME_S f{};
        size_t n = 0;
        // Stops at the first code other than 0, whether that is the end of the file or a frame
        // that could not be delivered. Callers compare endCode with FP_ERR_END_OF_FILE to tell the
        // two apart.
        while ((*endCode = Read(&f)) == 0)
            ++n;
        return n;
    }
    // Both members are initialised before the constructor body runs, so File_CreateFileParser gets
    // a zeroed structure.
    FP_FILE_S src{};
    uint32_t code = 0;
};

TEST(FileSource, ProbesByContentNotByName)
{
    cliptest::StreamSpec spec;
    spec.frames = 50;
    auto units = cliptest::ReadAccessUnits(cliptest::EncodedStream(spec));
    cliptest::ClipOptions clip;
    clip.audioTrack = false;
    ASSERT_TRUE(cliptest::WriteClip(Path("clip.ts"), units, clip)); // MP4 named .ts
    std::string ts = FakeTs("ts.mp4", 50, 25);                      // TS named .mp4
    // 940 bytes of 0x47 put a sync byte at the start of five 188-byte packets, so this file gets
    // further than the text file and fails with another code.
    WriteBytes(Path("neither.mp4"), Bytes(5 * 188, 0x47));          // sync bytes, no PCR
    WriteBytes(Path("text.ts"), Bytes(1000, 'a'));

    struct Case {
        const char *name;
        std::string path;
        uint32_t code;
        bool mp4;
    };
    const Case cases[] = {
        {"Mp4WithTsName", Path("clip.ts"), 0, true},
        {"TsWithMp4Name", ts, 0, false},
        {"SyncBytesWithoutPcr", Path("neither.mp4"), FP_ERR_END_OF_FILE, false},
        {"NeitherMp4NorTs", Path("text.ts"), FP_ERR_NOT_POSSIBLE, false},
        {"MissingFile", Path("missing.mp4"), FP_ERR_OPEN_MEDIA, false},
        {"EmptyPath", "", FP_ERR_OPEN_MEDIA, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Source s(c.path);
        EXPECT_EQ(s.code, c.code);
        if (c.code == 0) {
            // A non-null pstMp4 is what marks a source opened as MP4; for a transport stream it
            // must stay null.
            EXPECT_EQ(s.src.pstMp4 != nullptr, c.mp4);
            EXPECT_EQ(s.src.ulFrameRate.load(), 25u);
        } else {
            // Checked while the Source still exists, so it is the failed open itself that must
            // have released the file and the buffer, not the destructor.
            EXPECT_EQ(s.src.pFile, nullptr) << "everything released";
            EXPECT_EQ(s.src.pucFrameBuf, nullptr);
        }
    }
}

TEST(FileSource, Mp4RateComesFromTheSamplesWhateverTheTimeScale)
{
    cliptest::StreamSpec spec;
    spec.frames = 75;
    std::string stream = cliptest::EncodedStream(spec);
    // The clip writer uses one time-scale unit per frame; ffmpeg's MP4 muxer 12800 or 90000.
    cliptest::ClipOptions clip;
    clip.audioTrack = false;
    ASSERT_TRUE(cliptest::WriteClip(Path("writer.mp4"), cliptest::ReadAccessUnits(stream), clip));
    for (const char *scale : {"", "-video_track_timescale 90000"}) {
        // The suffix has to match the names in the loop below: an empty scale writes ffmpeg.mp4,
        // the other one ffmpeg90k.mp4.
        std::string out = Path(std::string("ffmpeg") + (scale[0] ? "90k" : "") + ".mp4");
        ASSERT_EQ(cliptest::Run(std::string(VOLDEX_FFMPEG) + " -nostdin -v error -y -r 25 -i '" + stream +
                                "' -c copy " + scale + " '" + out + "'"),
                  0);
    }
    for (const char *name : {"writer.mp4", "ffmpeg.mp4", "ffmpeg90k.mp4"}) {
        SCOPED_TRACE(name);
        Source s(Path(name));
        ASSERT_EQ(s.code, 0u);
        EXPECT_EQ(s.src.ulFrameRate.load(), 25u);
        // 75 frames at 25 fps are 3 s; 2 is accepted as well, for a duration that runs to the
        // start of the last frame (74 / 25 = 2.96 s).
        EXPECT_GE(s.src.ulDuration.load(), 2u);
        EXPECT_LE(s.src.ulDuration.load(), 3u);
        uint32_t end = 0;
        EXPECT_EQ(s.ReadAll(&end), 75u);
        EXPECT_EQ(end, FP_ERR_END_OF_FILE);
        EXPECT_EQ(s.PlayTime(), 2) << "the last frame's second";
    }
}

TEST(FileSource, TsDurationAndRateFromPcrs)
{
    struct Case {
        const char *name;
        size_t frames;
        uint32_t step;
        uint32_t rate;
        uint32_t duration;
    };
    // The duration spans the intervals between PCRs, one fewer than the frames: 2522 x 3600 ticks
    // are 100.88 s, cut to 100, and 19 x 180000 ticks are 38 s. One frame in two seconds is half a
    // frame per second, for which a rate of 0 is expected.
    const Case cases[] = {
        {"OnePcrPerFrameAt25", 2523, 3600, 25, 100}, // 100.88 s from first to last PCR
        {"PcrsTwoSecondsApart", 20, 180000, 0, 38},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tswrite::Options o;
        o.stepTicks = c.step;
        // Ten seconds at 90 kHz. A stream that does not start at 0 shows that the duration is a
        // difference and not the last PCR itself.
        o.firstTime = 900000;
        Source s(FakeTs(std::string(c.name) + ".ts", c.frames, 25, o));
        ASSERT_EQ(s.code, 0u);
        EXPECT_EQ(s.src.ulFrameRate.load(), c.rate);
        EXPECT_EQ(s.src.ulDuration.load(), c.duration);
        EXPECT_EQ(s.src.ullFirstPcr, 900000u);
        EXPECT_EQ(s.src.usPcrPid, 0x065);
    }
}

TEST(FileSource, TsRecordingCutInsideAPacketPlaysToItsLastWholePacket)
{
    std::string path = FakeTs("cut.ts", 60, 25);
    Bytes bytes = cliptest::ReadFile(path);
    // Seven of 188 bytes: the sync byte, PID 0x065 (the PCR PID of these streams) and the start of
    // a payload. It looks like a real packet until the file ends.
    bytes.insert(bytes.end(), {0x47, 0x00, 0x65, 0x10, 0x01, 0x02, 0x03}); // a cut packet
    WriteBytes(path, bytes);
    Source s(path);
    ASSERT_EQ(s.code, 0u);
    // 59 intervals of 3600 ticks are 2.36 s, so the cut packet must not disturb the search for the
    // last PCR.
    EXPECT_EQ(s.src.ulDuration.load(), 2u);
    EXPECT_EQ(s.src.ullFileSize % 188, 0u);
    uint32_t end = 0;
    EXPECT_EQ(s.ReadAll(&end), 60u);
    EXPECT_EQ(end, FP_ERR_END_OF_FILE);
}

TEST(FileSource, TsFramesKeepKindTypeTimeAndBytes)
{
    auto units = FakeUnits(30, 10);
    std::string path = Path("frames.ts");
    ASSERT_TRUE(tswrite::WriteTsFile(path, units, {}));
    Source s(path);
    ASSERT_EQ(s.code, 0u);
    FP_FRAME_S f{};
    for (size_t i = 0; i < units.size(); ++i) {
        ASSERT_EQ(s.Read(&f), 0u) << i;
        // The test supplies no buffer: File_ReadOneFrame sets pucData. The bytes are copied and
        // compared before the next read.
        EXPECT_EQ(Bytes(f.pucData, f.pucData + f.ulDataLen), units[i].bytes) << i;
        EXPECT_EQ(f.lStreamKind, FP_KIND_H264);
        EXPECT_EQ(f.lFrameType, units[i].key ? FP_FRAME_KEY : FP_FRAME_OTHER);
        EXPECT_EQ(f.ullTimeStamp, i * 3600);
    }
}

TEST(FileSource, TsSeeksLandOnKeyFramesNearTheTarget)
{
    // 60 s at 25 fps, a key frame every second.
    Source s(FakeTs("seek.ts", 1500, 25));
    // The last of the 1500 frames starts at 1499 / 25 = 59.96 s, hence a duration of 59 and a
    // largest seek target of 58.
    ASSERT_EQ(s.code, 0u);
    ASSERT_EQ(s.src.ulDuration.load(), 59u);
    FP_FRAME_S f{};
    for (uint32_t target : {1u, 7u, 30u, 31u, 58u}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(File_SetPlayTime(&s.src, target), 0u);
        ASSERT_EQ(s.Read(&f), 0u);
        EXPECT_EQ(f.lFrameType, FP_FRAME_KEY) << "a seek lands on the PAT in front of a key frame";
        double at = static_cast<double>(f.ullTimeStamp) / 90000.0;
        EXPECT_NEAR(at, target, 2.0);
    }
    // Position: the old one until the first frame after a seek has been read.
    ASSERT_EQ(File_SetPlayTime(&s.src, 10), 0u);
    ASSERT_EQ(s.Read(&f), 0u);
    int32_t before = s.PlayTime();
    ASSERT_EQ(File_SetPlayTime(&s.src, 40), 0u);
    EXPECT_EQ(s.PlayTime(), before);
    ASSERT_EQ(s.Read(&f), 0u);
    EXPECT_NEAR(s.PlayTime(), 40, 2);
    // 0 rewinds to the first byte; the duration or beyond changes nothing.
    ASSERT_EQ(File_SetPlayTime(&s.src, 0), 0u);
    EXPECT_EQ(ftello(s.src.pFile), 0);
    ASSERT_EQ(s.Read(&f), 0u);
    // The position after one frame is not 0, so a seek that wrongly rewinds would be noticed. Both
    // calls below report success although they move nothing.
    off_t pos = ftello(s.src.pFile);
    EXPECT_EQ(File_SetPlayTime(&s.src, 59), 0u);
    EXPECT_EQ(File_SetPlayTime(&s.src, 1000), 0u);
    EXPECT_EQ(ftello(s.src.pFile), pos);
}

TEST(FileSource, FramesLargerThanTheBuffersAreDroppedWithoutOverrun)
{
    // A frame of 2.5 MB between small ones: its packets outgrow the 2 MiB packet buffer.
    auto units = FakeUnits(6, 3);
    // Grows the 300-byte unit past 2 MiB (2097152 bytes). The 0x11 filler holds no zeros and so no
    // start code.
    units[1].bytes.resize(2500000, 0x11);
    std::string path = Path("huge.ts");
    ASSERT_TRUE(tswrite::WriteTsFile(path, units, {}));
    Source s(path);
    ASSERT_EQ(s.code, 0u);
    FP_FRAME_S f{};
    ASSERT_EQ(s.Read(&f), 0u);
    EXPECT_EQ(f.ulDataLen, units[0].bytes.size());
    EXPECT_EQ(s.Read(&f), FP_ERR_PARAM) << "the huge frame";
    size_t more = 0;
    uint32_t code = 0;
    // Codes other than the end are passed over here, which is why ReadAll does not serve: it would
    // stop at the first of them.
    while ((code = s.Read(&f)) != FP_ERR_END_OF_FILE) {
        if (code == 0) {
            ++more;
            EXPECT_LE(f.ulDataLen, FP_FRAME_BUF_SIZE);
        }
    }
    // Six units less the first and the huge one.
    EXPECT_EQ(more, 4u) << "the frames after it are read";
}

} // namespace
