// Finding VMP frames in a TCP byte stream: junk, split heads, split pairs, byte order, huge lengths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vmp/sdk_msg_frame.h"
#include "vmp_test_util.h"

namespace {

using vmp_test::Frame;
using vmp_test::Hex;

using Bytes = std::vector<uint8_t>;

// Joins the parts in the order given, so a test can put junk, whole frames and cut frames into a
// single stream. An empty part adds nothing.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// A header announcing a body of ulBodyLen bytes, in the given byte order, and no body.
Bytes HeadAnnouncing(uint32_t ulBodyLen, uint8_t ucOrder)
{
    Bytes head = Frame(VMP_MSG_TYPE_RSP, 2, "");
    // memcpy stores the value in the host's order, taken to be little-endian, so a big-endian
    // length is swapped first: 4 becomes 0x04000000 and lands in the head as 00 00 00 04.
    uint32_t len = ucOrder == VMP_BYTE_ORDER_LITTLE ? ulBodyLen : __builtin_bswap32(ulBodyLen);
    // Bytes 28 to 31 hold the body length and byte 32 the order flag. They must agree, or the
    // parser would read a different length from the one asked for.
    std::memcpy(head.data() + 28, &len, sizeof len);
    head[32] = ucOrder;
    return head;
}

// skip is the count of leading bytes that can be dropped before the next parse, and it is compared
// in every row. start and frameLen are compared only for a found frame.
struct ParseCase {
    const char *name;
    Bytes bytes;
    uint32_t result;
    uint32_t start;
    uint32_t frameLen;
    uint32_t skip;
};

class MsgRecvParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(MsgRecvParse, FindsTheFirstFrame)
{
    const ParseCase &c = GetParam();
    // No row expects 99, so a compared output that the parser fails to write shows up as a
    // mismatch.
    uint32_t start = 99;
    uint32_t len = 99;
    uint32_t skip = 99;
    EXPECT_EQ(SDK_MsgRecvParse(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &start, &len, &skip), c.result);
    EXPECT_EQ(skip, c.skip);
    if (c.result == SDK_MSG_PARSE_FOUND) {
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(len, c.frameLen);
    }
}

// 44 bytes: the 36-byte head and one element of 8 bytes, with tag 2, length 4 and four value
// bytes.
const Bytes kFrame = Frame(VMP_MSG_TYPE_RSP, 2, "02000400 01020304");

// With no frame found, skip still keeps what may become one: 00 11 22 bc drops three bytes and
// keeps the lone bc. A refused length drops the junk and one magic byte, so the search resumes
// just behind it: one junk byte gives skip 2. Adding the head to 0xFFFFFFF0 in 32 bits would wrap
// to 20 and look like a short frame, so that length has to be refused before such a sum is
// trusted.
INSTANTIATE_TEST_SUITE_P(
    Cases, MsgRecvParse,
    ::testing::Values(
        ParseCase{"WholeFrame", kFrame, SDK_MSG_PARSE_FOUND, 0, 44, 0},
        ParseCase{"JunkBeforeThePair", Cat({Hex("0011bc22"), kFrame}), SDK_MSG_PARSE_FOUND, 4, 44, 4},
        // The frame starts at the first of three: its header is then read one byte early.
        ParseCase{"ThreeMagicBytesStartAtTheFirst", Cat({Hex("bc"), kFrame}), SDK_MSG_PARSE_NOT_YET, 0, 0, 0},
        ParseCase{"OnlyJunkKeepsNothing", Hex("00112233"), SDK_MSG_PARSE_NOT_YET, 0, 0, 4},
        ParseCase{"LoneMagicAtTheEndIsKept", Hex("001122bc"), SDK_MSG_PARSE_NOT_YET, 0, 0, 3},
        ParseCase{"HeaderNotComplete", Cat({Hex("00"), Bytes(kFrame.begin(), kFrame.begin() + 30)}),
                  SDK_MSG_PARSE_NOT_YET, 0, 0, 1},
        ParseCase{"BodyNotComplete", Bytes(kFrame.begin(), kFrame.end() - 1), SDK_MSG_PARSE_NOT_YET, 0, 0, 0},
        ParseCase{"BigEndianLengthIsSwapped", Cat({HeadAnnouncing(4, VMP_BYTE_ORDER_BIG), Hex("00000000")}),
                  SDK_MSG_PARSE_FOUND, 0, 40, 0},
        ParseCase{"LargestFrameIsWaitedFor", HeadAnnouncing(VMP_MAX_MSG_LEN - VMP_MSG_HEAD_LEN, VMP_BYTE_ORDER_LITTLE),
                  SDK_MSG_PARSE_NOT_YET, 0, 0, 0},
        ParseCase{"OneByteTooLongIsRefused",
                  Cat({Hex("00"), HeadAnnouncing(VMP_MAX_MSG_LEN - VMP_MSG_HEAD_LEN + 1, VMP_BYTE_ORDER_LITTLE)}),
                  SDK_MSG_PARSE_TOO_LONG, 1, 0, 2},
        ParseCase{"LengthThatWouldWrapIsRefused", HeadAnnouncing(0xFFFFFFF0u, VMP_BYTE_ORDER_LITTLE),
                  SDK_MSG_PARSE_TOO_LONG, 0, 0, 1},
        ParseCase{"Empty", Bytes{}, SDK_MSG_PARSE_NOT_YET, 0, 0, 0}),
    [](const ::testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

// Feeds the stream in the given pieces and returns the frames handed out, in order.
std::vector<Bytes> Reassemble(const Bytes &stream, const std::vector<size_t> &pieces, SdkFrameAssembler &framer)
{
    std::vector<Bytes> frames;
    size_t pos = 0;
    // Hands the next n bytes to the framer and moves on. The callback copies the frame, so the
    // result does not depend on the framer's buffer after the call, and kContinue asks for further
    // frames from the same read.
    auto feed = [&](size_t n) {
        framer.Feed(stream.data() + pos, n, [&frames](uint8_t *f, uint32_t len) {
            frames.emplace_back(f, f + len);
            return SdkFrameAssembler::Next::kContinue;
        });
        pos += n;
    };
    for (size_t n : pieces) {
        // Cutting n to what is left keeps pos within the stream, so the subtraction cannot wrap
        // even when the pieces add up to more than the stream.
        feed(std::min(n, stream.size() - pos));
    }
    // Feeds the remainder; if the pieces used up the stream, this is a feed of zero bytes and must
    // hand out nothing new.
    feed(stream.size() - pos);
    return frames;
}

TEST(FrameAssembler, FrameSplitOverReadsIsHandedOutOnceWhenComplete)
{
    const Bytes second = Frame(VMP_MSG_TYPE_RSP, 1, "", 7);
    const Bytes stream = Cat({Hex("0102"), kFrame, second});
    // The stream has 2 + 44 + 36 = 82 bytes, so the cuts run from 1 to 81. Cut 3 parts the magic
    // pair and cut 46 falls exactly between the two frames.
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        SdkFrameAssembler framer;
        const auto frames = Reassemble(stream, {cut}, framer);
        ASSERT_EQ(frames.size(), 2u) << "cut at " << cut;
        EXPECT_EQ(frames[0], kFrame);
        EXPECT_EQ(frames[1], second);
        EXPECT_EQ(framer.Pending(), 0u);
    }
}

TEST(FrameAssembler, PairSplitBetweenTwoReadsIsStillFound)
{
    const Bytes stream = Cat({Hex("55 66 77"), kFrame});
    SdkFrameAssembler framer;
    const auto frames = Reassemble(stream, {4}, framer); // "55 66 77 bc" | "bc ..."
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], kFrame);
}

TEST(FrameAssembler, OneByteAtATime)
{
    // The lone bc between the frames is followed by 00, so it must be given up again without
    // costing the second frame its start.
    const Bytes stream = Cat({Hex("00"), kFrame, Hex("00bc00"), kFrame});
    SdkFrameAssembler framer;
    const auto frames = Reassemble(stream, std::vector<size_t>(stream.size(), 1), framer);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], kFrame);
    EXPECT_EQ(frames[1], kFrame);
    EXPECT_EQ(framer.Pending(), 0u);
}

TEST(FrameAssembler, HugeAnnouncedLengthIsDroppedAndTheNextFrameFound)
{
    const Bytes stream = Cat({HeadAnnouncing(0x7FFFFFFFu, VMP_BYTE_ORDER_LITTLE), Hex("00"), kFrame});
    SdkFrameAssembler framer;
    // The first read of 10 bytes ends inside the bad head; the second completes it, so the length
    // is refused on carried-over bytes.
    const auto frames = Reassemble(stream, {10, 30}, framer);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], kFrame);
    EXPECT_EQ(framer.Pending(), 0u);
}

TEST(FrameAssembler, CarryOverNeverExceedsOneFrame)
{
    // A frame of the largest size arrives in 7168-byte reads: held whole until its last byte.
    Bytes big = HeadAnnouncing(VMP_MAX_MSG_LEN - VMP_MSG_HEAD_LEN, VMP_BYTE_ORDER_LITTLE);
    // The zero padding supplies the announced body and contains no magic byte that could start
    // another frame.
    big.resize(VMP_MAX_MSG_LEN, 0);
    SdkFrameAssembler framer;
    size_t handed = 0;
    for (size_t pos = 0; pos < big.size(); pos += 7168) {
        const size_t n = std::min<size_t>(7168, big.size() - pos);
        framer.Feed(big.data() + pos, n, [&handed](uint8_t *, uint32_t len) {
            handed = len;
            return SdkFrameAssembler::Next::kContinue;
        });
        EXPECT_LE(framer.Pending(), SDK_MSG_RECV_BUF_LEN);
    }
    EXPECT_EQ(handed, VMP_MAX_MSG_LEN);
    EXPECT_EQ(framer.Pending(), 0u);
}

TEST(FrameAssembler, DropRestEmptiesTheCarryOver)
{
    // After the first frame the callback asks to drop the rest: the second whole frame is not
    // handed out and the ten bytes of the third are not kept for a later read.
    const Bytes stream = Cat({kFrame, kFrame, Bytes(kFrame.begin(), kFrame.begin() + 10)});
    SdkFrameAssembler framer;
    int seen = 0;
    framer.Feed(stream.data(), stream.size(), [&seen](uint8_t *, uint32_t) {
        ++seen;
        return SdkFrameAssembler::Next::kDropRest;
    });
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(framer.Pending(), 0u);
}

} // namespace
