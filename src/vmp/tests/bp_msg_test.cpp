// The message library: building and flattening, finding, walking, and staying inside a
// received message whatever its element lengths say.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "vmp/bp_msg.h"
#include "vmp/msg/vmp_msg.h"
#include "vmp_test_util.h"

using namespace vmp_test;

namespace {

// Exercises the message library from both ends. Messages under construction are created, extended
// and flattened, and the resulting bytes compared as hex; received messages are made from hex
// bodies by Frame, held in a RecvMsg, then searched and walked. The two kinds are not
// interchangeable: elements added to a message under construction are not found by the search
// calls. Created messages are owned by MsgPtr, whose deleter hands them to BP_FreeMsgData. The
// allocation hook is global, so the test that installs it also removes it.
struct MsgDeleter {
    void operator()(VMP_MSG_HEAD_S *head) const { BP_FreeMsgData(head); }
};
using MsgPtr = std::unique_ptr<VMP_MSG_HEAD_S, MsgDeleter>;

// Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
// returns one. If creation fails and head stays null, the pointer is empty and its deleter does
// not run.
MsgPtr NewMsg()
{
    VMP_MSG_HEAD_S *head = nullptr;
    EXPECT_EQ(BP_CreateMsg(&head), VMP_OK);
    return MsgPtr(head);
}

// Offset of an element inside the received message, for pointer checks.
size_t OffsetIn(const RecvMsg &msg, const BP_IE_S *ie)
{
    // Counted from the start of the header, so the first element of a body is at VMP_MSG_HEAD_LEN,
    // not at 0.
    return reinterpret_cast<const uint8_t *>(ie) - reinterpret_cast<const uint8_t *>(msg.head);
}

} // namespace

TEST(BpMsg, NewMessageFlattensToTheBareHeader)
{
    MsgPtr msg = NewMsg();
    // The 36 header bytes a new message starts with. The word at offset 28 is the body length, 0
    // here because no element was added.
    EXPECT_EQ(ToHex(VMP_FlattenMsg(msg.get())), "bcbc0500"
                                                "0000"
                                                "0000"
                                                "00000000"
                                                "00000000"
                                                "00000000"
                                                "00000000"
                                                "00000000"
                                                "00000000"
                                                "00"
                                                "000000");
}

TEST(BpMsg, BlocksFlattenInOrderOfAddition)
{
    MsgPtr msg = NewMsg();
    BP_IE_S *ie = nullptr;
    ASSERT_EQ(BP_AddIE(msg.get(), 3, 4, &ie), VMP_OK);
    // One of the four value bytes is written. The other three must flatten as zeros (11000000
    // below), so a new element's value has to start out cleared.
    BP_IEValue(ie)[0] = 0x11;
    ASSERT_EQ(BP_AddIEArray(msg.get(), 575, 2, 0, &ie), VMP_OK); // count 0 adds nothing
    EXPECT_EQ(ie, nullptr);
    ASSERT_EQ(BP_AddIEArray(msg.get(), 575, 2, 2, &ie), VMP_OK);
    // An array addition returns its first element; the others are reached by index. Writing byte 1
    // of element 1 gives 0022 at the very end, while element 0 stays 0000.
    BP_IEValue(BP_IEAt(ie, 1))[1] = 0x22;
    // Element heads count towards the body length: 4 + 4 for the single element and 2 * (4 + 2)
    // for the array make 20, which is the 14000000 in the flattened header.
    EXPECT_EQ(msg->ulBodyLen, 8u + 2 * 6u);
    EXPECT_EQ(ToHex(VMP_FlattenMsg(msg.get())), "bcbc0500"
                                                "0000"
                                                "0000"
                                                "00000000"
                                                "00000000"
                                                "00000000"
                                                "00000000"
                                                "00000000"
                                                "14000000"
                                                "00"
                                                "000000"
                                                "0300"
                                                "0400"
                                                "11000000"
                                                "3f02"
                                                "0200"
                                                "0000"
                                                "3f02"
                                                "0200"
                                                "0022");
}

TEST(BpMsg, FindIEArrayCountsOnlyTheFirstRunOfTheTag)
{
    // Tags are little-endian, so 3f02 is 575. The tag 2 element splits the 575s into a run of two
    // and a later single one, which must not be counted.
    RecvMsg msg(Frame(VMP_MSG_TYPE_RSP, 501, "3f02 0200 0101  3f02 0200 0202  0200 0000  3f02 0200 0303"));
    BP_IE_S *first = nullptr;
    uint16_t cnt = 0;
    ASSERT_EQ(BP_FindIEArray(msg.head, 575, &first, &cnt), VMP_OK);
    EXPECT_EQ(cnt, 2);
    EXPECT_EQ(OffsetIn(msg, first), VMP_MSG_HEAD_LEN);
    EXPECT_EQ(BP_IEValue(BP_IEAt(first, 1))[0], 0x02);

    // Both outputs still hold the previous hit, so the null and the 0 checked next prove that a
    // failed search clears them.
    EXPECT_EQ(BP_FindIEArray(msg.head, 4, &first, &cnt), VMP_ERR_IE_NOT_FOUND);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(cnt, 0);
}

TEST(BpMsg, FindIEReturnsTheFirstElementWithTheTag)
{
    // Tag 3 occurs on both sides of tag 2 with different values, so the aa read below tells the
    // first occurrence from the second.
    RecvMsg msg(Frame(VMP_MSG_TYPE_RSP, 0, "0300 0200 aaaa  0200 0000  0300 0200 bbbb"));
    BP_IE_S *ie = nullptr;
    ASSERT_EQ(BP_FindIE(msg.head, 2, &ie), VMP_OK);
    // The element in front takes a 4-byte head and a 2-byte value, which puts tag 2 six bytes into
    // the body.
    EXPECT_EQ(OffsetIn(msg, ie), VMP_MSG_HEAD_LEN + 6);
    ASSERT_EQ(BP_FindIE(msg.head, 3, &ie), VMP_OK);
    EXPECT_EQ(BP_IEValue(ie)[0], 0xaa);
    EXPECT_EQ(BP_FindIE(msg.head, 9, &ie), VMP_ERR_IE_NOT_FOUND);
    EXPECT_EQ(ie, nullptr);
}

TEST(BpMsg, WalkVisitsEveryElementThenReportsTheEnd)
{
    // The lengths 0, 1 and 0 show that elements follow each other without padding: after the
    // one-byte value the next head begins at an odd offset. The last tag, fe01, is 510.
    RecvMsg msg(Frame(VMP_MSG_TYPE_RSP, 0, "0300 0000  0500 0100 ff  fe01 0000"));
    std::vector<uint16_t> tags;
    BP_IE_S *ie = nullptr;
    // The same variable is the previous element and the output. Null starts the walk, and the call
    // that finds no further element sets it back to null, as checked after the loop.
    while (BP_NextIE(msg.head, ie, &ie) == VMP_OK) {
        tags.push_back(BP_IETag(ie));
    }
    EXPECT_EQ(tags, (std::vector<uint16_t>{3, 5, 510}));
    EXPECT_EQ(ie, nullptr);
}

TEST(BpMsg, WalkOfAnEmptyBodyEndsAtOnce)
{
    RecvMsg msg(Frame(VMP_MSG_TYPE_RSP, 6, ""));
    BP_IE_S *ie = nullptr;
    EXPECT_EQ(BP_NextIE(msg.head, nullptr, &ie), VMP_ERR_IE_NOT_FOUND);
    EXPECT_EQ(ie, nullptr);
    // No elements at all still tile a body of length 0, so an empty body is well formed although
    // the walk finds nothing in it.
    EXPECT_EQ(BP_CheckMsgBody(msg.head), VMP_OK);
}

TEST(BpMsg, MessageUnderConstructionIsNotSearched)
{
    MsgPtr msg = NewMsg();
    BP_IE_S *ie = nullptr;
    ASSERT_EQ(BP_AddIE(msg.get(), 3, 4, &ie), VMP_OK);
    // Tag 3 was added a line earlier and the body length is no longer 0, yet the search must not
    // report it. Code that needs to look up elements has to work on a received message.
    EXPECT_EQ(BP_FindIE(msg.get(), 3, &ie), VMP_ERR_IE_NOT_FOUND);
    EXPECT_EQ(BP_NextIE(msg.get(), nullptr, &ie), VMP_ERR_IE_NOT_FOUND);
    EXPECT_EQ(BP_CheckMsgBody(msg.get()), VMP_ERR_MALFORMED);
}

// Received bodies whose elements do not tile them. Each is held in a buffer of exactly the
// received size, so a read past it is caught by AddressSanitizer.
struct MalformedCase {
    // Becomes the suffix of the generated test's name, so it must be unique and made of characters
    // GoogleTest accepts there; spaces or dashes would not do.
    const char *name;
    std::string bodyHex;
    int64_t declaredBodyLen;        // -1: the real body length
    std::vector<uint16_t> walkable; // tags a walk yields before it stops
};

class BpMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(BpMalformed, SearchesAndWalksStopInsideTheMessage)
{
    const MalformedCase &c = GetParam();
    std::vector<uint8_t> bytes = Frame(VMP_MSG_TYPE_RSP, 501, c.bodyHex);
    if (c.declaredBodyLen >= 0) {
        const auto len = static_cast<uint32_t>(c.declaredBodyLen);
        // Offset 28 is the header's body length. The copy uses the host's byte order, which
        // matches the frame on a little-endian machine.
        std::memcpy(bytes.data() + 28, &len, 4);
    }
    RecvMsg msg(bytes);

    EXPECT_EQ(BP_CheckMsgBody(msg.head), VMP_ERR_MALFORMED);
    std::vector<uint16_t> tags;
    BP_IE_S *ie = nullptr;
    // Elements ahead of the bad one are still delivered, so a caller can have handled part of a
    // body before the walk stops. BP_CheckMsgBody is the call that judges the body as a whole.
    while (BP_NextIE(msg.head, ie, &ie) == VMP_OK) {
        tags.push_back(BP_IETag(ie));
    }
    EXPECT_EQ(tags, c.walkable);
    // The tag of the bad element is never reported as found.
    EXPECT_EQ(BP_FindIE(msg.head, 575, &ie), VMP_ERR_IE_NOT_FOUND);
    // Preset to a value no case could produce, so the 0 below must have been written by the
    // failing search.
    uint16_t cnt = 7;
    EXPECT_EQ(BP_FindIEArray(msg.head, 575, &ie, &cnt), VMP_ERR_IE_NOT_FOUND);
    EXPECT_EQ(cnt, 0);
}

// In each case a good element is followed by a bad one with tag 575: a length of 0x60 = 96 with 5
// bytes present, 3 bytes of a 4-byte head, and a length of 65535 with nothing behind it. In the
// case declaring 400, the length of 8 fits the declared body but only 4 value bytes were received,
// so the declared length alone cannot be the bound.
INSTANTIATE_TEST_SUITE_P(
    Bodies, BpMalformed,
    ::testing::Values(MalformedCase{"LengthRunsPastTheBody", "0300 0000  3f02 6000 0102030405", -1, {3}},
                      MalformedCase{"HeadCutShort", "0300 0000  3f02 60", -1, {3}},
                      MalformedCase{"BodyLengthBeyondTheReceivedBytes", "0300 0000  3f02 0800 01020304", 400, {3}},
                      MalformedCase{"MaximalLengthAtTheEnd", "0200 0000  3f02 ffff", -1, {2}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BpMsg, ReceiveBufferSizeStaysWithinTheFrameLimits)
{
    // A non-null start value, so that the null check proves the refused call cleared the output.
    VMP_MSG_HEAD_S *head = reinterpret_cast<VMP_MSG_HEAD_S *>(1);
    EXPECT_EQ(BP_AllocRecvMsg(VMP_MSG_HEAD_LEN - 1, &head), VMP_ERR_MALFORMED);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(BP_AllocRecvMsg(VMP_MAX_MSG_LEN + 1, &head), VMP_ERR_MALFORMED);
    // A size of exactly one header is the smallest accepted: a message with an empty body.
    ASSERT_EQ(BP_AllocRecvMsg(VMP_MSG_HEAD_LEN, &head), VMP_OK);
    BP_FreeMsgData(head);
}

TEST(BpMsg, AddingBeyondTheFrameLimitIsRefused)
{
    MsgPtr msg = NewMsg();
    BP_IE_S *ie = nullptr;
    // Each element takes 4 + 96 = 100 bytes, so after this many fewer than 100 bytes remain and
    // not even one more would fit.
    const uint32_t fits = (VMP_MAX_MSG_LEN - VMP_MSG_HEAD_LEN) / (BP_IE_HEAD_LEN + 96);
    ASSERT_EQ(BP_AddIEArray(msg.get(), 575, 96, fits, &ie), VMP_OK);
    EXPECT_EQ(BP_AddIEArray(msg.get(), 575, 96, 1000, &ie), VMP_ERR_NO_MEMORY);
    EXPECT_EQ(ie, nullptr);
    // In 32 bits, 0xFFFFFFFF * 100 wraps to -100. Added to the current length it would give a
    // smaller total that passes the limit, so the check has to hold without wrapping.
    EXPECT_EQ(BP_AddIEArray(msg.get(), 575, 96, 0xFFFFFFFFu, &ie), VMP_ERR_NO_MEMORY);
    EXPECT_EQ(msg->ulBodyLen, fits * (BP_IE_HEAD_LEN + 96));
}

TEST(BpMsg, NoMemoryFailsTheAdditionAndKeepsTheMessage)
{
    MsgPtr msg = NewMsg();
    BP_IE_S *ie = nullptr;
    // No allocation may succeed from here on. The message was created before the hook was set, so
    // the calls below fail on their own allocations.
    g_allocsLeft = 0;
    BP_SetCallocHook(FailingCalloc);
    EXPECT_EQ(BP_AddIE(msg.get(), 3, 4, &ie), VMP_ERR_NO_MEMORY);
    // Flattening needs a buffer of its own and reports the failure as a null pointer, not as a
    // code.
    EXPECT_EQ(BP_BuildFlatMsg(msg.get()), nullptr);
    VMP_MSG_HEAD_S *other = nullptr;
    EXPECT_EQ(BP_CreateMsg(&other), VMP_ERR_NO_MEMORY);
    // The hook is shared by the whole test program; left in place it would make later tests fail
    // on allocation.
    BP_SetCallocHook(nullptr);
    EXPECT_EQ(ie, nullptr);
    EXPECT_EQ(msg->ulBodyLen, 0u);
}
