// recorder-sim: a network video recorder on 127.0.0.1 (VMP on the SDK port, HTTP pages and web
// commands).
//
// Usage: recorder-sim --sdk-port P --http-port H --user U --password W --channels N [options]
//   --bind ADDR            listen address (127.0.0.1)
//   --transform E,N        publish the password-transform numbers (operation 6)
//   --alarm-interval MS    send an exception and an alarm report this often on bound sessions
//   --control-port P       local control port: "alarm CH TYPE [TIME]", "exception CH TYPE", "bound"
//                          push device reports on demand, "log MAIN SUB CH TIME" adds a log entry,
//                          "forget" forgets every session handed out (as after a restart)
//                          (0: the system picks; printed as "control P")
//   --ip-channels N        list N IP channels after the local ones
//   --no-pages             serve no HTTP pages (the probes fall back to guesses)
//   --device-type TEXT     "DeviceType" of "Version.html" (NVR)
// Fault options:
//   --no-answer            never answer a request
//   --late-answer MS       answer each request after MS milliseconds (> 5000: too late)
//   --close-before-reply   close the connection instead of answering
//   --junk N               N junk bytes before each answer
//   --split                answers in pieces of 1 to 7 bytes
//   --big-endian           answers and reports in big-endian byte order
//   --result OP=CODE       answer operation OP with a failed response CODE (repeatable)
//   --refuse OP=WORD       answer operation OP with a failed response carrying WORD, 0 included
//                          (repeatable)
// Media options:
//   --live-port P          TCP and UDP live port (0: the system picks; the port page names it)
//   --media FILE           Annex B fixture streamed by live views and playbacks
//   --channel-media CH=FILE  channel CH streams its own Annex B fixture (repeatable; same codec
//                          and rate); the other channels stream --media
//   --codec h264|h265      the fixture's codec (h264)
//   --fps N                the fixture's frame rate (25)
//   --once                 send the fixture once instead of looping it
//   --recordings N         recordings per channel (0)
//   --recording-start T    the first recording's begin, seconds since 1970
//   --recording-seconds S  each recording's length (60)
//   --recording-gap S      seconds without recording between two recordings (0)
//   --audio FILE           raw 8 kHz G.711 sent beside the video of live views and playbacks
//                          (20 ms per RTP packet; the file loops)
//   --audio-law mulaw|alaw the sound file's law: RTP payload type 0 or 8 (mulaw)
//   --refuse-live-channels LIST  channels ("3" or "1,3") whose live starts get a failed response
//   --offline-channels LIST  channels ("3" or "1,3") the channel list reports offline (status 0)
//   --third-stream W,H,FPS,KBPS  every channel's configuration also holds a stream with index 3
//                          (also WxH,FPS,KBPS)
//   --stream-cap N         the channel capability every channel answers (3)
//   --vin-fps N            the input video's frame rate every channel's configuration names (25)
//   --max-frame-rate N     written stream frame rates above N are stored lowered to N (and read
//                          back so); --write-fps-limit N is the same
//   --drop-percent P       leave out P % of the video RTP packets of every stream (sequence
//                          numbers run on), drawn with --drop-seed S (0)
//   --preset CH:N          channel CH has preset N (the recorder's number, from 0) from the start
//                          (repeatable)
// The live-start line names the stream type asked for ("live start ch C stream S tcp type T").
//   --refuse-stream-types LIST  stream types (1 to 3, "3" or "1,3") the recorder does not serve: live
//                          starts naming one get a failed response, recording searches find nothing
// Log options (the alarm and operation log of the log query):
//   --log-entries N        N entries of each main type (1 alarm, 2 exception) instead of the
//                          three default entries; the control line "log MAIN SUB CH TIME" adds one
//   --log-start T          the first entry's time, seconds since 1970 (1700000000)
//   --log-step S           seconds between one type's entries (60)
// Web-command options (POST /cgi-bin/main-cgi on the HTTP port):
//   --upgrade-states LIST  version-status answers in turn: checking, new, nolist, emptyurl, newest,
//                          other, fail (the last repeats; default new)
//   --download-rates LIST  download-rate answers in turn: a percentage, fail or error (HTTP 500)
//   --firmware-url URL     "szURL" of the upgrade list
//   --firmware-path PATH   "szFileNamePath" answered to the start of a download
//   --webcmd-code CMD=CODE answer command CMD with "code" CODE (repeatable)
//   --webcmd-http CMD=HTTP answer command CMD with HTTP status HTTP (repeatable)
// Port 0 lets the system pick. Prints "live <live-port>" and then "ready <sdk-port> <http-port>" once
// it listens, then one
// line per session event (never a password), and stops cleanly on SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include <pthread.h>

#include "recorder_control.h"
#include "recorder_media.h"
#include "recorder_sim.h"
#include "recorder_webcmd.h"

namespace {

int Usage(const char *why)
{
    std::fprintf(stderr, "recorder-sim: %s\n", why);
    std::fprintf(
        stderr,
        "usage: recorder-sim --sdk-port P --http-port H --user U --password W --channels N\n"
        "       [--bind ADDR] [--transform E,N] [--alarm-interval MS] [--no-pages] [--device-type T]\n"
        "       [--control-port P] [--ip-channels N]\n"
        "       [--no-answer] [--late-answer MS] [--close-before-reply] [--junk N] [--split]\n"
        "       [--big-endian] [--result OP=CODE]... [--refuse OP=WORD]...\n"
        "       [--live-port P] [--media FILE] [--channel-media CH=FILE] [--codec h264|h265] [--fps N] [--once]\n"
        "       [--recordings N] [--recording-start T] [--recording-seconds S] [--recording-gap S]\n"
        "       [--audio FILE] [--audio-law mulaw|alaw]\n"
        "       [--refuse-live-channels LIST] [--offline-channels LIST] [--third-stream W,H,FPS,KBPS]\n"
        "       [--stream-cap N] [--max-frame-rate N] [--write-fps-limit N] [--vin-fps N]\n"
        "       [--refuse-stream-types LIST] [--drop-percent P] [--drop-seed S] [--preset CH:N]...\n"
        "       [--log-entries N] [--log-start T] [--log-step S]\n"
        "       [--upgrade-states LIST] [--download-rates LIST] [--firmware-url URL]\n"
        "       [--firmware-path PATH] [--webcmd-code CMD=CODE]... [--webcmd-http CMD=HTTP]...\n");
    return 2;
}

bool ToU32(const std::string &text, uint32_t *out)
{
    try {
        size_t used = 0;
        const unsigned long v = std::stoul(text, &used);
        if (used != text.size() || v > 0xFFFFFFFFul) {
            return false;
        }
        *out = static_cast<uint32_t>(v);
        return true;
    } catch (...) {
        return false;
    }
}

// "CMD=VALUE" of the web-command options.
bool ParsePair(const std::string &text, int *cmd, int *value)
{
    const size_t eq = text.find('=');
    uint32_t a = 0;
    uint32_t b = 0;
    if (eq == std::string::npos || !ToU32(text.substr(0, eq), &a) || !ToU32(text.substr(eq + 1), &b) || a > 0xFFFF ||
        b > 0x7FFFFFFF) {
        return false;
    }
    *cmd = static_cast<int>(a);
    *value = static_cast<int>(b);
    return true;
}

// "CH:N" of --preset.
bool ParsePreset(const std::string &text, std::pair<uint8_t, uint8_t> *out)
{
    const size_t colon = text.find(':');
    uint32_t ch = 0;
    uint32_t n = 0;
    if (colon == std::string::npos || !ToU32(text.substr(0, colon), &ch) || !ToU32(text.substr(colon + 1), &n) ||
        ch < 1 || ch > 255 || n > 255) {
        return false;
    }
    *out = {static_cast<uint8_t>(ch), static_cast<uint8_t>(n)};
    return true;
}

// The stream options of the configuration answers (--third-stream, --stream-cap, --vin-fps).
struct StreamOptions {
    std::optional<VMP_STREAM_CFG_S> thirdStream;
    std::optional<uint32_t> streamCap;
    std::optional<uint32_t> vinFps;
    std::vector<std::pair<uint8_t, uint8_t>> presets;

    void Apply(recsim::ControlConfig *control, uint32_t channels) const
    {
        if (!thirdStream && !streamCap && !vinFps) {
            return;
        }
        for (uint32_t ch = 1; ch <= channels && ch <= 0xFF; ++ch) {
            recsim::StreamSpec spec = recsim::DefaultStreams();
            if (thirdStream) {
                spec.streams.push_back(*thirdStream);
            }
            if (streamCap) {
                spec.streamCap = *streamCap;
            }
            if (vinFps) {
                spec.vinFrameRate = static_cast<uint8_t>(*vinFps);
            }
            control->streamCfg[static_cast<uint8_t>(ch)] = spec;
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    recsim::Config config;
    recsim::MediaConfig media;
    recsim::WebCmdScript webcmd;
    std::string mediaFile;
    std::string audioFile;
    StreamOptions streamOptions;
    std::set<uint32_t> offlineChannels;
    uint32_t maxFrameRate = 0;
    bool pages = true;
    std::string deviceType = "NVR";
    bool controlPort = false;
    uint32_t controlPortNumber = 0;
    uint32_t ipChannels = 0;
    bool scriptedLog = false;
    uint32_t logEntries = 0;
    uint32_t logStart = 1700000000;
    uint32_t logStep = 60;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string *out) {
            if (i + 1 >= argc) {
                return false;
            }
            *out = argv[++i];
            return true;
        };
        auto number = [&](uint32_t *out) {
            std::string text;
            return value(&text) && ToU32(text, out);
        };
        std::string text;
        uint32_t n = 0;
        if (arg == "--sdk-port" && number(&n) && n <= 0xFFFF) {
            config.sdkPort = static_cast<uint16_t>(n);
        } else if (arg == "--http-port" && number(&n) && n <= 0xFFFF) {
            config.httpPort = static_cast<uint16_t>(n);
        } else if (arg == "--user" && value(&text)) {
            config.user = text;
        } else if (arg == "--password" && value(&text)) {
            config.password = text;
        } else if (arg == "--channels" && number(&n) && n <= 0xFF) {
            config.channels = n;
        } else if (arg == "--bind" && value(&text)) {
            config.bindAddr = text;
        } else if (arg == "--transform" && value(&text)) {
            const size_t comma = text.find(',');
            uint32_t e = 0;
            uint32_t m = 0;
            if (comma == std::string::npos || !ToU32(text.substr(0, comma), &e) || !ToU32(text.substr(comma + 1), &m)) {
                return Usage("--transform takes E,N");
            }
            config.transform = std::make_pair(e, m);
        } else if (arg == "--alarm-interval" && number(&n)) {
            config.alarmIntervalMs = n;
        } else if (arg == "--control-port" && number(&n) && n <= 0xFFFF) {
            controlPort = true;
            controlPortNumber = n;
        } else if (arg == "--ip-channels" && number(&n) && n <= 0xFF) {
            ipChannels = n;
        } else if (arg == "--no-pages") {
            pages = false;
        } else if (arg == "--device-type" && value(&text)) {
            deviceType = text;
        } else if (arg == "--no-answer") {
            config.faults.noAnswer = true;
        } else if (arg == "--late-answer" && number(&n)) {
            config.faults.lateAnswerMs = n;
        } else if (arg == "--close-before-reply") {
            config.faults.closeBeforeReply = true;
        } else if (arg == "--junk" && number(&n)) {
            config.faults.junkBytes = n;
        } else if (arg == "--split") {
            config.faults.splitReplies = true;
        } else if (arg == "--big-endian") {
            config.faults.bigEndian = true;
        } else if (arg == "--result" && value(&text)) {
            uint16_t op = 0;
            uint16_t code = 0;
            if (!recsim::ParseResultCode(text, &op, &code)) {
                return Usage("--result takes OP=CODE");
            }
            config.faults.resultCodes[op] = code;
        } else if (arg == "--refuse" && value(&text)) {
            uint16_t op = 0;
            uint16_t word = 0;
            if (!recsim::ParseResultCode(text, &op, &word)) {
                return Usage("--refuse takes OP=WORD");
            }
            config.faults.refusals[op] = word;
        } else if (arg == "--live-port" && number(&n) && n <= 0xFFFF) {
            media.livePort = static_cast<uint16_t>(n);
        } else if (arg == "--media" && value(&mediaFile)) {
        } else if (arg == "--channel-media" && value(&text)) {
            const size_t eq = text.find('=');
            uint32_t channel = 0;
            if (eq == std::string::npos || !ToU32(text.substr(0, eq), &channel) || channel < 1 || channel > 255 ||
                eq + 1 == text.size()) {
                return Usage("--channel-media takes CH=FILE with a channel of 1 to 255");
            }
            media.channelAnnexB[channel] = recsim::ReadFixture(text.substr(eq + 1));
            if (media.channelAnnexB[channel].empty()) {
                return Usage(("cannot read " + text.substr(eq + 1)).c_str());
            }
        } else if (arg == "--codec" && value(&text) && (text == "h264" || text == "h265")) {
            media.codec = text == "h265" ? recsim::Codec::H265 : recsim::Codec::H264;
        } else if (arg == "--fps" && number(&n) && n > 0 && n <= 240) {
            media.fps = n;
        } else if (arg == "--once") {
            media.loop = false;
        } else if (arg == "--recordings" && number(&n)) {
            media.recordingsPerChannel = n;
        } else if (arg == "--recording-start" && number(&n)) {
            media.recordingStart = n;
        } else if (arg == "--recording-seconds" && number(&n) && n > 0) {
            media.recordingSeconds = n;
        } else if (arg == "--recording-gap" && number(&n)) {
            media.recordingGap = n;
        } else if (arg == "--audio" && value(&audioFile)) {
        } else if (arg == "--audio-law" && value(&text)) {
            if (!recsim::ParseAudioLaw(text, &media.audio.law)) {
                return Usage("--audio-law takes mulaw or alaw");
            }
        } else if (arg == "--refuse-live-channels" && value(&text)) {
            if (!recsim::ParseChannelList(text, &media.refusedLiveChannels)) {
                return Usage("--refuse-live-channels takes channel numbers 1 to 255, separated by commas");
            }
        } else if (arg == "--offline-channels" && value(&text)) {
            if (!recsim::ParseChannelList(text, &offlineChannels)) {
                return Usage("--offline-channels takes channel numbers 1 to 255, separated by commas");
            }
        } else if (arg == "--third-stream" && value(&text)) {
            if (const size_t x = text.find('x'); x != std::string::npos && x < text.find(',')) {
                text[x] = ',';
            }
            uint32_t v[4] = {};
            size_t at = 0;
            for (int k = 0; k < 4; ++k) {
                const size_t comma = k < 3 ? text.find(',', at) : text.size();
                if (comma == std::string::npos || !ToU32(text.substr(at, comma - at), &v[k]) || v[k] > 0xFFFF) {
                    return Usage("--third-stream takes W,H,FPS,KBPS");
                }
                at = comma + 1;
            }
            streamOptions.thirdStream = recsim::StreamEntry(3, static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]),
                                                            static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3]));
        } else if (arg == "--stream-cap" && number(&n)) {
            streamOptions.streamCap = n;
        } else if (arg == "--vin-fps" && number(&n) && n > 0 && n <= 255) {
            streamOptions.vinFps = n;
        } else if ((arg == "--max-frame-rate" || arg == "--write-fps-limit") && number(&n) && n > 0) {
            maxFrameRate = n;
        } else if (arg == "--drop-percent" && value(&text)) {
            if (!recsim::ParseDropPercent(text, &media.dropPercent)) {
                return Usage("--drop-percent takes a percentage of 0 to 100");
            }
        } else if (arg == "--drop-seed" && number(&n)) {
            media.dropSeed = n;
        } else if (arg == "--preset" && value(&text)) {
            std::pair<uint8_t, uint8_t> preset;
            if (!ParsePreset(text, &preset)) {
                return Usage("--preset takes CH:N with a channel of 1 to 255 and a preset of 0 to 255");
            }
            streamOptions.presets.push_back(preset);
        } else if (arg == "--refuse-stream-types" && value(&text)) {
            if (!recsim::ParseStreamTypes(text, &media.refusedStreamTypes)) {
                return Usage("--refuse-stream-types takes stream types 1 to 3, separated by commas");
            }
        } else if (arg == "--log-entries" && number(&n)) {
            scriptedLog = true;
            logEntries = n;
        } else if (arg == "--log-start" && number(&n)) {
            logStart = n;
        } else if (arg == "--log-step" && number(&n)) {
            logStep = n;
        } else if (arg == "--upgrade-states" && value(&text)) {
            if (!recsim::ParseVersionAnswers(text, &webcmd.versions)) {
                return Usage("--upgrade-states takes checking,new,nolist,emptyurl,newest,other,fail");
            }
        } else if (arg == "--download-rates" && value(&text)) {
            if (!recsim::ParseRateAnswers(text, &webcmd.rates)) {
                return Usage("--download-rates takes percentages, fail or error");
            }
        } else if (arg == "--firmware-url" && value(&text)) {
            webcmd.firmwareUrl = text;
        } else if (arg == "--firmware-path" && value(&text)) {
            webcmd.filePath = text;
        } else if ((arg == "--webcmd-code" || arg == "--webcmd-http") && value(&text)) {
            int cmd = 0;
            int v = 0;
            if (!ParsePair(text, &cmd, &v)) {
                return Usage((arg + " takes CMD=VALUE").c_str());
            }
            (arg == "--webcmd-code" ? webcmd.codes : webcmd.httpStatus)[cmd] = v;
        } else {
            return Usage(("bad option " + arg).c_str());
        }
    }

    // SIGTERM and SIGINT are taken by sigwait below; every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (!mediaFile.empty()) {
        media.annexB = recsim::ReadFixture(mediaFile);
        if (media.annexB.empty()) {
            return Usage(("cannot read " + mediaFile).c_str());
        }
    }
    if (!audioFile.empty()) {
        media.audio.samples = recsim::ReadFixture(audioFile);
        if (media.audio.samples.empty()) {
            return Usage(("cannot read " + audioFile).c_str());
        }
    }
    recsim::RecorderSim sim(config);
    recsim::RecorderMedia mediaSide(sim, media);
    recsim::ControlConfig control = recsim::DefaultControl(config.channels);
    control.bindAddr = config.bindAddr;
    control.serveControlPort = controlPort;
    control.controlPort = static_cast<uint16_t>(controlPortNumber);
    if (scriptedLog) {
        control.log = recsim::ScriptedLog(logEntries, logStart, logStep, config.channels);
    }
    control.maxFrameRate = maxFrameRate;
    streamOptions.Apply(&control, config.channels + ipChannels);
    for (uint32_t i = 1; i <= ipChannels && config.channels + i <= 0xFF; ++i) {
        recsim::ChannelSpec ip;
        ip.channel = static_cast<uint8_t>(config.channels + i);
        ip.ip = true;
        ip.name = "IP Camera " + std::to_string(i);
        ip.address = 0xC0A80100u + 100 + i; // 192.168.1.(100 + i)
        control.channels.push_back(ip);
    }
    for (recsim::ChannelSpec &c : control.channels) {
        c.status = offlineChannels.count(c.channel) != 0 ? 0 : c.status;
    }
    recsim::RecorderControl controlSide(sim, control);
    for (const auto &[ch, preset] : streamOptions.presets) {
        controlSide.AddPreset(ch, preset);
    }
    recsim::RecorderWebCmd webcmdSide(sim, webcmd);
    std::mutex outMutex;
    auto print = [&outMutex](const std::string &line) {
        std::lock_guard<std::mutex> lock(outMutex);
        std::cout << line << std::endl;
    };
    sim.SetEventSink(print);
    mediaSide.SetEventSink(print);
    controlSide.SetEventSink(print);
    webcmdSide.SetEventSink(print);
    device_http::PagesConfig pageConfig = sim.Pages().Get();
    pageConfig.serveVersion = pages;
    pageConfig.servePortPage = pages;
    pageConfig.deviceType = deviceType;
    sim.Pages().Set(pageConfig);

    std::string error;
    if (!sim.Start(&error) || !mediaSide.Start(&error) || !controlSide.Start(&error)) {
        std::fprintf(stderr, "recorder-sim: %s\n", error.c_str());
        return 1;
    }
    {
        std::lock_guard<std::mutex> lock(outMutex);
        if (controlPort) {
            std::cout << "control " << controlSide.ControlPort() << std::endl;
        }
        std::cout << "live " << mediaSide.LivePort() << std::endl;
        std::cout << "ready " << sim.SdkPort() << ' ' << sim.HttpPort() << std::endl;
    }
    int sig = 0;
    sigwait(&stopSignals, &sig);
    controlSide.Stop();
    mediaSide.Stop();
    sim.Stop();
    return 0;
}
