// Framing of pushed JPEG pictures: whole frames out, bad heads, kinds, lengths and tails dropped.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rm_jpeg.h"

namespace {

void PutWord(std::string &s, uint32_t v)
{
    s.push_back(static_cast<char>(v >> 24));
    s.push_back(static_cast<char>(v >> 16));
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v));
}

/* A frame with the given picture; kind, L and tail may be spoiled. */
std::string Frame(const std::string &picture, uint32_t kind = kRmJpegKind, int64_t lOverride = -1,
                  uint32_t tail = kRmJpegTailMarker)
{
    std::string f;
    PutWord(f, kRmJpegHeadMarker);
    PutWord(f, 0x11111111);
    PutWord(f, lOverride >= 0 ? static_cast<uint32_t>(lOverride) : static_cast<uint32_t>(picture.size() + 12));
    PutWord(f, 0x22222222);
    PutWord(f, kind);
    f += picture;
    PutWord(f, tail);
    PutWord(f, 0x33333333);
    return f;
}

/* Feeds the stream in reads of `chunk` bytes into a buffer of `capacity`, as the pushed-stream
 * thread does, and returns the frames delivered. */
struct Result {
    std::vector<std::string> frames;
    std::vector<std::string> drops;
    size_t held = 0;
};

Result Feed(const std::string &stream, size_t chunk, size_t capacity = 4096)
{
    Result r;
    std::vector<uint8_t> buf(capacity);
    auto onFrame = [](void *p, const uint8_t *f, size_t n) {
        static_cast<Result *>(p)->frames.emplace_back(reinterpret_cast<const char *>(f), n);
    };
    auto onDrop = [](void *p, const RM_JPEG_STEP_S *st) { static_cast<Result *>(p)->drops.emplace_back(st->pcWhy); };
    for (size_t pos = 0; pos < stream.size();) {
        if (r.held == capacity)
            r.held = 0;
        size_t n = std::min({chunk, stream.size() - pos, capacity - r.held});
        std::memcpy(buf.data() + r.held, stream.data() + pos, n);
        pos += n;
        r.held = RM_ParseJpegTcpData(buf.data(), r.held + n, capacity, onFrame, onDrop, &r);
    }
    return r;
}

const std::string kPic = "\xFF\xD8picture bytes\xFF\xD9";

TEST(PushedJpeg, FrameSplitAcrossReadsIsDeliveredOnceWhole)
{
    std::string f = Frame(kPic);
    for (size_t chunk : {1u, 3u, 19u, 20u, 21u, 1000u}) {
        Result r = Feed(f + f, chunk);
        ASSERT_EQ(r.frames.size(), 2u) << "chunk " << chunk;
        EXPECT_EQ(r.frames[0], f);
        EXPECT_EQ(r.frames[1], f);
        EXPECT_EQ(r.held, 0u);
    }
}

struct DropCase {
    const char *name;
    std::string before; /* bytes in front of a good frame */
    const char *why;    /* the drop reported */
};

class PushedJpegDrop : public testing::TestWithParam<DropCase> {};

TEST_P(PushedJpegDrop, BadDataIsDroppedAndTheNextFrameFound)
{
    const DropCase &c = GetParam();
    std::string good = Frame(kPic);
    Result r = Feed(c.before + good, 4096);
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(r.frames[0], good);
    if (c.why == nullptr) {
        EXPECT_TRUE(r.drops.empty()); /* dropped together with the frame, nothing to report */
        return;
    }
    ASSERT_FALSE(r.drops.empty());
    EXPECT_STREQ(r.drops.front().c_str(), c.why);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PushedJpegDrop,
    testing::Values(DropCase{"GarbageBeforeHead", "garbage", nullptr},
                    DropCase{"KindThree", Frame(kPic, 3), "Bad Packet Kind, Drop It"},
                    DropCase{"BadTail", Frame(kPic, kRmJpegKind, -1, 0x12345678), "Bad Packet Tail, Drop It"},
                    DropCase{"LengthTooShort", Frame("", kRmJpegKind, 11), "Bad Packet Len [too short], Drop It"},
                    DropCase{"LengthBeyondBuffer", Frame(kPic, kRmJpegKind, 4096),
                             "Bad Packet Len [too long], Drop It"},
                    DropCase{"LengthThatWrapsIn32Bits", Frame(kPic, kRmJpegKind, 0xFFFFFFF8u),
                             "Bad Packet Len [too long], Drop It"}),
    [](const testing::TestParamInfo<DropCase> &i) { return i.param.name; });

TEST(PushedJpeg, EmptyPictureIsAFrame)
{
    Result r = Feed(Frame(""), 64);
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(r.frames[0].size(), 28u);
}

TEST(PushedJpeg, GarbageWithoutHeadKeepsOnlyAPossibleHeadStart)
{
    std::string junk(100, 'x');
    Result r = Feed(junk, 4096);
    EXPECT_TRUE(r.frames.empty());
    EXPECT_EQ(r.held, 3u);
    EXPECT_EQ(r.drops.front(), "Drop Unknown Data [PackHead Lost]");
}

TEST(PushedJpeg, GarbageBeforeAnIncompleteHeadIsDroppedEarly)
{
    std::string f = Frame(kPic);
    Result r = Feed("junk" + f.substr(0, 10) + std::string(6, '\0'), 4096);
    /* 20 bytes held but only 16 from the head on: the junk goes, the partial head stays */
    EXPECT_TRUE(r.frames.empty());
    EXPECT_EQ(r.held, 16u);
    EXPECT_EQ(r.drops.front(), "Drop Unknown Data proc1");
}

TEST(PushedJpeg, LargestFrameThatFitsTheBufferIsDelivered)
{
    std::string f = Frame(std::string(4096 - 28, 'j'));
    ASSERT_EQ(f.size(), 4096u);
    Result r = Feed(f, 1000);
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(r.frames[0], f);
}

} // namespace
