// recorder_control.h - the control side of the recorder simulator: presets, PTZ commands, the
// channel list, stream capability and configuration, the alarm and operation log, and a small
// local control port that makes the recorder push alarm and exception reports on demand.
//
// Operations: set preset (400), PTZ command / delete preset / go to preset (407), channel list
// (501), channel capability (506: the stream capability part only), stream configuration (706:
// version-1 entries, version-2 entries and the input video as the channel is configured), set
// stream information (707: the channel's streams become the version-2 entries received) and the
// log query (1602, served without a session: entries of the asked main type within the time
// range, one page of the asked size, element 637 the number of matching entries).
//
// Every control request is kept in arrival order (Requests()) so tests can check what went out on
// the wire. Failed answers come from the simulator's fault knobs (Faults::resultCodes).
//
// Control port: a TCP listener on the simulator's address; one command per line, one answer line
// each:
//   alarm CHANNEL TYPE [TIME]   alarm report (TIME: 64-bit value of the report, default the
//                               current time in seconds since 1970) -> "sent N" (N alarm connections)
//   exception CHANNEL TYPE      exception report -> "sent N"
//   bound                       -> "bound N": alarm connections now
//   log MAIN SUB CH TIME        appends a log entry (channel text "CH<nn>", user "admin")
//                               -> "logged N" (N entries in the log)
// anything else -> "error". Lines are at most kControlLineMax characters; a connection that sends
// nothing for kControlIdleMs is closed.
#ifndef RECORDER_CONTROL_H
#define RECORDER_CONTROL_H

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "recorder_sim.h"

namespace recsim {

constexpr uint16_t kResultPresetUnknown = 50501; // go to or delete a preset that was never set
constexpr size_t kControlLineMax = 256;
constexpr uint32_t kControlIdleMs = 30000;

// One channel of the channel list.
struct ChannelSpec {
    uint8_t channel = 1;
    bool ip = false; // an IP channel (channel ID kind 17)
    std::string name;
    uint8_t status = 1; // 1 online
    uint8_t streams = 2;
    uint8_t cameraType = 0;
    uint32_t address = 0; // IPv4, first octet in the most significant byte
};

// One entry of the alarm and operation log.
struct LogEntrySpec {
    uint32_t time = 0;     // seconds since 1970 (UTC)
    uint16_t mainType = 1; // 1 alarm, 2 exception
    uint16_t subType = 0;
    std::string channelText; // at most 8 characters, sent as they are
    std::string user;
    uint32_t userAddr = 0;
};

// A channel's encoder configuration as answered to 706.
struct StreamSpec {
    std::vector<VMP_STREAM_CFG_S> streams; // at least one: the answer requires a version-1 entry
    bool sendV2 = true;                    // also send the streams as version-2 entries
    bool sendVideoInput = true;
    uint16_t vinWidth = 1920;
    uint16_t vinHeight = 1080;
    uint8_t vinFrameRate = 25;
    uint32_t streamCap = 0x0003; // element 593's first word (506)
};

struct ControlConfig {
    std::vector<ChannelSpec> channels;
    std::map<uint8_t, StreamSpec> streamCfg; // by channel number; others get DefaultStreams()
    std::vector<LogEntrySpec> log;
    bool ignorePageSize = false;        // answer every matching log entry, whatever page size was asked
    std::string bindAddr = "127.0.0.1"; // the control port's address
    uint16_t controlPort = 0;           // 0: the system picks (the port is served only with serveControlPort)
    bool serveControlPort = false;
    uint32_t maxFrameRate = 0; // > 0: written stream frame rates above it are stored lowered to it
};

// What one control request carried.
struct ControlRequest {
    uint16_t op = 0;
    std::array<uint8_t, 8> channelId{};    // element 5, or the first 8 bytes of element 6
    uint16_t command = 0;                  // 407: the command of element 560
    uint8_t param1 = 0;                    // 407: byte 2 of 560; 400: the preset number
    uint8_t param2 = 0;                    // 407: byte 3 of 560
    uint32_t v1Entries = 0;                // 707: elements 523; 706 answers: the entries sent
    uint32_t v2Entries = 0;                // 707: elements 669
    std::vector<VMP_STREAM_CFG_S> streams; // 707: the version-2 entries received
    uint32_t capMask = 0;                  // 506: element 592
    uint16_t mainType = 0;                 // 1602: element 553
    uint16_t subType = 0;
    uint32_t begin = 0; // 1602: element 4
    uint32_t end = 0;
    uint32_t page[2] = {0, 0}; // 1602: element 636
    bool hadSession = false;   // element 2 present
};

// Local channels 1 to n named "Camera 01" ... as a recorder without IP channels lists them, and a
// few log entries.
ControlConfig DefaultControl(uint32_t localChannels);
// A scripted log: `perType` entries of each main type (1 alarm, 2 exception), the i-th of each at
// start + i * step, on channels 1 to `channels` in turn.
std::vector<LogEntrySpec> ScriptedLog(uint32_t perType, uint32_t start, uint32_t step, uint32_t channels);
// The entry that the control line "log MAIN SUB CH TIME" appends.
LogEntrySpec LogEntry(uint16_t mainType, uint16_t subType, uint32_t channel, uint32_t time);
// Three streams: 1920x1080, 704x576, 352x288 (H.264, 25 fps).
StreamSpec DefaultStreams();
// One H.264 stream entry of a configuration (input 1920x1080 at 25 fps).
VMP_STREAM_CFG_S StreamEntry(uint8_t index, int32_t width, int32_t height, int32_t frameRate, int32_t bitRate);

class RecorderControl {
public:
    // Registers the control operations with the simulator (before it starts).
    RecorderControl(RecorderSim &sim, ControlConfig config);
    ~RecorderControl();
    RecorderControl(const RecorderControl &) = delete;
    RecorderControl &operator=(const RecorderControl &) = delete;

    // Opens the control port when the configuration asks for it; false with the reason.
    bool Start(std::string *error = nullptr);
    void Stop();
    uint16_t ControlPort() const { return controlPort_; }

    std::vector<ControlRequest> Requests() const;
    void ClearRequests();
    std::set<uint8_t> Presets(uint8_t channel) const;
    // A preset that exists from the start (the recorder's own number, counting from 0).
    void AddPreset(uint8_t channel, uint8_t preset);
    StreamSpec Streams(uint8_t channel) const;
    void SetStreams(uint8_t channel, StreamSpec spec);
    void SetChannels(std::vector<ChannelSpec> channels);
    void SetLog(std::vector<LogEntrySpec> log, bool ignorePageSize = false);
    // One line per event ("ptz 1 0x402 speed 5", "preset set 1 3",
    // "log query main 1 begin B end E page 50 1 found 3", ...).
    void SetEventSink(std::function<void(const std::string &)> sink);

    // The control port's command interpreter (one line in, one answer line out).
    std::string RunCommand(const std::string &line);

private:
    uint16_t OnSetPreset(const Request &req, VMP_MSG_CLS_S *msg);
    uint16_t OnPtz(const Request &req, VMP_MSG_CLS_S *msg);
    uint16_t OnChannelList(const Request &req, VMP_MSG_CLS_S *msg);
    uint16_t OnChannelCap(const Request &req, VMP_MSG_CLS_S *msg);
    uint16_t OnStreamCfg(const Request &req, VMP_MSG_CLS_S *msg);
    uint16_t OnSetStreamInfo(const Request &req, VMP_MSG_CLS_S *msg);
    uint16_t OnLogQuery(const Request &req, VMP_MSG_CLS_S *msg);
    void Note(const ControlRequest &seen);
    void Event(const std::string &line);
    void ServePort();
    void ServeClient(int fd);

    RecorderSim &sim_;
    mutable std::mutex mutex_; // config, presets, requests, sink
    ControlConfig config_;
    std::map<uint8_t, std::set<uint8_t>> presets_;
    std::vector<ControlRequest> requests_;
    std::function<void(const std::string &)> sink_;

    int listenFd_ = -1;
    uint16_t controlPort_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread portThread_;
};

} // namespace recsim

#endif // RECORDER_CONTROL_H
