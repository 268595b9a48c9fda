// cloud-sim: the cloud lookup service on 127.0.0.1, for tests and demonstrations.
//
//   POST /v3/s      DDNS lookup. Body {"t":"GetDevInfo","n":<URL-encoded name>,"u":<user>,
//                   "p":md5(<word> + n)}; reply {"result":0,"data":{"pl","lp","np","ip","li","sn"}},
//                   "result" 23 for an unknown name, 5 for a refused request (bad user or digest).
//   GET  /m/<name>  account lookup with Basic credentials of an account; reply {"pl","lp","np",
//                   "ip","li","du","dp","sn","sip","os"}; 401 for wrong credentials, 404 for an
//                   unknown name.
//
// Usage: cloud-sim --port P [--bind ADDR] [--devices FILE] [--account USER:PASSWORD]...
//                  [--ddns-user U] [--ddns-word W] [fault knobs]
// Fault knobs:
//   --reject-credentials   every credential is wrong (401 for "m/", result 5 for "v3/s")
//   --result N             "v3/s" answers with result N (and no data unless N is 0)
//   --result-as-text       "result" is sent as a text ("0") instead of a number
//   --malformed-json       replies are cut-off JSON
//   --empty-reply          replies are "{}"
//   --omit KEY             leaves KEY out of the replies (top level and "data"); repeatable
//   --delay-ms N           waits N ms before answering
//   --http-status N        answers every request with status N and an error body
// The fault knobs can also be replaced while it runs: POST /sim/knobs with the knob arguments as
// the body ("--result 5 --omit np"; an empty body clears them), answered 200, or 400 with the error.
// Prints "ready <port>" once it listens (port 0 picks a free port) and one line per lookup
// (never the credentials); stops cleanly on SIGTERM or SIGINT.
//
// The devices file is a JSON object {"devices": [ {"name": ..., "pl": ..., ...}, ... ]}: every item
// of an entry but "name" is sent as it stands ("du", "dp", "sip" and "os" only by "m/").
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "sdk_md5.h"

namespace {

using nlohmann::json;

constexpr int kResultOk = 0;
constexpr int kResultRefused = 5;
constexpr int kResultNoDevice = 23;
constexpr const char *kDefaultDdnsUser = "voldexd";
constexpr const char *kDefaultDdnsWord = "voldexd";
constexpr const char *kContentType = "application/json";

// Fault knobs: set on the command line, replaced by POST /sim/knobs.
struct Knobs {
    bool rejectCredentials = false;
    bool hasResult = false;
    int result = 0;
    bool resultAsText = false;
    bool malformedJson = false;
    bool emptyReply = false;
    std::set<std::string> omit;
    int delayMs = 0;
    int httpStatus = 0;
};

struct Options {
    std::string bind = "127.0.0.1";
    int port = 0;
    std::string devicesFile;
    std::map<std::string, std::string> accounts; // user -> password
    std::string ddnsUser = kDefaultDdnsUser;
    std::string ddnsWord = kDefaultDdnsWord;
    Knobs knobs;
};

// Reads the knob at args[i] (and its value, advancing i). False with *error set for a bad value,
// false with an empty *error for an argument that is not a knob.
bool ParseKnob(const std::vector<std::string> &args, size_t &i, Knobs &k, std::string *error)
{
    error->clear();
    const std::string &a = args[i];
    auto value = [&](std::string *out) {
        if (i + 1 >= args.size()) {
            *error = "missing value after " + a;
            return false;
        }
        *out = args[++i];
        return true;
    };
    auto number = [&](int *out) {
        std::string v;
        if (!value(&v)) {
            return false;
        }
        char *end = nullptr;
        long n = std::strtol(v.c_str(), &end, 10);
        if (end == v.c_str() || *end != '\0') {
            *error = "not a number: " + v;
            return false;
        }
        *out = static_cast<int>(n);
        return true;
    };
    if (a == "--reject-credentials") {
        k.rejectCredentials = true;
        return true;
    }
    if (a == "--result") {
        k.hasResult = true;
        return number(&k.result);
    }
    if (a == "--result-as-text") {
        k.resultAsText = true;
        return true;
    }
    if (a == "--malformed-json") {
        k.malformedJson = true;
        return true;
    }
    if (a == "--empty-reply") {
        k.emptyReply = true;
        return true;
    }
    if (a == "--omit") {
        std::string key;
        if (!value(&key)) {
            return false;
        }
        k.omit.insert(key);
        return true;
    }
    if (a == "--delay-ms") {
        return number(&k.delayMs);
    }
    if (a == "--http-status") {
        return number(&k.httpStatus);
    }
    return false;
}

// Items a DDNS reply never carries.
const std::set<std::string> kAccountOnlyItems = {"du", "dp", "sip", "os"};

json DefaultDevices()
{
    return json::parse(R"({"devices": [
      {"name": "demo-nvr", "pl": "http;sdk;rtsp;live", "lp": "80;6060;554;7070", "np": "8080;16060;1554;17070",
       "ip": "127.0.0.1", "li": "127.0.0.1", "du": "admin", "dp": "demo-password", "sn": "SN0000000001",
       "sip": "127.0.0.1", "os": "true"}
    ]})");
}

std::string UrlDecode(const std::string &in)
{
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '+') {
            out += ' ';
        } else if (in[i] == '%' && i + 2 < in.size() && isxdigit(static_cast<unsigned char>(in[i + 1])) &&
                   isxdigit(static_cast<unsigned char>(in[i + 2]))) {
            out += static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

std::string Base64Decode(const std::string &in)
{
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : in) {
        if (c == '=') {
            break;
        }
        size_t v = kAlphabet.find(c);
        if (v == std::string::npos) {
            return {};
        }
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

std::string Md5Hex(const std::string &text)
{
    char hex[MD5_HEX_LEN];
    MD5_HexDigest(text.data(), text.size(), hex);
    return hex;
}

class CloudSim {
public:
    CloudSim(Options opt, json devices) : opt_(std::move(opt)), devices_(std::move(devices)), knobs_(opt_.knobs) {}

    void Install(httplib::Server &server)
    {
        server.Post("/v3/s", [this](const httplib::Request &req, httplib::Response &res) { Ddns(req, res); });
        server.Get(R"(/m/(.+))", [this](const httplib::Request &req, httplib::Response &res) { Account(req, res); });
        server.Post("/sim/knobs", [this](const httplib::Request &req, httplib::Response &res) { SetKnobs(req, res); });
    }

private:
    Knobs CurrentKnobs() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return knobs_;
    }

    void SetKnobs(const httplib::Request &req, httplib::Response &res)
    {
        std::vector<std::string> args;
        std::istringstream in(req.body);
        for (std::string word; in >> word;) {
            args.push_back(word);
        }
        Knobs knobs;
        for (size_t i = 0; i < args.size(); ++i) {
            std::string error;
            if (!ParseKnob(args, i, knobs, &error)) {
                res.status = 400;
                res.set_content(error.empty() ? "not a knob: " + args[i] : error, "text/plain");
                return;
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            knobs_ = knobs;
        }
        std::printf("knobs %s\n", req.body.c_str());
        std::fflush(stdout);
        res.set_content("ok", "text/plain");
    }

    const json *FindDevice(const std::string &name) const
    {
        for (const json &d : devices_["devices"]) {
            if (d.value("name", "") == name) {
                return &d;
            }
        }
        return nullptr;
    }

    // Applies the reply knobs and sends.
    static void Send(const Knobs &k, httplib::Response &res, json reply)
    {
        for (const std::string &key : k.omit) {
            reply.erase(key);
            if (reply.contains("data") && reply["data"].is_object()) {
                reply["data"].erase(key);
            }
        }
        std::string body = reply.dump();
        if (k.emptyReply) {
            body = "{}";
        } else if (k.malformedJson) {
            body = body.substr(0, body.size() / 2) + "\x01\"";
        }
        res.status = 200;
        res.set_content(body, kContentType);
    }

    // True when a fault knob answered the request already.
    static bool Faults(const Knobs &k, httplib::Response &res)
    {
        if (k.delayMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(k.delayMs));
        }
        if (k.httpStatus != 0) {
            res.status = k.httpStatus;
            res.set_content(R"({"error":"simulated failure"})", kContentType);
            return true;
        }
        return false;
    }

    static json Result(const Knobs &k, int value) { return k.resultAsText ? json(std::to_string(value)) : json(value); }

    void Ddns(const httplib::Request &req, httplib::Response &res)
    {
        const Knobs k = CurrentKnobs();
        if (Faults(k, res)) {
            return;
        }
        json body = json::parse(req.body, nullptr, false);
        std::string encoded;
        int result = kResultOk;
        if (body.is_discarded() || !body.is_object() || body.value("t", "") != "GetDevInfo" || !body["n"].is_string() ||
            !body["u"].is_string() || !body["p"].is_string()) {
            result = kResultRefused;
        } else {
            encoded = body["n"].get<std::string>();
            if (k.rejectCredentials || body["u"] != opt_.ddnsUser || body["p"] != Md5Hex(opt_.ddnsWord + encoded)) {
                result = kResultRefused;
            }
        }
        std::string name = UrlDecode(encoded);
        const json *device = result == kResultOk ? FindDevice(name) : nullptr;
        if (result == kResultOk && device == nullptr) {
            result = kResultNoDevice;
        }
        if (k.hasResult) {
            result = k.result;
        }
        std::printf("lookup v3/s name=%s result=%d\n", name.c_str(), result);
        std::fflush(stdout);
        json reply = {{"result", Result(k, result)}};
        if (result == kResultOk && device != nullptr) {
            json data = json::object();
            for (const auto &[key, value] : device->items()) {
                if (key != "name" && kAccountOnlyItems.count(key) == 0) {
                    data[key] = value;
                }
            }
            reply["data"] = data;
        }
        Send(k, res, reply);
    }

    void Account(const httplib::Request &req, httplib::Response &res)
    {
        const Knobs k = CurrentKnobs();
        if (Faults(k, res)) {
            return;
        }
        std::string name = UrlDecode(req.matches[1].str());
        bool allowed = false;
        auto auth = req.get_header_value("Authorization");
        const std::string basic = "Basic ";
        if (!k.rejectCredentials && auth.rfind(basic, 0) == 0) {
            std::string decoded = Base64Decode(auth.substr(basic.size()));
            auto colon = decoded.find(':');
            if (colon != std::string::npos) {
                auto it = opt_.accounts.find(decoded.substr(0, colon));
                allowed = it != opt_.accounts.end() && it->second == decoded.substr(colon + 1);
            }
        }
        if (!allowed) {
            std::printf("lookup m name=%s status=401\n", name.c_str());
            std::fflush(stdout);
            res.status = 401;
            res.set_header("WWW-Authenticate", "Basic realm=\"cloud\"");
            res.set_content(R"({"error":"unauthorized"})", kContentType);
            return;
        }
        const json *device = FindDevice(name);
        std::printf("lookup m name=%s status=%d\n", name.c_str(), device != nullptr ? 200 : 404);
        std::fflush(stdout);
        if (device == nullptr) {
            res.status = 404;
            res.set_content(R"({"error":"no such device"})", kContentType);
            return;
        }
        json reply = json::object();
        for (const auto &[key, value] : device->items()) {
            if (key != "name") {
                reply[key] = value;
            }
        }
        Send(k, res, reply);
    }

    const Options opt_;
    const json devices_;
    mutable std::mutex mutex_;
    Knobs knobs_; // under mutex_
};

[[noreturn]] void Usage(const char *why)
{
    std::fprintf(stderr, "cloud-sim: %s\n", why);
    std::fprintf(stderr,
                 "usage: cloud-sim --port P [--bind ADDR] [--devices FILE] [--account USER:PASSWORD]...\n"
                 "       [--ddns-user U] [--ddns-word W] [--reject-credentials] [--result N] [--result-as-text]\n"
                 "       [--malformed-json] [--empty-reply] [--omit KEY]... [--delay-ms N] [--http-status N]\n");
    std::exit(2);
}

Options ParseArgs(int argc, char **argv)
{
    Options opt;
    bool havePort = false;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= args.size()) {
                Usage(("missing value after " + a).c_str());
            }
            return args[++i];
        };
        if (a == "--port") {
            std::string v = next();
            char *end = nullptr;
            opt.port = static_cast<int>(std::strtol(v.c_str(), &end, 10));
            if (end == v.c_str() || *end != '\0') {
                Usage(("not a number: " + v).c_str());
            }
            havePort = true;
        } else if (a == "--bind") {
            opt.bind = next();
        } else if (a == "--devices") {
            opt.devicesFile = next();
        } else if (a == "--account") {
            std::string v = next();
            auto colon = v.find(':');
            if (colon == std::string::npos) {
                Usage("--account takes USER:PASSWORD");
            }
            opt.accounts[v.substr(0, colon)] = v.substr(colon + 1);
        } else if (a == "--ddns-user") {
            opt.ddnsUser = next();
        } else if (a == "--ddns-word") {
            opt.ddnsWord = next();
        } else {
            std::string error;
            if (!ParseKnob(args, i, opt.knobs, &error)) {
                Usage(error.empty() ? ("unknown option " + a).c_str() : error.c_str());
            }
        }
    }
    if (!havePort) {
        Usage("--port is required");
    }
    if (opt.accounts.empty()) {
        opt.accounts["demo"] = "demo";
    }
    return opt;
}

json LoadDevices(const std::string &path)
{
    if (path.empty()) {
        return DefaultDevices();
    }
    std::ifstream in(path);
    if (!in) {
        Usage(("cannot read " + path).c_str());
    }
    json devices = json::parse(in, nullptr, false);
    if (devices.is_discarded() || !devices.is_object() || !devices["devices"].is_array()) {
        Usage(("not a devices file: " + path).c_str());
    }
    return devices;
}

} // namespace

int main(int argc, char **argv)
{
    Options opt = ParseArgs(argc, argv);
    json devices = LoadDevices(opt.devicesFile);

    // SIGTERM and SIGINT are taken by one thread with sigwait(), which stops the server.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    httplib::Server server;
    CloudSim sim(opt, devices);
    sim.Install(server);

    int port = opt.port;
    if (port == 0) {
        port = server.bind_to_any_port(opt.bind);
    } else if (!server.bind_to_port(opt.bind, port)) {
        port = -1;
    }
    if (port <= 0) {
        std::fprintf(stderr, "cloud-sim: cannot listen on %s:%d\n", opt.bind.c_str(), opt.port);
        return 1;
    }

    std::thread stopper([&server, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        server.stop();
    });
    std::printf("ready %d\n", port);
    std::fflush(stdout);
    server.listen_after_bind();
    // The server stopped: by the signal thread, or on its own after an error.
    if (stopper.joinable()) {
        pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
    }
    return 0;
}
