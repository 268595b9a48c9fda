// sim_common.h - what every service of cloud-sim shares: the fault knobs, the request log, the
// reply shaping and small text helpers.
#ifndef CLOUD_SIM_COMMON_H
#define CLOUD_SIM_COMMON_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace cloudsim {

using nlohmann::json;

constexpr const char *kContentType = "application/json";

// Fault knobs: set on the command line, replaced by POST /sim/knobs.
struct Knobs {
    bool rejectCredentials = false;
    bool hasResult = false;
    int result = 0;
    bool resultAsText = false;
    bool resultAsArray = false;
    bool malformedJson = false;
    bool emptyReply = false;
    std::set<std::string> omit;
    int delayMs = 0;
    int httpStatus = 0;
    bool hasDescription = false;
    std::string description;
    // When set, the knobs above apply only to this operation (a "t" of the REST service, a GET path
    // such as "v2/m", or "v3/s" and "m" of the lookup service).
    std::string only;
    // The id CreateQRCode answers instead of a new one.
    std::string qrid;
    // The P2P service (p2p_service.h): refuse connect requests, accept them without sending the
    // UDP commands, send the device end another session id, send TryStun again after a TryTurn.
    bool p2pRefuse = false;
    bool p2pNoCommand = false;
    bool p2pWrongCid = false;
    bool p2pStunAfterTurn = false;
    // Connect requests are answered 503 with no body, as a cloud that failed them (counted all the
    // same), until N of them have been so answered.
    int p2pFailPosts = 0;

    // True when the fault knobs apply to a request of that operation.
    bool AppliesTo(const std::string &op) const { return only.empty() || only == op; }
};

// Reads the knob at args[i] (and its value, advancing i). False with *error set for a bad value,
// false with an empty *error for an argument that is not a knob.
bool ParseKnob(const std::vector<std::string> &args, size_t &i, Knobs &k, std::string *error);
// Splits a knob text into words; double quotes keep blanks inside one word ("--description "a b"").
std::vector<std::string> SplitWords(const std::string &text);

std::string UrlDecode(const std::string &in);
std::string Base64Decode(const std::string &in);
std::string Md5Hex(const std::string &text);
// The user name and password of a request's "Authorization: Basic" header; both empty without one.
void BasicCredentials(const httplib::Request &req, std::string *user, std::string *password);

// One request as the service saw it, for GET /sim/requests.
struct LoggedRequest {
    std::string method;
    std::string path; // as sent, percent-encoding kept
    std::string authorization;
    json body; // the parsed JSON body, the text when it is not JSON, null when empty
};

// What the services share: the knobs, the request log, the simulated clock and the stop signal.
class SimContext {
public:
    explicit SimContext(Knobs knobs) : knobs_(std::move(knobs)) {}

    Knobs CurrentKnobs() const;
    // The knobs that apply to a request of that operation (none when "--only" names another).
    Knobs KnobsFor(const std::string &op) const;
    void SetKnobs(const Knobs &knobs);

    void LogRequest(const httplib::Request &req);
    std::vector<LoggedRequest> Requests() const;

    // Seconds on the service's clock (a monotonic clock moved on by POST /sim/clock).
    int64_t NowSeconds() const;
    void Advance(int64_t seconds);

    // Waits that long, or less when the service stops.
    void Delay(int ms);
    void Stop();

    // Prints one line of the service's output (never a secret: callers pass names and codes only).
    static void Print(const char *format, ...) __attribute__((format(printf, 1, 2)));

private:
    mutable std::mutex mutex_;
    Knobs knobs_;                         // under mutex_
    std::vector<LoggedRequest> requests_; // under mutex_
    int64_t clockOffset_ = 0;             // under mutex_
    bool stopped_ = false;                // under mutex_
    std::condition_variable stopCond_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The handler of a service route: the request goes into the log first.
httplib::Server::Handler Logged(SimContext &ctx, httplib::Server::Handler handler);

// The result value as the knobs shape it: a number, a text or an array.
json ResultValue(const Knobs &k, int value);
// Applies the reply knobs ("omit", "description", empty or cut-off JSON) and sends with status 200.
void SendReply(const Knobs &k, httplib::Response &res, json reply);
// Waits and answers with an HTTP error when the knobs say so; true when the request is answered.
bool ApplyTransportFaults(SimContext &ctx, const Knobs &k, httplib::Response &res);

} // namespace cloudsim

#endif // CLOUD_SIM_COMMON_H
