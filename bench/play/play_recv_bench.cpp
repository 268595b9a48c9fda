// Loopback reception of an RTP H.264 stream by a stream-player port, side by side with ffmpeg
// receiving the same packets (stream copy to the null muxer).
//
// ffmpeg encodes a 720p clip and sends it once as RTP to a socket of this program, which keeps
// the packets. A sender thread then replays them in a loop (sequence numbers and time stamps
// continued) at rising rates; at each rate the program reports, for the port, the frames that
// came out whole, the packets the queue refused and the CPU time of the port's threads per
// Mbit/s; then the same for an ffmpeg receiver (CPU of the child process, and whether it
// reported missed packets). The result of each is the highest rate below its first step with a
// queue drop or a lost frame.
#include "bench_util.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "com_public.h"
#include "module_net.h"
#include "player_manager.h"
#include "player_sdk_func.h"
#include "sdk_bytes.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kStepSeconds = 2.0;
constexpr double kRatesMbps[] = {25, 50, 100, 200, 400, 800, 1600, 3200};
constexpr int kCaptureIdleMs = 500;
constexpr int kCaptureStartS = 10;
constexpr size_t kMaxDatagram = 65536;

std::atomic<uint64_t> g_frames{0};
std::atomic<uint64_t> g_frameBytes{0};

int32_t OnParsed(uint32_t, tagVOLDEXParseVideoData *d, int64_t, int64_t)
{
    g_frames.fetch_add(1, std::memory_order_relaxed);
    g_frameBytes.fetch_add(d->ulDataLen, std::memory_order_relaxed);
    return 0;
}

struct Packet {
    std::vector<uint8_t> bytes;
    bool marker;
};

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

uint16_t BoundPort(int fd)
{
    sockaddr_in a{};
    socklen_t l = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &l);
    return ntohs(a.sin_port);
}

int UdpSocket(uint16_t port, int rcvbuf)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));
    sockaddr_in a = Loopback(port);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    return fd;
}

// Runs ffmpeg once to packetise the clip, keeping the datagrams it sends.
std::vector<Packet> CaptureStream(const fs::path &dir, fs::path *sdp)
{
    const std::string ff = std::string(VOLDEX_FFMPEG) + " -hide_banner -nostdin -loglevel error -y";
    fs::path src = dir / "src.ts";
    std::string enc = ff +
                      " -f lavfi -i testsrc2=size=1280x720:rate=25:duration=8 -c:v libx264 -preset veryfast "
                      "-b:v 8M -g 25 -x264-params repeat-headers=1 " +
                      src.string();
    if (std::system(enc.c_str()) != 0)
        return {};
    int fd = UdpSocket(0, 64 << 20);
    uint16_t port = BoundPort(fd);
    *sdp = dir / "stream.sdp";
    std::string send = ff + " -readrate 8 -i " + src.string() + " -c:v copy -f rtp -sdp_file " + sdp->string() +
                       " rtp://127.0.0.1:" + std::to_string(port) + " > /dev/null &";
    std::system(send.c_str());
    std::vector<Packet> pkts;
    std::vector<uint8_t> buf(kMaxDatagram);
    timeval tv{kCaptureStartS, 0}; // the first packet, once ffmpeg has started
    for (;;) {
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0)
            break;
        pkts.push_back({std::vector<uint8_t>(buf.begin(), buf.begin() + n), (buf[1] & 0x80) != 0});
        tv = {0, kCaptureIdleMs * 1000};
    }
    // A packet lost here would break every replayed loop: the capture must be whole.
    for (size_t i = 1; i < pkts.size(); ++i) {
        uint16_t prev = SDK_LoadBE16(pkts[i - 1].bytes.data() + 2);
        uint16_t cur = SDK_LoadBE16(pkts[i].bytes.data() + 2);
        if (cur != (uint16_t)(prev + 1)) {
            std::fprintf(stderr, "capture lost packets after sequence %u\n", prev);
            return {};
        }
    }
    close(fd);
    return pkts;
}

// Replays the packets in a loop at the given rate for the given time; returns frames and bytes
// sent. Sequence numbers and time stamps continue across loops.
struct SendResult {
    uint64_t frames = 0, bytes = 0, packets = 0;
    double seconds = 0;
};

SendResult Replay(const std::vector<Packet> &pkts, uint16_t port, double mbps, double seconds)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int sndbuf = 8 << 20;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(sndbuf));
    sockaddr_in to = Loopback(port);
    const double bytesPerSec = mbps * 1e6 / 8;
    const uint32_t tsBase = SDK_LoadBE32(pkts[0].bytes.data() + 4);
    const uint32_t tsSpan = SDK_LoadBE32(pkts.back().bytes.data() + 4) - tsBase + 3600;
    static uint16_t seq = 1;
    static uint32_t loop = 0;
    SendResult r;
    auto start = Clock::now();
    std::vector<uint8_t> out;
    size_t i = 0;
    for (;;) {
        double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (elapsed >= seconds)
            break;
        // Ahead of schedule: wait a little.
        double due = r.bytes / bytesPerSec;
        if (due > elapsed + 0.0005) {
            std::this_thread::sleep_for(std::chrono::microseconds((long)((due - elapsed) * 1e6)));
            continue;
        }
        const Packet &p = pkts[i];
        out = p.bytes;
        SDK_StoreBE16(out.data() + 2, seq);
        ++seq;
        SDK_StoreBE32(out.data() + 4, SDK_LoadBE32(out.data() + 4) + loop * tsSpan);
        sendto(fd, out.data(), out.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to));
        r.bytes += out.size();
        r.packets++;
        if (p.marker)
            r.frames++;
        if (++i == pkts.size()) {
            i = 0;
            ++loop;
        }
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(fd);
    return r;
}

double ThreadCpu(pthread_t t)
{
    clockid_t c;
    timespec ts{};
    if (pthread_getcpuclockid(t, &c) != 0 || clock_gettime(c, &ts) != 0)
        return 0;
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

struct StepResult {
    double mbps = 0, cpuPerMbps = 0;
    uint64_t sentFrames = 0, gotFrames = 0, queueDrops = 0;
    bool clean = false;
};

StepResult PlayerStep(const std::vector<Packet> &pkts, double mbps)
{
    StepResult s;
    uint32_t port = 0;
    XPlayer_GetPort(&port);
    XPlayer_SetBufferParam(port, XX_QUEUE_LEN_DEFAULT, 0);
    XPlayer_SetParseVideoDataCB(port, OnParsed, 0, nullptr);
    XPlayer_OpenNetStream(port, "127.0.0.1", 0, "127.0.0.1", 0, XPLAYER_TRANSPORT_UDP);
    XXPLAYER_PORT_S *rec = XXPlayer_GetPortInfo(port);
    uint16_t udp = BoundPort(rec->stNet.lSocket);
    g_frames = 0;
    auto portCpu = [&] {
        return ThreadCpu(rec->stRecvThread.tId) + ThreadCpu(rec->stDecodeThread.tId) + ThreadCpu(rec->stYuvThread.tId);
    };
    double cpu0 = portCpu();
    SendResult sent = Replay(pkts, udp, mbps, kStepSeconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double cpu = portCpu() - cpu0;
    s.mbps = sent.bytes * 8 / sent.seconds / 1e6;
    s.cpuPerMbps = cpu / sent.seconds * 100 / s.mbps;
    s.sentFrames = sent.frames;
    s.gotFrames = g_frames.load();
    s.queueDrops = rec->stStat.ulQueueDrops.load();
    s.clean = s.queueDrops == 0 && s.gotFrames >= s.sentFrames;
    XPlayer_FreePort(port);
    return s;
}

// ffmpeg receives the same replay; CPU from the child's resource usage, loss from its log.
StepResult FfmpegStep(const std::vector<Packet> &pkts, const fs::path &sdpTemplate, const fs::path &dir, double mbps)
{
    StepResult s;
    int probe = UdpSocket(0, 0);
    uint16_t port = BoundPort(probe);
    close(probe);
    if (port % 2)
        port = (uint16_t)(port - 1); // RTP on an even port, RTCP beside it
    std::ifstream in(sdpTemplate);
    std::string sdp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    sdp = std::regex_replace(sdp, std::regex("m=video [0-9]+"), "m=video " + std::to_string(port));
    fs::path sdpFile = dir / "recv.sdp", log = dir / "ffmpeg-recv.log";
    std::ofstream(sdpFile) << sdp;
    pid_t pid = fork();
    if (pid == 0) {
        int lfd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(lfd, 2);
        int nfd = open("/dev/null", O_RDWR);
        dup2(nfd, 0);
        dup2(nfd, 1);
        execl(VOLDEX_FFMPEG, "ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "warning", "-protocol_whitelist",
              "file,udp,rtp", "-buffer_size", "4194304", "-i", sdpFile.c_str(), "-c", "copy", "-f", "null", "-",
              (char *)nullptr);
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    double cpu0 = bench::ProcessCpuSeconds(pid);
    SendResult sent = Replay(pkts, port, mbps, kStepSeconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double cpu = bench::ProcessCpuSeconds(pid) - cpu0;
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream lin(log);
    std::string text((std::istreambuf_iterator<char>(lin)), std::istreambuf_iterator<char>());
    s.mbps = sent.bytes * 8 / sent.seconds / 1e6;
    s.cpuPerMbps = cpu / sent.seconds * 100 / s.mbps;
    s.sentFrames = sent.frames;
    s.clean = text.find("missed") == std::string::npos && text.find("max delay") == std::string::npos;
    return s;
}

} // namespace

int main()
{
    fs::path dir = fs::path(VOLDEX_BINARY_DIR) / "bench-tmp" / "play_recv";
    fs::create_directories(dir);
    fs::path sdp;
    std::vector<Packet> pkts = CaptureStream(dir, &sdp);
    if (pkts.size() < 100) {
        std::fprintf(stderr, "capturing the RTP stream failed (%zu packets)\n", pkts.size());
        return 1;
    }
    size_t bytes = 0;
    for (const auto &p : pkts)
        bytes += p.bytes.size();
    std::printf("stream: %zu RTP packets, %zu bytes, mean %zu bytes per packet (H.264 720p, 8 Mbit/s)\n", pkts.size(),
                bytes, bytes / pkts.size());

    // The port's log lines go to standard output; keep them out of the report.
    std::fflush(stdout);
    int savedOut = dup(1);
    int devnull = open("/dev/null", O_WRONLY);
    XPlayer_Init();

    // The result of each side is the highest step below its first step with any loss: a clean step
    // above a lossy one is luck, not a rate it holds.
    std::vector<StepResult> ours, theirs;
    double bestOurs = 0, bestTheirs = 0;
    bool oursLost = false, theirsLost = false;
    for (double rate : kRatesMbps) {
        dup2(devnull, 1);
        StepResult a = PlayerStep(pkts, rate);
        std::fflush(stdout);
        dup2(savedOut, 1);
        StepResult b = FfmpegStep(pkts, sdp, dir, rate);
        ours.push_back(a);
        theirs.push_back(b);
        std::printf("target %6.0f Mbit/s | XPlayer port: sent %7.1f Mbit/s, frames %llu/%llu, queue drops %llu, "
                    "CPU %.3f %%/(Mbit/s) %s | ffmpeg: sent %7.1f Mbit/s, CPU %.3f %%/(Mbit/s) %s\n",
                    rate, a.mbps, (unsigned long long)a.gotFrames, (unsigned long long)a.sentFrames,
                    (unsigned long long)a.queueDrops, a.cpuPerMbps, a.clean ? "clean" : "LOSS", b.mbps, b.cpuPerMbps,
                    b.clean ? "clean" : "LOSS");
        std::fflush(stdout);
        oursLost = oursLost || !a.clean;
        theirsLost = theirsLost || !b.clean;
        if (!oursLost)
            bestOurs = a.mbps;
        if (!theirsLost)
            bestTheirs = b.mbps;
        if (oursLost && theirsLost)
            break;
    }
    std::printf("highest loopback rate below the first step with any loss (queue drop or lost frame): XPlayer %.0f "
                "Mbit/s, ffmpeg (missed packet) %.0f Mbit/s\n",
                bestOurs, bestTheirs);
    XPlayer_Cleanup();
    return 0;
}
