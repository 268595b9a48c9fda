// Ports of the stream player through its XPlayer_ interface: the port table, input streams,
// UDP and TCP network streams on 127.0.0.1, the NAT packet, the key-frame wait after a loss, the
// decode and render threads' waits for their queues.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "com_public.h"
#include "module_net.h"
#include "player_env.h"
#include "player_manager.h"
#include "player_sdk_func.h"
#include "play_test_util.h"
#include "player_sink.h"
#include "sdk_test_clock.h"
#include "tavo_sdk_os.h"

using namespace playtest;

namespace {

// RTP leaves payload types from 96 up to be assigned by each session. With the marker bit set, the
// second byte of a packet becomes 0x80 | 96 = 0xE0.
constexpr uint8_t kPtH264 = 96;

// The initialiser runs before main, so the environment is registered before the tests start; gtest
// owns the object and deletes it. The 0 leaves the decoders' thread count automatic, and the one
// exception callback serves the whole program, so tests tell ports apart by the port number it
// records.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new PlayerEnv(0, Sink::OnException));

// A port taken for one test and freed after it.
class Port {
public:
    // Tests compare absolute counts such as SourceCount() == 1, so the shared Sink is cleared
    // before a stream opens. EXPECT is used because the ASSERT macros return from the function,
    // which a constructor does not allow; after a failure id stays 0.
    Port()
    {
        EXPECT_EQ(XPlayer_GetPort(&id), 0u);
        Sink::Get().Clear();
    }
    // Runs also when an ASSERT leaves the test early, so a failed test does not keep its port and
    // upset the count in the port table tests.
    ~Port() { XPlayer_FreePort(id); }
    // Looked up anew on each call instead of being kept: once the port is freed the lookup gives
    // nullptr, and an old pointer must not be used.
    XXPLAYER_PORT_S *rec() const { return XXPlayer_GetPortInfo(id); }
    // The tests open with local port 0, which lets the system choose, so the number has to be read
    // back from the socket. It needs an open stream: after a refused open lSocket is -1.
    uint16_t udpPort() const { return LocalPort(rec()->stNet.lSocket); }
    uint32_t id = 0;
};

// The low five bits of an H.264 unit's first byte are its type: 0x65 & 0x1F = 5, a key-frame
// slice. The 50 bytes after it are a pattern that starts at n, so units can be told apart but hold
// no real picture.
Bytes IdrUnit(uint8_t n)
{
    return Cat({{0x65}, Filled(50, n)});
}
// 0x41 & 0x1F = 1, a slice of a picture that is not a key frame. The unit is 31 bytes long, which
// makes an RTP packet of 43 with the 12-byte header.
Bytes PUnit(uint8_t n)
{
    return Cat({{0x41}, Filled(30, n)});
}

// Opens a TCP stream of the port to the listener; the peer's end of it (no descriptor when the
// open failed).
Fd OpenTcpStream(uint32_t port, const Fd &listener, uint16_t listenPort)
{
    // One thread can play both ends because the kernel completes the connection from the
    // listener's backlog before accept is called. After a failed open, accept is skipped, since it
    // could wait for a connection that never comes.
    if (XPlayer_OpenNetStream(port, "127.0.0.1", 0, "127.0.0.1", listenPort, XPLAYER_TRANSPORT_TCP) != 0) {
        return Fd(-1);
    }
    return Fd(accept(listener.fd, nullptr, nullptr));
}

// Time stands still on this clock and no wait on it reaches its deadline while a test runs: a
// thread waiting for its queue returns only once a notify woke it to what it waits for. The waits
// in progress are kept by the condition variable they wait on; a wait still waiting after
// kGuard of real time returns as a time-out waited out (so that a broken wake-up ends the test
// instead of hanging it).
class StillClock : public SdkClock {
public:
    int64_t NowUs() override { return kNowUs; }
    // Returns at once without moving the time, so a paced picture is not held back although the
    // clock stands still.
    void SleepUntilUs(int64_t) override {}
    // Called with lock held, like a condition variable's own wait. The deadline is ignored; the
    // result is true once pred holds and false only when the real-time guard ran out.
    bool WaitUntilUs(std::unique_lock<std::mutex> &lock, std::condition_variable &cv, int64_t,
                     const std::function<bool()> &pred) override
    {
        // Registered before pred is asked and while the caller's lock is held. A producer that
        // sees WaitingOn() and then changes the queue under that same lock therefore comes either
        // before pred() or after the wait released the lock, and its notify is not lost.
        Count(&cv, 1);
        // Taken once, before the loop, so that wake-ups which find nothing do not extend the
        // limit.
        const auto guard = std::chrono::steady_clock::now() + kGuard;
        bool ready = pred();
        while (!ready) {
            // After a time-out pred is not asked again, so an item that was queued without a
            // notify counts as a time-out instead of passing as a wake-up.
            if (cv.wait_until(lock, guard) == std::cv_status::timeout) {
                ++timeOuts_;
                break;
            }
            ready = pred();
        }
        Count(&cv, -1);
        return ready;
    }
    // Compares addresses only and takes just mutex_, never the lock of the queue. It may already
    // be true shortly before the thread really sleeps, which the order in WaitUntilUs allows for.
    bool WaitingOn(const std::condition_variable &cv)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_.count(&cv) != 0;
    }
    int TimeOuts() const { return timeOuts_.load(); }

private:
    static constexpr int64_t kNowUs = 1000000000;
    static constexpr auto kGuard = std::chrono::seconds(30);
    void Count(const std::condition_variable *cv, int step)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A new entry starts at 0, so two waiters on one variable give 1, 2, 1, 0. Erasing at 0
        // keeps the rule WaitingOn() relies on: an entry exists exactly while somebody waits.
        if ((waiting_[cv] += step) == 0) {
            waiting_.erase(cv);
        }
    }
    std::mutex mutex_;
    std::map<const std::condition_variable *, int> waiting_;
    // Atomic because waiting threads raise it under their own queue's lock, not under mutex_,
    // while the test reads it with no lock.
    std::atomic<int> timeOuts_{0};
};

// Raised by the callback on a player thread and polled by the test's thread, hence atomic. It is
// outside the Sink, so Sink::Clear() does not reset it and each case has to.
std::atomic<int> g_pictures{0};
int32_t CountPicture(uint32_t, tagVOLDEXPictureData *, int64_t, int64_t)
{
    ++g_pictures;
    return 0;
}

} // namespace

TEST(PortTable, AllPortsTakenLeavesNoneAndFreedPortsReturnLast)
{
    std::vector<uint32_t> ports;
    uint32_t p = 0;
    // Takes ports until the first refusal. The count matches only if no earlier test still holds a
    // port.
    while (XPlayer_GetPort(&p) == 0)
        ports.push_back(p);
    EXPECT_EQ(ports.size(), XX_PORT_COUNT);
    EXPECT_EQ(XPlayer_GetPort(&p), (uint32_t)XX_ERR_PORT);
    for (uint32_t q : ports)
        XPlayer_FreePort(q);

    // Allocation rotates: a port just freed is handed out after every other free one.
    std::vector<uint32_t> ten(10);
    for (auto &q : ten)
        ASSERT_EQ(XPlayer_GetPort(&q), 0u);
    XPlayer_FreePort(ten[3]);
    ASSERT_EQ(XPlayer_GetPort(&p), 0u);
    // If the ten ports are 0 to 9, port 3 is freed and the next one handed out is 10, not 3. The
    // modulo covers a run that ends at the last port of the table.
    EXPECT_EQ(p, (ten[9] + 1) % XX_PORT_COUNT);
    XPlayer_FreePort(p);
    for (uint32_t q : ten)
        XPlayer_FreePort(q);
}

TEST(PortTable, NumbersAboveTheTableAreRefused)
{
    uint32_t bitRate = 0;
    int32_t recv = 0, lost = 0;
    EXPECT_EQ(XPlayer_SetBufferParam(129, 500, 0), (uint32_t)XX_ERR_PORT);
    EXPECT_EQ(XPlayer_OpenNetStream(129, "127.0.0.1", 0, "127.0.0.1", 0, 0), (uint32_t)XX_ERR_PORT);
    EXPECT_EQ(XPlayer_OpenInputStream(1000, nullptr, 0), (uint32_t)XX_ERR_PORT);
    EXPECT_EQ(XPlayer_GetBitRate(129, &bitRate), (uint32_t)XX_ERR_PORT);
    EXPECT_EQ(XPlayer_GetLostPacketRate(129, &recv, &lost), (uint32_t)XX_ERR_PORT);
    EXPECT_EQ(XPlayer_SetNatParam(200, 1, "x"), (uint32_t)XX_ERR_PORT);
    // No result is checked here: the call only has to come back without harm for a number above
    // the table.
    XPlayer_FreePort(129);
    // A number inside the table without a record.
    EXPECT_EQ(XPlayer_SetBufferParam(128, 500, 0), (uint32_t)XX_ERR_PORT);
    EXPECT_EQ(XPlayer_InputMediaData(128, nullptr, 0), (uint32_t)XX_ERR_PORT);
    // Unlike the calls above, closing reports success where there is no record: nothing is open,
    // so there is nothing left to do.
    EXPECT_EQ(XPlayer_CloseNetStream(128), 0u);
}

TEST(PortTable, BufferParametersAreClamped)
{
    // The queue length is kept within 500 to 5000 and the delay within 0 to 10000: 100 rises to
    // 500, 20000 drops to 10000, 6000 drops to 5000, and the last row passes unchanged. Values out
    // of range are adjusted, not refused.
    struct Case {
        uint32_t queue, delay, wantQueue, wantDelay;
    } cases[] = {{100, 20000, 500, 10000}, {6000, 0, 5000, 0}, {800, 300, 800, 300}};
    Port port;
    for (const auto &c : cases) {
        ASSERT_EQ(XPlayer_SetBufferParam(port.id, c.queue, c.delay), 0u);
        EXPECT_EQ(port.rec()->ulQueueLen, c.wantQueue);
        EXPECT_EQ(port.rec()->ulStartDelay, c.wantDelay);
    }
}

TEST(PortTable, VoiceOperationsAreNotSupported)
{
    Port port;
    EXPECT_EQ(XPlayer_StopVoiceSvc(port.id), (uint32_t)XX_ERR_NOT_SUPPORTED);
    EXPECT_EQ(XPlayer_CloseVoiceSvc(port.id), (uint32_t)XX_ERR_NOT_SUPPORTED);
    // A fixed number, not one from XPlayer_GetPort: the answer is the same whether or not that
    // port is taken.
    EXPECT_EQ(XPlayer_StopVoiceSvc(127), (uint32_t)XX_ERR_NOT_SUPPORTED);
}

TEST(InputStream, RawDataCallbackGetsTsAndRtpKinds)
{
    Port port;
    ASSERT_EQ(XPlayer_OpenInputStream(port.id, nullptr, 0), 0u);
    ASSERT_EQ(XPlayer_SetSourceMediaDataCB(port.id, Sink::OnSource, 1, nullptr), 0u);
    // The kinds are told by content: 0x47 and 187 more bytes make one 188-byte TS packet, and an
    // RTP packet built here starts with 0x80, version 2. The third buffer starts with 0x00 and is
    // neither.
    Bytes ts = Cat({{0x47}, Filled(187, 1)});
    Bytes rtp = Rtp(kPtH264, 1, 1, true, PUnit(1));
    Bytes other = Cat({{0x00}, Filled(20, 2)});
    EXPECT_EQ(XPlayer_InputMediaData(port.id, ts.data(), (uint32_t)ts.size()), 0u);
    EXPECT_EQ(XPlayer_InputMediaData(port.id, rtp.data(), (uint32_t)rtp.size()), 0u);
    EXPECT_EQ(XPlayer_InputMediaData(port.id, other.data(), (uint32_t)other.size()), 0u); // queued, not reported
    // There is no WaitFor here: the test relies on the raw data callback having run before
    // XPlayer_InputMediaData returned.
    auto got = Sink::Get().Snapshot(Sink::Get().source);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, XPLAYER_SOURCE_KIND_TS);
    EXPECT_EQ(got[0].bytes, ts);
    EXPECT_EQ(got[1].kind, XPLAYER_SOURCE_KIND_RTP);
    EXPECT_EQ(got[1].bytes, rtp);
    EXPECT_EQ(XPlayer_CloseInputStream(port.id), 0u);
    EXPECT_EQ(XPlayer_CloseInputStream(port.id), 0u);
}

TEST(InputStream, LostPacketCountsALossAndVideoWaitsForTheNextKeyFrame)
{
    Port port;
    ASSERT_EQ(XPlayer_SetParseVideoDataCB(port.id, Sink::OnParsed, 1, nullptr), 0u);
    ASSERT_EQ(XPlayer_OpenInputStream(port.id, nullptr, 0), 0u);
    XXPLAYER_PORT_S *rec = port.rec();
    Sink &sink = Sink::Get();
    // The marker is set on each packet, so one packet is one whole frame and the parsed count can
    // be matched to sequence numbers.
    auto feed = [&](uint16_t seq, uint32_t ts, const Bytes &unit) {
        Bytes p = Rtp(kPtH264, seq, ts, true, unit);
        ASSERT_EQ(XPlayer_InputMediaData(port.id, p.data(), (uint32_t)p.size()), 0u);
    };
    feed(1, 3000, IdrUnit(1));
    // A fresh stream also waits for a key frame. The flag has to be seen at 0 first, otherwise the
    // 1 expected after the gap could be left over from the start.
    ASSERT_TRUE(WaitFor([&] { return rec->ulNeedKeyFrame.load() == 0; }));
    feed(2, 6000, PUnit(2));
    // Sequence 3 never arrives.
    feed(4, 12000, PUnit(4));
    // The loss may be in the current counter or already in the sum when it is read, so the two are
    // added.
    ASSERT_TRUE(WaitFor([&] { return rec->stStat.aulLost[0].load() + rec->stStat.lLossSum.load() == 1; }));
    EXPECT_EQ(rec->ulNeedKeyFrame.load(), 1u);
    feed(5, 15000, PUnit(5));
    // The three are sequences 1, 2 and 5; sequence 4, which revealed the gap, is not delivered.
    ASSERT_TRUE(WaitFor([&] { return sink.ParsedCount() == 3; }));
    // The callback may run before the flag would be changed, so a wrongly ended wait gets 20 ms to
    // show itself.
    TAVO_SDK_sleep_ms(20);
    EXPECT_EQ(rec->ulNeedKeyFrame.load(), 1u) << "a P frame after a loss must not end the wait";
    feed(6, 18000, IdrUnit(6));
    ASSERT_TRUE(WaitFor([&] { return rec->ulNeedKeyFrame.load() == 0; }));
    auto frames = sink.Snapshot(sink.parsed);
    // Sequences 1, 2, 5 and 6, so index 2 is sequence 5. Type 0 is expected at both ends, where
    // the key frames are, and each unit comes out with a four-byte start code in front.
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].type, 0u);
    EXPECT_EQ(frames[0].format, VOLDEX_VIDEO_FORMAT_H264);
    EXPECT_EQ(frames[0].bytes, Cat({StartCode(), IdrUnit(1)}));
    EXPECT_EQ(frames[2].bytes, Cat({StartCode(), PUnit(5)})); // the frame of sequence 4 was dropped
    EXPECT_EQ(frames[3].type, 0u);
}

TEST(InputStream, ReopenedPortReassemblesIntoItsNewBuffer)
{
    Port port;
    ASSERT_EQ(XPlayer_SetParseVideoDataCB(port.id, Sink::OnParsed, 0, nullptr), 0u);
    // The callback is set once, before the loop, so the second round also needs it to outlast a
    // close. The rounds send different units (0 and 1), so bytes left from the first buffer would
    // not pass for the second frame.
    for (uint16_t round = 0; round < 2; ++round) {
        ASSERT_EQ(XPlayer_OpenInputStream(port.id, nullptr, 0), 0u);
        Bytes p = Rtp(kPtH264, (uint16_t)(10 + round), 100u * (round + 1), true, IdrUnit((uint8_t)round));
        ASSERT_EQ(XPlayer_InputMediaData(port.id, p.data(), (uint32_t)p.size()), 0u);
        ASSERT_TRUE(WaitFor([&] { return Sink::Get().ParsedCount() == round + 1u; }));
        EXPECT_EQ(Sink::Get().Snapshot(Sink::Get().parsed).back().bytes, Cat({StartCode(), IdrUnit((uint8_t)round)}));
        ASSERT_EQ(XPlayer_CloseInputStream(port.id), 0u);
    }
}

TEST(InputStream, SecondOpenOnAnOpenPortIsRefused)
{
    Port port;
    ASSERT_EQ(XPlayer_OpenInputStream(port.id, nullptr, 0), 0u);
    EXPECT_EQ(XPlayer_OpenInputStream(port.id, nullptr, 0), (uint32_t)XX_ERR_PARAM);
    EXPECT_EQ(XPlayer_OpenNetStream(port.id, "127.0.0.1", 0, "127.0.0.1", 0, 0), (uint32_t)XX_ERR_PARAM);
    // The refused opens, one of each sort, must leave the running stream's type as it was.
    EXPECT_EQ(port.rec()->ulOpenType, (uint32_t)XX_OPEN_INPUT);
}

TEST(UdpStream, DatagramsFromOtherHostsAreDroppedAndCounted)
{
    Port port;
    ASSERT_EQ(XPlayer_OpenNetStream(port.id, "127.0.0.1", 0, "127.0.0.1", 9, XPLAYER_TRANSPORT_UDP), 0u);
    ASSERT_EQ(XPlayer_SetSourceMediaDataCB(port.id, Sink::OnSource, 1, nullptr), 0u);
    Fd stranger = UdpSocket("127.0.0.2");
    Fd device = UdpSocket("127.0.0.1"); // any source port: NAT may change it
    for (uint16_t s = 1; s <= 3; ++s)
        SendTo(stranger.fd, Rtp(kPtH264, s, 1, true, PUnit(1)), port.udpPort());
    ASSERT_TRUE(WaitFor([&] { return port.rec()->stNet.ulForeignDrops.load() == 3; }));
    Bytes good = Rtp(kPtH264, 4, 2, true, PUnit(2));
    SendTo(device.fd, good, port.udpPort());
    ASSERT_TRUE(WaitFor([&] { return Sink::Get().SourceCount() == 1; }));
    // The good packet is sent only after three drops were counted, so one delivery with these
    // bytes shows that none of the stranger's packets got through.
    EXPECT_EQ(Sink::Get().Snapshot(Sink::Get().source)[0].bytes, good);
    EXPECT_EQ(port.rec()->stNet.ulForeignDrops.load(), 3u);
}

TEST(UdpStream, EmptyDatagramDoesNotEndTheStream)
{
    Port port;
    ASSERT_EQ(XPlayer_OpenNetStream(port.id, "127.0.0.1", 0, "127.0.0.1", 9, XPLAYER_TRANSPORT_UDP), 0u);
    ASSERT_EQ(XPlayer_SetSourceMediaDataCB(port.id, Sink::OnSource, 1, nullptr), 0u);
    Fd device = UdpSocket("127.0.0.1");
    // Receiving it returns 0 bytes, which on TCP would mean that the peer closed. On UDP it is
    // just an empty datagram, and the stream has to go on.
    SendTo(device.fd, {}, port.udpPort());
    Bytes good = Rtp(kPtH264, 1, 1, true, PUnit(1));
    TAVO_SDK_sleep_ms(30);
    SendTo(device.fd, good, port.udpPort());
    ASSERT_TRUE(WaitFor([&] { return Sink::Get().SourceCount() == 1; }));
    EXPECT_EQ(Sink::Get().Snapshot(Sink::Get().source)[0].bytes, good);
}

TEST(UdpStream, RemoteThatIsNotAnAddressIsRefused)
{
    Port port;
    // A host name is not resolved: the remote must be a numeric address. The failed open has to
    // leave the port as if never opened, with no type and no socket.
    EXPECT_EQ(XPlayer_OpenNetStream(port.id, "127.0.0.1", 0, "device.example", 9, XPLAYER_TRANSPORT_UDP),
              (uint32_t)XX_ERR_SOCKET);
    EXPECT_EQ(port.rec()->ulOpenType, (uint32_t)XX_OPEN_NONE);
    EXPECT_EQ(port.rec()->stNet.lSocket, -1);
}

TEST(UdpStream, NatPacketGoesOnceToTheDeviceFromTheMediaPort)
{
    Port port;
    Fd device = UdpSocket("127.0.0.1");
    ASSERT_EQ(XPlayer_OpenNetStream(port.id, "127.0.0.1", 0, "127.0.0.1", LocalPort(device.fd), XPLAYER_TRANSPORT_UDP),
              0u);
    // Armed twice before the receive thread's next pass: one packet.
    ASSERT_EQ(XPlayer_SetNatParam(port.id, 1, "0123456789abcdefXYZ"), 0u);
    ASSERT_EQ(XPlayer_SetNatParam(port.id, 1, "0123456789abcdefXYZ"), 0u);
    uint8_t buf[64];
    sockaddr_in from{};
    socklen_t fl = sizeof(from);
    timeval tv{2, 0};
    setsockopt(device.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ssize_t n = recvfrom(device.fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr *>(&from), &fl);
    ASSERT_EQ(n, (ssize_t)XX_NAT_PKT_LEN);
    // The packet is 28 bytes: 10 of head, 16 of identifier, 2 of tail. The 19 characters given are
    // cut to 16, so XYZ is not sent.
    EXPECT_EQ(Bytes(buf + 10, buf + 26),
              Bytes((const uint8_t *)"0123456789abcdef", (const uint8_t *)"0123456789abcdef" + 16));
    // The packet has to leave from the media socket, because a NAT opens the way back only to the
    // port it was sent from.
    EXPECT_EQ(ntohs(from.sin_port), port.udpPort());
    // 300 ms is six of the receive thread's 50 ms waits, enough for a second packet to show up if
    // one were still armed.
    tv = {0, 300000};
    setsockopt(device.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    EXPECT_LT(recv(device.fd, buf, sizeof(buf), 0), 0) << "a second NAT packet was sent";
    ASSERT_EQ(XPlayer_SetNatParam(port.id, 0, "0123456789abcdef"), 0u);
    EXPECT_LT(recv(device.fd, buf, sizeof(buf), 0), 0) << "enable 0 sent a NAT packet";
}

TEST(TcpStream, NatPacketFramedPacketsAndPeerCloseReachThePort)
{
    uint16_t listenPort = 0;
    Fd listener = TcpListener(&listenPort);
    Port port;
    Fd peer = OpenTcpStream(port.id, listener, listenPort);
    ASSERT_GE(peer.fd, 0);
    ASSERT_EQ(XPlayer_SetSourceMediaDataCB(port.id, Sink::OnSource, 1, nullptr), 0u);
    ASSERT_EQ(XPlayer_SetNatParam(port.id, 1, "ABCDEFGHIJKLMNOPQRS"), 0u);

    Bytes nat = ReadN(peer.fd, XX_NAT_PKT_LEN);
    // On TCP the packet travels in an interleaved frame: 0x24, channel 0, then the length 0x0018 =
    // 24, which is the 28 bytes less this 4-byte head.
    Bytes expect = Cat({{0x24, 0x00, 0x00, 0x18, 0xFF, 0xFD, 0x00, 0x30, 0x00, 0x01},
                        Bytes((const uint8_t *)"ABCDEFGHIJKLMNOP", (const uint8_t *)"ABCDEFGHIJKLMNOP" + 16),
                        {0, 0}});
    EXPECT_EQ(nat, expect);

    Bytes p1 = Rtp(kPtH264, 1, 1, true, PUnit(1)), p2 = Rtp(kPtH264, 2, 2, true, PUnit(2));
    // 0xC8 is 200, an RTCP sender report, sent on channel 1. It must be skipped over by its length
    // and not reported, which is why only two packets are expected below.
    Bytes rtcp = {0x80, 0xC8, 0x00, 0x01, 1, 2, 3, 4};
    auto framed = [](uint8_t ch, const Bytes &p) {
        return Cat({{0x24, ch, (uint8_t)(p.size() >> 8), (uint8_t)p.size()}, p});
    };
    // The two stray bytes make the receiver search for the next 0x24 before it can read a head.
    Bytes wire = Cat({{'?', '?'}, framed(0, p1), framed(1, rtcp), framed(0, p2)});
    // Sent in two pieces that split the second head.
    size_t cut = 2 + framed(0, p1).size() + framed(1, rtcp).size() + 2;
    // The cut is at 2 + 47 + 12 + 2 = 63 of 108 bytes: the first piece ends after the 0x24 and
    // channel of p2's frame, and its length field arrives with the second. The receiver has to
    // keep a partial head between reads.
    send(peer.fd, wire.data(), cut, 0);
    TAVO_SDK_sleep_ms(20);
    send(peer.fd, wire.data() + cut, wire.size() - cut, 0);
    ASSERT_TRUE(WaitFor([&] { return Sink::Get().SourceCount() == 2; }));
    auto got = Sink::Get().Snapshot(Sink::Get().source);
    EXPECT_EQ(got[0].bytes, p1);
    EXPECT_EQ(got[1].bytes, p2);

    close(peer.fd);
    peer.fd = -1;
    ASSERT_TRUE(WaitFor([&] { return Sink::Get().ExceptionCount() == 1; }));
    auto ex = Sink::Get().Snapshot(Sink::Get().exceptions);
    EXPECT_EQ(ex[0].port, port.id);
    EXPECT_EQ(ex[0].code, (uint32_t)XX_ERR_PEER_CLOSED);
    EXPECT_EQ(XPlayer_CloseNetStream(port.id), 0u);
    EXPECT_EQ(XPlayer_CloseNetStream(port.id), 0u);
}

// Receive threads of the player running now (a thread that ended leaves the task list).
int RecvThreads()
{
    int n = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        // A thread may end between the listing and this open. The read then fails, name stays
        // empty and the thread is not counted.
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // Linux keeps at most 15 characters of a thread's name; this one has 14, so it can be
        // compared whole.
        n += name == "__XXNetRecvThr" ? 1 : 0;
    }
    return n;
}

TEST(TcpStream, PeerCloseOfAStopTheCallerAskedForIsNoException)
{
    uint16_t listenPort = 0;
    Fd listener = TcpListener(&listenPort);
    Port port;
    Fd peer = OpenTcpStream(port.id, listener, listenPort);
    ASSERT_GE(peer.fd, 0);
    // The receive thread names itself once it runs, a moment after the stream opened.
    ASSERT_TRUE(WaitFor([] { return RecvThreads() == 1; }));
    // The device's side is stopped first: it closes the connection before the port is closed.
    ASSERT_EQ(XPlayer_ExpectStreamEnd(port.id), 0u);
    close(peer.fd);
    peer.fd = -1;
    ASSERT_TRUE(WaitFor([] { return RecvThreads() == 0; })) << "the receive thread saw the close and ended";
    // The zero tells something only because the receive thread has ended by now: a report from it
    // can no longer be on its way.
    EXPECT_EQ(Sink::Get().ExceptionCount(), 0u);
    EXPECT_EQ(XPlayer_CloseNetStream(port.id), 0u);

    // The next stream of the port reports its loss again.
    Fd again = OpenTcpStream(port.id, listener, listenPort);
    ASSERT_GE(again.fd, 0);
    close(again.fd);
    again.fd = -1;
    ASSERT_TRUE(WaitFor([&] { return Sink::Get().ExceptionCount() == 1; }));
    EXPECT_EQ(XPlayer_CloseNetStream(port.id), 0u);
}

TEST(NetStream, FreeingAnOpenPortStopsItsThreads)
{
    uint32_t id = 0;
    ASSERT_EQ(XPlayer_GetPort(&id), 0u);
    ASSERT_EQ(XPlayer_OpenNetStream(id, "127.0.0.1", 0, "127.0.0.1", 9, XPLAYER_TRANSPORT_UDP), 0u);
    XXPLAYER_PORT_S *rec = XXPlayer_GetPortInfo(id);
    EXPECT_TRUE(rec->stRecvThread.bStarted && rec->stDecodeThread.bStarted && rec->stYuvThread.bStarted);
    XPlayer_FreePort(id);
    // rec must not be read after the free, so the check goes through the lookup.
    EXPECT_EQ(XXPlayer_GetPortInfo(id), nullptr);
}

TEST(TcpStream, ConvertingTransportHoldsAConverterThatConvertsNothing)
{
    uint16_t listenPort = 0;
    Fd listener = TcpListener(&listenPort);
    Port port;
    ASSERT_EQ(XPlayer_OpenNetStream(port.id, "127.0.0.1", 0, "127.0.0.1", listenPort, XPLAYER_TRANSPORT_TCP_CONVERT),
              0u);
    // The converter belongs to the open stream: the pointer is good only until the close, which
    // resets pstConvert to nullptr.
    const DRV_CONVERT_S *conv = port.rec()->pstConvert;
    ASSERT_NE(conv, nullptr);
    EXPECT_EQ(conv->ulSrcFormat, DRV_FMT_NONE);
    EXPECT_EQ(conv->ulDstFormat, DRV_FMT_FRAME);
    EXPECT_EQ(conv->pfnConvert, nullptr);
    EXPECT_EQ(conv->pfnFlush, nullptr);
    EXPECT_EQ(XPlayer_CloseNetStream(port.id), 0u);
    EXPECT_EQ(port.rec()->pstConvert, nullptr);
}

TEST(PacketConverter, CreationChecksItsArguments)
{
    DRV_CONVERT_S *conv = nullptr;
    // These functions report failure as a plain 1, not as an XX_ERR_ code: first for a source
    // format of 11, then for a missing place to put the result.
    EXPECT_EQ(DRV_ConvertPktInit(&conv, 11, DRV_FMT_FRAME), 1u);
    EXPECT_EQ(DRV_ConvertPktInit(nullptr, DRV_FMT_NONE, DRV_FMT_FRAME), 1u);
    EXPECT_EQ(DRV_ConvertPktFree(nullptr), 1u);
    ASSERT_EQ(DRV_ConvertPktInit(&conv, DRV_FMT_NONE, DRV_FMT_FRAME), 0u);
    EXPECT_EQ(conv->ulMarkerMode, 1u);
    EXPECT_EQ(conv->ulResync, 1u);
    EXPECT_EQ(DRV_ConvertPktFree(conv), 0u);
}

// A thread of an input stream waits on its queue while the queue is empty; what arrives then is
// taken while the clock stands still, so without the thread waiting out a time-out: the decode
// thread's packets (each a frame the parsed-video callback gets) and the render thread's pictures
// (each one the decoded-video callback gets). Freeing the port then ends the waiting threads.
TEST(QueueWait, WhatArrivesWhileItsThreadWaitsIsTakenWithoutATimeOut)
{
    struct Case {
        const char *name;
        // The cases share one loop and differ in three steps: which wake-up the thread waits on,
        // how item n is put in, and how many items have come out.
        std::function<XXWAKE_S *(XXPLAYER_PORT_S *)> waitsOn;
        std::function<void(uint32_t port, uint8_t n)> arrive;
        std::function<size_t()> taken;
    };
    const Case cases[] = {
        {"decode thread, packets", [](XXPLAYER_PORT_S *rec) { return &rec->stQueue.stWake; },
         [](uint32_t port, uint8_t n) {
             Bytes p = Rtp(kPtH264, n, 3000u * n, true, IdrUnit(n));
             ASSERT_EQ(XPlayer_InputMediaData(port, p.data(), (uint32_t)p.size()), 0u);
         },
         [] { return Sink::Get().ParsedCount(); }},
        {"render thread, pictures", [](XXPLAYER_PORT_S *rec) { return &rec->stYuvQueue.stWake; },
         [](uint32_t port, uint8_t n) {
             // The test puts the pictures as the decode thread would (it decodes nothing here).
             XXYUV_QUEUE_S *queue = &XXPlayer_GetPortInfo(port)->stYuvQueue;
             // The slots are set up with the first picture only; items 2 and 3 reuse them. Two
             // slots are enough, since the loop waits for each picture to be taken before it puts
             // the next.
             if (queue->pstSlots.load() == nullptr) {
                 ASSERT_EQ(XXYUV_InitQueue(queue, 2, 16, 16), 0u);
             }
             // A 16 x 16 picture in 4:2:0: the two chroma planes have half the width and height, 8
             // x 8, which the line sizes below repeat.
             Bytes y = Filled(16 * 16, n), u = Filled(8 * 8, n), v = Filled(8 * 8, n);
             XXCODE_OUT_S out{};
             out.apucPlane[0] = y.data();
             out.apucPlane[1] = u.data();
             out.apucPlane[2] = v.data();
             out.aullLineSize[0] = 16;
             out.aullLineSize[1] = out.aullLineSize[2] = 8;
             out.ullWidth = out.ullHeight = 16;
             ASSERT_EQ(XXYUV_PutFrame(queue, &out), 0u);
         },
         [] { return (size_t)g_pictures.load(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the inner block so that it outlives the player's threads and can still
        // be asked for its time-outs after they ended.
        StillClock clock;
        {
            // Declared before the port, so destroyed after it: the threads are stopped while the
            // still clock is in force, and their last waits are counted as well.
            SdkClockScope scope(clock);
            Port port;
            g_pictures = 0;
            ASSERT_EQ(XPlayer_SetParseVideoDataCB(port.id, Sink::OnParsed, 0, nullptr), 0u);
            ASSERT_EQ(XPlayer_SetDecodeVideoMediaDataCB(port.id, CountPicture, 1, nullptr), 0u);
            ASSERT_EQ(XPlayer_OpenInputStream(port.id, nullptr, 0), 0u);
            const std::condition_variable &cv = c.waitsOn(port.rec())->cv;
            for (uint8_t n = 1; n <= 3; ++n) {
                // Nothing is put in before the thread is known to wait. Otherwise it might find
                // the item without having slept, and the wake-up would go untested.
                ASSERT_TRUE(WaitFor([&] { return clock.WaitingOn(cv); })) << "the thread waits for item " << (int)n;
                c.arrive(port.id, n);
                ASSERT_TRUE(WaitFor([&] { return c.taken() == n; })) << "item " << (int)n << " taken";
            }
        }
        // Checked after the port was freed, so it also covers the waits that the free had to end:
        // a thread that was not woken then would have sat out the 30 s guard.
        EXPECT_EQ(clock.TimeOuts(), 0) << "a wait ended by its time-out";
    }
}
