// recorder_webcmd.h - the recorder's web commands on its HTTP port: POST "/cgi-bin/main-cgi" with
// the body "json=<object>", the object naming "cmd", "szUserName" and "u32UserLoginHandle" (a
// session of the simulator's VMP login and its user; other requests get "code" kCodeNoSession).
// Every reply is a JSON object with "code" (0 success).
//
// Commands: 258 start the version check; 259 version status ("u32UpdateStatus",
// "u32SoftWareVerNum", "astCloudUpList" with one entry "szUpgradeCmd", "szURL", "u32SoftSize");
// 291 start a download ("szURL", "u32SoftwareSize" -> "szFileNamePath"); 292 download rate
// ("u8DownloadRate"); 256 start the upgrade ("szUpgradeCmd", "szFileNamePath"); 826 network
// diagnosis ("size", "num", "duration", "url").
//
// The answers are scripted: the version statuses and the download rates are answered in turn
// (the last one repeats), each command's "code" and HTTP status can be set. Every request is kept
// as it came for tests.
#ifndef RECORDER_WEBCMD_H
#define RECORDER_WEBCMD_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "recorder_sim.h"

namespace recsim {

constexpr int kCmdStartUpgrade = 256;
constexpr int kCmdStartCheck = 258;
constexpr int kCmdVersionStatus = 259;
constexpr int kCmdStartDownload = 291;
constexpr int kCmdDownloadRate = 292;
constexpr int kCmdNetworkDiag = 826;

constexpr int kCodeNoSession = 1003;  // "code" for a request without a valid session
constexpr int kCodeBadRequest = 1004; // "code" for a body that is not "json=" and an object with "cmd"
constexpr int kCodeFailed = 1;        // "code" of a scripted failure

// One answer to the version status (259).
struct VersionAnswer {
    enum class Kind {
        Checking,    // "u32UpdateStatus" 1
        New,         // 0, "u32SoftWareVerNum" 1, the upgrade list
        NewNoList,   // 0, "u32SoftWareVerNum" 1, no "astCloudUpList"
        NewEmptyUrl, // 0, "u32SoftWareVerNum" 1, the list with an empty "szURL"
        Newest,      // 0, "u32SoftWareVerNum" 0
        Other,       // "u32UpdateStatus" 2
        Fail,        // "code" kCodeFailed
    };
    Kind kind = Kind::New;
};

// One answer to the download rate (292).
struct RateAnswer {
    int rate = 100; // "u8DownloadRate"
    int code = 0;   // "code"
    int httpStatus = 200;
};

struct WebCmdScript {
    std::vector<VersionAnswer> versions = {{VersionAnswer::Kind::New}};
    std::vector<RateAnswer> rates = {{0, 0, 200}, {50, 0, 200}, {100, 0, 200}}; // a fresh download
    std::string upgradeCmd = "upgrade --image";
    std::string firmwareUrl = "http://firmware.example/nvr-2.1.bin";
    uint32_t softSize = 12345678;
    std::string filePath = "/mnt/update/nvr-2.1.bin"; // "szFileNamePath" of 291
    std::map<int, int> codes;                         // command -> "code" (any command)
    std::map<int, int> httpStatus;                    // command -> HTTP status (200 otherwise)
};

// A request as the simulator received it.
struct WebCmdSeen {
    int cmd = -1;     // -1: no command could be read
    std::string body; // the whole body
};

// Parses "checking,new,newest,other,nolist,emptyurl,fail" and "0,40,fail,error,100" (fail:
// "code" kCodeFailed; error: HTTP 500). false for an unknown word.
bool ParseVersionAnswers(const std::string &text, std::vector<VersionAnswer> *out);
bool ParseRateAnswers(const std::string &text, std::vector<RateAnswer> *out);

class RecorderWebCmd {
public:
    // Registers its route with the simulator (before the simulator starts).
    explicit RecorderWebCmd(RecorderSim &sim, WebCmdScript script = {});
    RecorderWebCmd(const RecorderWebCmd &) = delete;
    RecorderWebCmd &operator=(const RecorderWebCmd &) = delete;

    // A new script; the version and rate answers start again from their first.
    void SetScript(WebCmdScript script);
    std::vector<WebCmdSeen> Seen() const;
    std::vector<WebCmdSeen> Seen(int cmd) const;
    size_t Count(int cmd) const;
    bool WaitForCount(int cmd, size_t n, std::chrono::milliseconds timeout) const;
    // One line per command ("webcmd 259 code 0 ..."); never a session or user name.
    void SetEventSink(std::function<void(const std::string &)> sink);

private:
    void Serve(const std::string &body, int *status, std::string *reply);

    RecorderSim &sim_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cond_;
    WebCmdScript script_;
    size_t nextVersion_ = 0;
    size_t nextRate_ = 0;
    std::vector<WebCmdSeen> seen_;
    std::function<void(const std::string &)> sink_;
};

} // namespace recsim

#endif // RECORDER_WEBCMD_H
