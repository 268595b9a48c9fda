// Recorder web commands through the public functions against the recorder simulator's scripted
// web side (online upgrade: the caller's version check and the detached upgrade thread; network
// diagnosis), the camera's diagnosis page against a stub, and the reply readers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <httplib.h>

#include "recorder_webcmd.h"
#include "sdk_client.h"
#include "sdk_cloud.h"
#include "sdk_webcmd.h"
#include "sdk_cloud_test_support.h"
#include "sdk_ctx.h"
#include "sdk_user_life.h"
#include "sdk_vmp_test_support.h"

namespace {

using recsim::RateAnswer;
using recsim::VersionAnswer;
using std::chrono::milliseconds;
using Kind = recsim::VersionAnswer::Kind;

// Shortens the waits of the upgrade code, so that scripted runs with several queries end well
// within kThreadWait.
constexpr SDK_HTTP_UPGRADE_TIMINGS_S kFastTimings = {20, 10};
constexpr milliseconds kThreadWait{15000};
// The install path expected when a running download is taken up and no path is remembered for that
// recorder.
constexpr const char *kDefaultPath = SDK_HTTP_NVR_FIRMWARE_PATH_DEFAULT;

// A simulated recorder with its web side (declared first so that it outlives the server).
struct Recorder {
    std::unique_ptr<recsim::RecorderWebCmd> web;
    std::unique_ptr<recsim::RecorderSim> sim;

    // The command numbers in the order the recorder received them, for comparison with an expected
    // sequence.
    std::vector<int> Cmds() const
    {
        std::vector<int> out;
        for (const recsim::WebCmdSeen &s : web->Seen()) {
            out.push_back(s.cmd);
        }
        return out;
    }
    std::string LastBody(int cmd) const
    {
        const auto seen = web->Seen(cmd);
        // A command that was not seen gives an empty string, so a search in it fails the
        // expectation instead of reading from an empty list.
        return seen.empty() ? std::string() : seen.back().body;
    }
};

// Turns a list such as "0,50,100" into one answer per rate query. When the list is used up the
// last answer repeats, which is why "0,50" describes a download that doesn't finish.
std::vector<RateAnswer> Rates(const std::string &text)
{
    std::vector<RateAnswer> out;
    EXPECT_TRUE(recsim::ParseRateAnswers(text, &out)) << text;
    return out;
}

// The same for version queries: "checking,checking,new" answers the first two with still checking
// and later ones with a new version.
std::vector<VersionAnswer> Versions(const std::string &text)
{
    std::vector<VersionAnswer> out;
    EXPECT_TRUE(recsim::ParseVersionAnswers(text, &out)) << text;
    return out;
}

// Adds simulated recorders with scripted web answers to the network fixture. Upgrade threads are
// detached, so there is nothing to join; tests wait for the SDK's count of running threads to
// reach 0 before they judge what was sent.
class WebCmdTest : public VmpNetTest {
protected:
    void SetUp() override
    {
        VmpNetTest::SetUp();
        SDK_HTTP_SetUpgradeTimings(&kFastTimings);
        // Upgrade state is kept outside the fixture, for example the remembered firmware paths, so
        // each test begins by clearing it.
        SDK_HTTP_ResetNvrUpgradeState();
    }

    void TearDown() override
    {
        // The threads must end first: they talk to the recorders destroyed on the next line and
        // use the timings and users reset after that. The check isn't fatal, so the cleanup still
        // runs after a failure.
        EXPECT_TRUE(WaitThreadsEnded()) << "an upgrade thread still runs";
        recorders_.clear();
        SDK_HTTP_SetUpgradeTimings(nullptr);
        SDK_HTTP_ResetNvrUpgradeState();
        VmpNetTest::TearDown();
    }

    Recorder &StartRecorder(recsim::WebCmdScript script = {})
    {
        auto r = std::make_unique<Recorder>();
        r->sim = std::make_unique<recsim::RecorderSim>(SimConfig());
        // The web side is attached before the simulator starts, so the first request already meets
        // the script.
        r->web = std::make_unique<recsim::RecorderWebCmd>(*r->sim, std::move(script));
        std::string error;
        EXPECT_TRUE(r->sim->Start(&error)) << error;
        recorders_.push_back(std::move(r));
        // The reference stays valid when more recorders are added, because the vector moves the
        // owning pointers and not the recorders.
        return *recorders_.back();
    }

    static bool WaitThreadsEnded()
    {
        // Counts the upgrade threads of the whole process, so with several recorders it waits for
        // all of them.
        return WaitFor([] { return SDK_HTTP_NvrUpgradeThreads() == 0; }, kThreadWait);
    }

    // The upgrading flag of a logged-in user.
    static int32_t Upgrading(int32_t id)
    {
        SDK_USER_CB_S *user = nullptr;
        if (SDK_HoldUser(id, &user) != 0) {
            // -1 stands for a user that can't be found, which sets a logged-out user apart from
            // one that isn't upgrading (0).
            return -1;
        }
        const int32_t flag = user->lUpgrading.load();
        // Each successful hold needs its release; the flag is copied out before that because the
        // record may go afterwards.
        SDK_ReleaseUser(user);
        return flag;
    }

    // The command context the SDK builds for the user (login handle and user name).
    static SDK_HTTP_NVR_CTX_S CtxOf(int32_t id)
    {
        // Stays zeroed when the user isn't found, so the caller's comparison with the user name
        // fails.
        SDK_HTTP_NVR_CTX_S ctx{};
        SDK_USER_CB_S *user = nullptr;
        if (SDK_HoldUser(id, &user) == 0) {
            EXPECT_EQ(0u, SDK_HTTP_NvrCtxFromUser(user, &ctx));
            SDK_ReleaseUser(user);
        }
        return ctx;
    }

    // A user record of the given protocol at 127.0.0.1:httpPort, findable by its ID.
    int32_t AddUser(uint32_t protocol, uint16_t httpPort)
    {
        SDK_USER_CB_S *user = RawUser(httpPort);
        user->ulProtocol = protocol;
        user->usHttpPort = httpPort;
        // RawUser leaves the ID at 0; a drawn ID is what lets the public functions find the
        // record.
        user->ulUserID = SDK_DrawUserID();
        return static_cast<int32_t>(user->ulUserID);
    }

    std::vector<std::unique_ptr<Recorder>> recorders_;
};

// ---- the caller's version check ------------------------------------------------------------------

struct CheckCase {
    const char *name;
    const char *versions;
    // Result codes by command number; a command that isn't listed gets the script's normal answer.
    std::map<int, int> codes;
    // HTTP statuses by command number, for failures below the level of the reply's code.
    std::map<int, int> http;
    int32_t result;
    // Compared only when result is 0; the cases that succeed leave it 0.
    uint32_t lastError;
    size_t statusQueries; // by the caller (the thread asks once more)
    bool threadStarts;
};

// GoogleTest finds this by argument type and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const CheckCase &c, std::ostream *os)
{
    *os << c.name;
}

class UpgradeCheckTest : public WebCmdTest, public ::testing::WithParamInterface<CheckCase> {};

// Checks the return value and last error of the upgrade call, then counts the commands. The caller
// itself asks for the check and polls the version, and a thread starts only when a new version is
// found.
TEST_P(UpgradeCheckTest, CodesFollowTheRecordersAnswers)
{
    const CheckCase &c = GetParam();
    recsim::WebCmdScript script;
    script.versions = Versions(c.versions);
    script.codes = c.codes;
    script.httpStatus = c.http;
    Recorder &rec = StartRecorder(script);
    const int32_t id = Login(*rec.sim);
    ASSERT_GT(id, 0);

    EXPECT_EQ(c.result, VOLDEX_UpgradeDevice(id));
    if (c.result == 0) {
        EXPECT_EQ(c.lastError, VOLDEX_GetLastError());
    }
    // The call returns while its thread may still be sending, so the counts are final only after
    // the thread has ended.
    ASSERT_TRUE(WaitThreadsEnded());
    EXPECT_EQ(1u, rec.web->Count(recsim::kCmdStartCheck));
    // For "checking,checking,new" the caller asks three times and the thread once more, which
    // makes 4. For "newest" no thread starts and the count stays at 1.
    EXPECT_EQ(c.statusQueries + (c.threadStarts ? 1 : 0), rec.web->Count(recsim::kCmdVersionStatus));
    EXPECT_EQ(c.threadStarts ? 1u : 0u, rec.web->Count(recsim::kCmdStartUpgrade));
    // Holds for the failing cases too: a check that ends without an upgrade must not leave the
    // user marked as upgrading.
    EXPECT_EQ(0, Upgrading(id));
}

// The caller asks for the version at most five times while the recorder is still checking; the
// other answers end the polling at once. If the start of the check fails, by code or by HTTP
// status, the version isn't asked for and the expected query count is 0.
INSTANTIATE_TEST_SUITE_P(
    Answers, UpgradeCheckTest,
    ::testing::Values(CheckCase{"NewVersionStartsTheUpgrade", "new", {}, {}, 1, 0, 1, true},
                      CheckCase{"StillCheckingTwiceThenNew", "checking,checking,new", {}, {}, 1, 0, 3, true},
                      CheckCase{"AlreadyNewest", "newest", {}, {}, 0, VOLDEX_ERR_UPGRADE_NEWEST, 1, false},
                      CheckCase{
                          "CheckingFiveTimesGivesUp", "checking", {}, {}, 0, VOLDEX_ERR_UPGRADE_NO_VERSION, 5, false},
                      CheckCase{"OtherUpdateState", "other", {}, {}, 0, VOLDEX_ERR_UPGRADE_NO_VERSION, 1, false},
                      CheckCase{"StatusAnsweredWithCode", "fail", {}, {}, 0, VOLDEX_ERR_UPGRADE_NO_VERSION, 1, false},
                      CheckCase{"StartCheckAnsweredWithCode",
                                "new",
                                {{recsim::kCmdStartCheck, 1}},
                                {},
                                0,
                                VOLDEX_ERR_UPGRADE_NO_VERSION,
                                0,
                                false},
                      CheckCase{"StartCheckHttpError",
                                "new",
                                {},
                                {{recsim::kCmdStartCheck, 500}},
                                0,
                                VOLDEX_ERR_UPGRADE_NO_VERSION,
                                0,
                                false},
                      CheckCase{"StatusHttpError",
                                "new",
                                {},
                                {{recsim::kCmdVersionStatus, 404}},
                                0,
                                VOLDEX_ERR_UPGRADE_NO_VERSION,
                                1,
                                false}),
    [](const ::testing::TestParamInfo<CheckCase> &info) { return std::string(info.param.name); });

// ---- the upgrade thread --------------------------------------------------------------------------

struct ThreadCase {
    const char *name;
    const char *versions; // the caller's answer first, then the thread's
    // The first rate is read before any download is started and decides whether one is already
    // running.
    const char *rates;
    std::map<int, int> codes;
    // The list begins with the caller's two commands, the check and the version query; the rest
    // comes from the thread.
    std::vector<int> cmds;   // every command the recorder saw, in order
    const char *installPath; // "szFileNamePath" of the start of the upgrade, or null when none is sent
};

void PrintTo(const ThreadCase &c, std::ostream *os)
{
    *os << c.name;
}

class UpgradeThreadTest : public WebCmdTest, public ::testing::WithParamInterface<ThreadCase> {};

// Compares the whole command sequence, so an extra, a missing or a misplaced command fails the
// case.
TEST_P(UpgradeThreadTest, CommandsFollowTheScriptedDownload)
{
    const ThreadCase &c = GetParam();
    recsim::WebCmdScript script;
    script.versions = Versions(c.versions);
    script.rates = Rates(c.rates);
    script.codes = c.codes;
    Recorder &rec = StartRecorder(script);
    const int32_t id = Login(*rec.sim);
    ASSERT_GT(id, 0);

    // Succeeds in each case, even where the thread later gives up: the return value tells only
    // that an upgrade was started.
    ASSERT_EQ(1, VOLDEX_UpgradeDevice(id));
    ASSERT_TRUE(WaitThreadsEnded());
    EXPECT_EQ(c.cmds, rec.Cmds());
    if (c.installPath != nullptr) {
        EXPECT_NE(
            std::string::npos,
            rec.LastBody(recsim::kCmdStartUpgrade).find(std::string("\"szFileNamePath\":\"") + c.installPath + "\""));
    }
    EXPECT_EQ(0, Upgrading(id)); // the thread's end clears the flag, whatever happened
}

// Short names that keep the expected sequences below readable.
constexpr int kCheck = recsim::kCmdStartCheck;
constexpr int kStatus = recsim::kCmdVersionStatus;
constexpr int kDownload = recsim::kCmdStartDownload;
constexpr int kRate = recsim::kCmdDownloadRate;
constexpr int kInstall = recsim::kCmdStartUpgrade;
// The file path the simulator reports for a download it starts, unless the script sets filePath.
const char *const kSimPath = "/mnt/update/nvr-2.1.bin";

// With rates "0,50,100" the thread asks for the version, reads 0, starts the download, reads 50
// and 100, then installs. With "0,fail,error,fail" the three failures in a row after the download
// end it without an install, while "0,fail,error,100" stops at two failures and goes on.
// "new,nolist" passes the caller, who needs no list, but stops the thread, which takes the
// firmware's address from it.
INSTANTIATE_TEST_SUITE_P(
    Scripts, UpgradeThreadTest,
    ::testing::Values(
        ThreadCase{"DownloadsWaitsAndInstalls",
                   "new",
                   "0,50,100",
                   {},
                   {kCheck, kStatus, kStatus, kRate, kDownload, kRate, kRate, kInstall},
                   kSimPath},
        // A recorder that already downloads (for an earlier run) is taken up at the default path.
        ThreadCase{"RunningDownloadTakenUpAtTheDefaultPath",
                   "new",
                   "40,100",
                   {},
                   {kCheck, kStatus, kStatus, kRate, kRate, kInstall},
                   kDefaultPath},
        ThreadCase{"ThreeRateFailuresInARowEndWithoutInstalling",
                   "new",
                   "0,fail,error,fail",
                   {},
                   {kCheck, kStatus, kStatus, kRate, kDownload, kRate, kRate, kRate},
                   nullptr},
        ThreadCase{"TwoRateFailuresThenSuccessInstalls",
                   "new",
                   "0,fail,error,100",
                   {},
                   {kCheck, kStatus, kStatus, kRate, kDownload, kRate, kRate, kRate, kInstall},
                   kSimPath},
        ThreadCase{"NewVersionWithoutListStartsNothing", "new,nolist", "0", {}, {kCheck, kStatus, kStatus}, nullptr},
        ThreadCase{
            "EmptyFirmwareUrlStartsNoDownload", "new,emptyurl", "0", {}, {kCheck, kStatus, kStatus, kRate}, nullptr},
        ThreadCase{"VersionGoneByTheThreadsQuery", "new,newest", "0", {}, {kCheck, kStatus, kStatus}, nullptr},
        ThreadCase{
            "DownloadRefused", "new", "0", {{kDownload, 1}}, {kCheck, kStatus, kStatus, kRate, kDownload}, nullptr},
        ThreadCase{"InstallRefusedStillEndsTheThread",
                   "new",
                   "0,100",
                   {{kInstall, 1}},
                   {kCheck, kStatus, kStatus, kRate, kDownload, kRate, kInstall},
                   kSimPath}),
    [](const ::testing::TestParamInfo<ThreadCase> &info) { return std::string(info.param.name); });

// Pins the exact text of the five upgrade commands, including the order of their items, and then
// checks that the log hides the session and the user name.
TEST_F(WebCmdTest, CommandTextsCarryTheirItemsThenCmdUserAndSession)
{
    Recorder &rec = StartRecorder();
    const int32_t id = Login(*rec.sim);
    ASSERT_GT(id, 0);
    ASSERT_EQ(1, VOLDEX_UpgradeDevice(id));
    ASSERT_TRUE(WaitThreadsEnded());

    const SDK_HTTP_NVR_CTX_S ctx = CtxOf(id);
    ASSERT_STREQ(kSimUser, ctx.szUserName);
    std::string user;
    // Proves that the handle belongs to a session the recorder knows, so the texts below aren't
    // compared with a made-up number.
    ASSERT_TRUE(rec.sim->HasSession(ctx.ulLoginHandle, &user)); // the login's own session
    // The shared end of the commands, with the closing brace; what is particular to a command
    // stands before its "cmd".
    const std::string common =
        "\"szUserName\":\"admin\",\"u32UserLoginHandle\":" + std::to_string(ctx.ulLoginHandle) + "}";
    EXPECT_EQ("json={\"cmd\":258," + common, rec.LastBody(kCheck));
    EXPECT_EQ("json={\"cmd\":259," + common, rec.LastBody(kStatus));
    EXPECT_EQ("json={\"szURL\":\"http://firmware.example/nvr-2.1.bin\",\"u32SoftwareSize\":12345678,\"cmd\":291," +
                  common,
              rec.LastBody(kDownload));
    EXPECT_EQ("json={\"cmd\":292," + common, rec.LastBody(kRate));
    EXPECT_EQ("json={\"szUpgradeCmd\":\"upgrade --image\",\"szFileNamePath\":\"/mnt/update/nvr-2.1.bin\",\"cmd\":256," +
                  common,
              rec.LastBody(kInstall));

    // The log lines show neither the session handle nor the user name of a command.
    const std::string handle = std::to_string(ctx.ulLoginHandle);
    // Without this the two checks in the loop would also pass if no command had been logged at
    // all.
    bool maskedSeen = false;
    for (const std::string &line : Logs()) {
        EXPECT_EQ(std::string::npos, line.find(handle)) << line;
        EXPECT_EQ(std::string::npos, line.find("\"szUserName\":\"admin\"")) << line;
        maskedSeen =
            maskedSeen || line.find("\"szUserName\":\"***\",\"u32UserLoginHandle\":\"***\"") != std::string::npos;
    }
    EXPECT_TRUE(maskedSeen);
}

// Follows the remembered firmware path through its life: stored when a download starts, kept apart
// by recorder, used for one resumed install, then gone.
TEST_F(WebCmdTest, RunningDownloadTakenUpByTheNextUpgradeOfTheSameRecorderOnly)
{
    // The first upgrade starts a download and loses the recorder's answers on the way.
    recsim::WebCmdScript script;
    // The 0 makes the thread start a download; the three failures then end it before an install,
    // so the path stays remembered.
    script.rates = Rates("0,fail,fail,fail");
    script.filePath = "/a/fw.bin";
    Recorder &a = StartRecorder(script);
    recsim::WebCmdScript scriptB;
    scriptB.rates = Rates("40,100");
    scriptB.filePath = "/b/fw.bin";
    Recorder &b = StartRecorder(scriptB);
    const int32_t idA = Login(*a.sim);
    const int32_t idB = Login(*b.sim);
    ASSERT_GT(idA, 0);
    ASSERT_GT(idB, 0);

    ASSERT_EQ(1, VOLDEX_UpgradeDevice(idA));
    ASSERT_TRUE(WaitThreadsEnded());
    EXPECT_EQ(0u, a.web->Count(kInstall));
    char path[SDK_HTTP_NVR_TEXT_LEN];
    SDK_HTTP_GetNvrFirmwarePath("127.0.0.1", a.sim->HttpPort(), path, sizeof path);
    EXPECT_STREQ("/a/fw.bin", path);

    // Another recorder with a download of its own does not take up the first one's file.
    ASSERT_EQ(1, VOLDEX_UpgradeDevice(idB));
    ASSERT_TRUE(WaitThreadsEnded());
    // The first rate of 40 shows a running download, so none is started. With no path remembered
    // for this recorder, the install names the default one.
    EXPECT_EQ(0u, b.web->Count(kDownload));
    EXPECT_NE(std::string::npos, b.LastBody(kInstall).find("\"szFileNamePath\":\"/var/updir\""));

    // The first recorder, still at 40 %, is taken up with its remembered path; no new download.
    recsim::WebCmdScript again = script;
    again.rates = Rates("40,100");
    a.web->SetScript(again);
    ASSERT_EQ(1, VOLDEX_UpgradeDevice(idA));
    ASSERT_TRUE(WaitThreadsEnded());
    // The count covers both upgrades of this recorder, since a new script doesn't clear what was
    // seen; the 1 is the download of the first run.
    EXPECT_EQ(1u, a.web->Count(kDownload));
    EXPECT_NE(std::string::npos, a.LastBody(kInstall).find("\"szFileNamePath\":\"/a/fw.bin\""));

    // The path was used up: a running download is not taken up again, a new one starts, and the
    // complete rate read before it belongs to the old one, not to the new download.
    again.rates = Rates("100,0,100");
    a.web->SetScript(again);
    // The recorder's list still holds the two earlier runs, so the comparison starts at this
    // position.
    const size_t before = a.Cmds().size();
    ASSERT_EQ(1, VOLDEX_UpgradeDevice(idA));
    ASSERT_TRUE(WaitThreadsEnded());
    const std::vector<int> cmds = a.Cmds();
    EXPECT_EQ((std::vector<int>{kCheck, kStatus, kStatus, kRate, kDownload, kRate, kRate, kInstall}),
              std::vector<int>(cmds.begin() + static_cast<std::ptrdiff_t>(before), cmds.end()));
}

// Shows that an upgrade blocks a second one for the same recorder, not just for the same login:
// calls through both user IDs succeed but send nothing.
TEST_F(WebCmdTest, SecondUpgradeWhileOneRunsSendsNothing)
{
    recsim::WebCmdScript script;
    script.rates = Rates("0,50"); // the download never ends until the script changes
    Recorder &rec = StartRecorder(script);
    const int32_t id = Login(*rec.sim);
    const int32_t other = Login(*rec.sim); // a second login of the same recorder
    ASSERT_GT(id, 0);
    ASSERT_GT(other, 0);
    ASSERT_EQ(1, VOLDEX_UpgradeDevice(id));
    // Once the download command has arrived, the thread is past its start and sits in the rate
    // loop, so the calls below surely meet a running upgrade.
    ASSERT_TRUE(rec.web->WaitForCount(kDownload, 1, kThreadWait));
    EXPECT_EQ(1, Upgrading(id));

    EXPECT_EQ(1, VOLDEX_UpgradeDevice(id));
    EXPECT_EQ(1, VOLDEX_UpgradeDevice(other));
    // Still the single check of the first call; a second upgrade would have begun with another
    // one.
    EXPECT_EQ(1u, rec.web->Count(kCheck));
    EXPECT_EQ(1u, SDK_HTTP_NvrUpgradeThreads());

    recsim::WebCmdScript done = script;
    // The next rate query now reads 100, which lets the waiting thread install and end.
    done.rates = Rates("100");
    rec.web->SetScript(done);
    ASSERT_TRUE(WaitThreadsEnded());
    EXPECT_EQ(1u, rec.web->Count(kInstall));
    EXPECT_EQ(0, Upgrading(id));
}

// The thread must not depend on the user record: logging out takes the record away while the
// download is still being polled.
TEST_F(WebCmdTest, UpgradeThreadOutlivesALogout)
{
    recsim::WebCmdScript script;
    script.rates = Rates("0,50");
    Recorder &rec = StartRecorder(script);
    const int32_t id = Login(*rec.sim);
    ASSERT_GT(id, 0);
    ASSERT_EQ(1, VOLDEX_UpgradeDevice(id));
    ASSERT_TRUE(rec.web->WaitForCount(kDownload, 1, kThreadWait));
    // Taken before the logout, so the refused queries can be told from the earlier ones.
    const size_t ratesBefore = rec.web->Count(kRate);
    ASSERT_EQ(1, VOLDEX_Logout(id));

    // The recorder refuses the ended session: three refused rate queries end the thread, which
    // finds no user to clear.
    ASSERT_TRUE(WaitThreadsEnded());
    // At least, not exactly: more queries may get through between the count above and the logout.
    EXPECT_GE(rec.web->Count(kRate), ratesBefore + SDK_HTTP_RATE_ERR_MAX);
    EXPECT_EQ(0u, rec.web->Count(kInstall));
    // The user can no longer be found, which is a different result from the 0 of a cleared flag.
    EXPECT_EQ(-1, Upgrading(id));
}

TEST_F(WebCmdTest, ProcessEndStopsARunningUpgradeBeforeItsGlobalsGo)
{
    recsim::WebCmdScript script;
    script.rates = Rates("0,50"); // the download never ends
    Recorder &rec = StartRecorder(script);
    const int32_t id = Login(*rec.sim);
    ASSERT_GT(id, 0);
    ASSERT_EQ(1, VOLDEX_UpgradeDevice(id));
    // The second rate query comes after the download has started, so the thread is stopped in the
    // middle of its polling loop.
    ASSERT_TRUE(rec.web->WaitForCount(kRate, 2, kThreadWait));

    // What the exit hook does: the thread ends at its next step, with no install sent.
    EXPECT_EQ(0u, SDK_HTTP_EndNvrUpgrades(30000));
    EXPECT_EQ(0u, SDK_HTTP_NvrUpgradeThreads());
    EXPECT_EQ(0u, rec.web->Count(kInstall));
    // The login still exists here, so the result is 0 and not the -1 of a user that is gone.
    EXPECT_EQ(0, Upgrading(id)) << "the ended thread clears the login's upgrading flag";
}

TEST_F(WebCmdTest, UpgradeRefusedForCamerasAndUnknownUsers)
{
    Recorder &rec = StartRecorder();
    // The camera record points at the live recorder's web port, so a command sent in spite of the
    // refusal would show up in Seen().
    const int32_t camera = AddUser(SDK_PROTOCOL_IPC, rec.sim->HttpPort());
    EXPECT_EQ(0, VOLDEX_UpgradeDevice(camera));
    EXPECT_EQ(static_cast<uint32_t>(VOLDEX_ERR_NOT_SUPPORT), VOLDEX_GetLastError());
    // Relies on no user having this ID; the camera's is the only one drawn in this test.
    EXPECT_EQ(0, VOLDEX_UpgradeDevice(camera + 1000));
    EXPECT_EQ(static_cast<uint32_t>(VOLDEX_ERR_NO_USER), VOLDEX_GetLastError());
    EXPECT_TRUE(rec.web->Seen().empty());
}

// ---- network diagnosis ---------------------------------------------------------------------------

tagVOLDEXNetworkDiag Diag()
{
    // The values appear again in the expected request bodies of the recorder and the camera test,
    // so a change here must be made there too.
    tagVOLDEXNetworkDiag d{};
    d.ulPacketSize = 1400;
    d.ulPacketNum = 20;
    d.ulDuration = 30;
    std::snprintf(d.szUrl, sizeof d.szUrl, "http://speed.example/t");
    return d;
}

struct DiagCase {
    const char *name;
    int http;
    int code; // "code" of the reply
    int32_t result;
    uint32_t lastError;
};

// Shared by the recorder and the camera test, because both must turn an answer into the same
// result. The HTTP status is judged first: 400 and 599 fail although their code is 0, and the code
// decides only with status 200.
const DiagCase kDiagCases[] = {
    {"Accepted", 200, 0, 1, 0},
    {"NonZeroCodeIsAFailure", 200, 5, 0, VOLDEX_ERR_DEVICE_FAIL},
    {"BadRequestMeansNotSupported", 400, 0, 0, VOLDEX_ERR_NOT_SUPPORT},
    {"Status599MeansNotSupported", 599, 0, 0, VOLDEX_ERR_NOT_SUPPORT},
    {"OtherStatusIsNotDelivered", 500, 0, 0, VOLDEX_ERR_SEND},
};

// Sends the same request for each answer in the table and compares its exact text.
TEST_F(WebCmdTest, RecorderDiagnosisRequestAndAnswers)
{
    Recorder &rec = StartRecorder();
    const int32_t id = Login(*rec.sim);
    ASSERT_GT(id, 0);
    const SDK_HTTP_NVR_CTX_S ctx = CtxOf(id);
    for (const DiagCase &c : kDiagCases) {
        SCOPED_TRACE(c.name);
        recsim::WebCmdScript script;
        script.codes[recsim::kCmdNetworkDiag] = c.code;
        script.httpStatus[recsim::kCmdNetworkDiag] = c.http;
        // Replaces the script between rounds on the running recorder, so one login serves the
        // whole table.
        rec.web->SetScript(script);
        tagVOLDEXNetworkDiag d = Diag();
        EXPECT_EQ(c.result, VOLDEX_SetNetworkDiagnosis(id, &d));
        if (c.result == 0) {
            EXPECT_EQ(c.lastError, VOLDEX_GetLastError());
        }
        // Here the command, user and session stand before the items, the reverse of the upgrade
        // commands.
        EXPECT_EQ(
            "json={\"cmd\":826,\"szUserName\":\"admin\",\"u32UserLoginHandle\":" + std::to_string(ctx.ulLoginHandle) +
                ",\"size\":1400,\"num\":20,\"duration\":30,\"url\":\"http://speed.example/t\"}",
            rec.LastBody(recsim::kCmdNetworkDiag));
    }
    for (const std::string &line : Logs()) {
        EXPECT_EQ(std::string::npos, line.find(std::to_string(ctx.ulLoginHandle))) << line;
    }
}

TEST_F(WebCmdTest, CameraDiagnosisIsAPutOfTheIndentedObject)
{
    StubServer camera;
    // The handler runs on the server's thread, so the variables it shares with the test need the
    // lock.
    std::mutex mutex;
    std::string method;
    std::string path;
    std::string body;
    int status = 200;
    std::string reply;
    // Accepts a PUT to whatever path, so a wrong path is recorded and shown by the comparison
    // below instead of ending as a 404.
    camera.Server().Put(".*", [&](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(mutex);
        method = req.method;
        path = req.path;
        body = req.body;
        res.status = status;
        res.set_content(reply, "application/json");
    });
    ASSERT_TRUE(camera.Start());
    const int32_t id = AddUser(SDK_PROTOCOL_IPC, static_cast<uint16_t>(camera.Port()));

    for (const DiagCase &c : kDiagCases) {
        SCOPED_TRACE(c.name);
        {
            // The lock has to be released before the request goes out: the handler takes the same
            // mutex, and the call waits for the handler's answer.
            std::lock_guard<std::mutex> lock(mutex);
            status = c.http;
            reply = "{\"code\":" + std::to_string(c.code) + "}";
            // Cleared so that the text of the previous round can't pass for this one.
            body.clear();
        }
        tagVOLDEXNetworkDiag d = Diag();
        EXPECT_EQ(c.result, VOLDEX_SetNetworkDiagnosis(id, &d));
        if (c.result == 0) {
            EXPECT_EQ(c.lastError, VOLDEX_GetLastError());
        }
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ("PUT", method);
        EXPECT_EQ("/DREX/System/NetworkTomography", path);
        // The camera gets the object over several lines, with a tab before each name and after
        // each colon, behind a "Json=" line of its own.
        EXPECT_EQ("Json=\n{\n\t\"size\":\t1400,\n\t\"num\":\t20,\n\t\"duration\":\t30,\n\t\"url\":\t\"http://"
                  "speed.example/t\"\n}",
                  body);
    }
    // A camera that answers nothing in its body ran the diagnosis.
    {
        std::lock_guard<std::mutex> lock(mutex);
        status = 200;
        // With status 200 an empty body counts as success, while a body with a non-zero code
        // doesn't.
        reply.clear();
    }
    tagVOLDEXNetworkDiag d = Diag();
    EXPECT_EQ(1, VOLDEX_SetNetworkDiagnosis(id, &d));
}

// Covers the failures that come without a device's reply; each has its own error code, so a caller
// can tell a dead connection from a bad argument.
TEST_F(WebCmdTest, DiagnosisFailuresBeforeAnyAnswer)
{
    tagVOLDEXNetworkDiag d = Diag();
    // Nothing listens on this port, so the connection is refused and the request counts as not
    // sent.
    const int32_t nobody = AddUser(SDK_PROTOCOL_VMP, static_cast<uint16_t>(ClosedTcpPort()));
    EXPECT_EQ(0, VOLDEX_SetNetworkDiagnosis(nobody, &d));
    EXPECT_EQ(static_cast<uint32_t>(VOLDEX_ERR_SEND), VOLDEX_GetLastError());

    // The same user as above: the null argument is reported instead of the send failure, so it is
    // checked before anything is sent.
    EXPECT_EQ(0, VOLDEX_SetNetworkDiagnosis(nobody, nullptr));
    EXPECT_EQ(static_cast<uint32_t>(VOLDEX_ERR_NULL_PTR), VOLDEX_GetLastError());

    // A protocol that is neither recorder nor camera gives the general error, not the one for an
    // unsupported function.
    const int32_t odd = AddUser(SDK_PROTOCOL_UNKNOWN, 80);
    EXPECT_EQ(0, VOLDEX_SetNetworkDiagnosis(odd, &d));
    EXPECT_EQ(static_cast<uint32_t>(VOLDEX_ERR_FAIL), VOLDEX_GetLastError());

    // A URL that fills its whole field is sent cut at 255 characters, never read beyond.
    std::memset(d.szUrl, 'u', sizeof d.szUrl);
    std::string bodyOut;
    SDK_HTTP_NVR_CTX_S ctx{};
    ASSERT_TRUE(SDK_CLOUD_BuildDiagBody(SDK_PROTOCOL_IPC, &ctx, &d, &bodyOut));
    // The quotes on both sides pin the length: one character more or less between them and the
    // search fails.
    EXPECT_NE(std::string::npos, bodyOut.find("\"" + std::string(sizeof d.szUrl - 1, 'u') + "\""));
}

// ---- reply readers ---------------------------------------------------------------------------------

struct StatusCase {
    const char *name;
    const char *reply;
    // False passes null for the info record, as a caller does that wants to know just the status.
    bool withInfo;
    // 0 or the reader's error code; an unreadable text and a missing item have different ones.
    uint32_t rc;
    uint32_t status; // when rc is 0
    const char *url; // the info record's URL afterwards
};

// Known contents put in before the call, so a field that the reader leaves alone still shows
// "url-before".
const SDK_HTTP_NVR_UPGRADE_S kBefore = {"cmd-before", "url-before", "", 7};

void PrintTo(const StatusCase &c, std::ostream *os)
{
    *os << c.name;
}

class VersionStatusTest : public ::testing::TestWithParam<StatusCase> {};

// Calls the reader directly with a reply text, without a recorder or a login.
TEST_P(VersionStatusTest, ReadsStatusAndFirstListEntry)
{
    const StatusCase &c = GetParam();
    uint32_t status = 0;
    SDK_HTTP_NVR_UPGRADE_S info = kBefore;
    EXPECT_EQ(c.rc, SDK_HTTP_ParseVersionStatus(c.reply, std::strlen(c.reply), &status, c.withInfo ? &info : nullptr));
    if (c.rc == 0) {
        EXPECT_EQ(c.status, status);
    }
    // Checked for failing replies as well, which shows whether an error came before or after the
    // URL was stored.
    EXPECT_STREQ(c.url, info.szURL);
}

// The version number is given as text to show that both forms are read. The second entry differs
// in each field, so taking the wrong one is noticed.
constexpr const char *kTwoEntries = R"({"code":0,"u32UpdateStatus":0,"u32SoftWareVerNum":"3","astCloudUpList":)"
                                    R"([{"szUpgradeCmd":"go","szURL":"http://f/1","u32SoftSize":99},)"
                                    R"({"szUpgradeCmd":"no","szURL":"http://f/2","u32SoftSize":1}]})";

// A missing version number counts as 0 and so as newest. The list is needed only for a new version
// with an info record to fill. EntryWithoutSizeReportsIt gives an error although the URL is
// already stored, so the record may be partly filled when the result isn't 0.
INSTANTIATE_TEST_SUITE_P(
    Replies, VersionStatusTest,
    ::testing::Values(
        StatusCase{"StillChecking", R"({"u32UpdateStatus":1})", true, 0, SDK_HTTP_VERSION_CHECKING, "url-before"},
        StatusCase{"CheckingAsText", R"({"u32UpdateStatus":"1"})", true, 0, SDK_HTTP_VERSION_CHECKING, "url-before"},
        StatusCase{"OtherState", R"({"u32UpdateStatus":6})", true, 0, SDK_HTTP_VERSION_OTHER, "url-before"},
        StatusCase{"Newest", R"({"u32UpdateStatus":0,"u32SoftWareVerNum":0})", true, 0, SDK_HTTP_VERSION_NEWEST,
                   "url-before"},
        StatusCase{"NoVersionNumberMeansNewest", R"({"u32UpdateStatus":0})", true, 0, SDK_HTTP_VERSION_NEWEST,
                   "url-before"},
        StatusCase{"NewTakesTheFirstEntry", kTwoEntries, true, 0, SDK_HTTP_VERSION_NEW, "http://f/1"},
        StatusCase{"NewWithoutInfoNeedsNoList", R"({"u32UpdateStatus":0,"u32SoftWareVerNum":1})", false, 0,
                   SDK_HTTP_VERSION_NEW, "url-before"},
        StatusCase{"NewWithoutListIsAnError", R"({"u32UpdateStatus":0,"u32SoftWareVerNum":1})", true,
                   VOLDEX_ERR_JSON_ITEM, 0, "url-before"},
        StatusCase{"NewWithEmptyListIsAnError", R"({"u32UpdateStatus":0,"u32SoftWareVerNum":1,"astCloudUpList":[]})",
                   true, VOLDEX_ERR_JSON_ITEM, 0, "url-before"},
        StatusCase{"ListEntryNotAnObject", R"({"u32UpdateStatus":0,"u32SoftWareVerNum":1,"astCloudUpList":["x"]})",
                   true, VOLDEX_ERR_JSON_PARSE, 0, "url-before"},
        StatusCase{"ListNotAnArray", R"({"u32UpdateStatus":0,"u32SoftWareVerNum":1,"astCloudUpList":{"szURL":"u"}})",
                   true, VOLDEX_ERR_JSON_PARSE, 0, "url-before"},
        StatusCase{"EntryWithoutSizeReportsIt",
                   R"({"u32UpdateStatus":0,"u32SoftWareVerNum":1,"astCloudUpList":[{"szURL":"http://f/3"}]})", true,
                   VOLDEX_ERR_JSON_ITEM, 0, "http://f/3"},
        StatusCase{"MissingUpdateStatus", R"({"code":0})", true, VOLDEX_ERR_JSON_ITEM, 0, "url-before"},
        StatusCase{"NotJson", "<html>", true, VOLDEX_ERR_JSON_PARSE, 0, "url-before"},
        StatusCase{"JsonButNoObject", "[1,2]", true, VOLDEX_ERR_JSON_PARSE, 0, "url-before"}),
    [](const ::testing::TestParamInfo<StatusCase> &info) { return std::string(info.param.name); });

// The names are matched without regard to case and at any depth, and a masked number becomes the
// text "***", which keeps the reply valid JSON. Text that isn't JSON stays readable: the carriage
// return in "\r\n" becomes a space and the line feed is kept.
TEST(ReplyLogTextTest, SessionAndUserMaskedAtAnyDepth)
{
    const struct {
        const char *reply;
        const char *shown;
    } cases[] = {
        {R"({"code":0,"szUserName":"admin","u32UserLoginHandle":1582628864})",
         R"({"code":0,"szUserName":"***","u32UserLoginHandle":"***"})"},
        {R"({"a":[{"SZUSERNAME":"x"},{"b":{"u32userloginhandle":7}}]})",
         R"({"a":[{"SZUSERNAME":"***"},{"b":{"u32userloginhandle":"***"}}]})"},
        {"<html>\r\nbusy</html>", "<html> \nbusy</html>"},
    };
    for (const auto &c : cases) {
        // The comparison covers the whole text, so the items around the masked ones must come out
        // unchanged too.
        EXPECT_EQ(c.shown, SDK_HTTP_ReplyLogText(c.reply, std::strlen(c.reply)));
    }
}

} // namespace
