// rtsp_sim.h - a camera-side RTSP 1.0 server for tests: what no standard server does.
//
// - SETUP without DESCRIBE, on every transport the client knows (RTP/AVP/TCP interleaved,
//   RTP/AVP over UDP, TS/TCP, TS/UDP and the two private TCP transports);
// - the kept-stream ANNOUNCE, OPTIONS keep-alive, TEARDOWN;
// - Basic and Digest (RFC 2617, no qop) authorization, checked on every request;
// - pushed JPEG frames over a TCP connection of its own to the client's port (private
//   transports), or any raw bytes a test wants pushed;
// - scripted faults: any status for SETUP, PLAY, OPTIONS or TEARDOWN (401, 404, 454, 503 ...),
//   credentials always refused, silence (no media and no replies) from the start or after PLAY,
//   the connection closed after N media packets.
//
// Media is RTP: synthetic packets, or an H.264 Annex B stream packetised per RFC 6184 (single NAL
// units and FU-A) and paced by its frame rate. Everything the client sent is recorded for tests.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rtspsim {

enum class AuthMode {
    None,
    Basic,
    Digest,
    Both, // challenge offers Basic first, then Digest; either is accepted
};

struct Config {
    std::string bindAddress = "127.0.0.1";
    uint16_t port = 0; // 0: a free port chosen by the system
    AuthMode auth = AuthMode::None;
    std::string user = "admin";
    std::string password = "secret";
    std::string realm = "rtsp-sim";
    std::string nonce = "5f1d8c2a9b3e4d70";
    std::string sessionId = "5A3C9E01";        // a counter is appended per SETUP
    std::string sessionSuffix = ";timeout=60"; // sent after the identifier
    bool refuseCredentials = false;            // answer 401 even to right credentials

    int setupStatus = 200; // scripted answers (200 for success)
    int playStatus = 200;
    int optionsStatus = 200;
    int teardownStatus = 200;
    bool noReplies = false;       // never answer anything (silent camera)
    bool silentAfterPlay = false; // after PLAY: no media, no replies
    int closeAfterPackets = -1;   // close the connection after this many media packets (-1: never)
    uint32_t playDelayMs = 0;     // the PLAY reply comes this late
    uint32_t teardownDelayMs = 0; // the TEARDOWN reply comes this late (the media goes on until it)

    // media
    std::vector<std::vector<uint8_t>> rtpPackets; // sent in turn, looping; empty: synthetic packets
    std::vector<uint32_t> rtpPacketGapMs;         // pause after each packet (same size as rtpPackets)
    size_t syntheticPayload = 1200;               // bytes of RTP payload of a synthetic packet
    uint32_t packetIntervalMs = 40;               // between synthetic packets

    // pushed stream (private transports)
    std::vector<std::vector<uint8_t>> jpegPictures; // wrapped into frames, looping; empty: small synthetic ones
    std::vector<std::string> pushRaw;               // when set: these bytes are pushed instead, one write each
    uint32_t pushDelayMs = 0;                       // before the push connection is made
    uint32_t frameIntervalMs = 40;
};

struct Request {
    std::string method, url, raw;
    std::map<std::string, std::string> headers; // names in lower case
    std::chrono::steady_clock::time_point at;
};

// H.264 Annex B -> RTP (payload type 96, 90 kHz, one access unit per frame at `fps`).
struct RtpStream {
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint32_t> gapMs; // pause after each packet: the frame interval after a frame's last packet
};
// H.264 or H.265 Annex B -> RTP with the given payload type and SSRC: single NAL unit packets,
// and fragmentation units (FU-A for H.264, FU for H.265) for units longer than `mtu`.
enum class NalCodec {
    H264,
    H265,
};
struct RtpStamp {
    uint8_t payloadType;
    uint32_t ssrc;
};
RtpStream PacketizeAnnexB(const std::vector<uint8_t> &annexB, double fps, size_t mtu, NalCodec codec, RtpStamp stamp);
RtpStream PacketizeH264(const std::vector<uint8_t> &annexB, double fps, size_t mtu = 1400);
// A pushed frame around one picture: head marker, length, kind 2, picture, tail marker.
std::vector<uint8_t> WrapPushedFrame(const std::vector<uint8_t> &picture, uint32_t kind = 2);

class Server {
public:
    explicit Server(Config config);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    bool Start(std::string *error = nullptr);
    void Stop();
    uint16_t Port() const { return port_; }
    std::string Url(const std::string &path = "/live", const std::string &credentials = "") const;

    std::vector<Request> Requests() const;
    size_t Count(const std::string &method) const;
    bool WaitForCount(const std::string &method, size_t n, std::chrono::milliseconds timeout) const;
    size_t PacketsSent() const { return packetsSent_.load(); }
    size_t FramesPushed() const { return framesPushed_.load(); }
    size_t Connections() const { return connections_.load(); }
    // Silence at run time: no media, no replies, while set.
    void SetSilent(bool silent) { silent_.store(silent); }

private:
    struct Conn;
    void AcceptLoop();
    void Serve(std::shared_ptr<Conn> c);
    void Stream(std::shared_ptr<Conn> c);
    void Push(std::shared_ptr<Conn> c, std::string host, uint16_t port);
    bool Authorized(const Request &r) const;
    std::string Challenge() const;
    void Record(const Request &r);

    Config cfg_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<bool> silent_{false};
    std::atomic<size_t> packetsSent_{0}, framesPushed_{0}, connections_{0};
    std::atomic<uint32_t> sessionCounter_{0};
    std::thread acceptThread_;
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<Request> requests_;
    std::vector<std::shared_ptr<Conn>> conns_;
    std::vector<std::thread> threads_;
};

} // namespace rtspsim
