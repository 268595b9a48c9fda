// Snapshot JPEG writer: pictures of the usual sizes, under 16 rows and of odd sizes decode (by
// ffmpeg) to their size and to the source's samples (PSNR), end at their end marker, and are read
// only inside the caller's buffer (each source lives in a buffer of exactly its size); refusals and
// failures return -1 and write nothing.
#include "media/qmvo_jpeg.h"

#include "clip_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Dir()
{
    return cliptest::TestDir("jpeg");
}

struct Planes {
    std::vector<uint8_t> y, u, v;
};

// A testsrc2 picture as ffmpeg makes it (chroma of ceil(w/2) x ceil(h/2)).
Planes FfmpegPicture(int w, int h)
{
    const std::string raw = Dir() + "/src_" + std::to_string(w) + "x" + std::to_string(h) + ".yuv";
    // testsrc2 makes even sizes only: an odd size is cut from the next even one at full chroma.
    const std::string cmd =
        std::string(VOLDEX_FFMPEG) + " -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(w + w % 2) +
        "x" + std::to_string(h + h % 2) + ":rate=1:duration=1 -vf format=yuv444p,crop=" + std::to_string(w) + ":" +
        std::to_string(h) + ":0:0,format=yuv420p -frames:v 1 -f rawvideo '" + raw + "'";
    Planes p;
    if (cliptest::Run(cmd) != 0) {
        return p;
    }
    const std::vector<uint8_t> bytes = cliptest::ReadFile(raw);
    const size_t luma = static_cast<size_t>(w) * h;
    const size_t chroma = static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
    if (bytes.size() != luma + 2 * chroma) {
        return p;
    }
    p.y.assign(bytes.begin(), bytes.begin() + luma);
    p.u.assign(bytes.begin() + luma, bytes.begin() + luma + chroma);
    p.v.assign(bytes.begin() + luma + chroma, bytes.end());
    return p;
}

// The writer's layout: Y, then U and V of (w/2) x (h/2), cut from planes whose rows are cw wide.
std::vector<uint8_t> WriterLayout(const Planes &p, int w, int h, int cw)
{
    std::vector<uint8_t> out = p.y;
    for (const std::vector<uint8_t> *plane : {&p.u, &p.v}) {
        for (int row = 0; row < h / 2; ++row) {
            const auto start = plane->begin() + static_cast<ptrdiff_t>(row) * cw;
            out.insert(out.end(), start, start + w / 2);
        }
    }
    return out;
}

// PSNR of the w x h region of b (rows of strideB) against a (rows of strideA).
double Psnr(const std::vector<uint8_t> &a, int strideA, const std::vector<uint8_t> &b, int strideB, int w, int h)
{
    double sum = 0;
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            const double d =
                double(a[static_cast<size_t>(row) * strideA + col]) - b[static_cast<size_t>(row) * strideB + col];
            sum += d * d;
        }
    }
    const double mse = sum / (double(w) * h);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct SizeCase {
    const char *name;
    int width;
    int height;
};

class JpegSnapshot : public ::testing::TestWithParam<SizeCase> {};

TEST_P(JpegSnapshot, DecodesToItsSizeAndToTheSourceAndEndsAtItsEndMarker)
{
    const SizeCase &c = GetParam();
    const int w = c.width;
    const int h = c.height;
    const Planes source = FfmpegPicture(w, h);
    ASSERT_FALSE(source.y.empty()) << "fixture";
    // Exactly the picture's bytes: a read past the V plane is a heap overflow.
    const std::vector<uint8_t> picture = WriterLayout(source, w, h, (w + 1) / 2);
    const std::string path = Dir() + "/" + c.name + ".jpg";
    fs::remove(path);
    ASSERT_EQ(qmvo_write_JPEG_file(path.c_str(), picture.data(), 100, w, h, picture.size()), 1);

    const std::vector<uint8_t> file = cliptest::ReadFile(path);
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ(file[0], 0xff);
    EXPECT_EQ(file[1], 0xd8);
    EXPECT_EQ(file[file.size() - 2], 0xff) << "the file ends at the end marker";
    EXPECT_EQ(file[file.size() - 1], 0xd9);

    const nlohmann::json probe = cliptest::Probe(path);
    ASSERT_TRUE(probe.is_object());
    EXPECT_EQ(probe["streams"][0]["width"], w);
    EXPECT_EQ(probe["streams"][0]["height"], h);

    // ffmpeg's decode, without any conversion: the JPEG's own 4:2:0 planes.
    const std::string raw = Dir() + "/" + c.name + ".decoded.yuv";
    std::string errors;
    ASSERT_EQ(cliptest::Run(std::string(VOLDEX_FFMPEG) + " -nostdin -v error -y -i '" + path +
                                "' -f rawvideo -pix_fmt yuvj420p '" + raw + "'",
                            &errors),
              0);
    EXPECT_EQ(errors, "");
    const std::vector<uint8_t> decoded = cliptest::ReadFile(raw);
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    ASSERT_EQ(decoded.size(), static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch);
    Planes d;
    d.y.assign(decoded.begin(), decoded.begin() + static_cast<ptrdiff_t>(w) * h);
    d.u.assign(decoded.begin() + static_cast<ptrdiff_t>(w) * h,
               decoded.begin() + static_cast<ptrdiff_t>(w) * h + cw * ch);
    d.v.assign(decoded.begin() + static_cast<ptrdiff_t>(w) * h + cw * ch, decoded.end());
    EXPECT_GE(Psnr(source.y, w, d.y, w, w, h), 40.0) << "Y";
    EXPECT_GE(Psnr(source.u, cw, d.u, cw, w / 2, h / 2), 40.0) << "U";
    EXPECT_GE(Psnr(source.v, cw, d.v, cw, w / 2, h / 2), 40.0) << "V";
}

const SizeCase kSizeCases[] = {
    {"HD720", 1280, 720},      {"HD1080", 1920, 1080}, // the last 16-row band runs 8 rows past the picture
    {"EightRowsHigh", 320, 8},                         // fewer rows than one band
    {"OddSize", 641, 361},                             // chroma planes of 320 x 180, rows narrower than whole blocks
    {"SmallestPicture", 2, 2},
};

INSTANTIATE_TEST_SUITE_P(Jpeg, JpegSnapshot, ::testing::ValuesIn(kSizeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Refusals and failures: -1, and no file left behind.

TEST(JpegSnapshot, RefusalsAndFailuresReturnMinusOne)
{
    const int w = 64;
    const int h = 48;
    const std::vector<uint8_t> picture(static_cast<size_t>(w) * h * 3 / 2, 128);
    const std::string good = Dir() + "/refused.jpg";
    // The JPEG format's largest side is 65500 pixels: the compressor itself refuses 65501.
    const std::vector<uint8_t> wide(65501 * 2 + 2 * 32750, 128);
    struct Case {
        const char *name;
        std::string path;
        const uint8_t *data;
        int width;
        int height;
        size_t length;
    };
    const Case cases[] = {
        {"no buffer", good, nullptr, w, h, picture.size()},
        {"no file name", "", picture.data(), w, h, picture.size()},
        {"width 0", good, picture.data(), 0, h, picture.size()},
        {"height 1", good, picture.data(), w, 1, picture.size()},
        {"negative width", good, picture.data(), -64, h, picture.size()},
        {"buffer one byte short", good, picture.data(), w, h, picture.size() - 1},
        {"size beyond the buffer", good, picture.data(), w * 2, h, picture.size()},
        {"compressor error: side over 65500", good, wide.data(), 65501, 2, wide.size()},
        {"folder missing", Dir() + "/no/such/folder/x.jpg", picture.data(), w, h, picture.size()},
        {"path is a folder", Dir(), picture.data(), w, h, picture.size()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(good);
        EXPECT_EQ(qmvo_write_JPEG_file(c.path.c_str(), c.data, 100, c.width, c.height, c.length), -1);
        EXPECT_FALSE(fs::exists(good));
    }
    EXPECT_EQ(qmvo_write_JPEG_file(nullptr, picture.data(), 100, w, h, picture.size()), -1);
    EXPECT_EQ(qmvo_write_JPEG_file(good.c_str(), picture.data(), 100, w, h, picture.size()), 1) << "still works";
}

} // namespace
