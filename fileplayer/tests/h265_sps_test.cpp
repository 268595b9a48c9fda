// H.265 picture size from the SPS at the front of a frame: ffmpeg key frames and hand-built SPSs.
#include "h265_sps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clip_fixture.h"

namespace {

// Key frames of libx265 streams: VPS, SPS, PPS, SEI and the first slice.
struct EncodedCase {
    // Also the last part of the test's name, so it has to be unique and made of letters and
    // digits.
    const char *name;
    int width;
    int height;
    // Handed to the encoder through encoderParams. The smallest coding unit set here decides how
    // far the coded size is rounded up.
    const char *x265Params;
    uint32_t codedHeight; // the picture size read is the coded one, before conformance cropping
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// EncodedCase. Without it a failure message shows the parameter as raw bytes.
void PrintTo(const EncodedCase &c, std::ostream *os)
{
    *os << c.name;
}

class PictureSizeOfEncodedStream : public ::testing::TestWithParam<EncodedCase> {};

TEST_P(PictureSizeOfEncodedStream, ReadsTheCodedSizeOfTheKeyFrame)
{
    const EncodedCase &c = GetParam();
    cliptest::StreamSpec spec;
    spec.codec = cliptest::Codec::H265;
    spec.width = c.width;
    spec.height = c.height;
    spec.frames = 1;
    spec.gop = 25; // an all-intra stream would be signalled as a range-extensions intra profile
    spec.encoderParams = c.x265Params;
    std::vector<cliptest::AccessUnit> units = cliptest::ReadAccessUnits(cliptest::EncodedStream(spec));
    // Has to come before units[0] is used, because the encoder run may have given nothing.
    ASSERT_FALSE(units.empty());
    ASSERT_TRUE(units[0].key);
    H265_SPS_READER_S r{};
    EXPECT_EQ(H265_GetPictureSize(units[0].bytes.data(), static_cast<uint32_t>(units[0].bytes.size()), &r), 1);
    EXPECT_EQ(r.ulWidth, static_cast<uint32_t>(c.width));
    EXPECT_EQ(r.ulHeight, c.codedHeight);
    EXPECT_EQ(r.ulProfile, 1u); // Main
    EXPECT_GT(r.ulLevel, 0u);
}

// The coded height is the height rounded up to whole coding units: 1080 / 8 = 135 fits exactly,
// whereas 1080 / 16 = 67.5 becomes 68 units, or 1088 lines. The same clip size thus gives two
// different results, which shows that cropping is not applied.
INSTANTIATE_TEST_SUITE_P(Sps, PictureSizeOfEncodedStream,
                         ::testing::Values(EncodedCase{"Hd1080", 1920, 1080, "min-cu-size=8", 1080},
                                           EncodedCase{"Uhd2160", 3840, 2160, "min-cu-size=8", 2160},
                                           EncodedCase{"Qvga", 320, 240, "", 240},
                                           // 16-pixel coding units: 1088 lines coded, 8 cropped away
                                           EncodedCase{"Hd1080CodedAs1088", 1920, 1080, "min-cu-size=16", 1088}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Hand-built sequence parameter sets.

class BitWriter {
public:
    // Appends the low bits of value, the highest of them first: U(3, 5) appends 1, 0, 1. A width
    // of 0 appends nothing, which Ue relies on. The width may be at most 64, and bits of value
    // above it are dropped silently.
    void U(uint32_t bits, uint64_t value)
    {
        for (uint32_t i = bits; i-- > 0;)
            bits_.push_back((value >> i) & 1);
    }
    // Unsigned Exp-Golomb code: as many zeros as value + 1 has bits after its first, then value +
    // 1 itself. For 3 that is 4 = 100, so len is 2 and 00100 is written; for 0 it is the single
    // bit 1. The sum is made in 64 bits so that UINT32_MAX does not wrap to 0.
    void Ue(uint32_t value)
    {
        uint64_t v = uint64_t{value} + 1;
        uint32_t len = 0;
        while ((v >> len) > 1)
            ++len;
        U(len, 0);
        U(len + 1, v);
    }
    // RBSP trailing bits, then the bytes with emulation prevention added.
    std::vector<uint8_t> Payload() const
    {
        // Works on a copy, so the trailing bits do not enter bits_ and the writer can be used
        // further.
        std::vector<bool> b = bits_;
        b.push_back(1);
        while (b.size() % 8)
            b.push_back(0);
        std::vector<uint8_t> rbsp;
        for (size_t i = 0; i < b.size(); i += 8) {
            uint8_t v = 0;
            for (size_t k = 0; k < 8; ++k)
                v = static_cast<uint8_t>((v << 1) | b[i + k]);
            rbsp.push_back(v);
        }
        std::vector<uint8_t> out;
        int zeros = 0;
        for (uint8_t v : rbsp) {
            // After two zeros a byte of 0 to 3 could be taken for a start code, so a 3 goes in
            // front of it. The count restarts and the current byte is then counted: four zeros
            // become 00 00 03 00 00.
            if (zeros >= 2 && v <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(v);
            zeros = v == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    std::vector<bool> bits_;
};

// The defaults make a valid 1280x720 parameter set; a case changes just the fields it is about.
struct SpsFields {
    uint32_t maxSubLayersMinus1 = 0;
    bool subLayerProfiles = false;
    uint32_t compatibility = 0x60000000; // Main and Main 10 compatible
    uint32_t spsId = 0;
    uint32_t chromaFormat = 1;
    uint32_t width = 1280;
    uint32_t height = 720;
    bool conformanceWindow = false;
    // Written as the bit depth minus 8: 0 means 8 bits, and the 2 of TenBitStream means 10.
    uint32_t bitDepthLuma = 0;
    uint32_t bitDepthChroma = 0;
};

// Writes the fields in the order of the bitstream syntax. The reader finds a field only by having
// consumed those before it, so one field too many or too few shifts the whole rest. Without
// sub-layers the part up to and including the level is 104 bits, 13 bytes.
std::vector<uint8_t> SpsPayload(const SpsFields &f)
{
    BitWriter w;
    w.U(4, 0); // VPS id
    w.U(3, f.maxSubLayersMinus1);
    w.U(1, 1);
    w.U(2, 0);
    w.U(1, 0);
    w.U(5, 1); // Main
    w.U(32, f.compatibility);
    w.U(4, 0x9);
    w.U(44, 0);
    w.U(8, 93); // level 3.1
    // Seven is out of range and stands for a file to be refused. The header field keeps the 7, but
    // no sub-layer data is written for it.
    const uint32_t subLayers = f.maxSubLayersMinus1 < 7 ? f.maxSubLayersMinus1 : 0;
    for (uint32_t i = 0; i < subLayers; ++i) {
        // Two flags per sub-layer, profile present and level present, here set together.
        w.U(1, f.subLayerProfiles);
        w.U(1, f.subLayerProfiles);
    }
    // When there are sub-layers, the flag pairs are filled up to eight: with 2 sub-layers six zero
    // pairs follow. Without any, this padding is absent.
    if (subLayers > 0)
        for (uint32_t i = subLayers; i < 8; ++i)
            w.U(2, 0);
    for (uint32_t i = 0; i < subLayers; ++i) {
        if (f.subLayerProfiles) {
            // 88 bits of profile and 8 of level, 12 bytes per sub-layer. With 6 sub-layers the
            // reader has 72 bytes to step over before the SPS id.
            w.U(8, 0x01);
            w.U(32, 0x60000000);
            w.U(48, 0x900000000000ull);
            w.U(8, 90);
        }
    }
    w.Ue(f.spsId);
    w.Ue(f.chromaFormat);
    // The separate-plane flag exists for chroma format 3 alone. A reader that ignored it would
    // start the width one bit early.
    if (f.chromaFormat == 3)
        w.U(1, 0);
    w.Ue(f.width);
    w.Ue(f.height);
    w.U(1, f.conformanceWindow);
    // Left, right, top and bottom offsets. In 4:2:0 they count pairs of luma samples, so the two
    // fours crop 8 columns and 8 lines: 1920x1088 would be shown as 1912x1080.
    if (f.conformanceWindow) {
        w.Ue(0);
        w.Ue(4);
        w.Ue(0);
        w.Ue(4);
    }
    w.Ue(f.bitDepthLuma);
    w.Ue(f.bitDepthChroma);
    w.Ue(4); // log2_max_pic_order_cnt_lsb_minus4 and on: not read
    return w.Payload();
}

// Joins start code, header and payload without any escaping. The payload must already hold its
// emulation prevention bytes, as the result of SpsPayload does.
std::vector<uint8_t> Nal(std::initializer_list<uint8_t> header, const std::vector<uint8_t> &payload,
                         bool fourByteStartCode = true)
{
    std::vector<uint8_t> out = fourByteStartCode ? std::vector<uint8_t>{0, 0, 0, 1} : std::vector<uint8_t>{0, 0, 1};
    out.insert(out.end(), header);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// NAL types sit in bits 1 to 6 of the first header byte: 0x40 is type 32 (VPS), and 0x26 below is
// 19 (IDR_W_RADL). Both constants have to stay above kSpsCases, which copies them: namespace-scope
// objects are initialised in the order of their definitions.
const std::vector<uint8_t> kVps = Nal({0x40, 0x01}, {0x0c, 0x01, 0xff, 0xff, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00});
const std::vector<uint8_t> kSlice = Nal({0x26, 0x01}, std::vector<uint8_t>(24, 0xaf));

std::vector<uint8_t> Frame(std::vector<std::vector<uint8_t>> nals)
{
    std::vector<uint8_t> out;
    for (const auto &n : nals)
        out.insert(out.end(), n.begin(), n.end());
    return out;
}

std::vector<uint8_t> Sps(const SpsFields &f, bool fourByteStartCode = true)
{
    return Nal({0x42, 0x01}, SpsPayload(f), fourByteStartCode);
}

// Takes a plain function pointer, to which a lambda without captures converts, so that a table row
// can state its change to the defaults in place.
SpsFields With(void (*edit)(SpsFields &))
{
    SpsFields f;
    edit(f);
    return f;
}

struct SpsCase {
    const char *name;
    std::vector<uint8_t> frame;
    // 1 when a size is read, 0 when the frame is refused; width and height are compared only for
    // 1.
    int32_t result;
    uint32_t width;
    uint32_t height;
};

void PrintTo(const SpsCase &c, std::ostream *os)
{
    *os << c.name;
}

class PictureSizeOfSps : public ::testing::TestWithParam<SpsCase> {};

TEST_P(PictureSizeOfSps, ReadsOrRefuses)
{
    const SpsCase &c = GetParam();
    H265_SPS_READER_S r{};
    ASSERT_EQ(H265_GetPictureSize(c.frame.data(), static_cast<uint32_t>(c.frame.size()), &r), c.result);
    if (c.result == 1) {
        EXPECT_EQ(r.ulWidth, c.width);
        EXPECT_EQ(r.ulHeight, c.height);
    }
}

// In the rows with a slice before the SPS the result is 0 although a good SPS follows, so the
// search must end at the first slice. SPS ids run from 0 to 15, hence 9 passes and 16 does not.
// The short frame has 19 bytes, one below the smallest length in its name.
const SpsCase kSpsCases[] = {
    {"VpsSpsSlice", Frame({kVps, Sps({}), kSlice}), 1, 1280, 720},
    {"ThreeByteStartCode", Frame({Sps({}, false), kSlice}), 1, 1280, 720},
    // Zero compatibility flags put 00 00 00 in the payload: the writer inserts 03, the reader drops it.
    {"EmulationPreventionBytesDropped", Frame({Sps(With([](SpsFields& f) { f.compatibility = 0; })), kSlice}), 1,
     1280, 720},
    {"SubLayersWithoutProfiles", Frame({Sps(With([](SpsFields& f) { f.maxSubLayersMinus1 = 2; })), kSlice}), 1, 1280,
     720},
    {"SubLayersWithProfilesAndLevels", Frame({Sps(With([](SpsFields& f) {
                                                f.maxSubLayersMinus1 = 6;
                                                f.subLayerProfiles = true;
                                              })),
                                              kSlice}),
     1, 1280, 720},
    {"ConformanceWindowKeepsTheCodedSize", Frame({Sps(With([](SpsFields& f) {
                                                    f.width = 1920;
                                                    f.height = 1088;
                                                    f.conformanceWindow = true;
                                                  })),
                                                  kSlice}),
     1, 1920, 1088},
    {"Chroma444ReadsSeparatePlaneFlag", Frame({Sps(With([](SpsFields& f) { f.chromaFormat = 3; })), kSlice}), 1, 1280,
     720},
    {"SpsIdAboveThree", Frame({Sps(With([](SpsFields& f) { f.spsId = 9; })), kSlice}), 1, 1280, 720},
    {"TenBitStream", Frame({Sps(With([](SpsFields& f) {
                             f.bitDepthLuma = 2;
                             f.bitDepthChroma = 2;
                           })),
                           kSlice}),
     1, 1280, 720},
    {"BitDepthsDiffer", Frame({Sps(With([](SpsFields& f) { f.bitDepthChroma = 2; })), kSlice}), 0, 0, 0},
    {"SpsId16", Frame({Sps(With([](SpsFields& f) { f.spsId = 16; })), kSlice}), 0, 0, 0},
    {"ChromaFormat4", Frame({Sps(With([](SpsFields& f) { f.chromaFormat = 4; })), kSlice}), 0, 0, 0},
    {"SevenSubLayers", Frame({Sps(With([](SpsFields& f) { f.maxSubLayersMinus1 = 7; })), kSlice}), 0, 0, 0},
    {"ZeroWidth", Frame({Sps(With([](SpsFields& f) { f.width = 0; })), kSlice}), 0, 0, 0},
    {"WiderThanAnyLevel", Frame({Sps(With([](SpsFields& f) { f.width = 20000; })), kSlice}), 0, 0, 0},
    {"IdrWRadlBeforeSps", Frame({kVps, kSlice, Sps({})}), 0, 0, 0},
    {"TrailRBeforeSps", Frame({Nal({0x02, 0x01}, std::vector<uint8_t>(24, 0xd0)), Sps({})}), 0, 0, 0},
    {"NoStartCode", std::vector<uint8_t>(64, 0x5a), 0, 0, 0},
    {"ShorterThan20Bytes", std::vector<uint8_t>{0, 0, 0, 1, 0x42, 0x01, 0x01, 0x01, 0x60, 0, 0, 3, 0, 0, 3, 0, 0, 3, 0},
     0, 0, 0},
    {"SpsCutShort", [] {
       // The bytes after the level are seven: the first holds the SPS id, the chroma format and
       // four leading zeros of the width. Cutting six leaves just that one, so the data ends
       // inside the width's code.
       std::vector<uint8_t> f = Frame({kVps, Sps({})});
       return std::vector<uint8_t>(f.begin(), f.end() - 6);
     }(),
     0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Sps, PictureSizeOfSps, ::testing::ValuesIn(kSpsCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(H265BitReader, ExpGolombCodesAndEndOfData)
{
    BitWriter w;
    for (uint32_t v : {0u, 1u, 2u, 3u, 7u, 254u, 65535u})
        w.Ue(v);
    std::vector<uint8_t> payload = w.Payload();
    H265_SPS_READER_S r{};
    // The reader is set up by hand, with its position left at 0, to test the bit functions without
    // the search for an SPS.
    r.pucData = payload.data();
    r.ulSize = static_cast<uint32_t>(payload.size());
    for (uint32_t v : {0u, 1u, 2u, 3u, 7u, 254u, 65535u})
        EXPECT_EQ(H265_ReadUe(&r), v);
    // Past the end every read is 0 and reading stops.
    for (int i = 0; i < 8; ++i)
        H265_ReadBit(&r);
    // The seven codes take 67 of 72 bits, so the eight single-bit reads above go past the five
    // that remain (stop bit and padding).
    EXPECT_EQ(H265_ReadByte(&r), 0u);
    EXPECT_EQ(H265_ReadUe(&r), 0u);
    // Forty zero bits are no Exp-Golomb code.
    std::vector<uint8_t> zeros = {0, 0, 3, 0, 0, 3, 0, 0x80};
    // The two 03 bytes are dropped, leaving 40 zeros before the first 1. A prefix that long cannot
    // belong to a 32-bit value; the error is UINT32_MAX, unlike the 0 read at the end of the data.
    H265_SPS_READER_S z{};
    z.pucData = zeros.data();
    z.ulSize = static_cast<uint32_t>(zeros.size());
    EXPECT_EQ(H265_ReadUe(&z), UINT32_MAX);
}

} // namespace
