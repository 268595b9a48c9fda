// The decoder layer on its own (no port): creation by mode and stream kind, G.711 against
// ffmpeg's own expansion, H.264 and H.265 pictures against ffmpeg's decode of the same access
// units, the H.265 kit's size classes, and what a picture format outside 8-bit 4:2:0 gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "com_public.h"
#include "ffmpeg_fixture.h"
#include "g711.h"
#include "ihw265d.h"
#include "module_code.h"
#include "module_rtp.h"
#include "play_test_util.h"

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

using namespace playtest;

namespace {

// A decoder record that is destroyed with the test.
struct Code {
    // XX_CODE_KIND_NONE marks the empty record. Setting it here lets the destructor run
    // XXCODE_DestroyCode on a record for which no decoder was created, as in
    // DecodingWithoutCreatedDecoderIsRefused.
    Code() { rec.llStreamKind = XX_CODE_KIND_NONE; }
    ~Code() { XXCODE_DestroyCode(&rec); }
    // Settings such as ulSizeClass and the size hints are written to rec before this call, as
    // H265KitSizes does.
    uint32_t Create(uint64_t mode, uint64_t kind) { return XXCODE_CreateCode(mode, kind, &rec); }
    // The video tests pass nullptr with length 0 to drain: each call returning 0 hands out one
    // held picture, and the first other code ends the drain. The const_cast is there because the
    // frame struct holds a non-const pointer.
    uint32_t Decode(const uint8_t *data, size_t len, XXCODE_OUT_S *out)
    {
        XXCODE_FRAME_S f{const_cast<uint8_t *>(data), len, 0};
        return XXCODE_Decoder(&rec, &f, out);
    }
    XXCODE_S rec{};
};

// Two lower-case digits per byte, high half first (0xD5 gives "d5"), so that the text can be
// compared with ffmpeg's hash column as it stands.
std::string Hex(const uint8_t *d, size_t n)
{
    static const char *k = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += k[d[i] >> 4];
        s += k[d[i] & 15];
    }
    return s;
}

// MD5 of the picture as packed I420, as ffmpeg's framemd5 hashes a yuv420p frame.
std::string PictureMd5(const XXCODE_OUT_S &o)
{
    AVMD5 *ctx = av_md5_alloc();
    av_md5_init(ctx);
    // Chroma planes have half the luma width and height. A 320x240 picture therefore hashes 320 *
    // 240 + 2 * 160 * 120 = 115200 bytes.
    const uint64_t w[3] = {o.ullWidth, o.ullWidth / 2, o.ullWidth / 2};
    const uint64_t h[3] = {o.ullHeight, o.ullHeight / 2, o.ullHeight / 2};
    for (int p = 0; p < 3; ++p) {
        // Row by row, because a line may be longer than the picture is wide. Padding bytes in the
        // hash would make equal pictures differ.
        for (uint64_t r = 0; r < h[p]; ++r)
            av_md5_update(ctx, o.apucPlane[p] + r * o.aullLineSize[p], w[p]);
    }
    uint8_t digest[16];
    av_md5_final(ctx, digest);
    av_free(ctx);
    return Hex(digest, sizeof(digest));
}

// ---- creation ------------------------------------------------------------------------------

struct CreateCase {
    // Becomes the suffix of the test name, so it must be unique in the table and made of letters
    // and digits.
    const char *name;
    uint64_t mode;
    uint64_t kind;
    uint32_t code;
};

class DecoderCreation : public ::testing::TestWithParam<CreateCase> {};

} // namespace

// Runs create and destroy for one row of the table below. A destroyed record must look the same
// whether the creation before it succeeded or failed.
TEST_P(DecoderCreation, GivesTheCodeOfTheKindTableAndKeepsTheKindOnlyOnSuccess)
{
    const CreateCase &c = GetParam();
    Code code;
    EXPECT_EQ(code.Create(c.mode, c.kind), c.code);
    EXPECT_EQ(code.rec.llStreamKind, c.code == 0 ? (int64_t)c.kind : XX_CODE_KIND_NONE);
    // The destructor of Code destroys the record a second time, so destroying an already empty
    // record has to work as well.
    XXCODE_DestroyCode(&code.rec);
    EXPECT_EQ(code.rec.llStreamKind, XX_CODE_KIND_NONE);
    EXPECT_EQ(code.rec.pHandle, nullptr);
    EXPECT_EQ(code.rec.pWorkBuf, nullptr);
    EXPECT_EQ(code.rec.ullMode, 0u);
}

// The result depends on mode and kind together: H.264 gives 0 in mode 1 but 7 in mode 0, while the
// private kind and kind 9 give 2 in both. The mode2 row uses G.711 u-law, which both other modes
// accept, so its 2 can come from nothing but the mode.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DecoderCreation,
    ::testing::Values(CreateCase{"ulaw", 1, XX_KIND_G711U, 0}, CreateCase{"tsAudio", 1, XX_KIND_TS_AUDIO1, 7},
                      CreateCase{"audio2", 1, XX_KIND_AUDIO2, 7}, CreateCase{"h264", 1, XX_KIND_H264, 0},
                      CreateCase{"jpeg", 1, XX_KIND_JPEG, 7}, CreateCase{"alaw", 1, XX_KIND_G711A, 0},
                      CreateCase{"private", 1, XX_KIND_PRIVATE, 2}, CreateCase{"raw", 1, XX_KIND_AUDIO_RAW, 0},
                      CreateCase{"h265", 1, XX_KIND_H265, 0}, CreateCase{"kind9", 1, 9, 2},
                      CreateCase{"passUlaw", 0, XX_KIND_G711U, 0}, CreateCase{"passRaw", 0, XX_KIND_AUDIO_RAW, 0},
                      CreateCase{"passH264", 0, XX_KIND_H264, 7}, CreateCase{"passAlaw", 0, XX_KIND_G711A, 7},
                      CreateCase{"passH265", 0, XX_KIND_H265, 7}, CreateCase{"passPrivate", 0, XX_KIND_PRIVATE, 2},
                      CreateCase{"passKind9", 0, 9, 2}, CreateCase{"mode2", 2, XX_KIND_G711U, 2}),
    [](const ::testing::TestParamInfo<CreateCase> &i) { return std::string(i.param.name); });

TEST(DecoderRecord, DecodingWithoutCreatedDecoderIsRefused)
{
    // One real byte with length 1, so that the refusal is due to the record and not to empty
    // input.
    uint8_t byte = 0;
    XXCODE_OUT_S out{};
    Code empty;
    EXPECT_EQ(empty.Decode(&byte, 1, &out), (uint32_t)XX_ERR_PARAM);
    Code pass; // mode 0 records hold a kind but decode nothing
    ASSERT_EQ(pass.Create(XX_CODE_MODE_PASS, XX_KIND_G711U), 0u);
    EXPECT_EQ(pass.Decode(&byte, 1, &out), (uint32_t)XX_ERR_PARAM);
}

TEST(DecoderRecord, G711DecoderHoldsItsPcmBufferUntilDestroyed)
{
    Code alaw;
    ASSERT_EQ(alaw.Create(XX_CODE_MODE_DECODE, XX_KIND_G711A), 0u);
    EXPECT_NE(alaw.rec.pWorkBuf, nullptr);
    // This is the starting size. A frame that expands to more makes the buffer grow, see
    // G711FrameLongerThanThePcmBufferIsExpandedWhole.
    EXPECT_EQ(alaw.rec.ullWorkBufSize, XXCODE_PCM_BUF_SIZE);
    // Leak checking of the sanitizer build shows a buffer the destroy would keep.
}

// ---- sound ---------------------------------------------------------------------------------

TEST(SoundDecoding, G711FrameOf160BytesGives320BytesOfMonoPcm)
{
    std::vector<uint8_t> frame(160, 0xFF);
    Code ulaw;
    ASSERT_EQ(ulaw.Create(XX_CODE_MODE_DECODE, XX_KIND_G711U), 0u);
    XXCODE_OUT_S out{};
    ASSERT_EQ(ulaw.Decode(frame.data(), frame.size(), &out), 0u);
    // For sound, the first line size carries the length of the output in bytes: 160 codes, each
    // one 16-bit sample, give 320.
    EXPECT_EQ(out.aullLineSize[0], 320u);
    EXPECT_EQ(out.ullWaveFormat, XXCODE_WAVE_PCM);
    EXPECT_EQ(out.ullChannels, 1u);
    EXPECT_EQ(out.ullBitsPerSample, 16u);
    EXPECT_EQ(out.apucPlane[1], nullptr);
}

TEST(SoundDecoding, PassThroughFrameComesOutUnchangedAsWaveFormat3)
{
    std::vector<uint8_t> frame = Filled(200, 9);
    Code raw;
    ASSERT_EQ(raw.Create(XX_CODE_MODE_DECODE, XX_KIND_AUDIO_RAW), 0u);
    XXCODE_OUT_S out{};
    ASSERT_EQ(raw.Decode(frame.data(), frame.size(), &out), 0u);
    // The same pointer comes back, not a copy, so the output is usable no longer than the caller's
    // frame lives.
    EXPECT_EQ(out.apucPlane[0], frame.data());
    EXPECT_EQ(out.aullLineSize[0], 200u);
    EXPECT_EQ(out.ullWaveFormat, XXCODE_WAVE_RAW);
}

TEST(SoundDecoding, G711FrameLongerThanThePcmBufferIsExpandedWhole)
{
    // 4000 bytes expand to 8000, far beyond the 3000 bytes the decoder starts with.
    std::vector<uint8_t> frame(4000);
    // 31 is odd, so i * 31 modulo 256 runs through all 256 codes before it repeats. The 4000 bytes
    // thus cover the whole A-law table, in scattered order.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = (uint8_t)(i * 31);
    Code alaw;
    ASSERT_EQ(alaw.Create(XX_CODE_MODE_DECODE, XX_KIND_G711A), 0u);
    XXCODE_OUT_S out{};
    ASSERT_EQ(alaw.Decode(frame.data(), frame.size(), &out), 0u);
    // Has to hold before the loop reads the samples: 8000 bytes are exactly the 4000 values
    // compared.
    ASSERT_EQ(out.aullLineSize[0], 8000u);
    const auto *pcm = reinterpret_cast<const int16_t *>(out.apucPlane[0]);
    for (size_t i = 0; i < frame.size(); ++i)
        ASSERT_EQ(pcm[i], G711_AlawToLinear(frame[i])) << i;
    // A short frame afterwards still decodes into the same (grown) buffer.
    ASSERT_EQ(alaw.Decode(frame.data(), 10, &out), 0u);
    // The length follows the current frame (10 codes, 20 bytes), not the size the buffer has grown
    // to.
    EXPECT_EQ(out.aullLineSize[0], 20u);
    // Beyond the longest frame the layer expands, the frame is refused.
    std::vector<uint8_t> huge(XXCODE_G711_MAX_FRAME_LEN + 1);
    EXPECT_EQ(alaw.Decode(huge.data(), huge.size(), &out), (uint32_t)XX_ERR_DECODE);
}

TEST(SoundDecoding, G711DecoderChecksItsArguments)
{
    uint8_t in[4] = {};
    int16_t out[4];
    // Starts at a value no successful call gives, so the 8 checked at the end must have been
    // written by the decoder.
    int32_t bytes = -1;
    // Each refused call has a single wrong argument, so the returned code shows which check caught
    // it.
    EXPECT_EQ(G711Decoder(nullptr, 4, out, &bytes, G711_LAW_ULAW), G711_ERR_NULL);
    EXPECT_EQ(G711Decoder(in, -1, out, &bytes, G711_LAW_ULAW), G711_ERR_LENGTH);
    EXPECT_EQ(G711Decoder(in, 4, out, &bytes, 7), G711_ERR_LAW);
    EXPECT_EQ(G711Decoder(in, 4, out, &bytes, G711_LAW_ALAW), 0);
    EXPECT_EQ(bytes, 8);
}

namespace {
struct G711Case {
    const char *name;
    const char *format; // ffmpeg's raw format of the law
    uint64_t kind;
};
class G711AgainstFfmpeg : public ::testing::TestWithParam<G711Case> {};
} // namespace

// Expands the same bytes with ffmpeg and with the layer, and compares the PCM as a whole. The 256
// codes test the full table, the tone a realistic signal.
TEST_P(G711AgainstFfmpeg, PcmEqualsFfmpegS16leByteForByte)
{
    const G711Case &c = GetParam();
    fs::path dir = TestDir("play_g711", c.name);
    // Every code value, then a second of a tone encoded by ffmpeg.
    fs::path codes = dir / "codes.raw", tone = dir / "tone.raw", all = dir / "all.raw", ref = dir / "ref.pcm";
    {
        std::vector<uint8_t> every(256);
        // An int counter, since a uint8_t would wrap from 255 to 0 and the loop would not end.
        for (int i = 0; i < 256; ++i)
            every[i] = (uint8_t)i;
        // The temporary stream closes at the end of the statement, so the file is complete when
        // ReadFile opens it.
        std::ofstream(codes, std::ios::binary).write(reinterpret_cast<const char *>(every.data()), 256);
    }
    RunFfmpeg("-f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 -f " + std::string(c.format) + " " +
              tone.string());
    std::vector<uint8_t> input = ReadFile(codes), toneBytes = ReadFile(tone);
    input.insert(input.end(), toneBytes.begin(), toneBytes.end());
    std::ofstream(all, std::ios::binary).write(reinterpret_cast<const char *>(input.data()), (long)input.size());
    // Raw G.711 has no header, so rate and channel count must be given for the input. The output
    // names neither and keeps them, so no resampling alters the samples.
    RunFfmpeg("-f " + std::string(c.format) + " -ar 8000 -ac 1 -i " + all.string() + " -f s16le " + ref.string());

    Code code;
    ASSERT_EQ(code.Create(XX_CODE_MODE_DECODE, c.kind), 0u);
    std::vector<uint8_t> ours;
    constexpr size_t kFrame = 160; // 20 ms, as the cameras send it
    // The input is 256 + 8000 = 8256 bytes: 51 full frames and a last one of 96 bytes, which also
    // tests a short frame.
    for (size_t pos = 0; pos < input.size(); pos += kFrame) {
        size_t n = std::min(kFrame, input.size() - pos);
        XXCODE_OUT_S out{};
        ASSERT_EQ(code.Decode(input.data() + pos, n, &out), 0u);
        // Copied after each frame, because the next call expands into the decoder's own buffer
        // again.
        ours.insert(ours.end(), out.apucPlane[0], out.apucPlane[0] + out.aullLineSize[0]);
    }
    EXPECT_EQ(ours, ReadFile(ref));
}

INSTANTIATE_TEST_SUITE_P(Laws, G711AgainstFfmpeg,
                         ::testing::Values(G711Case{"mulaw", "mulaw", XX_KIND_G711U},
                                           G711Case{"alaw", "alaw", XX_KIND_G711A}),
                         [](const ::testing::TestParamInfo<G711Case> &i) { return std::string(i.param.name); });

// ---- video ---------------------------------------------------------------------------------

namespace {

struct VideoCase {
    const char *name;
    const char *encoder;
    const char *rawFormat;
    const char *bsf;
    uint64_t kind;
    // Stands for two cases: an access unit whose picture is still held back, and a drain that has
    // nothing left to give. The codes differ between H.264 and H.265, hence the field.
    uint32_t noPicture; // the layer's code for "no picture from this access unit"
};
class VideoAgainstFfmpeg : public ::testing::TestWithParam<VideoCase> {};

} // namespace

// Compares the ordered list of picture hashes with ffmpeg's, so a lost, doubled, misplaced or
// altered picture fails the test. Each thread count gets a new decoder, which decodes the whole
// stream twice.
TEST_P(VideoAgainstFfmpeg, EveryPictureInDisplayOrderEqualsFfmpegsDecode)
{
    const VideoCase &c = GetParam();
    fs::path dir = TestDir("play_layer", c.name);
    fs::path src = dir / "src.ts";
    // B frames: the decoder reorders; the held pictures come out when it is drained.
    RunFfmpeg("-f lavfi -i testsrc2=size=320x240:rate=25:duration=1.6 " + std::string(c.encoder) + " " + src.string());
    auto units = AccessUnits(src, dir, c.rawFormat, c.bsf);
    auto ref = DecodedHashes(src, dir);
    // 1.6 s at 25 pictures a second gives 40. One picture per access unit is what lets the full
    // lists be compared below.
    ASSERT_EQ(units.size(), ref.size());

    // Frame threads hold access units until their pictures are done: with one thread, with two
    // (the player's count above 720p) and with more threads than the decoder keeps buffers for
    // its access units, no unit may be overwritten while the library still holds it.
    struct ThreadCase {
        const char *name;
        uint32_t threads;
    } const threadRows[] = {{"playersOwnCount", 0}, {"twoThreads", 2}, {"sixThreads", 6}};
    // The thread count is set outside the decoder record and outlives it. The destructor puts it
    // back to 0 even when an ASSERT leaves the test early, so later tests are not affected.
    struct ThreadsReset {
        ~ThreadsReset() { XXCODE_SetDecodeThreads(0); }
    } const reset;
    for (const ThreadCase &t : threadRows) {
        SCOPED_TRACE(t.name);
        // Comes before the creation, so that the new decoder starts out with this count.
        XXCODE_SetDecodeThreads(t.threads);
        Code code;
        ASSERT_EQ(code.Create(XX_CODE_MODE_DECODE, c.kind), 0u);
        std::vector<std::string> ours;
        XXCODE_OUT_S out{};
        for (const auto &u : units) {
            uint32_t r = code.Decode(u.data(), u.size(), &out);
            if (r == 0) {
                EXPECT_EQ(out.ullWidth, 320u);
                EXPECT_EQ(out.ullHeight, 240u);
                EXPECT_EQ(out.apucPlane[3], nullptr);
                // Hashed before the next Decode call, because out holds pointers to the picture
                // and not the pixels themselves.
                ours.push_back(PictureMd5(out));
            } else {
                // A real decode error ends the test here instead of passing for a held picture.
                ASSERT_EQ(r, c.noPicture);
            }
        }
        uint32_t r = 0;
        while ((r = code.Decode(nullptr, 0, &out)) == 0)
            ours.push_back(PictureMd5(out));
        EXPECT_EQ(r, c.noPicture);
        EXPECT_EQ(ours, ref);

        // After a drain the decoder takes a stream again from its first key frame.
        ours.clear();
        // The return codes are not checked in this pass: a missing picture, or one left over from
        // the first pass, shows in the list compared at the end.
        for (const auto &u : units) {
            if (code.Decode(u.data(), u.size(), &out) == 0)
                ours.push_back(PictureMd5(out));
        }
        while (code.Decode(nullptr, 0, &out) == 0)
            ours.push_back(PictureMd5(out));
        EXPECT_EQ(ours, ref);
    }
}

TEST_P(VideoAgainstFfmpeg, PicturesOtherThan8Bit420AreRefusedNotDelivered)
{
    const VideoCase &c = GetParam();
    fs::path dir = TestDir("play_layer422", c.name);
    fs::path src = dir / "src.ts";
    // In yuv422p the chroma planes keep the full height. Delivered as 4:2:0, such a picture would
    // have wrong colours.
    RunFfmpeg("-f lavfi -i testsrc2=size=160x120:rate=25:duration=0.4 " + std::string(c.encoder) +
              " -pix_fmt yuv422p " + src.string());
    auto units = AccessUnits(src, dir, c.rawFormat, c.bsf);
    ASSERT_FALSE(units.empty());
    Code code;
    ASSERT_EQ(code.Create(XX_CODE_MODE_DECODE, c.kind), 0u);
    XXCODE_OUT_S out{};
    // Any code but 0 will do, as a unit may be held back first and its picture refused in a later
    // call.
    for (const auto &u : units)
        EXPECT_NE(code.Decode(u.data(), u.size(), &out), 0u);
    // A fixed number of calls, because a loop that stops at the first failure would end at the
    // first refused picture and miss those behind it. The clip has 10 pictures, so 32 calls leave
    // ample room.
    constexpr int kDrainCalls = 32;
    for (int i = 0; i < kDrainCalls; ++i)
        EXPECT_NE(code.Decode(nullptr, 0, &out), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, VideoAgainstFfmpeg,
    ::testing::Values(VideoCase{"h264", "-c:v libx264 -preset veryfast -g 25 -bf 2", "h264", "h264_mp4toannexb",
                                XX_KIND_H264, XX_ERR_NEED_MORE},
                      VideoCase{"h265", "-c:v libx265 -preset ultrafast -g 25 -x265-params bframes=2:log-level=error",
                                "hevc", "hevc_mp4toannexb", XX_KIND_H265, XX_ERR_H265_NO_PICTURE}),
    [](const ::testing::TestParamInfo<VideoCase> &i) { return std::string(i.param.name); });

// ---- H.265 kit sizes -----------------------------------------------------------------------

TEST(H265Kit, SizeClassesGiveTheKitsLargestPicture)
{
    // Class 9 stands for values past the table: they get the largest size, the same as class 4.
    struct {
        uint32_t sizeClass, width, height;
    } const rows[] = {{0, 800, 600},   {1, 1300, 800},  {2, 1920, 1088},
                      {3, 2600, 1600}, {4, 4096, 3072}, {9, 4096, 3072}};
    for (const auto &r : rows) {
        uint32_t w = 0, h = 0;
        XXCODE_H265MaxSize(r.sizeClass, &w, &h);
        EXPECT_EQ(w, r.width) << r.sizeClass;
        EXPECT_EQ(h, r.height) << r.sizeClass;
    }
}

TEST(H265Kit, VersionRecordNamesTheDecoder)
{
    IHW265D_VERSION_S v;
    // Must succeed before the fields are read, since v is not initialised.
    ASSERT_EQ(IHW265D_GetVersion(&v), IHW265D_OK);
    EXPECT_NE(v.ulVersion, 0u);
    EXPECT_GT(std::strlen(v.acReleaseTime), 0u);
    EXPECT_EQ(IHW265D_GetVersion(nullptr), IHW265D_ERR_PARAM);
}

namespace {
struct SizeCase {
    const char *name;
    int width, height;
    uint32_t tooSmallClass; // refuses the picture with 544
    uint32_t fittingClass;  // decodes it
};
class H265KitSizes : public ::testing::TestWithParam<SizeCase> {};
} // namespace

// Three decoders get the same clip: one with too small a class, one with a fitting class, and one
// with the small class plus size hints.
TEST_P(H265KitSizes, PictureLargerThanTheSizeClassIsRefusedAtItsKeyFrame)
{
    const SizeCase &c = GetParam();
    fs::path dir = TestDir("play_kit", c.name);
    fs::path src = dir / "src.ts";
    // The test pattern is drawn at a quarter of each side and enlarged, for example 256x192 to
    // 1024x768. 0.12 s at 25 pictures a second makes 3 pictures.
    RunFfmpeg("-f lavfi -i testsrc2=size=" + std::to_string(c.width / 4) + "x" + std::to_string(c.height / 4) +
              ":rate=25:duration=0.12 -vf scale=" + std::to_string(c.width) + ":" + std::to_string(c.height) +
              ":flags=neighbor -c:v libx265 -preset ultrafast -x265-params log-level=error " + src.string());
    auto units = AccessUnits(src, dir, "hevc", "hevc_mp4toannexb");
    ASSERT_FALSE(units.empty());

    XXCODE_OUT_S out{};
    {
        Code small;
        small.rec.ulSizeClass = c.tooSmallClass;
        ASSERT_EQ(small.Create(XX_CODE_MODE_DECODE, XX_KIND_H265), 0u);
        // The sequence parameter set in front of the key frame tells the size: refused at once.
        EXPECT_EQ(small.Decode(units[0].data(), units[0].size(), &out), (uint32_t)XX_ERR_H265_TOO_LARGE);
    }
    {
        Code fitting;
        fitting.rec.ulSizeClass = c.fittingClass;
        ASSERT_EQ(fitting.Create(XX_CODE_MODE_DECODE, XX_KIND_H265), 0u);
        int pictures = 0;
        // Each comparison adds 1 for a delivered picture. Together with those drained below, the
        // count must equal the number of access units, so none may be lost.
        for (const auto &u : units)
            pictures += fitting.Decode(u.data(), u.size(), &out) == 0;
        while (fitting.Decode(nullptr, 0, &out) == 0) {
            EXPECT_EQ(out.ullWidth, (uint64_t)c.width);
            EXPECT_EQ(out.ullHeight, (uint64_t)c.height);
            ++pictures;
        }
        EXPECT_EQ(pictures, (int)units.size());
    }
    {
        // Hints replace the size class: the kit takes hint + 16 on each side.
        Code hinted;
        // The class stays too small on purpose: if the hints were ignored, the key frame would be
        // refused as in the first block.
        hinted.rec.ulSizeClass = c.tooSmallClass;
        hinted.rec.ullWidthHint = (uint64_t)c.width;
        hinted.rec.ullHeightHint = (uint64_t)c.height;
        ASSERT_EQ(hinted.Create(XX_CODE_MODE_DECODE, XX_KIND_H265), 0u);
        // For 1024x768 the limit becomes 1040x784, so the picture fits. The code may still be
        // non-zero, as the decoder can hold the first picture back.
        EXPECT_NE(hinted.Decode(units[0].data(), units[0].size(), &out), (uint32_t)XX_ERR_H265_TOO_LARGE);
    }
}

// 1024x768 exceeds class 0 (800x600) on both sides and fits class 1 (1300x800). 2592x1944 is
// within the width of class 3 (2600x1600) but not its height, which shows that one side too large
// is enough for the refusal.
INSTANTIATE_TEST_SUITE_P(Sizes, H265KitSizes,
                         ::testing::Values(SizeCase{"xga", 1024, 768, 0, 1}, SizeCase{"fiveMp", 2592, 1944, 3, 4}),
                         [](const ::testing::TestParamInfo<SizeCase> &i) { return std::string(i.param.name); });
