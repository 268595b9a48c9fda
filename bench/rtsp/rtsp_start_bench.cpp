// RTSP start bench: the RTSP client beside ffmpeg on the same server in the same run (H.264,
// Digest, TCP interleaved), first GStreamer's RTSP server, then the camera simulator (which
// answers at once, so that the clients' own share shows).
//
//   connect -> PLAY reply : measured by a relay between client and server, the same way for both
//   first picture         : ours: StartStream call to the first picture out of the stream player's
//                           input port (decoded, paced, delivered); ffmpeg: wall time of
//                           `ffmpeg -rtsp_transport tcp -i URL -frames:v 1 -f null -`, whole and
//                           without its process start (a no-op ffmpeg run timed after each run)
//
// Usage: rtsp_start_bench [runs]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "bench_util.h"
#include "player_sdk_func.h"
#include "rm_test_util.h"
#include "rtsp_sim.h"
#include "sim_process.h"

namespace {

using namespace rmtest;
using Ms = std::chrono::duration<double, std::milli>;

/* ---- a relay that notes when the PLAY reply passes ---- */
class PlayRelay {
public:
    explicit PlayRelay(uint16_t upstream) : upstream_(upstream)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        ::listen(fd_, 4);
        socklen_t l = sizeof(a);
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &l);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~PlayRelay()
    {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    uint16_t Port() const { return port_; }
    /* connect -> PLAY reply of the last connection, ms; < 0 while not seen */
    double LastPlayMs() const { return playMs_.load(); }
    void Reset() { playMs_ = -1; }

private:
    void Run()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            int c = ::accept(fd_, nullptr, nullptr);
            auto t0 = Clock::now();
            int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(upstream_);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
                ::close(c);
                ::close(s);
                continue;
            }
            bool playSent = false, playSeen = false;
            char buf[65536];
            for (;;) {
                pollfd ps[2] = {{c, POLLIN, 0}, {s, POLLIN, 0}};
                if (::poll(ps, 2, 100) < 0 || stop_)
                    break;
                bool closed = false;
                for (int k = 0; k < 2; ++k) {
                    if (!(ps[k].revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    ssize_t n = ::recv(ps[k].fd, buf, sizeof(buf), 0);
                    if (n <= 0) {
                        closed = true;
                        break;
                    }
                    std::string_view v(buf, static_cast<size_t>(n));
                    if (k == 0 && v.find("PLAY rtsp") != std::string_view::npos)
                        playSent = true;
                    if (k == 1 && playSent && !playSeen && v.find("RTSP/1.0 200") != std::string_view::npos) {
                        playSeen = true;
                        playMs_ = Ms(Clock::now() - t0).count();
                    }
                    ::send(ps[1 - k].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
                }
                if (closed)
                    break;
            }
            ::close(c);
            ::close(s);
        }
    }
    uint16_t upstream_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<double> playMs_{-1};
    std::thread thread_;
};

/* ---- our side: RTSP client -> player input port -> picture ---- */
std::atomic<uint32_t> g_port{0};
std::atomic<bool> g_picture{false};
std::atomic<int64_t> g_firstFrameNs{0};

int32_t OnPicture(uint32_t, tagVOLDEXPictureData *, int64_t, int64_t)
{
    g_picture.store(true);
    return 0;
}

int32_t OnFrame(uint32_t, tagVOLDEXParseVideoData *, int64_t, int64_t)
{
    int64_t expected = 0;
    g_firstFrameNs.compare_exchange_strong(expected, Clock::now().time_since_epoch().count());
    return 0;
}

std::string Stat(const std::vector<double> &v)
{
    if (v.empty())
        return "n/a";
    char b[96];
    std::snprintf(b, sizeof(b), "%7.1f [%6.1f-%6.1f]", bench::Percentile(v, 0.5), *std::min_element(v.begin(), v.end()),
                  *std::max_element(v.begin(), v.end()));
    return b;
}

/* Runs both clients `runs` times, one after the other, through a relay in front of the server. */
bool Compare(const char *title, uint16_t serverPort, const std::string &path, int runs)
{
    PlayRelay relay(serverPort);
    std::string url = "rtsp://admin:secret@127.0.0.1:" + std::to_string(relay.Port()) + path;
    RmEx client(
        4, nullptr, [](uint64_t, const uint8_t *p, uint32_t n) { XPlayer_InputMediaData(g_port.load(), p, n); },
        nullptr, nullptr, kRmDefaultTimings, kRmExDefaultTimings);
    if (client.Init() != RM_OK)
        return false;
    std::vector<double> oursPlay, oursCall, oursFrame, oursPicture, ffPlay, ffPicture, ffProcess;
    for (int i = 0; i < runs; ++i) {
        uint32_t port = 0;
        XPlayer_GetPort(&port);
        g_port = port;
        g_picture = false;
        g_firstFrameNs = 0;
        XPlayer_SetDecodeVideoMediaDataCB(port, OnPicture, 1, nullptr);
        XPlayer_SetParseVideoDataCB(port, OnFrame, 1, nullptr);
        XPlayer_OpenInputStream(port, nullptr, 0);
        relay.Reset();
        uint64_t n = 0;
        char id[64];
        auto t0 = Clock::now();
        uint32_t ret = client.StartStream(url.c_str(), RM_STREAM_RTP_TCP, "", 0, 0, &n, id);
        double call = Ms(Clock::now() - t0).count();
        while (ret == RM_OK && !g_picture.load() && Clock::now() - t0 < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        double picture = Ms(Clock::now() - t0).count();
        if (ret == RM_OK) {
            oursCall.push_back(call);
            if (relay.LastPlayMs() >= 0)
                oursPlay.push_back(relay.LastPlayMs());
            if (g_picture.load())
                oursPicture.push_back(picture);
            if (g_firstFrameNs.load() != 0)
                oursFrame.push_back(Ms(Clock::time_point(Clock::duration(g_firstFrameNs.load())) - t0).count());
            client.StopStream(n);
        }
        XPlayer_CloseInputStream(port);
        XPlayer_FreePort(port);

        relay.Reset();
        double wall = bench::TimeCommandMs(std::string(VOLDEX_FFMPEG) +
                                           " -hide_banner -nostdin -loglevel error -rtsp_transport tcp -i " + url +
                                           " -frames:v 1 -f null -");
        const double startup = bench::FfmpegStartupMs();
        if (wall >= 0 && startup >= 0) {
            ffPicture.push_back(wall);
            ffProcess.push_back(startup);
            if (relay.LastPlayMs() >= 0)
                ffPlay.push_back(relay.LastPlayMs());
        }
    }
    std::printf("%s, %d runs\n", title, runs);
    std::printf("median [min-max] ms                  %-26s %-26s\n", "ours", "ffmpeg");
    std::printf("connect -> PLAY reply (relay)        %-26s %-26s\n", Stat(oursPlay).c_str(), Stat(ffPlay).c_str());
    std::printf("start -> first picture               %-26s %-26s\n", Stat(oursPicture).c_str(),
                Stat(ffPicture).c_str());
    std::printf("  first frame reassembled by player  %-26s\n", Stat(oursFrame).c_str());
    std::printf("  ffmpeg process start alone         %-26s %-26s\n", "", Stat(ffProcess).c_str());
    std::printf("  ffmpeg without its process start   %-26s %-26s\n", "",
                Stat(bench::WithoutStartup(ffPicture, ffProcess)).c_str());
    std::printf("  StartStream call returns           %-26s\n", Stat(oursCall).c_str());
    // The goal: not slower than ffmpeg, medians side by side (ffmpeg's picture without its process
    // start, as ours is a call in a running process).
    const auto judge = [&](const char *figure, const std::vector<double> &ours, const std::vector<double> &theirs) {
        if (ours.empty() || theirs.empty()) {
            return; // missing figures are reported below
        }
        const double o = bench::Percentile(ours, 0.5);
        const double t = bench::Percentile(theirs, 0.5);
        std::printf("  %-34s ours / ffmpeg %.2f  %s\n", figure, o / t,
                    bench::Goal(std::string(title) + ": " + figure + ", ours / ffmpeg (medians)",
                                bench::Figure(o / t, 2) + " (" + bench::Figure(o, 1, "ms") + " / " +
                                    bench::Figure(t, 1, "ms") + ")",
                                o <= t, "not slower than ffmpeg, at most 1.0")
                        .c_str());
    };
    judge("connect -> PLAY reply", oursPlay, ffPlay);
    judge("start -> first picture", oursPicture, bench::WithoutStartup(ffPicture, ffProcess));
    std::printf("\n");
    // A run without a picture is a figure missing, not a shorter list of timings.
    if (oursPicture.size() < static_cast<size_t>(runs)) {
        bench::Missing(std::string(title) + ": ours, start -> first picture",
                       std::to_string(runs - oursPicture.size()) + " of " + std::to_string(runs) +
                           " runs showed no picture within 5 s");
    }
    if (ffPicture.size() < static_cast<size_t>(runs)) {
        bench::Missing(std::string(title) + ": ffmpeg, start -> first picture",
                       std::to_string(runs - ffPicture.size()) + " of " + std::to_string(runs) + " ffmpeg runs failed");
    }
    return !oursPicture.empty() && !ffPicture.empty();
}

std::vector<uint8_t> H264Clip()
{
    namespace fs = std::filesystem;
    fs::path clip = fs::temp_directory_path() / "rtsp_start_bench.264";
    std::vector<uint8_t> bytes = bench::TestsrcH264(clip, "-tune zerolatency -g 10");
    if (bytes.empty())
        return {};
    fs::remove(clip);
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    XPlayer_Init();
    bool ok = true;
    {
        sim::SimProcess gst;
        if (!gst.Start(std::string(VOLDEX_SOURCE_DIR) + "/tools/gst-rtsp-server/gst_rtsp_server.py",
                       {"--port", "0", "--codec", "h264", "--gop", "10", "--auth", "digest", "--user", "admin",
                        "--password", "secret", "--protocols", "tcp"},
                       std::chrono::seconds(20)) ||
            gst.Port() == 0) {
            std::printf("the GStreamer RTSP server did not start\n");
            return 1;
        }
        ok = Compare("GStreamer's RTSP server (H.264 320x240 GOP 10, Digest, TCP)", static_cast<uint16_t>(gst.Port()),
                     "/test", runs) &&
             ok;
    }
    {
        rtspsim::Config cfg;
        cfg.auth = rtspsim::AuthMode::Digest;
        rtspsim::RtpStream rtp = rtspsim::PacketizeH264(H264Clip(), 25);
        cfg.rtpPackets = std::move(rtp.packets);
        cfg.rtpPacketGapMs = std::move(rtp.gapMs);
        rtspsim::Server sim(cfg);
        if (cfg.rtpPackets.empty() || !sim.Start()) {
            std::printf("the camera simulator did not start\n");
            return 1;
        }
        ok = Compare("Camera simulator (H.264 320x240 GOP 10 from ffmpeg, Digest, TCP; stream starts at a key frame)",
                     sim.Port(), "/live", runs) &&
             ok;
    }
    return bench::Status(ok ? 0 : 1);
}
