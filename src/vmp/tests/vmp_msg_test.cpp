// Message classes: every class round-trips through its device-side mirror; decoders take
// hand-made replies apart and refuse the malformed ones with a clear code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vmp/msg/vmp_msg.h"
#include "vmp_test_util.h"

using namespace vmp_test;

namespace {

// ---- the class table, as the recorder protocol lists it ----------------------------------------

struct IE {
    // One line of a message layout: the element's tag, the length of its value without the 4-byte
    // head, and how often it may occur.
    uint16_t tag;
    uint16_t len;
    char kind; // 'r' required, 'o' optional, 'n' repeated, 'N' repeated and required
};

// The order inside req and rsp matters, because the tags found in an encoded message are compared
// with these lists in sequence.
struct ClassCase {
    const char *name;
    uint16_t op;
    std::vector<IE> req;
    std::vector<IE> rsp;
    // Stays VMP_OK unless a class refuses an answer that has nothing but its required elements.
    uint32_t bareRspCode = VMP_OK; // decode result when no optional or repeated element is sent
};

// Each row runs twice, full and bare. An empty rsp list means the answer is a header alone.
// ChannelCapability has no required answer element, so its bare answer is empty and decodes to
// VMP_ERR_CAP_NONE, while the empty ChannelList answer is a valid list of no channels. A new class
// needs a row here with its elements in encoding order.
const ClassCase kClasses[] = {
    {"Login",
     0,
     {{0, 84, 'r'}, {1, 24, 'r'}, {581, 4, 'r'}, {697, 80, 'o'}, {820, 24, 'r'}},
     {{2, 44, 'r'}, {500, 8, 'r'}, {11, 44, 'r'}, {692, 4, 'o'}, {693, 4, 'o'}, {818, 4, 'o'}, {819, 4, 'o'}}},
    {"Logout", 1, {{2, 44, 'r'}, {581, 4, 'r'}}, {}},
    {"KeepAlive", 2, {{2, 44, 'r'}}, {}},
    {"BindAlarm", 3, {{2, 44, 'r'}}, {}},
    {"UnbindAlarm", 4, {{2, 44, 'r'}}, {}},
    {"ExceptionReport", 5, {{5, 8, 'r'}, {505, 8, 'r'}}, {}},
    {"LoginParam",
     6,
     {},
     {{617, 4, 'r'},
      {619, 32, 'r'},
      {621, 32, 'r'},
      {622, 32, 'r'},
      {620, 32, 'r'},
      {618, 4, 'n'},
      {689, 4, 'n'},
      {690, 4, 'n'},
      {691, 32, 'o'},
      {8, 4, 'o'},
      {698, 12, 'o'}}},
    {"AlarmReport", 7, {{5, 8, 'r'}, {644, 20, 'r'}}, {}},
    {"StartLive",
     100,
     {{2, 44, 'r'}, {5, 8, 'r'}, {501, 24, 'r'}, {502, 4, 'r'}, {503, 4, 'r'}},
     {{501, 24, 'r'}, {3, 4, 'r'}, {573, 16, 'r'}}},
    {"StopLive", 102, {{2, 44, 'o'}, {3, 4, 'r'}}, {}},
    {"StopVoice", 105, {{2, 44, 'r'}, {3, 4, 'r'}}, {}},
    {"RecordingQuery", 201, {{2, 44, 'r'}, {5, 8, 'r'}, {507, 4, 'o'}, {4, 8, 'r'}, {629, 4, 'o'}}, {{510, 76, 'n'}}},
    {"PlaybackOpen",
     202,
     {{2, 44, 'r'}, {5, 8, 'r'}, {501, 24, 'r'}, {510, 76, 'r'}, {629, 4, 'o'}},
     {{3, 4, 'r'}, {501, 24, 'r'}, {573, 16, 'r'}}},
    {"PlaybackControl", 204, {{2, 44, 'r'}, {3, 4, 'r'}, {511, 8, 'r'}}, {}},
    {"PlaybackClose", 205, {{2, 44, 'r'}, {3, 4, 'r'}}, {}},
    {"PlaybackStatus", 206, {{2, 44, 'r'}, {3, 4, 'r'}}, {{3, 4, 'r'}, {511, 8, 'r'}}},
    {"SetPreset", 400, {{2, 44, 'r'}, {5, 8, 'r'}, {555, 4, 'r'}}, {}},
    {"PtzCommand", 407, {{2, 44, 'r'}, {5, 8, 'r'}, {560, 12, 'r'}}, {}},
    {"ChannelList", 501, {{2, 44, 'r'}}, {{575, 96, 'n'}}},
    {"ChannelCapability",
     506,
     {{2, 44, 'r'}, {6, 72, 'r'}, {592, 4, 'r'}},
     {{593, 24, 'o'},
      {633, 244, 'n'},
      {635, 8, 'n'},
      {594, 24, 'o'},
      {595, 4, 'o'},
      {596, 8, 'o'},
      {597, 14, 'o'},
      {598, 12, 'n'},
      {599, 4, 'o'},
      {600, 20, 'o'},
      {680, 32, 'o'},
      {717, 248, 'o'},
      {797, 20, 'o'},
      {632, 4, 'o'}},
     VMP_ERR_CAP_NONE},
    {"ChannelCapabilityV2",
     706,
     {{2, 44, 'o'}, {5, 8, 'r'}},
     {{6, 72, 'r'}, {523, 24, 'N'}, {635, 8, 'o'}, {629, 4, 'o'}, {669, 36, 'n'}}},
    {"SetStreamInfo",
     707,
     {{2, 44, 'r'},
      {5, 8, 'r'},
      {523, 24, 'n'},
      {669, 36, 'n'},
      {7, 8, 'n'},
      {522, 20, 'n'},
      {635, 8, 'o'},
      {629, 4, 'o'}},
     {}},
    {"LogQuery",
     1602,
     {{2, 44, 'o'}, {553, 4, 'r'}, {4, 8, 'r'}, {636, 8, 'r'}, {638, 4, 'o'}},
     {{554, 100, 'n'}, {637, 4, 'r'}}},
};

enum class Side {
    Req,
    Rsp
};

// How many of an element a message carries: "full" sends every optional element and two of
// every repeated one, "bare" only what is required.
uint32_t CountOf(const IE &ie, bool full)
{
    // The default branch serves 'N': two in a full message and one in a bare one, because a
    // required repeated element may not be missing.
    switch (ie.kind) {
    case 'r':
        return 1;
    case 'o':
        return full ? 1 : 0;
    case 'n':
        return full ? 2 : 0;
    default:
        return full ? 2 : 1;
    }
}

void SetCounts(VMP_MSG_CLS_S *msg, const std::vector<IE> &ies, Side side, bool full)
{
    for (const IE &ie : ies) {
        // Required elements are skipped, because the class keeps no count for them and setting one
        // returns VMP_ERR_IE_NOT_FOUND.
        if (ie.kind != 'r') {
            const uint32_t rc = side == Side::Req ? VMP_SetReqIECnt(msg, ie.tag, CountOf(ie, full))
                                                  : VMP_SetRspIECnt(msg, ie.tag, CountOf(ie, full));
            EXPECT_EQ(rc, VMP_OK) << "tag " << ie.tag;
        }
    }
}

BP_IE_S *Get(const VMP_MSG_CLS_S *msg, Side side, uint16_t tag, uint32_t i)
{
    return side == Side::Req ? VMP_GetReqIE(msg, tag, i) : VMP_GetRspIE(msg, tag, i);
}

// Repeats each tag as often as the message carries it. For the LogQuery answer, a full message
// gives 554, 554, 637 and a bare one just 637, since a count of zero inserts nothing.
std::vector<uint16_t> TagsFor(const std::vector<IE> &ies, bool full)
{
    std::vector<uint16_t> tags;
    for (const IE &ie : ies) {
        tags.insert(tags.end(), CountOf(ie, full), ie.tag);
    }
    return tags;
}

// Writes a distinct byte pattern into every element and returns the values in order.
std::vector<std::vector<uint8_t>> FillAll(VMP_MSG_CLS_S *msg, const std::vector<IE> &ies, Side side, bool full)
{
    std::vector<std::vector<uint8_t>> values;
    // The seed grows by one per element, so two elements of the same tag differ too. The first
    // begins 31, 32, 33 and the second 62, 63, 64, with values wrapping at 256. Elements swapped
    // or read from the wrong place therefore change the comparison.
    uint8_t seed = 1;
    for (const IE &ie : ies) {
        for (uint32_t i = 0; i < CountOf(ie, full); ++i, ++seed) {
            BP_IE_S *e = Get(msg, side, ie.tag, i);
            EXPECT_NE(e, nullptr) << "tag " << ie.tag << " #" << i;
            // ASSERT_NE cannot be used in a function that returns a value, so the null is reported
            // above and skipped here to keep the test from crashing.
            if (e == nullptr) {
                continue;
            }
            // The pattern is as long as the element says it is, so a length differing from the
            // table is reported without writing outside the value.
            EXPECT_EQ(BP_IELen(e), ie.len) << "tag " << ie.tag;
            std::vector<uint8_t> v(BP_IELen(e));
            for (size_t b = 0; b < v.size(); ++b) {
                v[b] = static_cast<uint8_t>(seed * 31 + b);
            }
            std::copy(v.begin(), v.end(), BP_IEValue(e));
            values.push_back(v);
        }
    }
    return values;
}

std::vector<std::vector<uint8_t>> ReadAll(const VMP_MSG_CLS_S *msg, const std::vector<IE> &ies, Side side, bool full)
{
    std::vector<std::vector<uint8_t>> values;
    for (const IE &ie : ies) {
        // The loop runs over the count the message reports, not the one in the table, so an
        // element too many or too few also shows in the returned values.
        const uint32_t cnt = side == Side::Req ? VMP_GetReqIECnt(msg, ie.tag) : VMP_GetRspIECnt(msg, ie.tag);
        EXPECT_EQ(cnt, CountOf(ie, full)) << "tag " << ie.tag;
        for (uint32_t i = 0; i < cnt; ++i) {
            const BP_IE_S *e = Get(msg, side, ie.tag, i);
            values.emplace_back(BP_IEValue(e), BP_IEValue(e) + BP_IELen(e));
        }
    }
    return values;
}

class VmpClassRoundTrip : public ::testing::TestWithParam<std::tuple<ClassCase, bool>> {};

} // namespace

TEST_P(VmpClassRoundTrip, RequestAndResponseCrossToTheDeviceAndBack)
{
    const auto &[c, full] = GetParam();
    constexpr uint32_t kCounter = 77;

    // The SDK encodes the request; the device decodes it.
    VmpMsgPtr sdk(VMP_CreateMsgCls(c.op, nullptr));
    ASSERT_TRUE(sdk);
    // Counts have to be in place before the encoder runs, and the values are written into the
    // elements after it. The header is filled last, once the elements are there.
    SetCounts(sdk.get(), c.req, Side::Req, full);
    ASSERT_EQ(VMP_EncodeReq(sdk.get()), VMP_OK);
    const auto sent = FillAll(sdk.get(), c.req, Side::Req, full);
    ASSERT_EQ(VMP_FillReqMsgHeader(c.op, kCounter, VMP_REQ_CLASS_VALUE, VMP_REQ_WORD16, VMP_REQ_WORD20, sdk.get()),
              VMP_OK);
    // Turns the message into one run of bytes as it would travel, so that the device object below
    // shares no memory with the SDK object.
    const std::vector<uint8_t> wire = VMP_FlattenMsg(sdk->pstReqMsg);
    EXPECT_EQ(TagsOf(wire), TagsFor(c.req, full));

    VmpMsgPtr dev(VMP_CreateMsgCls(c.op, nullptr));
    ASSERT_EQ(VMP_CopyReqMsg(dev.get(), wire.data(), static_cast<uint32_t>(wire.size())), VMP_OK);
    ASSERT_EQ(VMP_DecodeReq(dev.get()), VMP_OK);
    // The values come from the device's own copy, in the same order as FillAll returned them, so
    // one comparison covers count, order and content.
    EXPECT_EQ(ReadAll(dev.get(), c.req, Side::Req, full), sent);

    // The device answers; the SDK decodes the answer.
    SetCounts(dev.get(), c.rsp, Side::Rsp, full);
    ASSERT_EQ(VMP_EncodeRsp(dev.get()), VMP_OK);
    const auto answered = FillAll(dev.get(), c.rsp, Side::Rsp, full);
    // Neither operation nor sequence number is passed in: they come from the request that dev
    // still holds. The checks of usOpCode and ulSeq further down depend on this.
    ASSERT_EQ(VMP_FillRspMsgHeader(dev.get(), VMP_MSG_TYPE_RSP, 0), VMP_OK);
    const std::vector<uint8_t> reply = VMP_FlattenMsg(dev->pstRspMsg);
    EXPECT_EQ(TagsOf(reply), TagsFor(c.rsp, full));

    // The answer goes into the object that made the request, so from here on sdk holds both halves
    // of the exchange.
    ASSERT_EQ(VMP_CopyRspMsg(sdk.get(), reply.data(), static_cast<uint32_t>(reply.size())), VMP_OK);
    EXPECT_EQ(sdk->pstRspMsg->ucMsgType, VMP_MSG_TYPE_RSP);
    EXPECT_EQ(sdk->pstRspMsg->usOpCode, c.op);
    EXPECT_EQ(sdk->pstRspMsg->ulSeq, kCounter);
    const uint32_t expected = full ? VMP_OK : c.bareRspCode;
    ASSERT_EQ(VMP_Decode_Rsp(sdk.get()), expected);
    // With a refusal such as VMP_ERR_CAP_NONE the returned code is the whole result, so the
    // elements are not read.
    if (expected == VMP_OK) {
        EXPECT_EQ(ReadAll(sdk.get(), c.rsp, Side::Rsp, full), answered);
    }
}

// Combine pairs every class with false and true, which gives names such as LoginBare and
// LoginFull.
INSTANTIATE_TEST_SUITE_P(Classes, VmpClassRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kClasses), ::testing::Bool()), [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Full" : "Bare");
                         });

// 101 lies between two operations that have a class, so the lookup must match the number exactly
// and not a range. Callers have to check for null.
TEST(VmpClass, OperationWithoutAClassHasNoObject)
{
    EXPECT_EQ(VMP_CreateMsgCls(999, nullptr), nullptr);
    EXPECT_EQ(VMP_CreateMsgCls(101, nullptr), nullptr);
}

// The session is required in this class and the recording does not belong to it at all; both give
// the same code, so a caller cannot tell the two cases apart.
TEST(VmpClass, RequiredElementHasNoCountToSet)
{
    VmpMsgPtr msg(VMP_CreateMsgCls(VMP_OP_START_LIVE, nullptr));
    EXPECT_EQ(VMP_SetReqIECnt(msg.get(), VMP_TAG_SESSION, 0), VMP_ERR_IE_NOT_FOUND);
    EXPECT_EQ(VMP_SetReqIECnt(msg.get(), VMP_TAG_RECORD, 1), VMP_ERR_IE_NOT_FOUND);
}

// ---- hand-made replies -------------------------------------------------------------------------

namespace {

// These texts are elements in wire order, little-endian: a 2-byte tag, a 2-byte length and the
// value. 0300 0400 78563412 is tag 3 with 4 value bytes, the handle 0x12345678.
const std::string kHandle = "0300 0400 78563412";
const std::string kMediaAddr = "f501 1800" + Zeros(24);
const std::string kNat = "3d02 1000 00112233445566778899aabbccddeeff";
// Tag 0x01ff is 511, with two 32-bit words: 0x6553f100, which is 1700000000, and 2.
const std::string kPlayStatus = "ff01 0800 00f15365 02000000";
const std::string kChannel = "3f02 6000" + Zeros(96);
const std::string kSession = "0200 2c00" + Zeros(44);
const std::string kChannelId3 = "0500 0800 1000 0300 0100 0003";
// Tag 0x0284 is 644 and its 0x14 = 20 value bytes are a 2-byte type, two zero bytes, eight time
// bytes and eight more zeros.
const std::string kAlarm = "8402 1400 0300 0000 0102030405060708" + Zeros(8);

// side chooses which half of the class decodes the body: Rsp for an answer, Req for a request or
// report as the receiving end sees it.
struct DecodeCase {
    const char *name;
    uint16_t op;
    Side side;
    std::string body;
    uint32_t code;
};

class VmpDecode : public ::testing::TestWithParam<DecodeCase> {};

// The object is handed back through msg, because the elements are read from it after decoding; the
// return value is the decoder's code alone.
uint32_t DecodeFrame(const DecodeCase &c, VmpMsgPtr &msg)
{
    msg.reset(VMP_CreateMsgCls(c.op, nullptr));
    // Reports travel in the request half of their class. The alarm report has the notification
    // type, while the exception report uses the ordinary request type.
    const uint8_t type = c.side == Side::Rsp           ? VMP_MSG_TYPE_RSP
                         : c.op == VMP_OP_ALARM_REPORT ? VMP_MSG_TYPE_NOTIFY
                                                       : VMP_MSG_TYPE_REQ;
    const std::vector<uint8_t> frame = Frame(type, c.op, c.body);
    if (c.side == Side::Rsp) {
        // Copying is checked on its own and must succeed even for broken bodies: it compares the
        // total length with the header, and the elements are judged by the decoder. The code
        // returned below is therefore the decoder's.
        EXPECT_EQ(VMP_CopyRspMsg(msg.get(), frame.data(), static_cast<uint32_t>(frame.size())), VMP_OK);
        return VMP_Decode_Rsp(msg.get());
    }
    EXPECT_EQ(VMP_CopyReqMsg(msg.get(), frame.data(), static_cast<uint32_t>(frame.size())), VMP_OK);
    return VMP_DecodeReq(msg.get());
}

} // namespace

TEST_P(VmpDecode, ReplyDecodesToItsCode)
{
    VmpMsgPtr msg;
    EXPECT_EQ(DecodeFrame(GetParam(), msg), GetParam().code);
}

// Playback answers must keep their element order, while a live answer may come in any order and
// has its own code for a missing element. An element of 90 bytes where the record needs 96 is too
// short. A run of equal tags with lengths 96 and 100, an element with 50 of its 96 bytes, and two
// stray bytes, too few for an element head, are malformed. The marker 632 alone does not make a
// capability answer; it needs a part such as 593.
INSTANTIATE_TEST_SUITE_P(
    Replies, VmpDecode,
    ::testing::Values(
        DecodeCase{"PlaybackOpenInOrder", 202, Side::Rsp, kHandle + kMediaAddr + kNat, VMP_OK},
        DecodeCase{"PlaybackOpenStartingWithMediaAddress", 202, Side::Rsp, kMediaAddr + kHandle + kNat,
                   VMP_ERR_IE_NOT_FOUND},
        DecodeCase{"PlaybackOpenWithoutNat", 202, Side::Rsp, kHandle + kMediaAddr, VMP_ERR_IE_NOT_FOUND},
        DecodeCase{"PlaybackStatusInOrder", 206, Side::Rsp, kHandle + kPlayStatus, VMP_OK},
        DecodeCase{"PlaybackStatusOutOfOrder", 206, Side::Rsp, kPlayStatus + kHandle, VMP_ERR_IE_NOT_FOUND},
        DecodeCase{"PlaybackStatusShortHandle", 206, Side::Rsp, "0300 0200 0000" + kPlayStatus, VMP_ERR_IE_TOO_SHORT},
        DecodeCase{"StartLiveInAnyOrder", 100, Side::Rsp, kNat + kHandle + kMediaAddr, VMP_OK},
        DecodeCase{"StartLiveWithoutNat", 100, Side::Rsp, kMediaAddr + kHandle, VMP_ERR_LIVE_IE_MISSING},
        DecodeCase{"ChannelListWithoutChannels", 501, Side::Rsp, "", VMP_OK},
        DecodeCase{"RecordingListWithoutRecordings", 201, Side::Rsp, "", VMP_OK},
        DecodeCase{"CapabilityWithOnlyTheEndMarker", 506, Side::Rsp, "7802 0400 00000000", VMP_ERR_CAP_NONE},
        DecodeCase{"CapabilityWithTheStreamPart", 506, Side::Rsp,
                   "5102 1800 2a000000" + Zeros(20) + "7802 0400 00000000", VMP_OK},
        DecodeCase{"LoginWithoutDeviceRecord", 0, Side::Rsp, kSession + "f401 0800" + Zeros(8), VMP_ERR_IE_NOT_FOUND},
        DecodeCase{"LoginParamsWithoutAnything", 6, Side::Rsp, "", VMP_ERR_IE_NOT_FOUND},
        DecodeCase{"LogQueryWithoutTotal", 1602, Side::Rsp, "2a02 6400" + Zeros(100), VMP_ERR_IE_NOT_FOUND},
        DecodeCase{"StreamConfigWithoutVersion1Entries", 706, Side::Rsp, "0600 4800" + Zeros(72), VMP_ERR_IE_NOT_FOUND},
        DecodeCase{"ChannelEntryShorterThanItsRecord", 501, Side::Rsp, "3f02 5a00" + Zeros(90), VMP_ERR_IE_TOO_SHORT},
        DecodeCase{"ChannelRunChangingLength", 501, Side::Rsp, kChannel + "3f02 6400" + Zeros(100), VMP_ERR_MALFORMED},
        DecodeCase{"ChannelEntryCutShort", 501, Side::Rsp, kChannel + "3f02 6000" + Zeros(50), VMP_ERR_MALFORMED},
        DecodeCase{"BytesLeftAfterTheLastElement", 501, Side::Rsp, kChannel + "0000", VMP_ERR_MALFORMED},
        DecodeCase{"ExceptionReportWithoutType", 5, Side::Req, kChannelId3, VMP_ERR_IE_NOT_FOUND},
        DecodeCase{"AlarmReportWithChannelAndAlarm", 7, Side::Req, kChannelId3 + kAlarm, VMP_OK},
        DecodeCase{"PresetRequestOutOfOrder", 400, Side::Req, kChannelId3 + kSession + "2b02 0400 04000000",
                   VMP_ERR_IE_NOT_FOUND}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(VmpDecodeValues, PlaybackOpenHandsOutHandleAndNatParameters)
{
    VmpMsgPtr msg;
    ASSERT_EQ(DecodeFrame({"", 202, Side::Rsp, kHandle + kMediaAddr + kNat, 0}, msg), VMP_OK);
    EXPECT_EQ(VMP_ReadIEU32(VMP_GetRspIE(msg.get(), VMP_TAG_HANDLE)), 0x12345678u);
    // The sixteen bytes are compared as text in the order they arrived, so they must be handed out
    // as a plain byte array and not as numbers.
    const auto nat = VMP_ReadIE<VMP_IE_NAT_PARAM_S>(VMP_GetRspIE(msg.get(), VMP_TAG_NAT_PARAM));
    EXPECT_EQ(ToHex(std::vector<uint8_t>(nat.aucData, nat.aucData + 16)), "00112233445566778899aabbccddeeff");
}

// The two words must not be mixed up: ulValue carries the play time 1700000000 and ulCode the
// status 2.
TEST(VmpDecodeValues, PlaybackStatusHandsOutPlayTimeAndStatusWord)
{
    VmpMsgPtr msg;
    ASSERT_EQ(DecodeFrame({"", 206, Side::Rsp, kHandle + kPlayStatus, 0}, msg), VMP_OK);
    const auto status = VMP_ReadIE<VMP_IE_PLAY_CONTROL_S>(VMP_GetRspIE(msg.get(), VMP_TAG_PLAY_CONTROL));
    EXPECT_EQ(status.ulValue, 1700000000u);
    EXPECT_EQ(status.ulCode, 2u);
}

TEST(VmpDecodeValues, AlarmReportKeepsTypeAndTimeBytesAsReceived)
{
    VmpMsgPtr msg;
    ASSERT_EQ(DecodeFrame({"", 7, Side::Req, kChannelId3 + kAlarm, 0}, msg), VMP_OK);
    const auto alarm = VMP_ReadIE<VMP_IE_ALARM_S>(VMP_GetReqIE(msg.get(), VMP_TAG_ALARM));
    EXPECT_EQ(alarm.usType, 3);
    // The type is read as a number, but the eight time bytes stay raw, so whoever uses them has to
    // interpret them.
    EXPECT_EQ(ToHex(std::vector<uint8_t>(alarm.aucTime, alarm.aucTime + 8)), "0102030405060708");
    EXPECT_EQ(VMP_ReadIE<VMP_CHANNEL_ID_S>(VMP_GetReqIE(msg.get(), VMP_TAG_CHANNEL_ID)).ucChannel, 3);
}

TEST(VmpDecodeValues, ChannelListCountsItsEntries)
{
    VmpMsgPtr msg;
    ASSERT_EQ(DecodeFrame({"", 501, Side::Rsp, kChannel + kChannel + kChannel, 0}, msg), VMP_OK);
    EXPECT_EQ(VMP_GetRspIECnt(msg.get(), VMP_TAG_CHANNEL_INFO), 3u);
    // Indexes start at 0, so with three entries 2 is the last one. Index 3 must give null and not
    // whatever follows in the message.
    EXPECT_NE(VMP_GetRspIE(msg.get(), VMP_TAG_CHANNEL_INFO, 2), nullptr);
    EXPECT_EQ(VMP_GetRspIE(msg.get(), VMP_TAG_CHANNEL_INFO, 3), nullptr);
}

TEST(VmpDeviceSide, FailedResponseCarriesTheResultAndTheRequestSequence)
{
    VmpMsgPtr dev(VMP_CreateMsgCls(VMP_OP_LOGIN, nullptr));
    // The request is just a header and is never decoded, although a login has required elements. A
    // refusal needs no more than the sequence number 0x2a and the operation from it.
    const std::vector<uint8_t> req = Frame(VMP_MSG_TYPE_REQ, VMP_OP_LOGIN, "", 0x0000002a);
    ASSERT_EQ(VMP_CopyReqMsg(dev.get(), req.data(), static_cast<uint32_t>(req.size())), VMP_OK);
    ASSERT_EQ(VMP_FillRspMsgHeader(dev.get(), VMP_MSG_TYPE_RSP_FAILED, 50801), VMP_OK);
    // No response was encoded, so the result is a bare 36-byte header with a body length of 0. The
    // result 50801 is 0xc671 and is sent as 71 c6.
    EXPECT_EQ(ToHex(VMP_FlattenMsg(dev->pstRspMsg)), "bcbc0503"
                                                     "0000"
                                                     "71c6"
                                                     "2a000000"
                                                     "00000000"
                                                     "00000000"
                                                     "00000000"
                                                     "00000000"
                                                     "00000000"
                                                     "00000000");
}

// One function fills both report headers and picks the message type by the class: a notification
// for the alarm, a request for the exception.
TEST(VmpDeviceSide, ReportsGoOutAsExceptionRequestAndAlarmNotification)
{
    VmpMsgPtr alarm(VMP_CreateMsgCls(VMP_OP_ALARM_REPORT, nullptr));
    ASSERT_EQ(VMP_EncodeReq(alarm.get()), VMP_OK);
    // The header is filled after encoding, as with requests; the second argument is the sequence
    // number, 10 for the exception below.
    ASSERT_EQ(VMP_FillReportMsgHeader(alarm.get(), 9), VMP_OK);
    EXPECT_EQ(alarm->pstReqMsg->ucMsgType, VMP_MSG_TYPE_NOTIFY);
    EXPECT_EQ(alarm->pstReqMsg->usOpCode, VMP_OP_ALARM_REPORT);

    VmpMsgPtr exception(VMP_CreateMsgCls(VMP_OP_EXCEPTION_REPORT, nullptr));
    ASSERT_EQ(VMP_EncodeReq(exception.get()), VMP_OK);
    ASSERT_EQ(VMP_FillReportMsgHeader(exception.get(), 10), VMP_OK);
    EXPECT_EQ(exception->pstReqMsg->ucMsgType, VMP_MSG_TYPE_REQ);
    EXPECT_EQ(exception->pstReqMsg->usOpCode, VMP_OP_EXCEPTION_REPORT);
    EXPECT_EQ(exception->pstReqMsg->ulSeq, 10u);
}

TEST(VmpCopy, ReceivedLengthMustMatchTheDeclaredBody)
{
    VmpMsgPtr msg(VMP_CreateMsgCls(VMP_OP_CHANNEL_LIST, nullptr));
    // The frame has 36 + 100 = 136 bytes. It is offered with 135, then with 137 after one more
    // byte is added, and then with 35, which does not cover the header.
    std::vector<uint8_t> frame = Frame(VMP_MSG_TYPE_RSP, 501, kChannel);
    EXPECT_EQ(VMP_CopyRspMsg(msg.get(), frame.data(), static_cast<uint32_t>(frame.size() - 1)), VMP_ERR_MALFORMED);
    frame.push_back(0);
    EXPECT_EQ(VMP_CopyRspMsg(msg.get(), frame.data(), static_cast<uint32_t>(frame.size())), VMP_ERR_MALFORMED);
    EXPECT_EQ(VMP_CopyRspMsg(msg.get(), frame.data(), VMP_MSG_HEAD_LEN - 1), VMP_ERR_MALFORMED);
    // A refused copy leaves no response behind, and decoding then reports a missing element
    // instead of following the null pointer.
    EXPECT_EQ(msg->pstRspMsg, nullptr);
    EXPECT_EQ(VMP_Decode_Rsp(msg.get()), VMP_ERR_IE_NOT_FOUND);
}

// ---- stream configuration from a 706 reply -----------------------------------------------------

namespace {

// index 1, enable 1, codec 2, quality 3, mode 4, smooth 5, rate 25, bit rate 2048, GOP 50,
// height 1080, width 1920, input 1920 x 1080 at 25.
const std::string kV1 = "0b02 1800 0101020304051900 0008 3200 3804 8007 8007 3804 19000000";
// index 2, enable 1, codec 4, mode 1, quality 5, smooth 3, rate 30, bit rate 4096, GOP 60,
// height 720, width 1280, input 1280 x 720 at 30.
const std::string kV2 = "9d02 2400 02010401 05000000 03000000 1e000000 00100000 3c000000 d002 0005 0005 d002 1e000000";
const std::string kDevRecord = "0600 4800" + Zeros(72);
// Tag 0x027b is 635, with 8 value bytes: width 0x0500 = 1280, height 0x02d0 = 720 and a 32-bit
// rate of 30.
const std::string kVideoInput = "7b02 0800 0005 d002 1e000000";

// The log callback is a plain function with no room for a test's own data, so the lines go into a
// global. A test that checks them has to clear it first.
std::vector<std::string> g_logs;
void CaptureLog(uint32_t, const char *, uint32_t, const char *text)
{
    g_logs.emplace_back(text);
}

// Decodes a 706 answer and reads the settings of one channel. The body needs the device record and
// at least one version-1 entry, or decoding already fails. rc may be left null when the caller has
// no use for the code.
VMP_VIDEO_CFG_S ConfigFrom(const std::string &body, uint32_t channel, uint32_t *rc = nullptr)
{
    VmpMsgPtr msg;
    EXPECT_EQ(DecodeFrame({"", 706, Side::Rsp, body, 0}, msg), VMP_OK);
    VMP_VIDEO_CFG_S cfg{};
    // The two -1 values stand for what a caller had before the call, and show whether a field
    // without data in the answer is left untouched.
    cfg.iVinWidth = -1;
    cfg.astStreamInfo[0].iBitRate = -1;
    // With 16 local channels, numbers up to 16 are local and read version-1 entries; 17 and above
    // are IP channels and read version-2 entries.
    const uint32_t ret = VMP_GetStreamCfgFromRsp(msg.get(), channel, 16, &cfg, CaptureLog);
    if (rc != nullptr) {
        *rc = ret;
    }
    return cfg;
}

} // namespace

TEST(VmpStreamConfig, LocalChannelReadsTheVersion1Entries)
{
    // Channel 16 is the last local one. The answer also holds a version-2 entry with different
    // numbers, so reading the wrong kind would fail at once: index 1 is version 1 and index 2 is
    // version 2.
    const VMP_VIDEO_CFG_S cfg = ConfigFrom(kDevRecord + kV1 + kV2, 16);
    ASSERT_EQ(cfg.iStreamCnt, 1);
    const VMP_STREAM_CFG_S &s = cfg.astStreamInfo[0];
    EXPECT_EQ(s.byIndex, 1);
    EXPECT_EQ(s.byCodeType, 2);
    EXPECT_EQ(s.byCodeMode, 4);
    EXPECT_EQ(s.iImageQuality, 3);
    EXPECT_EQ(s.iSmoothLevel, 5);
    EXPECT_EQ(s.iFrameRate, 25);
    EXPECT_EQ(s.iBitRate, 2048);
    EXPECT_EQ(s.iGopSize, 50);
    EXPECT_EQ(s.iWidth, 1920);
    EXPECT_EQ(s.iHeight, 1080);
    EXPECT_EQ(s.iVinFrameRate, 25);
    EXPECT_EQ(cfg.iVinWidth, -1); // no element 635: left as the caller had it
}

TEST(VmpStreamConfig, IPChannelReadsTheVersion2Entries)
{
    // Channel 17 is the first IP channel, so this and the test above fix both sides of the limit.
    // The bit rate is the 32-bit 0x1000 = 4096.
    const VMP_VIDEO_CFG_S cfg = ConfigFrom(kDevRecord + kV1 + kV2, 17);
    ASSERT_EQ(cfg.iStreamCnt, 1);
    const VMP_STREAM_CFG_S &s = cfg.astStreamInfo[0];
    EXPECT_EQ(s.byIndex, 2);
    EXPECT_EQ(s.byCodeType, 4);
    EXPECT_EQ(s.byCodeMode, 1);
    EXPECT_EQ(s.iImageQuality, 5);
    EXPECT_EQ(s.iBitRate, 4096);
    EXPECT_EQ(s.iGopSize, 60);
    EXPECT_EQ(s.iWidth, 1280);
    EXPECT_EQ(s.iHeight, 720);
    EXPECT_EQ(s.iVinHeight, 720);
}

// The two version-1 entries must not serve as a substitute: the count is 0 and the preset bit rate
// of -1 stays.
TEST(VmpStreamConfig, IPChannelWithoutVersion2EntriesHasNoStreams)
{
    const VMP_VIDEO_CFG_S cfg = ConfigFrom(kDevRecord + kV1 + kV1, 20);
    EXPECT_EQ(cfg.iStreamCnt, 0);
    EXPECT_EQ(cfg.astStreamInfo[0].iBitRate, -1);
}

TEST(VmpStreamConfig, SixVersion2EntriesAreCutToFive)
{
    // Lines left by earlier tests would break the exact comparison at the end, which allows the
    // one message about the limit and nothing else.
    g_logs.clear();
    const VMP_VIDEO_CFG_S cfg = ConfigFrom(kDevRecord + kV1 + kV2 + kV2 + kV2 + kV2 + kV2 + kV2, 20);
    EXPECT_EQ(cfg.iStreamCnt, 5);
    EXPECT_EQ(g_logs, std::vector<std::string>{"limit stream cnt 6 to 5"});
}

TEST(VmpStreamConfig, CountIsCutToTheEntriesTheReplyHolds)
{
    // Two version-2 entries set the count, but a local channel reads the single version-1 entry.
    const VMP_VIDEO_CFG_S cfg = ConfigFrom(kDevRecord + kV1 + kV2 + kV2, 3);
    // The count would be 2, but reading a second version-1 entry would go past what the answer
    // holds, so the smaller number wins.
    EXPECT_EQ(cfg.iStreamCnt, 1);
}

TEST(VmpStreamConfig, VideoInputElementFillsTheInputFields)
{
    // The body has no version-2 entry, so element 635 is read whether or not one is present. Its
    // values replace the -1 that ConfigFrom put into iVinWidth.
    const VMP_VIDEO_CFG_S cfg = ConfigFrom(kDevRecord + kV1 + kVideoInput, 1);
    EXPECT_EQ(cfg.iVinWidth, 1280);
    EXPECT_EQ(cfg.iVinHeight, 720);
    EXPECT_EQ(cfg.iVinFrameRate, 30);
}
