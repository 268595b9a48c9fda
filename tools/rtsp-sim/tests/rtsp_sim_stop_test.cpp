// The simulator's stop ends every thread it started, even a media thread that is stuck sending to a
// client that no longer reads (a peer gone without a word, its port cut by a test).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "rtsp_sim.h"

namespace {

// Bounds for a test that already failed; none of them is waited out on a pass.
constexpr auto kStopBound = std::chrono::seconds(60);
constexpr int kFillRounds = 600; // of 50 ms: half a minute for the sockets' buffers to fill

bool SendText(int fd, const std::string &text)
{
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Reads one reply's head; the client reads nothing once the stream plays.
std::string ReadReply(int fd)
{
    std::string in;
    char c;
    while (in.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1)
        in.push_back(c);
    return in;
}

TEST(RtspSimStop, EndsWhileItsMediaThreadIsStuckSendingToAClientThatStoppedReading)
{
    rtspsim::Config cfg;
    cfg.packetIntervalMs = 0; // as fast as the socket takes them
    cfg.syntheticPayload = 1400;
    rtspsim::Server server(cfg);
    ASSERT_TRUE(server.Start());

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.Port());
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof(to)), 0);

    const std::string url = server.Url();
    ASSERT_TRUE(SendText(fd, "SETUP " + url +
                                 "/trackID=0 RTSP/1.0\r\nCSeq: 1\r\n"
                                 "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n"));
    std::string setup = ReadReply(fd);
    ASSERT_NE(setup.find("RTSP/1.0 200"), std::string::npos) << setup;
    size_t at = setup.find("Session: ");
    ASSERT_NE(at, std::string::npos) << setup;
    std::string session = setup.substr(at + 9, setup.find_first_of(";\r", at + 9) - at - 9);
    ASSERT_TRUE(SendText(fd, "PLAY " + url + " RTSP/1.0\r\nCSeq: 2\r\nSession: " + session + "\r\n\r\n"));
    ASSERT_NE(ReadReply(fd).find("RTSP/1.0 200"), std::string::npos);

    // The client reads no more: the two sockets' buffers fill and the media thread blocks in its send.
    size_t last = 0;
    int still = 0;
    for (int round = 0; round < kFillRounds && still < 4; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        size_t now = server.PacketsSent();
        still = now == last && now > 0 ? still + 1 : 0;
        last = now;
    }
    ASSERT_EQ(still, 4) << "the stream never stopped on the full socket (" << last << " packets sent)";

    auto stopped = std::async(std::launch::async, [&] { server.Stop(); });
    bool ended = stopped.wait_for(kStopBound) == std::future_status::ready;
    // Closing the client lets a stop that hung end, so a failure ends the test instead of holding it.
    ::close(fd);
    stopped.wait();
    EXPECT_TRUE(ended) << "the simulator's stop waited on a media thread stuck in send()";
}

} // namespace
