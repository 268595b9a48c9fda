// The recorder simulator's web commands: scripted online upgrade and network diagnosis.
#include "recorder_webcmd.h"

#include <algorithm>
#include <sstream>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace recsim {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char *kCmdPath = "/cgi-bin/main-cgi";
constexpr const char *kBodyPrefix = "json=";
constexpr int kHttpOk = 200;
constexpr int kHttpServerError = 500;
// 20 - 1 = 19 characters, since the session element's name field keeps one byte for the
// terminating zero.
constexpr size_t kUserNameMax = kSessionUserLen - 1; // what the login session holds of the name

// Empty text gives no items and a trailing comma adds none, so "new," yields just "new". An empty
// item elsewhere is kept, as in "new,,fail", and both parsers reject it.
std::vector<std::string> Split(const std::string &text)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        out.push_back(item);
    }
    return out;
}

// Gives the same words that ParseVersionAnswers() accepts, so an event line can be compared with
// the script text.
const char *KindName(VersionAnswer::Kind kind)
{
    switch (kind) {
    case VersionAnswer::Kind::Checking:
        return "checking";
    case VersionAnswer::Kind::New:
        return "new";
    case VersionAnswer::Kind::NewNoList:
        return "nolist";
    case VersionAnswer::Kind::NewEmptyUrl:
        return "emptyurl";
    case VersionAnswer::Kind::Newest:
        return "newest";
    case VersionAnswer::Kind::Other:
        return "other";
    case VersionAnswer::Kind::Fail:
        return "fail";
    }
    return "?";
}

// The next scripted answer; the last one repeats.
template <typename T>
T Next(const std::vector<T> &answers, size_t *cursor, T fallback)
{
    // The parsers refuse an empty list, but a script filled in directly may hold one.
    if (answers.empty()) {
        return fallback;
    }
    // The cursor runs on past the end and only the index is clamped: with three answers, cursors
    // 0, 1, 2, 3 pick 0, 1, 2, 2. The cursors are members shared by all requests, so the caller
    // holds mutex_.
    const T answer = answers[std::min(*cursor, answers.size() - 1)];
    ++*cursor;
    return answer;
}

} // namespace

bool ParseVersionAnswers(const std::string &text, std::vector<VersionAnswer> *out)
{
    static const std::map<std::string, VersionAnswer::Kind> kWords = {
        {"checking", VersionAnswer::Kind::Checking}, {"new", VersionAnswer::Kind::New},
        {"nolist", VersionAnswer::Kind::NewNoList},  {"emptyurl", VersionAnswer::Kind::NewEmptyUrl},
        {"newest", VersionAnswer::Kind::Newest},     {"other", VersionAnswer::Kind::Other},
        {"fail", VersionAnswer::Kind::Fail},
    };
    // Collected locally so that *out keeps its old value when a later word turns out to be
    // unknown.
    std::vector<VersionAnswer> answers;
    for (const std::string &word : Split(text)) {
        auto it = kWords.find(word);
        if (it == kWords.end()) {
            return false;
        }
        answers.push_back({it->second});
    }
    if (answers.empty()) {
        return false;
    }
    *out = std::move(answers);
    return true;
}

// As with the version answers, *out changes only on success. The two failures differ in where they
// show: "fail" is HTTP 200 with a nonzero "code", "error" is HTTP 500 with "code" 0.
bool ParseRateAnswers(const std::string &text, std::vector<RateAnswer> *out)
{
    std::vector<RateAnswer> answers;
    for (const std::string &word : Split(text)) {
        if (word == "fail") {
            answers.push_back({0, kCodeFailed, kHttpOk});
        } else if (word == "error") {
            // One to three digits pass, so 0 to 999 are accepted and values above 100 are not
            // clamped. The length limit also keeps std::stoi from throwing on a number too large
            // for int.
            answers.push_back({0, 0, kHttpServerError});
        } else if (!word.empty() && word.size() <= 3 && word.find_first_not_of("0123456789") == std::string::npos) {
            answers.push_back({std::stoi(word), 0, kHttpOk});
        } else {
            return false;
        }
    }
    if (answers.empty()) {
        return false;
    }
    *out = std::move(answers);
    return true;
}

RecorderWebCmd::RecorderWebCmd(RecorderSim &sim, WebCmdScript script) : sim_(sim), script_(std::move(script))
{
    // The route keeps a pointer to this object, so the object must outlive the simulator's serving
    // of HTTP requests.
    sim_.AddHttpRoutes([this](httplib::Server &server) {
        server.Post(kCmdPath, [this](const httplib::Request &req, httplib::Response &res) {
            int status = kHttpOk;
            std::string reply;
            Serve(req.body, &status, &reply);
            res.status = status;
            res.set_content(reply, "application/json");
        });
    });
}

// Script and cursors change under one lock, so a request sees either the old script or the new one
// from its start. The requests seen so far are kept, and Count() goes on from its old value.
void RecorderWebCmd::SetScript(WebCmdScript script)
{
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = std::move(script);
    nextVersion_ = 0;
    nextRate_ = 0;
}

std::vector<WebCmdSeen> RecorderWebCmd::Seen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

std::vector<WebCmdSeen> RecorderWebCmd::Seen(int cmd) const
{
    std::vector<WebCmdSeen> out;
    // Seen() takes mutex_ itself and the mutex is not recursive, so this overload must not lock
    // it.
    for (const WebCmdSeen &s : Seen()) {
        if (s.cmd == cmd) {
            out.push_back(s);
        }
    }
    return out;
}

size_t RecorderWebCmd::Count(int cmd) const
{
    return Seen(cmd).size();
}

// Counts from construction, not from this call: to wait for one more request, pass the earlier
// Count() plus 1. True means the request was recorded; its reply may still be on the way.
bool RecorderWebCmd::WaitForCount(int cmd, size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, timeout, [&] {
        // Counted in place because the predicate runs with mutex_ held, where Count() would lock
        // it again.
        size_t count = 0;
        for (const WebCmdSeen &s : seen_) {
            count += s.cmd == cmd ? 1 : 0;
        }
        return count >= n;
    });
}

void RecorderWebCmd::SetEventSink(std::function<void(const std::string &)> sink)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = std::move(sink);
}

void RecorderWebCmd::Serve(const std::string &body, int *status, std::string *reply)
{
    Json answer = Json::object();
    int cmd = -1;
    Json request;
    const bool framed = body.compare(0, std::char_traits<char>::length(kBodyPrefix), kBodyPrefix) == 0;
    if (framed) {
        // With exceptions off, malformed JSON gives a discarded value, which fails the is_object()
        // test below and leaves cmd at -1.
        request = Json::parse(body.substr(std::char_traits<char>::length(kBodyPrefix)), nullptr, false);
    }
    if (framed && request.is_object() && request.contains("cmd") && request["cmd"].is_number_integer()) {
        cmd = request["cmd"].get<int>();
    }

    std::function<void(const std::string &)> sink;
    std::string event;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before any check, so refused and unreadable requests are also seen and counted.
        seen_.push_back({cmd, body});
        sink = sink_;
        const WebCmdScript &script = script_;
        *status = kHttpOk;
        // Applies to refused requests too; key -1 covers bodies without a readable command.
        if (auto it = script.httpStatus.find(cmd); it != script.httpStatus.end()) {
            *status = it->second;
        }
        // The session: the login handle of a VMP login of the named user.
        bool session = false;
        // A nonnegative cmd implies that the request is an object, so its members can be looked
        // up.
        if (cmd >= 0 && request.contains("u32UserLoginHandle") && request["u32UserLoginHandle"].is_number_unsigned() &&
            request.contains("szUserName") && request["szUserName"].is_string()) {
            std::string user;
            // Read as 64 bits and range-checked before the cast; otherwise 4294967297 would wrap
            // to 1 and could match session 1.
            const auto handle = request["u32UserLoginHandle"].get<uint64_t>();
            session = handle <= UINT32_MAX && sim_.HasSession(static_cast<uint32_t>(handle), &user) &&
                      user.substr(0, kUserNameMax) == request["szUserName"].get<std::string>();
        }
        int code = 0;
        // The order matters: a scripted code is reached only with a valid session, so it cannot
        // hide a missing login.
        if (cmd < 0) {
            code = kCodeBadRequest;
        } else if (!session) {
            code = kCodeNoSession;
        } else if (auto it = script.codes.find(cmd); it != script.codes.end()) {
            code = it->second;
        }
        event = "webcmd " + std::to_string(cmd);
        // A request refused or given a nonzero scripted code does not use up a version answer; the
        // next accepted one gets it.
        if (code == 0 && cmd == kCmdVersionStatus) {
            const VersionAnswer v = Next(script.versions, &nextVersion_, VersionAnswer{});
            event += std::string(" ") + KindName(v.kind);
            switch (v.kind) {
            case VersionAnswer::Kind::Checking:
                answer["u32UpdateStatus"] = 1;
                break;
            case VersionAnswer::Kind::Other:
                answer["u32UpdateStatus"] = 2;
                break;
            case VersionAnswer::Kind::Newest:
                answer["u32UpdateStatus"] = 0;
                answer["u32SoftWareVerNum"] = 0;
                break;
            case VersionAnswer::Kind::New:
            case VersionAnswer::Kind::NewNoList:
            case VersionAnswer::Kind::NewEmptyUrl:
                answer["u32UpdateStatus"] = 0;
                answer["u32SoftWareVerNum"] = 1;
                if (v.kind != VersionAnswer::Kind::NewNoList) {
                    Json entry = Json::object();
                    entry["szUpgradeCmd"] = script.upgradeCmd;
                    entry["szURL"] = v.kind == VersionAnswer::Kind::NewEmptyUrl ? std::string() : script.firmwareUrl;
                    entry["u32SoftSize"] = script.softSize;
                    answer["astCloudUpList"] = Json::array({entry});
                }
                break;
            case VersionAnswer::Kind::Fail:
                // Set before the reply and the event are built, so both carry the failure; no
                // status fields are added.
                code = kCodeFailed;
                break;
            }
        } else if (code == 0 && cmd == kCmdDownloadRate) {
            const RateAnswer r = Next(script.rates, &nextRate_, RateAnswer{});
            // The rate answer's HTTP status replaces one set for this command in httpStatus. A
            // failed answer still carries its rate: "fail" replies with "code" 1 and
            // "u8DownloadRate" 0.
            code = r.code;
            *status = r.httpStatus;
            answer["u8DownloadRate"] = r.rate;
            event += " rate " + std::to_string(r.rate);
        } else if (code == 0 && cmd == kCmdStartDownload) {
            answer["szFileNamePath"] = script.filePath;
        }
        // The final code is known only now, and ordered_json keeps insertion order, so a new
        // object is built to put "code" first and the other fields after it.
        Json full = Json::object();
        full["code"] = code;
        full.update(answer);
        answer = std::move(full);
        event += " code " + std::to_string(code) + " http " + std::to_string(*status);
        // The network diagnosis names where the device should send its test traffic.
        if (cmd == kCmdNetworkDiag && request.contains("url") && request["url"].is_string()) {
            event += " url " + request["url"].get<std::string>();
        }
    }
    // The waiters need mutex_ to test their condition, so they are woken after it is released.
    cond_.notify_all();
    *reply = answer.dump();
    // Called on the copy, outside the lock, so a sink may call Seen() or SetEventSink() without
    // deadlock. It runs before the reply is handed to the HTTP server, so a slow sink delays the
    // answer.
    if (sink) {
        sink(event);
    }
}

} // namespace recsim
