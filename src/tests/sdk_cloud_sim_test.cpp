// The cloud lookups against cloud-sim: the DDNS lookup ("v3/s") and the account lookup
// ("m/<name>"), with the service's error results and faults.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "VoldexNetSDKErr.h"
#include "sdk_cloud_test_support.h"
#include "sim_process.h"

namespace {

using namespace std::chrono_literals;

// Looks up devices through a separate simulator process and compares the returned code and record
// with the entries of a temporary JSON file. A test starts the simulator first, which also sets
// the SDK's server URL to it, and may then swap the fault knobs over HTTP while the process keeps
// running. DDNS lookups receive the base URL as an argument and account lookups use the configured
// one, so both need the port that is known only after the start. The result tables run their cases
// one after another against a single simulator.
const std::string kLongName(70, 'L');
// Distinctive texts, so a match in a captured log line points to logged credentials and not to an
// ordinary word.
constexpr const char *kDevUser = "dev-admin-user";
constexpr const char *kDevPass = "dev-s3cr3t-pass";
// Time-outs short beside the 15 s defaults yet ample for an answer on a busy machine. A slow
// answer waits twice as long, so it never comes within them, and it would come within the
// defaults: its failure shows the short time-outs were in force.
constexpr uint32_t kShortTimeoutMs = 3000;
constexpr const char *kSlowAnswerMs = "6000";

// The devices cloud-sim knows in these tests.
std::string DevicesFile()
{
    std::filesystem::create_directories(VOLDEX_TEST_TMPDIR);
    // The process id keeps test processes that run at the same time from overwriting one another's
    // file.
    std::string path = std::string(VOLDEX_TEST_TMPDIR) + "/cloud-sim-devices-" + std::to_string(getpid()) + ".json";
    std::ofstream out(path);
    // Local and NAT ports differ for each name, so a swapped list or a shifted slot shows in the
    // results. The third device is stored under the first 64 of the long name's 70 letters and has
    // no credentials, server address or online state.
    out << R"({"devices": [
      {"name": "nvr-1", "pl": "http;sdk;rtsp;live", "lp": "80;6060;554;7070", "np": "8080;16060;1554;17070",
       "ip": "203.0.113.7", "li": "192.168.1.20", "sn": "SN-NVR-1", "du": ")"
        << kDevUser << R"(", "dp": ")" << kDevPass << R"(", "sip": "198.51.100.1", "os": "true"},
      {"name": "my dvr/2", "pl": "sdk", "lp": "6060", "np": "26060", "ip": "203.0.113.8", "li": "10.0.0.8",
       "sn": "SN-DVR-2", "du": "u2", "dp": "p2", "sip": "198.51.100.2", "os": "false"},
      {"name": ")"
        << kLongName.substr(0, 64)
        << R"(", "pl": "http", "lp": "81", "np": "8181", "ip": "203.0.113.9", "li": "10.0.0.9", "sn": "SN-LONG"}
    ]})";
    return path;
}

class CloudSimTest : public CloudTest {
protected:
    // Writes the devices file but starts nothing, because each test chooses its own command-line
    // knobs.
    void SetUp() override
    {
        CloudTest::SetUp();
        devices_ = DevicesFile();
    }
    // The simulator is stopped before its devices file is removed, and the base fixture is torn
    // down last.
    void TearDown() override
    {
        sim_.Stop();
        std::filesystem::remove(devices_);
        CloudTest::TearDown();
    }
    // Starts cloud-sim with the devices file, the test account and the given knobs.
    void StartSim(const std::vector<std::string> &knobs)
    {
        // Stopping first lets a test start the simulator again. It also means that Stop must cope
        // with a process that was not started yet.
        sim_.Stop();
        // Port 0 lets the system choose a free port, which is why the real one is read back from
        // Port() and checked below.
        std::vector<std::string> args = {"--port", "0", "--devices", devices_, "--account", "alice:wonder1and"};
        args.insert(args.end(), knobs.begin(), knobs.end());
        ASSERT_TRUE(sim_.Start(VOLDEX_CLOUD_SIM, args));
        ASSERT_GT(sim_.Port(), 0);
        ASSERT_EQ(0, SDK_CLOUD_SetServerUrl(Base().c_str()));
    }
    // Replaces the running simulator's fault knobs.
    void SetKnobs(const std::vector<std::string> &knobs)
    {
        // Joins the words as on a command line: "--omit" and "ip" become "--omit ip " with a
        // trailing space. An empty list posts an empty body, which clears the knobs set before.
        std::string body;
        for (const std::string &k : knobs) {
            body += k + " ";
        }
        httplib::Client client("127.0.0.1", sim_.Port());
        auto res = client.Post("/sim/knobs", body, "text/plain");
        ASSERT_TRUE(res);
        ASSERT_EQ(200, res->status) << res->body;
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(sim_.Port()); }
    // Passes on an empty log as well, so a test that must prove something was logged checks for
    // that line first.
    void ExpectNoCredentialsLogged()
    {
        for (const LoggedLine &l : Logs()) {
            EXPECT_EQ(std::string::npos, l.text.find(kDevPass)) << l.text;
            EXPECT_EQ(std::string::npos, l.text.find(kDevUser)) << l.text;
        }
    }

    sim::SimProcess sim_;
    std::string devices_;
};

struct LookupCase {
    const char *name;
    std::vector<std::string> knobs;
    std::string device;
    uint32_t rc;
};

// Name and ports are matched by position: the third name, rtsp, takes 554 from the local list and
// 1554 from the NAT list.
TEST_F(CloudSimTest, DdnsLookupFillsTheRecord)
{
    StartSim({});
    SDK_CLOUD_DEV_INFO_S rec{};
    ASSERT_EQ(0u, SDK_CLOUD_GetDDNSDevInfo(Base().c_str(), "nvr-1", &rec));
    EXPECT_EQ(80u, rec.stPorts.aulLocal[SDK_CLOUD_PORT_HTTP]);
    EXPECT_EQ(6060u, rec.stPorts.aulLocal[SDK_CLOUD_PORT_SDK]);
    EXPECT_EQ(554u, rec.stPorts.aulLocal[SDK_CLOUD_PORT_RTSP]);
    EXPECT_EQ(7070u, rec.stPorts.aulLocal[SDK_CLOUD_PORT_LIVE]);
    EXPECT_EQ(8080u, rec.stPorts.aulNat[SDK_CLOUD_PORT_HTTP]);
    EXPECT_EQ(16060u, rec.stPorts.aulNat[SDK_CLOUD_PORT_SDK]);
    EXPECT_EQ(1554u, rec.stPorts.aulNat[SDK_CLOUD_PORT_RTSP]);
    EXPECT_EQ(17070u, rec.stPorts.aulNat[SDK_CLOUD_PORT_LIVE]);
    EXPECT_STREQ("203.0.113.7", rec.szIP);
    EXPECT_STREQ("192.168.1.20", rec.szLanIP);
    EXPECT_STREQ("SN-NVR-1", rec.szSerial);
    EXPECT_STREQ("", rec.szDevPass); // a DDNS reply carries no device credentials
    EXPECT_STREQ("", rec.szOnline);
}

TEST_F(CloudSimTest, DdnsLookupResultsAndFaults)
{
    // Result 23 means no such device, whether sent as a number or as text, and another nonzero
    // result is a plain failure. A missing "data" object is also a plain failure, but a missing
    // port list inside it is an item error. Addresses are optional. The long name succeeds because
    // only its first 64 bytes are looked up, and those match the stored device.
    const LookupCase cases[] = {
        {"SpaceAndSlashInTheName", {}, "my dvr/2", 0},
        {"NameCutToItsFirst64Bytes", {}, kLongName, 0},
        {"NoDeviceOfThatName", {}, "nobody", VOLDEX_ERR_NO_DOMAIN},
        {"ServiceRefusesTheCredentials", {"--reject-credentials"}, "nvr-1", VOLDEX_ERR_FAIL},
        {"ErrorResult", {"--result", "5"}, "nvr-1", VOLDEX_ERR_FAIL},
        {"NoDeviceResultAsText", {"--result", "23", "--result-as-text"}, "nvr-1", VOLDEX_ERR_NO_DOMAIN},
        {"ResultZeroAsText", {"--result-as-text"}, "nvr-1", 0},
        {"MalformedJson", {"--malformed-json"}, "nvr-1", VOLDEX_ERR_JSON_PARSE},
        {"EmptyReply", {"--empty-reply"}, "nvr-1", VOLDEX_ERR_HTTP_REQUEST},
        {"MissingData", {"--omit", "data"}, "nvr-1", VOLDEX_ERR_FAIL},
        {"MissingPortNames", {"--omit", "pl"}, "nvr-1", VOLDEX_ERR_JSON_ITEM},
        {"MissingAddressesStillSucceed", {"--omit", "ip", "--omit", "li"}, "nvr-1", 0},
        {"HttpError", {"--http-status", "500"}, "nvr-1", VOLDEX_ERR_HTTP_REQUEST},
        {"Redirect", {"--http-status", "302"}, "nvr-1", VOLDEX_ERR_HTTP_REQUEST},
        {"SlowAnswer", {"--delay-ms", kSlowAnswerMs}, "nvr-1", VOLDEX_ERR_HTTP_REQUEST},
    };
    UseShortTimeouts(kShortTimeoutMs);
    StartSim({});
    for (const LookupCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Sent for rows without knobs too, since otherwise the fault of the previous row would
        // still be in force.
        SetKnobs(c.knobs);
        SDK_CLOUD_DEV_INFO_S rec{};
        EXPECT_EQ(c.rc, SDK_CLOUD_GetDDNSDevInfo(Base().c_str(), c.device.c_str(), &rec));
    }
}

// Shows that a new set of knobs replaces the old one and is not merged with it.
TEST_F(CloudSimTest, KnobsFromTheCommandLineReplacedAtRunTime)
{
    StartSim({"--result", "5", "--omit", "ip"});
    SDK_CLOUD_DEV_INFO_S rec{};
    EXPECT_EQ(VOLDEX_ERR_FAIL, SDK_CLOUD_GetDDNSDevInfo(Base().c_str(), "nvr-1", &rec));
    // Leaving out "--result" brings the lookup back to success, while the repeated "--omit ip"
    // keeps the address empty.
    SetKnobs({"--omit", "ip"});
    ASSERT_EQ(0u, SDK_CLOUD_GetDDNSDevInfo(Base().c_str(), "nvr-1", &rec));
    EXPECT_STREQ("", rec.szIP);
    EXPECT_STREQ("192.168.1.20", rec.szLanIP);

    httplib::Client client("127.0.0.1", sim_.Port());
    // A knob value that is not a number has to be answered with 400.
    auto res = client.Post("/sim/knobs", "--result five", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(400, res->status);

    // Stop returns the wait status. WIFEXITED tells a normal exit from a death by the signal
    // itself. TearDown stops the simulator once more, so a second Stop must be harmless.
    int status = sim_.Stop(); // SIGTERM ends it cleanly
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

// Sets the user first and the digest word second, so the middle lookup fails on the word alone.
// That proves both settings reach the request.
TEST_F(CloudSimTest, DdnsLookupUsesTheConfiguredUserAndWord)
{
    StartSim({"--ddns-user", "otheruser", "--ddns-word", "otherwd"});
    SDK_CLOUD_DEV_INFO_S rec{};
    EXPECT_EQ(VOLDEX_ERR_FAIL, SDK_CLOUD_GetDDNSDevInfo(Base().c_str(), "nvr-1", &rec)); // defaults refused
    ASSERT_EQ(0u, SDK_CLOUD_SetDdnsUser("otheruser"));
    EXPECT_EQ(VOLDEX_ERR_FAIL, SDK_CLOUD_GetDDNSDevInfo(Base().c_str(), "nvr-1", &rec)); // digest word still wrong
    ASSERT_EQ(0u, SDK_CLOUD_SetDdnsWord("otherwd"));
    EXPECT_EQ(0u, SDK_CLOUD_GetDDNSDevInfo(Base().c_str(), "nvr-1", &rec));
    EXPECT_STREQ("SN-NVR-1", rec.szSerial);
}

TEST_F(CloudSimTest, AccountLookupFillsCredentialsWithoutLoggingThem)
{
    StartSim({});
    SDK_CLOUD_DEV_INFO_S rec{};
    ASSERT_EQ(0u, SDK_CLOUD_GetAccountDevInfo("alice", "wonder1and", "nvr-1", &rec));
    EXPECT_EQ(6060u, rec.stPorts.aulLocal[SDK_CLOUD_PORT_SDK]);
    EXPECT_EQ(16060u, rec.stPorts.aulNat[SDK_CLOUD_PORT_SDK]);
    EXPECT_STREQ("203.0.113.7", rec.szIP);
    EXPECT_STREQ("192.168.1.20", rec.szLanIP);
    EXPECT_STREQ(kDevUser, rec.szDevUser);
    EXPECT_STREQ(kDevPass, rec.szDevPass);
    EXPECT_STREQ("SN-NVR-1", rec.szSerial);
    EXPECT_STREQ("198.51.100.1", rec.szServerIP);
    EXPECT_STREQ("true", rec.szOnline);

    SDK_CLOUD_DEV_INFO_S offline{};
    ASSERT_EQ(0u, SDK_CLOUD_GetAccountDevInfo("alice", "wonder1and", "my dvr/2", &offline));
    EXPECT_STREQ("false", offline.szOnline);

    // The malformed reply also produces the parse log line that is needed further down. The exact
    // codes are left to the table test, so any nonzero result will do here.
    for (const char *knob : {"--malformed-json", "--empty-reply"}) {
        SetKnobs({knob});
        SDK_CLOUD_DEV_INFO_S bad{};
        EXPECT_NE(0u, SDK_CLOUD_GetAccountDevInfo("alice", "wonder1and", "nvr-1", &bad));
    }
    SetKnobs({"--omit", "np"});
    SDK_CLOUD_DEV_INFO_S partial{};
    EXPECT_EQ(VOLDEX_ERR_JSON_ITEM, SDK_CLOUD_GetAccountDevInfo("alice", "wonder1and", "nvr-1", &partial));
    // Without this line in the log, the search for credentials could pass merely because nothing
    // had been logged.
    ASSERT_TRUE(Logged("parse [reply of"));
    ExpectNoCredentialsLogged();
    // The simulator's own output must not show the account password either.
    for (const std::string &line : sim_.Lines()) {
        EXPECT_EQ(std::string::npos, line.find("wonder1and")) << line;
    }
}

TEST_F(CloudSimTest, AccountLookupResultsAndFaults)
{
    struct AccountCase {
        const char *name;
        std::vector<std::string> knobs;
        const char *user;
        const char *password;
        std::string device;
        uint32_t rc;
    };
    // The account service reports refusals through the HTTP status, so wrong credentials and an
    // unknown device both give the request error, where the DDNS lookup gives its own codes.
    // "Wonder1and" differs from the real password in one capital letter, which shows that case
    // counts.
    const AccountCase cases[] = {
        {"WrongPassword", {}, "alice", "Wonder1and", "nvr-1", VOLDEX_ERR_HTTP_REQUEST},
        {"UnknownAccount", {}, "bob", "wonder1and", "nvr-1", VOLDEX_ERR_HTTP_REQUEST},
        {"ServiceRefusesTheCredentials",
         {"--reject-credentials"},
         "alice",
         "wonder1and",
         "nvr-1",
         VOLDEX_ERR_HTTP_REQUEST},
        {"UnknownDevice", {}, "alice", "wonder1and", "nobody", VOLDEX_ERR_HTTP_REQUEST},
        {"NameWithSpaceAndSlash", {}, "alice", "wonder1and", "my dvr/2", 0},
        {"MalformedJson", {"--malformed-json"}, "alice", "wonder1and", "nvr-1", VOLDEX_ERR_JSON_PARSE},
        {"EmptyReply", {"--empty-reply"}, "alice", "wonder1and", "nvr-1", VOLDEX_ERR_HTTP_REQUEST},
        {"MissingLocalPorts", {"--omit", "lp"}, "alice", "wonder1and", "nvr-1", VOLDEX_ERR_JSON_ITEM},
        {"MissingPasswordStillSucceeds", {"--omit", "dp"}, "alice", "wonder1and", "nvr-1", 0},
        {"HttpError", {"--http-status", "503"}, "alice", "wonder1and", "nvr-1", VOLDEX_ERR_HTTP_REQUEST},
        {"SlowAnswer", {"--delay-ms", kSlowAnswerMs}, "alice", "wonder1and", "nvr-1", VOLDEX_ERR_HTTP_REQUEST},
    };
    UseShortTimeouts(kShortTimeoutMs);
    StartSim({});
    for (const AccountCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetKnobs(c.knobs);
        SDK_CLOUD_DEV_INFO_S rec{};
        EXPECT_EQ(c.rc, SDK_CLOUD_GetAccountDevInfo(c.user, c.password, c.device.c_str(), &rec));
    }
    ExpectNoCredentialsLogged();
}

TEST_F(CloudSimTest, AccountLookupGoesToTheConfiguredBaseUrl)
{
    StartSim({});
    // Replaces the URL that StartSim has just set. The failure here and the success after setting
    // it back show that the base is read anew for each lookup.
    ASSERT_EQ(0, SDK_CLOUD_SetServerUrl(("http://127.0.0.1:" + std::to_string(ClosedTcpPort())).c_str()));
    SDK_CLOUD_DEV_INFO_S rec{};
    EXPECT_EQ(VOLDEX_ERR_HTTP_REQUEST, SDK_CLOUD_GetAccountDevInfo("alice", "wonder1and", "nvr-1", &rec));
    ASSERT_EQ(0, SDK_CLOUD_SetServerUrl(Base().c_str()));
    EXPECT_EQ(0u, SDK_CLOUD_GetAccountDevInfo("alice", "wonder1and", "nvr-1", &rec));
}

} // namespace
