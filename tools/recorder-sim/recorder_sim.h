// recorder_sim.h - a network video recorder on 127.0.0.1 for tests, benchmarks and trying the SDK
// by hand: VMP on its SDK port (one request per connection, alarm connections with device
// reports) and its HTTP pages ("Version.html" and the port page) on its HTTP port.
//
// The simulator answers the session operations: login (with the password digest, the plain
// password of a cloud record, and the per-character transform when it publishes the numbers of
// operation 6), logout, keep-alive, login parameters, alarm bind and unbind. Requests after login
// must carry a session the simulator handed out. Fault knobs change how it answers, at any time.
//
// Later features (media, recordings, control) add their operations through AddHandler().
#ifndef RECORDER_SIM_H
#define RECORDER_SIM_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device_http_pages.h"
#include "vmp/msg/vmp_msg.h"

namespace recsim {

constexpr uint16_t kResultWrongPassword = 50801;
constexpr uint16_t kResultNoSession = 50802;
// The login session element (44 bytes): the session (login handle) in its first four bytes,
// the user name (at most 19 characters, zero-terminated) in the next 20.
constexpr size_t kSessionHandleOffset = 0;
constexpr size_t kSessionUserOffset = 4;
constexpr size_t kSessionUserLen = 20;

// How the simulator answers; every knob can change while it runs.
struct Faults {
    bool noAnswer = false;                    // read requests and never answer (the connection stays open)
    uint32_t lateAnswerMs = 0;                // wait this long before each answer
    bool closeBeforeReply = false;            // close the connection instead of answering
    uint32_t junkBytes = 0;                   // bytes without any 0xBC in front of each answer
    bool splitReplies = false;                // each answer goes out in pieces of 1 to 7 bytes
    bool bigEndian = false;                   // answers and reports in big-endian byte order
    std::map<uint16_t, uint16_t> resultCodes; // operation code -> failed response with this word
    std::map<uint16_t, uint16_t> refusals;    // operation code -> failed response with this word, 0 included
};

struct Config {
    std::string bindAddr = "127.0.0.1";
    uint16_t sdkPort = 0;  // 0: the system picks
    uint16_t httpPort = 0; // 0: the system picks
    bool serveHttp = true;
    std::string user = "admin";
    std::string password = "admin";
    uint32_t channels = 4;
    // The numbers (e, n) of the password transform published by operation 6; none: not published.
    std::optional<std::pair<uint32_t, uint32_t>> transform;
    uint32_t alarmIntervalMs = 0; // > 0: an exception and an alarm report this often on every bound session
    Faults faults;
};

struct Stats {
    uint32_t connections = 0;
    uint32_t logins = 0;
    uint32_t refusedLogins = 0;
    uint32_t transformedLogins = 0; // logins whose transformed characters were checked
    uint32_t logouts = 0;
    uint32_t keepAlives = 0;
    uint32_t loginParams = 0;
    uint32_t binds = 0;
    uint32_t unbinds = 0;
    uint32_t reportsSent = 0;
    uint32_t unknownSessions = 0;
};

// A received request, for operations added with AddHandler().
struct Request {
    uint16_t op = 0;
    std::vector<uint8_t> frame; // header and body, host byte order
    uint32_t session = 0;       // the session the request carries (0 before login)
};
// Fills the answer object (its request is decoded): returns the result word, 0 for a response.
using Handler = std::function<uint16_t(const Request &req, VMP_MSG_CLS_S *msg)>;

class RecorderSim {
public:
    explicit RecorderSim(Config config);
    ~RecorderSim();
    RecorderSim(const RecorderSim &) = delete;
    RecorderSim &operator=(const RecorderSim &) = delete;

    // Listens on both ports and starts serving; false with the reason.
    bool Start(std::string *error = nullptr);
    void Stop();

    uint16_t SdkPort() const { return sdkPort_; }
    uint16_t HttpPort() const { return httpPort_; }

    void SetFaults(const Faults &faults);
    Faults GetFaults() const;
    void SetTransform(std::optional<std::pair<uint32_t, uint32_t>> transform);
    Stats GetStats() const;
    device_http::DevicePages &Pages() { return pages_; }
    // One line per event ("login admin ok", "logout admin", "bind", ...); never a password.
    void SetEventSink(std::function<void(const std::string &)> sink);
    // Handles one more operation (before Start). Requests of an operation that carries no session
    // (the log query) are served with sessionRequired false.
    void AddHandler(uint16_t op, Handler handler, bool sessionRequired = true);
    // Registers more HTTP routes (before Start); they are mounted ahead of the device pages.
    void AddHttpRoutes(std::function<void(httplib::Server &)> mount);
    // True when the session was handed out by a login and not logged out; its user name.
    bool HasSession(uint32_t session, std::string *user = nullptr) const;
    // Forgets every session handed out, as a recorder that restarted has (its connections stay):
    // each request that carries one is refused with kResultNoSession from now on. The sessions
    // forgotten.
    size_t ForgetSessions();

    // Device reports on every alarm connection; the number of connections reached.
    int SendExceptionReport(uint32_t type, uint8_t channel);
    int SendAlarmReport(uint16_t type, uint8_t channel, uint64_t time);
    // Sends raw bytes on every alarm connection (framing tests).
    int SendRawOnAlarm(const std::vector<uint8_t> &bytes);
    int AlarmConnections() const;

private:
    struct Conn;

    void AcceptLoop();
    void ServeConn(std::shared_ptr<Conn> conn);
    void ReportLoop();
    void HandleFrame(const std::shared_ptr<Conn> &conn, std::vector<uint8_t> frame);
    uint16_t HandleLogin(const Request &req, VMP_MSG_CLS_S *msg, bool *sessionEnds);
    void Reply(const std::shared_ptr<Conn> &conn, const std::vector<uint8_t> &bytes, const Faults &faults);
    void SendOn(Conn &conn, const std::vector<uint8_t> &bytes, const Faults &faults);
    int SendReport(VMP_MSG_CLS_S *msg); // numbers the report, then sends it on every alarm connection
    void Event(const std::string &line);
    void Count(uint32_t Stats::*field);

    Config config_;
    device_http::DevicePages pages_;
    mutable std::mutex mutex_;                 // faults, transform, stats, sessions, connections, sink
    std::map<uint32_t, std::string> sessions_; // session -> user name
    uint32_t nextSession_ = 0x5E550000;
    uint32_t reportSeq_ = 0;
    Stats stats_;
    std::function<void(const std::string &)> sink_;
    std::map<uint16_t, Handler> handlers_;
    std::map<uint16_t, bool> sessionFree_; // operations served without a session
    std::vector<std::function<void(httplib::Server &)>> httpRoutes_;
    std::vector<std::shared_ptr<Conn>> conns_;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> workers_; // one per connection; finished ones are joined as new ones start

    int listenFd_ = -1;
    uint16_t sdkPort_ = 0;
    uint16_t httpPort_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    std::thread reportThread_;
    std::unique_ptr<httplib::Server> http_;
    std::thread httpThread_;
    std::atomic<bool> httpLoopEnded_{false};
};

// Parses "--result OP=CODE" values and the fault options of the program (shared with tests).
bool ParseResultCode(const std::string &text, uint16_t *op, uint16_t *code);

} // namespace recsim

#endif // RECORDER_SIM_H
