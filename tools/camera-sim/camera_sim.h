// camera_sim.h - an IP camera for tests, as the SDK sees one.
//
// - a gSOAP service on its HTTP port (SOAP at "/"): the private configuration operations
//   (SDK-Login ... SDK-StopMediaStream; the password is unscrambled with the SDK's routine and
//   every session operation checks the login-session identifier), ONVIF GetProfiles and
//   GetStreamUri (profiles "media_profile1..3" whose stream URIs name another host, so the
//   client must rewrite them), SetPreset / RemovePreset / GotoPreset, each ONVIF request checked
//   for a WS-Security UsernameToken digest of the camera's user (ter:NotAuthorized when it fails);
// - "Version.html" (DeviceType "IPC") and the port page on the same HTTP port (GET);
// - RTSP media through the camera-side RTSP simulator (tools/rtsp-sim): H.264 (payload type 96)
//   or H.265 (payload type 108, RFC 7798) packetised from an Annex B stream, Digest
//   authorization with the camera's user.
// Faults are scripted per operation; everything the client sent is recorded for tests.
//
// ONVIF events (subscriptions and the Notify producer) are in camera_events.h: Events().
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "camera_events.h"
#include "rtsp_sim.h"
#include "soap_scramble.h"

struct soap;

namespace camsim {

enum class Codec {
    H264,
    H265,
};

struct Profile {
    std::string name;
    std::string token;
    std::optional<bool> fixed = true; // empty: the attribute is left out
    std::string uri;                  // what GetStreamUri answers for the token
};

// The default profiles: media_profile1..3 with URIs on another host (192.0.2.10): the first with
// port and path, the second without port, the third with port and path.
std::vector<Profile> DefaultProfiles();

struct Config {
    std::string bindAddress = "127.0.0.1";
    uint16_t port = 81;      // SOAP and HTTP; 0: a free port chosen by the system
    uint16_t rtspPort = 554; // 0: a free port chosen by the system
    std::string user = "admin";
    std::string password = "admin";
    MW_SDK_SCRAMBLE_SETTINGS_S scramble = MW_SDK_DefaultScrambleSettings();
    std::vector<Profile> profiles = DefaultProfiles();
    std::string capability = "<capability ptz=\"1\" channels=\"1\"/>"; // SDK-GetCapability data
    std::string reportedAddr; // szServerIP of the login answer; empty: the client's address as seen
    // media
    Codec codec = Codec::H264;
    std::vector<uint8_t> annexB; // empty: synthetic packets of the RTSP simulator
    double fps = 25;
    rtspsim::AuthMode rtspAuth = rtspsim::AuthMode::Digest;
    std::string rtspUser;             // empty: the camera's user
    int rtspSetupStatus = 200;        // scripted answer of the RTSP SETUP
    uint32_t rtspTeardownDelayMs = 0; // the TEARDOWN reply comes this late, the media going on
};

// One request as the camera received it.
struct Request {
    std::string op; // "SDK-Login", "GetProfiles", "SetPreset" ...
    std::map<std::string, std::string> fields;
    std::chrono::steady_clock::time_point at;
};

// RTP packets of an H.265 Annex B stream (RFC 7798 single units and fragmentation units,
// payload type 108, 90 kHz, one access unit per frame at fps).
rtspsim::RtpStream PacketizeH265(const std::vector<uint8_t> &annexB, double fps, size_t mtu = 1400);

class CameraSim {
public:
    explicit CameraSim(Config config);
    ~CameraSim();
    CameraSim(const CameraSim &) = delete;
    CameraSim &operator=(const CameraSim &) = delete;

    bool Start(std::string *error = nullptr);
    void Stop();
    uint16_t Port() const { return port_; }
    const std::string &BindAddress() const { return cfg_.bindAddress; }
    CameraEvents &Events() { return *events_; }
    uint16_t RtspPort() const;
    rtspsim::Server *Rtsp() { return rtsp_.get(); }

    // Scripted faults: the operation answers a fault with this subcode (and the same text as
    // fault string) until cleared with an empty subcode. Operations as in Request::op.
    void SetFault(const std::string &op, const std::string &subcode);
    // Answers (and faults) in SOAP 1.2 whatever the request's version; otherwise every answer
    // comes in the request's version. A SOAP 1.2 fault carries env:Code, env:Subcode and
    // env:Reason as application/soap+xml; a SOAP 1.1 fault faultcode and faultstring as text/xml.
    void SetSoap12(bool on);
    void SetProfiles(std::vector<Profile> profiles);
    // The capability data, and the length the answer states (empty: the data's own length).
    void SetCapability(std::string data, std::optional<unsigned long> statedLen = std::nullopt);

    std::vector<Request> Requests() const;
    std::vector<Request> Requests(const std::string &op) const;
    size_t Count(const std::string &op) const;
    bool WaitForCount(const std::string &op, size_t n, std::chrono::milliseconds timeout) const;
    std::set<std::string> Sessions() const;             // login-session identifiers handed out and not logged out
    std::map<std::string, std::string> Presets() const; // token -> name
    // A preset that exists from the start.
    void AddPreset(const std::string &token, const std::string &name = "") { StorePreset(token, name); }

    // Service side, called by the generated service classes.
    int OnLogin(struct soap *s, const char *user, const char *scrambled, size_t scrambledLen, uint16_t port,
                std::string *sessionOut, std::string *reportedOut);
    int OnSession(struct soap *s, const std::string &op, const char *session,
                  std::map<std::string, std::string> fields);
    int OnCapability(struct soap *s, const char *session, std::string *data, unsigned long *statedLen);
    int OnOnvif(struct soap *s, const std::string &op, std::map<std::string, std::string> fields);
    std::vector<Profile> ProfilesNow() const;
    int Fault(struct soap *s, const std::string &op, bool sender);
    // A fault with this subcode (also its text), without any header.
    int FaultWith(struct soap *s, const char *pcSubcode, bool sender);
    void Finish(struct soap *s); // answers in the configured SOAP version
    void StorePreset(const std::string &token, const std::string &name);
    bool RemovePreset(const std::string &token);
    bool HasPreset(const std::string &token) const;

private:
    void AcceptLoop();
    void Serve(struct soap *s);
    void Record(Request r);

    Config cfg_;
    uint16_t port_ = 0;
    struct soap *master_ = nullptr;
    std::unique_ptr<rtspsim::Server> rtsp_;
    std::unique_ptr<class PagesHolder> pages_;
    std::unique_ptr<CameraEvents> events_;
    std::thread acceptThread_;
    std::atomic<bool> running_{false};

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<Request> requests_;
    std::map<std::string, std::string> faults_;
    bool soap12_ = false;
    std::optional<unsigned long> capabilityStatedLen_;
    std::set<std::string> sessions_;
    uint32_t sessionCounter_ = 0;
    std::map<std::string, std::string> presets_;
    std::vector<std::thread> workers_;
    std::set<int> liveSockets_;
};

} // namespace camsim
