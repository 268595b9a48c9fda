// recorder_media.h - the media side of the recorder simulator: live views, recordings and
// playback on top of a RecorderSim.
//
// Operations: start live (100: answers the stream ID and a 16-byte NAT value), stop live (102),
// stop voice (105), recording query (201, pages of at most 200), playback open (202), control
// (204), close (205) and status (206).
//
// Media goes out on the live port, TCP and UDP with the same number (the port page reports it):
//  - TCP: the client connects and sends the 28-byte NAT opening packet; once its identifier names a
//    started stream, the stream's RTP packets follow, each behind a '$' head (channel 0,
//    big-endian length). Anything else closes the connection.
//  - UDP: once the NAT packet of a started UDP stream arrives on the live port, the packets go to
//    the address and port of the start request's element 501.
// RTP comes from an Annex B fixture (H.264 payload type 96, H.265 payload type 108) at the
// fixture's frame rate, with G.711 sound between the frames when a sound file is given. A live view joins the fixture where a camera running since the simulator
// started would be (mid-GOP, mostly); a playback starts at the fixture's first frame and sends only
// while it is started and not paused, at its speed.
//
// Recordings: per channel, `recordingsPerChannel` recordings of `recordingSeconds` from
// `recordingStart`, `recordingGap` seconds apart (0: back to back), their types cycling through
// `recordingTypes`. A playback sends pictures only up to the end time it was opened with; its
// position stops there.
//
// Stream types the recorder does not serve (`refusedStreamTypes`, 1 to 3): a live start naming one
// gets a failed response, a recording query naming one finds nothing.
#ifndef RECORDER_MEDIA_H
#define RECORDER_MEDIA_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "recorder_audio.h"
#include "recorder_sim.h"

namespace recsim {

enum class Codec {
    H264,
    H265,
};

constexpr size_t kNatValueLen = 16;

struct MediaConfig {
    uint16_t livePort = 0;       // 0: the system picks
    std::vector<uint8_t> annexB; // the fixture; empty: streams open but carry nothing
    Codec codec = Codec::H264;
    double fps = 25;
    bool loop = true; // start the fixture again at its end
    uint32_t recordingsPerChannel = 0;
    uint32_t recordingStart = 1700000000; // seconds since 1970
    uint32_t recordingSeconds = 60;
    uint32_t recordingGap = 0; // seconds without recording between two recordings
    std::vector<uint32_t> recordingTypes = {1};
    std::set<uint32_t> refusedStreamTypes;  // live starts refused, recording queries answered empty
    AudioConfig audio;                      // G.711 sound beside the video of every stream
    std::set<uint32_t> refusedLiveChannels; // live starts on these channels get a failed response
    // Channels with a fixture of their own (same codec and rate); the others stream annexB.
    std::map<uint32_t, std::vector<uint8_t>> channelAnnexB;
    // Live and playback streams leave out this share of their video RTP packets (0 to 100), the
    // sequence numbers running on; the choice is a seeded draw per stream.
    double dropPercent = 0;
    uint32_t dropSeed = 0;
};

// "--drop-percent P": a percentage of 0 to 100.
bool ParseDropPercent(const std::string &text, double *out);

// "1,3,12": channel numbers of --refuse-live-channels (1 to 255 each).
bool ParseChannelList(const std::string &text, std::set<uint32_t> *out);

// "1,3": the stream types of --refuse-stream-types (1 to 3 each).
bool ParseStreamTypes(const std::string &text, std::set<uint32_t> *out);

struct MediaStats {
    uint32_t liveStarts = 0;
    uint32_t liveRefused = 0; // live starts naming a refused stream type
    uint32_t liveStops = 0;
    uint32_t voiceStops = 0;
    uint32_t queries = 0;
    uint32_t vodOpens = 0;
    uint32_t vodCloses = 0;
    uint32_t natAccepted = 0; // opening packets that named a started stream
    uint32_t natRefused = 0;  // malformed or unknown opening packets, and connections without one
    uint64_t packetsSent = 0;
    uint64_t bytesSent = 0; // RTP bytes (video and sound), without the interleaved heads
};

// What the simulator was asked, in arrival order.
struct QuerySeen {
    uint32_t channel;
    uint32_t start;
    uint32_t end;
    bool typeGiven;
    uint32_t type;
    uint32_t streamType; // 1 to 3 as the query names it, 0 when it names none
};
struct OpenSeen {
    uint32_t channel;
    uint32_t type;
    uint32_t start;
    uint32_t end;
};
struct ControlSeen {
    uint32_t stream;
    uint32_t code;
    uint32_t value;
};

class RecorderMedia {
public:
    // Adds the media operations to the simulator (before or after it starts).
    RecorderMedia(RecorderSim &sim, MediaConfig config);
    ~RecorderMedia();
    RecorderMedia(const RecorderMedia &) = delete;
    RecorderMedia &operator=(const RecorderMedia &) = delete;

    // Listens on the live port (after sim.Start(): the port page then names this port).
    bool Start(std::string *error = nullptr);
    void Stop();
    uint16_t LivePort() const { return livePort_; }

    MediaStats GetStats() const;
    std::vector<uint16_t> Operations() const; // media operation codes received
    std::vector<QuerySeen> Queries() const;
    std::vector<OpenSeen> Opens() const;
    std::vector<ControlSeen> Controls() const;
    size_t ActiveStreams() const;  // started and not yet stopped
    size_t SendingStreams() const; // with a media connection or UDP target
    // One line per event ("live start ch 1 stream 3 tcp", "live refused ch 1 type 3",
    // "live refused ch 3 channel", "fixture done stream 3 bytes B" (once, without looping),
    // "media gone stream 3" (its TCP client went away without a stop),
    // "stream 3 sent B bytes" (as a stream ends), "recording search ch 1 begin T end T",
    // "recording query ch 1 type 2 found 4", "playback open ch 1 stream 2 begin T end T",
    // "playback stream 2 at T" (each new second of recording a playback stream sent),
    // "playback status stream 1", "nat ok stream 3", ...).
    void SetEventSink(std::function<void(const std::string &)> sink);

    // Recordings of a channel overlapping [start, end], oldest first (pure, for tests too).
    struct Recording {
        uint32_t type;
        uint32_t start;
        uint32_t end;
    };
    static std::vector<Recording> RecordingsOf(const MediaConfig &config, uint32_t start, uint32_t end,
                                               const uint32_t *type, size_t max);

private:
    struct Stream;
    struct Packets;

    std::shared_ptr<const Packets> Packetize(const std::vector<uint8_t> &annexB) const;
    uint16_t OnStartLive(const Request &req, VMP_MSG_CLS_S *msg);
    uint16_t OnStopLive(const Request &req, VMP_MSG_CLS_S *msg);
    uint16_t OnQuery(const Request &req, VMP_MSG_CLS_S *msg);
    uint16_t OnOpen(const Request &req, VMP_MSG_CLS_S *msg);
    uint16_t OnControl(const Request &req, VMP_MSG_CLS_S *msg);
    uint16_t OnClose(const Request &req, VMP_MSG_CLS_S *msg);
    uint16_t OnStatus(const Request &req, VMP_MSG_CLS_S *msg);
    std::shared_ptr<Stream> NewStream(bool playback, uint32_t channel, uint32_t linkMode, const BP_IE_S *mediaAddr);
    void WriteMediaAnswer(VMP_MSG_CLS_S *msg, const Stream &stream);
    bool EndStream(uint32_t id);
    // A stop or close request: ends the stream its handle names (op recorded, *count and the event
    // "<event><id>" when it ended); `unknown` for a handle of no stream.
    uint16_t EndRequested(VMP_MSG_CLS_S *msg, uint16_t op, uint16_t unknown, uint32_t MediaStats::*count,
                          const char *event);
    std::shared_ptr<Stream> FindStream(uint32_t id) const;
    std::shared_ptr<Stream> FindByNat(const uint8_t *nat) const;
    void AcceptLoop();
    void UdpLoop();
    void Attach(int fd);
    void Send(Stream &stream);
    void Record(uint16_t op);
    void Event(const std::string &line);
    // Whether a video packet with this draw (0 to 100) is left out.
    bool DropsPacket(double draw) const;

    RecorderSim &sim_;
    MediaConfig config_;
    std::chrono::steady_clock::time_point epoch_; // the running camera's frame 0
    std::shared_ptr<const Packets> packets_;
    std::map<uint32_t, std::shared_ptr<const Packets>> channelPackets_; // of channelAnnexB
    std::shared_ptr<const AudioConfig> audio_;
    mutable std::mutex mutex_; // streams, stats, records, sink
    std::map<uint32_t, std::shared_ptr<Stream>> streams_;
    uint32_t nextStream_ = 1;
    MediaStats stats_;
    std::vector<uint16_t> ops_;
    std::vector<QuerySeen> queries_;
    std::vector<OpenSeen> opens_;
    std::vector<ControlSeen> controls_;
    std::function<void(const std::string &)> sink_;

    int tcpFd_ = -1;
    int udpFd_ = -1;
    uint16_t livePort_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    std::thread udpThread_;
    struct Attacher {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex attachMutex_;
    std::vector<Attacher> attachThreads_; // finished ones are joined as new connections come
};

// Reads an Annex B file; empty when it cannot be read.
std::vector<uint8_t> ReadFixture(const std::string &path);

} // namespace recsim

#endif // RECORDER_MEDIA_H
