// Request builders: the exact bytes of every request, written out from the protocol's header,
// element and builder tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "vmp/sdk_fill_msg_data.h"
#include "vmp_test_util.h"

using namespace vmp_test;

namespace {

// Stored login session: element 2 with the value bytes 00 .. 2b.
const std::string kSessionValue = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
                                  "202122232425262728292a2b";
// Tag 2, length 0x2c = 44, then the value. With its 4-byte head the element takes 48 bytes, which
// is why requests carrying nothing else state a body length of 0x30.
const std::string kSessionIE = "0200 2c00" + kSessionValue;

// Header of the first request of a user: type 0, result 0, sequence 1, class 0, word 16 = 254,
// words 20 and 24 = 0, the body length, little-endian flag.
std::string ReqHead(const char *opLE, const char *bodyLenLE)
{
    // Both arguments are hex text already in wire order, for example 6400 for operation 100. The
    // length is written by hand in each case instead of being computed, so a wrong length from a
    // builder cannot slip through.
    return std::string("bcbc0500") + opLE +
           "0000"
           "01000000"
           "00000000"
           "fe000000"
           "00000000"
           "00000000" +
           bodyLenLE + "00000000";
}

// A user logged in to 192.168.1.10:6000 from 192.168.1.100, whose device has L local channels.
struct TestUser {
    // The default of 16 makes channels 1 to 16 local and higher ones IP channels.
    explicit TestUser(uint8_t localChannels = 16)
    {
        const std::vector<uint8_t> session = Hex(kSessionIE);
        // The stored login data is the complete element, head included, not just its 44 value
        // bytes. std::copy does not check the destination, so a longer session constant must still
        // fit aucLoginData.
        std::copy(session.begin(), session.end(), stSession.aucLoginData);
        // Points into this same object. A copied TestUser would still refer to the session of the
        // one it was copied from, so create each one in place and pass it by reference.
        stUser.pstSession = &stSession;
        stUser.ucLocalChlCnt = localChannels;
        stUser.ulLocalIP = 0xC0A80164;
        stUser.pcDevIP = "192.168.1.10";
        // 6000 is 0x1770 and appears little-endian as 7017 in the login cases.
        stUser.usDevPort = 6000;
    }
    // Zeroed, so the request counter starts at 0 and the first request built carries sequence 1,
    // the value fixed in ReqHead.
    VMP_USER_SESSION_S stSession{};
    VMP_FILL_USER_S stUser{};
};

using Builder = std::function<uint32_t(const VMP_FILL_USER_S *, VMP_MSG_CLS_S **)>;

// Runs one builder and returns the request as it would go out. A builder that yields no object
// gives an empty vector, so callers that index into the result must check its size first.
std::vector<uint8_t> BuildWire(const Builder &build, TestUser &user)
{
    VMP_MSG_CLS_S *raw = nullptr;
    EXPECT_EQ(build(&user.stUser, &raw), VMP_OK);
    // Takes ownership of the builder's object, so it is freed on return, after the flattened copy
    // has been made.
    VmpMsgPtr msg(raw);
    return msg ? VMP_FlattenMsg(msg->pstReqMsg) : std::vector<uint8_t>{};
}

struct GoldenCase {
    const char *name;
    // Decides whether a channel number is encoded as local or as IP channel, so the expected bytes
    // of the channel element depend on it.
    uint8_t localChannels;
    Builder build;
    // The complete message, header and body. Spaces are for reading only: the test converts the
    // text to bytes and back before comparing.
    std::string hex;
};

class SdkFillGolden : public ::testing::TestWithParam<GoldenCase> {};

// Twenty 32-bit words fill an element value of 80 bytes (0x50). Each word is different, so a wrong
// order would show.
const uint32_t kTransformed[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
// 32 characters placed in a 64-byte field, so the login cases also pin down how the rest of the
// field is filled.
const char *const kDigest = "e10adc3949ba59abbe56e057f20f883e";

// Two entries of a record that has room for five; the others stay zero. Stream 1 has 640x360 in
// its first size pair and 1920x1080 in its second, so its expected bytes would reveal the two
// pairs being swapped.
VMP_VIDEO_CFG_S TwoStreams()
{
    VMP_VIDEO_CFG_S cfg{};
    cfg.iStreamCnt = 2;
    cfg.astStreamInfo[0] = {0, 1, 2, 0, 4, 3, 25, 2048, 50, 1920, 1080, 1920, 1080, 25};
    cfg.astStreamInfo[1] = {1, 1, 2, 1, 2, 1, 15, 512, 30, 640, 360, 1920, 1080, 25};
    return cfg;
}

} // namespace

TEST_P(SdkFillGolden, RequestBytesAreExactlyTheProtocols)
{
    TestUser user(GetParam().localChannels);
    // The expected text passes through Hex and ToHex to drop its spacing, so both sides are
    // compared in the same form and a mismatch prints as readable hex.
    EXPECT_EQ(ToHex(BuildWire(GetParam().build, user)), ToHex(Hex(GetParam().hex)));
    // One built request advances the counter by exactly one, from 0 to 1, whatever number of
    // elements it holds.
    EXPECT_EQ(user.stSession.ulReqCounter, 1u);
}

// When a case changes, recompute its body length: each element counts its 4-byte head plus its
// value. The login without transformed password has values of 84, 24, 4 and 24 bytes, so 88 + 28 +
// 8 + 28 = 152 = 0x98. Element order is part of the expectation too, since the whole message is
// compared as one string.
INSTANTIATE_TEST_SUITE_P(
    Builders, SdkFillGolden,
    ::testing::Values(
        GoldenCase{"GetLoginParamIsTheBareHeader", 16,
                   [](auto *u, auto **m) { return SDK_FillGetLoginParamMsg(u, m); },
                   ReqHead("0600", "00000000")},
        GoldenCase{"LoginWithoutTransformedPassword", 16,
                   [](auto *u, auto **m) { return SDK_FillLoginMsg(u, "admin", kDigest, 0xC0A80164, 0, nullptr, m); },
                   ReqHead("0000", "98000000") +
                       "0000 5400" + Text("admin", 20) + Text(kDigest, 64) +
                       "0100 1800 0200 0000 c0a80164" + Zeros(12) + "0000 0000"
                       "4502 0400 03000000"
                       "3403 1800 0200 0000 c0a8010a" + Zeros(12) + "7017 0000"},
        GoldenCase{"LoginWithTransformedPassword", 16,
                   [](auto *u, auto **m) {
                       // The flag 1 together with the words adds one element of 4 + 80 bytes
                       // between the third element and the last, raising the body from 0x98 = 152
                       // to 0xec = 236. With flag 0 and null the element is left out entirely, not
                       // sent as zeros.
                       return SDK_FillLoginMsg(u, "admin", kDigest, 0xC0A80164, 1, kTransformed, m);
                   },
                   ReqHead("0000", "ec000000") +
                       "0000 5400" + Text("admin", 20) + Text(kDigest, 64) +
                       "0100 1800 0200 0000 c0a80164" + Zeros(12) + "0000 0000"
                       "4502 0400 03000000"
                       "b902 5000 01000000 02000000 03000000 04000000 05000000 06000000 07000000 08000000"
                       "09000000 0a000000 0b000000 0c000000 0d000000 0e000000 0f000000 10000000 11000000"
                       "12000000 13000000 14000000"
                       "3403 1800 0200 0000 c0a8010a" + Zeros(12) + "7017 0000"},
        GoldenCase{"Logout", 16, [](auto *u, auto **m) { return SDK_FillLogoutMsg(u, m); },
                   ReqHead("0100", "38000000") + kSessionIE + "4502 0400 03000000"},
        GoldenCase{"KeepAlive", 16, [](auto *u, auto **m) { return SDK_FillKeepAliveMsg(u, m); },
                   ReqHead("0200", "30000000") + kSessionIE},
        GoldenCase{"BindAlarm", 16, [](auto *u, auto **m) { return SDK_FillBindNotifyMsg(u, m); },
                   ReqHead("0300", "30000000") + kSessionIE},
        GoldenCase{"UnbindAlarm", 16, [](auto *u, auto **m) { return SDK_FillUnbindNotifyMsg(u, m); },
                   ReqHead("0400", "30000000") + kSessionIE},
        GoldenCase{"StartLiveOnLocalChannel2", 16,
                   [](auto *u, auto **m) {
                       // The 10000 travels as 1027 (0x2710) in front of the local address. Channel
                       // 2 is within the 16 local ones, so its element starts with 1000 and keeps
                       // the number 2.
                       const VMP_LIVE_REQ_S live{2, 2, 1, 10000};
                       return SDK_FillStartLiveMsg(u, &live, m);
                   },
                   ReqHead("6400", "68000000") + kSessionIE +
                       "0500 0800 1000 0200 0100 0002"
                       "f501 1800 0500 1027 0200 0000 c0a80164" + Zeros(12) +
                       "f601 0400 01000000"
                       "f701 0400 02000000"},
        GoldenCase{"StopLive", 16, [](auto *u, auto **m) { return SDK_FillStopLiveMsg(u, 0x0a0b0c0d, m); },
                   ReqHead("6600", "38000000") + kSessionIE + "0300 0400 0d0c0b0a"},
        GoldenCase{"StopVoice", 16, [](auto *u, auto **m) { return SDK_FillStopVoiceMsg(u, 7, m); },
                   ReqHead("6900", "38000000") + kSessionIE + "0300 0400 07000000"},
        GoldenCase{"RecordingQueryOfAllTypesWithoutStreamType", 16,
                   [](auto *u, auto **m) {
                       // The type value 10 and the stream value 0 each leave out an element:
                       // neither fb01 nor 7502 appears, and the body is just 48 + 12 + 12 = 72 =
                       // 0x48 bytes.
                       const VMP_VOD_QRY_S qry{1, 1700000000, 1700003600, 10, 0};
                       return SDK_FillVodQryMsg(u, &qry, m);
                   },
                   ReqHead("c900", "48000000") + kSessionIE +
                       "0500 0800 1000 0100 0100 0001"
                       "0400 0800 00f15365 10ff5365"},
        GoldenCase{"RecordingQueryOfType3OnStream2", 16,
                   [](auto *u, auto **m) {
                       // Both optional elements are present, the type in front of the time range
                       // and the stream behind it. The stream is sent as one less than given: 2
                       // becomes 01000000.
                       const VMP_VOD_QRY_S qry{1, 1700000000, 1700003600, 3, 2};
                       return SDK_FillVodQryMsg(u, &qry, m);
                   },
                   ReqHead("c900", "58000000") + kSessionIE +
                       "0500 0800 1000 0100 0100 0001"
                       "fb01 0400 03000000"
                       "0400 0800 00f15365 10ff5365"
                       "7502 0400 01000000"},
        GoldenCase{"PlaybackOpenOnIPChannel20", 16,
                   [](auto *u, auto **m) {
                       // Channel 20 on a device with 16 local channels is sent as IP channel 20 -
                       // 16 = 4, with the original number 0x14 kept in the last byte. Stream 1
                       // becomes 0 in the final element; unlike in the query, the 0 is sent.
                       const VMP_VOD_OPEN_S vod{20, 1, 20000, 3, 1700000000, 1700003600};
                       return SDK_FillVodOpenMsg(u, &vod, m);
                   },
                   ReqHead("ca00", "b0000000") + kSessionIE +
                       "0500 0800 1100 0400 0100 0014"
                       "f501 1800 0500 204e 0200 0000 c0a80164" + Zeros(12) +
                       "fe01 4c00" + Zeros(64) + "03000000 00f15365 10ff5365"
                       "7502 0400 00000000"},
        GoldenCase{"PlaybackJump", 16,
                   [](auto *u, auto **m) { return SDK_FillVodPlayMsg(u, 5, 104, 1700000030, m); },
                   ReqHead("cc00", "44000000") + kSessionIE + "0300 0400 05000000" + "ff01 0800 1ef15365 68000000"},
        GoldenCase{"PlaybackClose", 16, [](auto *u, auto **m) { return SDK_FillVodCloseMsg(u, 5, m); },
                   ReqHead("cd00", "38000000") + kSessionIE + "0300 0400 05000000"},
        GoldenCase{"PlaybackStatus", 16, [](auto *u, auto **m) { return SDK_FillGetPlayStatusMsg(u, 5, m); },
                   ReqHead("ce00", "38000000") + kSessionIE + "0300 0400 05000000"},
        GoldenCase{"SetPreset", 16, [](auto *u, auto **m) { return SDK_FillSetPresetMsg(u, 2, 4, m); },
                   ReqHead("9001", "44000000") + kSessionIE + "0500 0800 1000 0200 0100 0002" + "2b02 0400 04000000"},
        GoldenCase{"DeletePreset4OnChannel2Of8", 8, [](auto *u, auto **m) { return SDK_FillDelPresetMsg(u, 2, 4, m); },
                   ReqHead("9701", "4c000000") + kSessionIE + "0500 0800 1000 0200 0100 0002" +
                       "3002 0c00 0306 04 00" + Zeros(8)},
        GoldenCase{"GoToPreset0", 16, [](auto *u, auto **m) { return SDK_FillGotoPresetMsg(u, 2, 0, m); },
                   ReqHead("9701", "4c000000") + kSessionIE + "0500 0800 1000 0200 0100 0002" +
                       "3002 0c00 0206 00 00" + Zeros(8)},
        GoldenCase{"PtzCommandSpeedCutTo8Bits", 16,
                   [](auto *u, auto **m) { return SDK_FillPTZCommandMsg(u, 20, 21, 1, 300, m); },
                   ReqHead("9701", "4c000000") + kSessionIE + "0500 0800 1100 0400 0100 0014" +
                       "3002 0c00 1500 2c 2c" + Zeros(8)},
        GoldenCase{"ChannelList", 16, [](auto *u, auto **m) { return SDK_FillQryChlListMsg(u, m); },
                   ReqHead("f501", "30000000") + kSessionIE},
        GoldenCase{"ChannelCapability", 16, [](auto *u, auto **m) { return SDK_FillQryChlCapMsg(u, 3, m); },
                   ReqHead("fa01", "84000000") + kSessionIE + "0600 4800 1000 0300 0100 0003" + Zeros(64) +
                       "5002 0400 01000000"},
        GoldenCase{"ChannelCapabilityV2", 16, [](auto *u, auto **m) { return SDK_FillQryChlCapV2Msg(u, 17, m); },
                   ReqHead("c202", "3c000000") + kSessionIE + "0500 0800 1100 0100 0100 0011"},
        GoldenCase{"SetStreamInfoWithTwoStreams", 16,
                   [](auto *u, auto **m) {
                       // Each stream yields two elements: a 24-byte one left at zero and a 36-byte
                       // one with the values. Those of the first kind precede those of the second.
                       // In the second kind the first size pair is sent height before width (3804
                       // 8007 is 1080, 1920), the next pair width before height.
                       const VMP_VIDEO_CFG_S cfg = TwoStreams();
                       return SDK_FillSetStreamInfoMsg(u, 1, &cfg, m);
                   },
                   ReqHead("c302", "c4000000") + kSessionIE + "0500 0800 1000 0100 0100 0001" +
                       "0b02 1800" + Zeros(24) + "0b02 1800" + Zeros(24) +
                       "9d02 2400 00010200 04000000 03000000 19000000 00080000 32000000 3804 8007 8007 3804 19 000000"
                       "9d02 2400 01010201 02000000 01000000 0f000000 00020000 1e000000 6801 8002 8007 3804 19 000000"},
        GoldenCase{"LogQueryWithoutSession", 16,
                   [](auto *u, auto **m) {
                       // The body starts directly with the query element: no session element is
                       // sent although the user has one stored. The 257 is 0x0101 and gives the
                       // second 0101 of that element's value.
                       const VMP_LOG_QRY_S cond{1, 257, 1700000000, 1700086400};
                       // Sent as two 32-bit words in this order: 50 (0x32), then 1.
                       const uint32_t page[2] = {50, 1};
                       return SDK_FillQryLogMsg(u, &cond, page, m);
                   },
                   ReqHead("4206", "20000000") +
                       "2902 0400 0100 0101"
                       "0400 0800 00f15365 80425565"
                       "7c02 0800 32000000 01000000"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SdkFillChannelID, ChannelsBeyondTheLocalCountAreIPChannels)
{
    struct Case {
        uint32_t channel;
        uint8_t local;
        const char *hex;
    };
    // Bytes 0 and 1 are 1000 for a local and 1100 for an IP channel, bytes 2 and 3 the number
    // within that kind, and the last byte the full channel number. Channel 16 of 16 is still
    // local, so the comparison is "greater than". With no local channels, channel 1 is IP channel
    // 1. 0x114 is cut to 0x14 = 20 before the comparison and then gives 20 - 16 = 4.
    const Case cases[] = {
        {20, 16, "1100040001000014"}, {16, 16, "1000100001000010"},
        {2, 8, "1000020001000002"},   {0x114, 16, "1100040001000014"}, // compared and sent on the low 8 bits
        {1, 0, "1100010001000001"},
    };
    for (const Case &c : cases) {
        VMP_CHANNEL_ID_S id{};
        SDK_FillChannelID(c.channel, c.local, &id);
        // Looks at the record as it lies in memory, so the test fixes the field layout as well as
        // the values: 8 bytes without extra padding.
        const auto *bytes = reinterpret_cast<const uint8_t *>(&id);
        // The local count is printed through int because a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(ToHex(std::vector<uint8_t>(bytes, bytes + sizeof id)), c.hex)
            << "channel " << c.channel << " of " << int(c.local);
    }
}

TEST(SdkFill, SequenceAdvancesPerRequestAndWrapsAt28Bits)
{
    // One user for the whole test, so the counter carries over from each request to the next.
    TestUser user;
    auto seqOf = [&](const Builder &b) {
        const std::vector<uint8_t> wire = BuildWire(b, user);
        // Header bytes 8 to 15: the sequence word and the word behind it, which must stay zero
        // even at the wrap. A message that is too short gives an empty string, so the comparison
        // fails cleanly instead of reading past the end.
        return wire.size() >= VMP_MSG_HEAD_LEN ? ToHex(std::vector<uint8_t>(wire.begin() + 8, wire.begin() + 16)) : "";
    };
    const Builder keepAlive = [](auto *u, auto **m) { return SDK_FillKeepAliveMsg(u, m); };
    EXPECT_EQ(seqOf(keepAlive), "0100000000000000");
    EXPECT_EQ(seqOf(keepAlive), "0200000000000000");
    // Two steps before the wrap: the next request carries 0x0FFFFFFF, and the one after it would
    // be 0x10000000, whose low 28 bits are 0.
    user.stSession.ulReqCounter = 0x0FFFFFFE;
    EXPECT_EQ(seqOf(keepAlive), "ffffff0f00000000");
    EXPECT_EQ(seqOf(keepAlive), "0000000000000000");
    // The cut to 28 bits applies to the word that is sent, not to the stored counter, which goes
    // on to 0x10000000. The two therefore differ after a wrap and must not be compared directly.
    EXPECT_EQ(user.stSession.ulReqCounter, 0x10000000u);
}

TEST(SdkFill, LoginUserNameIsCutTo19Characters)
{
    TestUser user;
    // The name has 25 characters, more than the 20-byte field can hold.
    const std::vector<uint8_t> wire = BuildWire(
        [](auto *u, auto **m) { return SDK_FillLoginMsg(u, "abcdefghijklmnopqrstuvwxy", kDigest, 0, 0, nullptr, m); },
        user);
    // Must stop the test here: the iterators below would otherwise run past the end of a shorter
    // message.
    ASSERT_GE(wire.size(), VMP_MSG_HEAD_LEN + 24u);
    // Skips the header and the 4-byte head of the login element, which leads the body. The field's
    // 20 bytes are the letters a to s and one closing zero byte, so the name stays terminated even
    // when it is cut.
    EXPECT_EQ(ToHex(std::vector<uint8_t>(wire.begin() + VMP_MSG_HEAD_LEN + 4, wire.begin() + VMP_MSG_HEAD_LEN + 24)),
              Text("abcdefghijklmnopqrs", 20));
}

TEST(SdkFill, StreamCountAboveTheRecordsFiveEntriesIsCutToFive)
{
    TestUser user;
    VMP_VIDEO_CFG_S cfg = TwoStreams();
    // Larger than the array in the record. Taken at face value, this count would make the builder
    // read two entries beyond its end.
    cfg.iStreamCnt = 7;
    const std::vector<uint8_t> wire =
        BuildWire([&](auto *u, auto **m) { return SDK_FillSetStreamInfoMsg(u, 1, &cfg, m); }, user);
    // Entries 2 to 4 are zero in this record but still produce elements, since the number of
    // elements follows the count, not the contents.
    const std::vector<uint16_t> tags = TagsOf(wire);
    // Counted per kind because each stream is written twice. The limit of five has to hold for
    // both.
    EXPECT_EQ(std::count(tags.begin(), tags.end(), VMP_TAG_STREAM_V1), 5);
    EXPECT_EQ(std::count(tags.begin(), tags.end(), VMP_TAG_STREAM_V2), 5);
}

namespace {
// A global because the log callback is a plain function pointer and cannot carry a captured
// object.
std::vector<std::string> g_fillLogs;
// Ignores the source file and line it is given, so moving code inside the builder does not break
// the test. The code must be 0: these lines report progress, not errors.
void CaptureFillLog(uint32_t code, const char *, uint32_t, const char *text)
{
    EXPECT_EQ(code, 0u);
    g_fillLogs.emplace_back(text);
}
} // namespace

TEST(SdkFill, SetStreamInfoReportsEachWrittenStream)
{
    TestUser user;
    user.stUser.pfnLog = CaptureFillLog;
    // The list outlives a single test, so lines left from an earlier run would spoil the
    // comparison.
    g_fillLogs.clear();
    const VMP_VIDEO_CFG_S cfg = TwoStreams();
    // The returned bytes are not needed here, but BuildWire still checks the builder's code and
    // frees the message.
    BuildWire([&](auto *u, auto **m) { return SDK_FillSetStreamInfoMsg(u, 1, &cfg, m); }, user);
    // Comparing the whole list fixes the number of lines, their order and their exact text: one
    // line with the count first, then one for each stream.
    EXPECT_EQ(g_fillLogs, (std::vector<std::string>{
                              "set stream info: stream cnt 2",
                              "set stream info: chl 1 stream 0 index 0 size 1920x1080 bitrate 2048",
                              "set stream info: chl 1 stream 1 index 1 size 640x360 bitrate 512",
                          }));
}

// Without memory a builder returns its code, hands out no object, leaves the counter alone and
// leaks nothing (the leak checker runs at exit).
TEST(SdkFill, BuilderWithoutMemoryLeavesNothingBehind)
{
    struct Case {
        const char *name;
        Builder build;
        int allocs; // allocations that succeed before the failing one
        // Not uniform across the builders: the same shortage ends in 104, 7, 12 or 3, so a caller
        // cannot test for one common out-of-memory code.
        uint32_t code;
    };
    const VMP_LOG_QRY_S cond{1, 257, 0, 0};
    const uint32_t page[2] = {50, 1};
    // Type 3 makes the builder add the optional type element, which is the one whose allocation
    // fails in the last case.
    const VMP_VOD_QRY_S qry{1, 0, 0, 3, 1};
    // The allocation order is the object, its message, then one per element. Logout with 3
    // successes gets the object, the message and the session element and fails on its second
    // element. The recording query with 4 also gets its channel element and fails on the type
    // element. An extra allocation in a builder shifts these numbers.
    const Case cases[] = {
        {"login params, no object", [](auto *u, auto **m) { return SDK_FillGetLoginParamMsg(u, m); }, 0, 104},
        {"log query, no object", [&](auto *u, auto **m) { return SDK_FillQryLogMsg(u, &cond, page, m); }, 0, 7},
        {"keep-alive, no object", [](auto *u, auto **m) { return SDK_FillKeepAliveMsg(u, m); }, 0, 12},
        {"keep-alive, no message", [](auto *u, auto **m) { return SDK_FillKeepAliveMsg(u, m); }, 1, 12},
        {"logout, second element", [](auto *u, auto **m) { return SDK_FillLogoutMsg(u, m); }, 3, 12},
        {"recording query, element", [&](auto *u, auto **m) { return SDK_FillVodQryMsg(u, &qry, m); }, 4, 3},
    };
    for (const Case &c : cases) {
        // A new user for each case, so the counter check at the end starts from 0 every time.
        TestUser user;
        // Neither null nor a real object: a builder that fails without writing its output would
        // leave this value and be caught by the null check.
        VMP_MSG_CLS_S *msg = reinterpret_cast<VMP_MSG_CLS_S *>(1);
        g_allocsLeft = c.allocs;
        BP_SetCallocHook(FailingCalloc);
        const uint32_t rc = c.build(&user.stUser, &msg);
        // Removed right after the call, before the checks, so that only the builder runs short of
        // memory and the next case starts with normal allocation.
        BP_SetCallocHook(nullptr);
        EXPECT_EQ(rc, c.code) << c.name;
        EXPECT_EQ(msg, nullptr) << c.name;
        // A failed build must not use up a sequence number: the next successful request carries
        // the number this one would have had.
        EXPECT_EQ(user.stSession.ulReqCounter, 0u) << c.name;
    }
}
