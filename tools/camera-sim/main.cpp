// camera-sim: the IP-camera simulator as a program.
//   camera-sim [--port P] [--rtsp-port R] [--user U] [--password W] [--bind ADDR]
//              [--h264 FILE | --h265 FILE] [--fps F] [--scramble-key K] [--empty-word WORD]
//              [--notify-on-subscribe] [--notify-delay-ms MS] [--subscription-reference ADDR]
//              [--print-requests] [--preset TOKEN]...
// Port 0 lets the system choose. --notify-on-subscribe: after each event subscription the camera
// posts one Notify per alarm topic it raises, then the malformed ones, to the subscriber.
// --print-requests: one line "request <operation> <field>=<value> ..." per request received, in
// arrival order (never a password). --preset TOKEN: a preset with that token exists from the start
// (repeatable). Whatever the options, each PTZ and preset request prints one line:
// "ptz CH cmd=C para1=A para2=B para3=D", "preset goto|set|remove TOKEN".
// Prints "ready <port>" once it serves; runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "camera_sim.h"
#include "sdk_text.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int)
{
    g_stop = 1;
}

constexpr auto kRequestPollStep = std::chrono::milliseconds(100);

// Fields that carry the login password, plain or scrambled (the scrambling is reversible).
bool SecretField(const std::string &key)
{
    return key == "password" || key == "scrambled";
}

// "request SDK-PtzCommand channel=0 cmd=1026 ...": what a test sees of a request.
std::string RequestLine(const camsim::Request &r)
{
    std::string line = "request " + r.op;
    for (const auto &[key, value] : r.fields) {
        if (!SecretField(key)) {
            line += " " + key + "=" + value;
        }
    }
    return line;
}

// The line of a PTZ or preset request, empty for other requests.
std::string PtzLine(const camsim::Request &r)
{
    auto field = [&r](const char *key) {
        const auto it = r.fields.find(key);
        return it != r.fields.end() ? it->second : std::string();
    };
    if (r.op == "SDK-PtzCommand") {
        return "ptz " + field("channel") + " cmd=" + field("cmd") + " para1=" + field("para1") +
               " para2=" + field("para2") + " para3=" + field("para3");
    }
    if (r.op == "GotoPreset" || r.op == "SetPreset" || r.op == "RemovePreset") {
        const char *verb = r.op == "GotoPreset" ? "goto" : r.op == "SetPreset" ? "set" : "remove";
        return std::string("preset ") + verb + " " + field("token");
    }
    return {};
}

std::vector<uint8_t> ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
} // namespace

int main(int argc, char **argv)
{
    camsim::Config cfg;
    std::string media;
    bool notifyOnSubscribe = false;
    bool printRequests = false;
    int notifyDelayMs = 300;
    std::string reference;
    std::vector<std::string> presets;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--port")
            cfg.port = static_cast<uint16_t>(std::stoi(next()));
        else if (a == "--rtsp-port")
            cfg.rtspPort = static_cast<uint16_t>(std::stoi(next()));
        else if (a == "--user")
            cfg.user = next();
        else if (a == "--password")
            cfg.password = next();
        else if (a == "--bind")
            cfg.bindAddress = next();
        else if (a == "--h264") {
            media = next();
            cfg.codec = camsim::Codec::H264;
        } else if (a == "--h265") {
            media = next();
            cfg.codec = camsim::Codec::H265;
        } else if (a == "--fps")
            cfg.fps = std::stod(next());
        else if (a == "--notify-on-subscribe")
            notifyOnSubscribe = true;
        else if (a == "--print-requests")
            printRequests = true;
        else if (a == "--preset")
            presets.push_back(next());
        else if (a == "--notify-delay-ms")
            notifyDelayMs = std::stoi(next());
        else if (a == "--subscription-reference")
            reference = next();
        else if (a == "--scramble-key")
            cfg.scramble.ucKey = static_cast<uint8_t>(std::stoul(next(), nullptr, 0));
        else if (a == "--empty-word") {
            const std::string w = next();
            SDK_CopyText(cfg.scramble.szEmptyWord, w.c_str());
            if (!MW_SDK_ScrambleSettingsValid(&cfg.scramble)) {
                std::fprintf(stderr, "--empty-word needs twelve lower-case letters\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (!media.empty()) {
        cfg.annexB = ReadFile(media);
        if (cfg.annexB.empty()) {
            std::fprintf(stderr, "cannot read %s\n", media.c_str());
            return 1;
        }
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    camsim::CameraSim sim(cfg);
    for (const std::string &token : presets)
        sim.AddPreset(token);
    sim.Events().SetNotifyOnSubscribe(notifyOnSubscribe, std::chrono::milliseconds(notifyDelayMs));
    if (!reference.empty())
        sim.Events().SetReference(reference);
    std::string err;
    if (!sim.Start(&err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    std::printf("ready %u\n", sim.Port());
    std::fflush(stdout);
    size_t printed = 0;
    while (!g_stop) {
        std::this_thread::sleep_for(kRequestPollStep);
        const std::vector<camsim::Request> requests = sim.Requests();
        for (; printed < requests.size(); ++printed) {
            if (printRequests)
                std::printf("%s\n", RequestLine(requests[printed]).c_str());
            if (const std::string line = PtzLine(requests[printed]); !line.empty())
                std::printf("%s\n", line.c_str());
        }
        std::fflush(stdout);
    }
    sim.Stop();
    return 0;
}
