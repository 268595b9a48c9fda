// Byte order: big-endian messages from a recorder become host order; conversion touches only
// the listed fields lying inside each element and never goes past the message.
#include <gtest/gtest.h>

#include "vmp/msg/vmp_msg.h"
#include "vmp_test_util.h"

using namespace vmp_test;

TEST(VmpConvert, BigEndianHeaderAndHandleAreReadInHostOrder)
{
    // Byte 32 is 01, which marks the fields as big-endian. The body length 0x10 covers two
    // elements of 8 bytes each, a 4-byte head and a 4-byte value.
    std::vector<uint8_t> msg = Hex("bcbc0502"
                                   "0064"
                                   "c671"
                                   "00000007"
                                   "00000000"
                                   "000000fe"
                                   "00000001"
                                   "00000002"
                                   "00000010"
                                   "01000000"
                                   "0003 0004 11223344"
                                   "0284 0004 aabbccdd");
    ASSERT_EQ(VMP_ConvertRecvMsg(msg.data(), static_cast<uint32_t>(msg.size())), VMP_OK);
    // The order byte goes from 01 to 00 along with the swap, so the message describes itself
    // correctly afterwards and is not swapped back by a second conversion. The single bytes at the
    // front stay in place. Element 644 (0x0284) gets its tag and length swapped, but its value
    // aabbccdd is left as received.
    EXPECT_EQ(ToHex(msg), ToHex(Hex("bcbc0502"
                                    "6400"
                                    "71c6"
                                    "07000000"
                                    "00000000"
                                    "fe000000"
                                    "01000000"
                                    "02000000"
                                    "10000000"
                                    "00000000"
                                    "0300 0400 44332211"
                                    "8402 0400 aabbccdd")));

    RecvMsg recv(msg);
    // 0x0064 is 100, 0xc671 is 50801 and 0xfe is 254: the header is now readable through plain
    // struct fields.
    EXPECT_EQ(recv.head->usOpCode, 100);
    EXPECT_EQ(recv.head->usResult, 50801);
    EXPECT_EQ(recv.head->ulSeq, 7u);
    EXPECT_EQ(recv.head->ulWord16, 254u);
    EXPECT_EQ(recv.head->ulBodyLen, 16u);
    EXPECT_EQ(recv.head->ucByteOrder, VMP_BYTE_ORDER_LITTLE);
}

TEST(VmpConvert, RecordingSwapsItsThreeWordsAndKeepsItsName)
{
    const std::string name = Text("ch01-20240101-0800", 64);
    // The body has 0x50 = 80 bytes: a 4-byte head and the 76 bytes of element 510, which are a
    // 64-byte name and three 32-bit words.
    std::vector<uint8_t> msg = Hex("bcbc0502"
                                   "00c9"
                                   "0000"
                                   "00000001"
                                   "00000000"
                                   "00000000"
                                   "00000000"
                                   "00000000"
                                   "00000050"
                                   "01000000"
                                   "01fe 004c" +
                                   name +
                                   "00000003"
                                   "5f5e1000"
                                   "5f5e1e10");
    ASSERT_EQ(VMP_ConvertRecvMsg(msg.data(), static_cast<uint32_t>(msg.size())), VMP_OK);
    // The same name text stands on both sides of the comparison, so a swap reaching into the 64
    // name bytes would fail here.
    EXPECT_EQ(ToHex(std::vector<uint8_t>(msg.begin() + VMP_MSG_HEAD_LEN, msg.end())), ToHex(Hex("fe01 4c00" + name +
                                                                                                "03000000"
                                                                                                "00105e5f"
                                                                                                "101e5e5f")));

    RecvMsg recv(msg);
    BP_IE_S *ie = nullptr;
    ASSERT_EQ(BP_FindIE(recv.head, VMP_TAG_RECORD, &ie), VMP_OK);
    const auto rec = VMP_ReadIE<VMP_IE_RECORD_S>(ie);
    // 0x5f5e1000 is 1600000000, and the end is 0xe10 = 3600 seconds later. Reading through the
    // record type also proves that the swapped words lie at the offsets the struct gives them.
    EXPECT_EQ(rec.ulType, 3u);
    EXPECT_EQ(rec.ulStart, 1600000000u);
    EXPECT_EQ(rec.ulEnd, 1600003600u);
}

TEST(VmpConvert, FieldsNotWhollyInsideAShortElementAreLeftAlone)
{
    // Element 510 of 66 bytes: its u32 at 64 would end at 68, past the element.
    std::vector<uint8_t> msg = Hex("bcbc0502"
                                   "00c9"
                                   "0000"
                                   "00000001"
                                   "00000000"
                                   "00000000"
                                   "00000000"
                                   "00000000"
                                   "00000046"
                                   "01000000"
                                   "01fe 0042" +
                                   Zeros(64) + "1234");
    // A short element is no error for the conversion, which still returns VMP_OK; judging an
    // element's length against its record is the decoder's work.
    ASSERT_EQ(VMP_ConvertRecvMsg(msg.data(), static_cast<uint32_t>(msg.size())), VMP_OK);
    // Tag and length are swapped, since the element's head is complete, while the two value bytes
    // 12 34 keep their order. Swapping four bytes at offset 64 would have written two bytes past
    // the message.
    EXPECT_EQ(ToHex(std::vector<uint8_t>(msg.begin() + VMP_MSG_HEAD_LEN, msg.end())),
              ToHex(Hex("fe01 4200" + Zeros(64) + "1234")));
}

TEST(VmpConvert, ConversionStopsAtAnElementRunningPastTheBody)
{
    // Eight bytes placed behind the message in the same buffer; a write past the end of the
    // message would change them.
    const std::string guard = "eeeeeeeeeeeeeeee";
    // The body of 0x14 = 20 bytes holds one whole element of 8 bytes and a second one that claims
    // 0xc8 = 200 value bytes but has only 8.
    std::vector<uint8_t> buf = Hex("bcbc0502"
                                   "00c9"
                                   "0000"
                                   "00000001"
                                   "00000000"
                                   "00000000"
                                   "00000000"
                                   "00000000"
                                   "00000014"
                                   "01000000"
                                   "0003 0004 00000005"
                                   "01fe 00c8 0102030405060708" +
                                   guard);
    // Two hex digits make one byte, so half the guard's text length is taken off and the call is
    // told about 56 bytes only.
    const uint32_t msgLen = static_cast<uint32_t>(buf.size() - guard.size() / 2);
    EXPECT_EQ(VMP_ConvertRecvMsg(buf.data(), msgLen), VMP_ERR_MALFORMED);
    // The first element stays converted and the second keeps even its head as received. After
    // VMP_ERR_MALFORMED the message is therefore partly in either order and must not be decoded.
    EXPECT_EQ(ToHex(std::vector<uint8_t>(buf.begin() + VMP_MSG_HEAD_LEN, buf.end())),
              ToHex(Hex("0300 0400 05000000"
                        "01fe 00c8 0102030405060708" +
                        guard)));
}

TEST(VmpConvert, BodyLengthThatDisagreesWithTheReceivedBytesIsReported)
{
    std::vector<uint8_t> msg = Hex("bcbc0502"
                                   "00c9"
                                   "0000"
                                   "00000001"
                                   "00000000"
                                   "00000000"
                                   "00000000"
                                   "00000000"
                                   "00000020"
                                   "01000000"
                                   "0003 0004 00000005");
    // The header announces 0x20 = 32 body bytes but only 8 follow. The call after it passes 35
    // bytes, one too few for a header, so the length field may not be relied on at all.
    EXPECT_EQ(VMP_ConvertRecvMsg(msg.data(), static_cast<uint32_t>(msg.size())), VMP_ERR_MALFORMED);
    EXPECT_EQ(VMP_ConvertRecvMsg(msg.data(), VMP_MSG_HEAD_LEN - 1), VMP_ERR_MALFORMED);
}

TEST(VmpConvert, MessageAlreadyInHostOrderIsLeftAlone)
{
    // Frame builds this message with its fields in little-endian order, here an element 510 of 8
    // bytes. A conversion that ignored the order flag would swap it and break the comparison
    // below.
    std::vector<uint8_t> msg = Frame(VMP_MSG_TYPE_RSP, 201, "fe01 0800 0300000004000000");
    const std::vector<uint8_t> before = msg;
    EXPECT_EQ(VMP_ConvertRecvMsg(msg.data(), static_cast<uint32_t>(msg.size())), VMP_OK);
    EXPECT_EQ(msg, before);
}

TEST(VmpConvert, MessageBuiltOnABigEndianHostIsSentLittleEndian)
{
    // What a big-endian host builds (flag 0, fields in its own order) ...
    std::vector<uint8_t> msg = Hex("bcbc0500"
                                   "0642"
                                   "0000"
                                   "00000009"
                                   "00000000"
                                   "000000fe"
                                   "00000000"
                                   "00000000"
                                   "00000024"
                                   "00000000"
                                   "0001 0018 0002 0000 c0a80164" +
                                   Zeros(12) +
                                   "1770 0000"
                                   "0229 0004 0001 0102");
    // The third argument names the order the fields are in now, which lets a little-endian machine
    // play the big-endian sender. The flag byte is 0 before and after, so it cannot be what tells
    // the function to swap. The body of 36 bytes holds element 1 with 24 value bytes and element
    // 553 with 4. In element 1 the 16-bit 0002 and 1770 are swapped around the address, and in
    // element 553 two 16-bit values are swapped separately: 0001 0102 becomes 0100 0201.
    ASSERT_EQ(VMP_ConvertMsgOrder(msg.data(), static_cast<uint32_t>(msg.size()), VMP_BYTE_ORDER_BIG), VMP_OK);
    // ... goes out little-endian; the IPv4 address stays in network order.
    EXPECT_EQ(ToHex(msg), ToHex(Hex("bcbc0500"
                                    "4206"
                                    "0000"
                                    "09000000"
                                    "00000000"
                                    "fe000000"
                                    "00000000"
                                    "00000000"
                                    "24000000"
                                    "00000000"
                                    "0100 1800 0200 0000 c0a80164" +
                                    Zeros(12) +
                                    "7017 0000"
                                    "2902 0400 0100 0201")));
    // On this (little-endian) host the send conversion changes nothing.
    const std::vector<uint8_t> before = msg;
    // The send conversion takes the order from the host instead of an argument. Running it on the
    // finished message shows that already little-endian data is not swapped twice.
    EXPECT_EQ(VMP_ConvertSendMsg(msg.data(), static_cast<uint32_t>(msg.size())), VMP_OK);
    EXPECT_EQ(msg, before);
}
