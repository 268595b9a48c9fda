// Reception building blocks without sockets: '$' framing of a TCP byte stream, the NAT
// opening packet, the packet queue, and the bit-rate and packet statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "com_public.h"
#include "module_net.h"
#include "module_queue.h"
#include "play_test_util.h"

using namespace playtest;

namespace {

// Feeds hand-built bytes and made-up times straight into the reception functions, so results
// depend on neither network timing nor the wall clock. Framed and Head write the four-byte head of
// '$', channel and a 16-bit length with the high byte first, so 300 becomes 0x01, 0x2C. Deframe
// plays the receive loop around XXNET_TcpFrame, and the framing tests compare its packets with
// those put in. The queue tests initialise, add, get and free in that order, and the statistics
// tests pass their own clock readings.
Bytes Framed(uint8_t channel, const Bytes &pkt)
{
    return Cat({{0x24, channel, (uint8_t)(pkt.size() >> 8), (uint8_t)pkt.size()}, pkt});
}

// A head on its own lets a test announce a length that the bytes after it do not match, such as
// 10241 followed by 100 bytes.
Bytes Head(uint8_t channel, uint16_t len)
{
    return {0x24, channel, (uint8_t)(len >> 8), (uint8_t)len};
}

// Runs the framing over a byte stream that arrives in the given reads, as the receive thread
// does, and returns the packets it hands out.
std::vector<Bytes> Deframe(const std::vector<Bytes> &reads)
{
    // XXNET_TcpFrame receives the addresses of both pointers and can exchange them, so the loop
    // works through recv and tmp and not through a and b.
    Bytes a(XX_TCP_RECV_BUF_SIZE), b(XX_TCP_RECV_BUF_SIZE);
    uint8_t *recv = a.data(), *tmp = b.data();
    uint32_t recvLen = 0, tmpLen = 0;
    std::vector<Bytes> packets;
    size_t next = 0, used = 0; // read index and bytes of it already delivered
    // The bound ends the test if the framing stops making progress; an open loop would hang.
    for (int guard = 0; guard < 100000; ++guard) {
        uint32_t pkt = 0, room = 0;
        uint32_t r = XXNET_TcpFrame(&recv, &recvLen, &tmp, &tmpLen, &pkt, &room);
        if (r == XX_OK) {
            EXPECT_EQ(recvLen, pkt + XX_INTERLEAVED_HEAD_LEN);
            packets.emplace_back(recv + XX_INTERLEAVED_HEAD_LEN, recv + XX_INTERLEAVED_HEAD_LEN + pkt);
            // recvLen covers just the head and this packet, as checked above, so clearing it
            // discards only what was delivered.
            recvLen = 0;
            continue;
        }
        EXPECT_EQ(r, XX_ERR_TCP_MORE);
        // No room means the framing wants another call before it can take more bytes.
        if (room == 0)
            continue;
        // The framing wants more but the stream is over, so an incomplete packet is not returned.
        if (next == reads.size())
            break;
        // One read may be delivered in pieces, limited by the room, the read maximum and what is
        // left of it. With 304 bytes left and room for 100, used advances to 100 and next stays.
        size_t n = std::min<size_t>({room, XX_TCP_READ_MAX, reads[next].size() - used});
        std::copy(reads[next].begin() + (long)used, reads[next].begin() + (long)(used + n), recv + recvLen);
        recvLen += (uint32_t)n;
        used += n;
        if (used == reads[next].size()) {
            ++next;
            used = 0;
        }
    }
    return packets;
}

// One read per byte cuts the stream at every possible place, inside heads as well as payloads.
std::vector<Bytes> Bytewise(const Bytes &b)
{
    std::vector<Bytes> out;
    for (uint8_t c : b)
        out.push_back({c});
    return out;
}

} // namespace

TEST(TcpFraming, InterleavedStreamsGiveTheirPackets)
{
    const Bytes p1 = Filled(300, 1), p2 = Filled(20, 2), p3 = Filled(1000, 3);
    const Bytes rtcp = {0x80, 0xC8, 0x00, 0x06, 1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes big = Filled(XPLAYER_MAX_PACKET_LEN, 4);
    const Bytes f1 = Framed(0, p1);
    // Channels 0 and 2 are delivered while 1 and 3 are dropped. In the junk case the first stray
    // '$' is followed by 0x24 as its channel and 0x2400 (9216) as its length, and p2 must still
    // come out, so a '$' alone does not make a head.
    struct Case {
        const char *name;
        std::vector<Bytes> reads;
        std::vector<Bytes> packets;
    } cases[] = {
        {"two packets in one read", {Cat({Framed(0, p1), Framed(0, p2)})}, {p1, p2}},
        {"head split after two bytes", {Bytes(f1.begin(), f1.begin() + 2), Bytes(f1.begin() + 2, f1.end())}, {p1}},
        {"byte by byte", Bytewise(Cat({Framed(0, p2), Framed(2, p1)})), {p2, p1}},
        {"junk before and between", {Cat({{'x', 'y', 'z'}, Framed(0, p1), {'j', '$', '$'}, Framed(0, p2)})}, {p1, p2}},
        {"channel 1 is skipped", {Cat({Framed(0, p1), Framed(1, rtcp), Framed(0, p2)})}, {p1, p2}},
        {"channel 3 is skipped", {Cat({Framed(3, rtcp), Framed(2, p3)})}, {p3}},
        {"length above the limit drops what is held", {Cat({Head(0, 10241), Filled(100, 5)}), Framed(0, p1)}, {p1}},
        {"length just above a queue slot drops what is held",
         {Cat({Head(0, (uint16_t)(XPLAYER_MAX_PACKET_LEN + 1)), Filled(50, 6)}), Framed(0, p2)},
         {p2}},
        {"largest packet a slot holds", {Framed(0, big), Framed(0, p2)}, {big, p2}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Deframe(c.reads), c.packets) << c.name;
    }
}

// If the last junk byte were thrown away with the rest, the second read would begin at the channel
// byte and the packet would be lost.
TEST(TcpFraming, HeadAtTheEndOfJunkIsKeptForTheNextRead)
{
    const Bytes p = Filled(64, 7);
    Bytes f = Framed(0, p);
    // The '$' arrives as the last byte of a read full of junk.
    EXPECT_EQ(Deframe({Cat({Filled(500, 9), {0x24}}), Bytes(f.begin() + 1, f.end())}), (std::vector<Bytes>{p}));
}

TEST(NatPacket, LayoutCarriesTheIdentifier)
{
    XXNAT_S nat{};
    const char id[] = "0123456789ABCDEF";
    XXNET_SetNatId(&nat, reinterpret_cast<const uint8_t *>(id));
    uint8_t pkt[XX_NAT_PKT_LEN];
    XXNET_BuildNatPkt(&nat, pkt);
    // The length 0x0018 is 24 and counts what follows the four-byte head: six fixed bytes, the
    // sixteen characters of id and two zeros.
    Bytes expect = Cat(
        {{0x24, 0x00, 0x00, 0x18, 0xFF, 0xFD, 0x00, 0x30, 0x00, 0x01}, Bytes(id, id + XX_NAT_ID_LEN), {0x00, 0x00}});
    EXPECT_EQ(Bytes(pkt, pkt + XX_NAT_PKT_LEN), expect);
}

TEST(PacketQueue, QueueOf500Holds499)
{
    XXQUEUE_S q{};
    ASSERT_EQ(XXQUEUE_InitPacketBuffer(&q, 500), XX_OK);
    for (uint32_t i = 0; i < 499; ++i) {
        // The index is stored low byte first so the order can be checked on the way out: 300
        // becomes 44 and 1, read back as 44 + 256.
        uint8_t b[4] = {(uint8_t)i, (uint8_t)(i >> 8), 1, 2};
        ASSERT_EQ(XXQUEUE_AddPacket(b, sizeof(b), &q), XX_OK) << i;
    }
    uint8_t b[4] = {};
    // A full queue refuses the new packet and keeps the ones it already holds.
    EXPECT_EQ(XXQUEUE_AddPacket(b, sizeof(b), &q), XX_ERR_QUEUE_FULL);
    uint32_t count = 0;
    XXQUEUE_GetCount(&q, &count);
    EXPECT_EQ(count, 499u);
    // Packets come out in order; the dropped one never does.
    for (uint32_t i = 0; i < 499; ++i) {
        uint8_t *data = nullptr;
        uint32_t len = 0;
        ASSERT_EQ(XXQUEUE_GetPacket(&q, &data, &len), XX_OK);
        ASSERT_EQ(len, 4u);
        EXPECT_EQ(data[0] | (data[1] << 8), (int)i);
    }
    uint8_t *data = nullptr;
    uint32_t len = 0;
    EXPECT_EQ(XXQUEUE_GetPacket(&q, &data, &len), XX_ERR_QUEUE_EMPTY);
    XXQUEUE_FreePacketBuffer(&q);
}

TEST(PacketQueue, PacketLongerThanASlotIsRefused)
{
    XXQUEUE_S q{};
    ASSERT_EQ(XXQUEUE_InitPacketBuffer(&q, 500), XX_OK);
    Bytes ok = Filled(XX_QUEUE_MAX_PACKET, 1), tooLong = Filled(XX_QUEUE_MAX_PACKET + 1, 2);
    EXPECT_EQ(XXQUEUE_AddPacket(tooLong.data(), (uint32_t)tooLong.size(), &q), XX_ERR_PARAM);
    EXPECT_EQ(XXQUEUE_AddPacket(ok.data(), (uint32_t)ok.size(), &q), XX_OK);
    uint8_t *data = nullptr;
    uint32_t len = 0;
    // The first packet out is the accepted one, so the refused one left nothing behind in the
    // queue.
    ASSERT_EQ(XXQUEUE_GetPacket(&q, &data, &len), XX_OK);
    EXPECT_EQ(Bytes(data, data + len), ok);
    XXQUEUE_FreePacketBuffer(&q);
}

namespace {
// Splits milliseconds into whole seconds and a remainder: 2510 gives 2 and 510.
XX_TIME_S At(uint64_t ms)
{
    return XX_TIME_S{ms / 1000, (uint32_t)(ms % 1000)};
}
} // namespace

TEST(Statistics, BitRateIsTheMeanOfTheLastTwoWindows)
{
    XXSTAT_S st{};
    // The first window starts at a known time, so its length does not depend on a zero start
    // value.
    st.stBitRateStart = At(1000000);
    // 100,000 bytes per second in 10 ms packets, until the first window closes.
    for (uint64_t t = 10; t <= 2510; t += 10) {
        // 251 packets of 1000 bytes over 2510 ms make exactly 100,000 bytes per second; ulBitRate
        // is in bytes, hence the factor 8 in the check.
        XX_TIME_S now = At(1000000 + t);
        XXNET_StatBitRateAt(1000, &st, &now);
    }
    EXPECT_EQ(st.ulBitRate.load() * 8, 800000u);
    // The next window runs at 300,000 bytes per second: mean of 100,000 and 300,000.
    for (uint64_t t = 2520; t <= 5020; t += 10) {
        XX_TIME_S now = At(1000000 + t);
        XXNET_StatBitRateAt(3000, &st, &now);
    }
    EXPECT_EQ(st.ulBitRate.load(), 200000u);
}

TEST(Statistics, PacketAndLossSumsCoverTheLastFiveWindows)
{
    XXSTAT_S st{};
    st.stPacketStart = At(0);
    uint64_t t = 0;
    // Seven windows of 10 packets with one loss each; the sums keep the last five.
    for (int w = 0; w < 7; ++w) {
        XXNET_StatLostPacket(&st);
        for (int i = 0; i < 10; ++i) {
            // Ten steps of 101 ms make 1010 ms per round, just over one second.
            t += 101;
            XX_TIME_S now = At(t);
            XXNET_StatPacketAt(&st, &now);
        }
    }
    EXPECT_EQ(st.lLossSum.load(), 5);
    // Five windows of ten packets give 50. The margin of five allows the packet that closes a
    // window to count on either side of the boundary.
    EXPECT_GE(st.lPacketSum.load(), 45);
    EXPECT_LE(st.lPacketSum.load(), 55);
}
