// rtsp-sim: the camera-side RTSP simulator as a program.
//   rtsp-sim [--port N] [--auth none|basic|digest|both] [--user U] [--password P] [--realm R]
//            [--nonce N] [--setup-status N] [--play-status N] [--options-status N]
//            [--teardown-status N] [--refuse-credentials] [--no-replies] [--silent-after-play]
//            [--close-after N] [--h264 FILE --fps F] [--packet-size N] [--interval-ms N]
// Prints "ready <port>" once it accepts connections; runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "rtsp_sim.h"

namespace {
// Written by the signal handler and polled by main; volatile sig_atomic_t is a type that a handler
// may portably write.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int)
{
    g_stop = 1;
}
} // namespace

int main(int argc, char **argv)
{
    rtspsim::Config cfg;
    std::string h264;
    double fps = 25;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the value after the current option and moves i past it, so that the loop does not
        // read the value as an option. With "--port 8554" at i = 1 it returns "8554" and leaves i
        // at 2. With nothing left it ends the program with status 2.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--port")
            cfg.port = static_cast<uint16_t>(std::stoi(next()));
        else if (a == "--bind")
            cfg.bindAddress = next();
        else if (a == "--auth") {
            std::string m = next();
            // Any word other than the three tested, not just "none", selects AuthMode::None.
            cfg.auth = m == "basic"    ? rtspsim::AuthMode::Basic
                       : m == "digest" ? rtspsim::AuthMode::Digest
                       : m == "both"   ? rtspsim::AuthMode::Both
                                       : rtspsim::AuthMode::None;
        } else if (a == "--user")
            cfg.user = next();
        else if (a == "--password")
            cfg.password = next();
        else if (a == "--realm")
            cfg.realm = next();
        else if (a == "--nonce")
            cfg.nonce = next();
        else if (a == "--setup-status")
            cfg.setupStatus = std::stoi(next());
        else if (a == "--play-status")
            cfg.playStatus = std::stoi(next());
        else if (a == "--options-status")
            cfg.optionsStatus = std::stoi(next());
        else if (a == "--teardown-status")
            cfg.teardownStatus = std::stoi(next());
        else if (a == "--refuse-credentials")
            cfg.refuseCredentials = true;
        else if (a == "--no-replies")
            cfg.noReplies = true;
        else if (a == "--silent-after-play")
            cfg.silentAfterPlay = true;
        else if (a == "--close-after")
            cfg.closeAfterPackets = std::stoi(next());
        else if (a == "--h264")
            h264 = next();
        else if (a == "--fps")
            fps = std::stod(next());
        else if (a == "--packet-size")
            cfg.syntheticPayload = std::stoul(next());
        else if (a == "--interval-ms")
            cfg.packetIntervalMs = static_cast<uint32_t>(std::stoul(next()));
        else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    // Done after the option loop, so that --fps counts whether it stands before or after --h264.
    if (!h264.empty()) {
        std::ifstream f(h264, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // Catches both a file that did not open and an empty one, since either leaves the iterator
        // range empty.
        if (bytes.empty()) {
            std::fprintf(stderr, "cannot read %s\n", h264.c_str());
            return 1;
        }
        rtspsim::RtpStream s = rtspsim::PacketizeH264(bytes, fps);
        cfg.rtpPackets = std::move(s.packets);
        cfg.rtpPacketGapMs = std::move(s.gapMs);
    }
    // The handlers go in before the server starts, so a signal sent after "ready" leads to Stop()
    // below instead of killing the process.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Writing to a pipe or socket whose reader has gone then returns an error instead of ending
    // the program.
    std::signal(SIGPIPE, SIG_IGN);
    rtspsim::Server server(cfg);
    std::string err;
    if (!server.Start(&err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    // Start() has read the bound port back from the socket, so with port 0 this prints the one the
    // system picked.
    std::printf("ready %u\n", server.Port());
    // Output into a pipe is block-buffered; without the flush a parent process waiting for this
    // line would not see it.
    std::fflush(stdout);
    // The flag is looked at about ten times a second, which bounds the delay between a signal and
    // Stop().
    while (!g_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.Stop();
    return 0;
}
