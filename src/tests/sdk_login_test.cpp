// Device login, logout and the keep-alive rules through the public functions, against the recorder
// simulator, cloud-sim and a small STUN responder, all on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "SOAP_IF.h"
#include "sdk_client.h"
#include "sdk_clock.h"
#include "sdk_cloud.h"
#include "sdk_ctx.h"
#include "sdk_err_table.h"
#include "sdk_keepalive.h"
#include "sdk_md5.h"
#include "sdk_text.h"
#include "sdk_user_life.h"
#include "netns_topology.h"
#include "sdk_vmp_test_support.h"
#include "sim_process.h"
#include "t2u/sdk_t2u.h"
#include "vmp/sdk_msg_send.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The count is read under the user lock because login threads and the keep-alive check change it.
// A user that was logged out or lost is still counted until its record is freed, so the tests use
// this to tell marked from freed.
uint32_t UserCount()
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    SDK_ReadLock(&ctx->stUserLock);
    const uint32_t n = ctx->ulUserCount;
    SDK_Unlock(&ctx->stUserLock);
    return n;
}

// Each test gets its own simulator, so the counters in GetStats() start from zero and can be
// compared with exact numbers.
class SdkLogin : public VmpNetTest {
protected:
    void SetUp() override
    {
        VmpNetTest::SetUp();
        sim_ = StartSim(SimConfig());
    }
    void TearDown() override
    {
        // The simulator goes last: the base tear-down runs while the recorder still exists.
        VmpNetTest::TearDown();
        // The HTTP timeouts are set for the whole process; this keeps the 300 ms page timeout of
        // one test from reaching the next.
        SDK_HTTP_SetTimeouts(nullptr);
        sim_.reset();
    }
    std::unique_ptr<recsim::RecorderSim> sim_;
};

TEST_F(SdkLogin, LoginFillsTheDeviceRecordAndLogoutReachesTheRecorder)
{
    tagVOLDEXDeviceInfo info{};
    const int32_t id = Login(*sim_, &info);
    // The exact number holds only for the first login of a test, so nothing may log in before this
    // line.
    EXPECT_EQ(id, 100000001);
    EXPECT_EQ(info.aucData[0], 1);
    EXPECT_EQ(info.aucData[4], 8);
    EXPECT_EQ(sim_->GetStats().logins, 1u);

    EXPECT_EQ(VOLDEX_Logout(id), 1);
    EXPECT_EQ(sim_->GetStats().logouts, 1u);
    // A handle already logged out is answered just like 123, a number that no login gave.
    EXPECT_EQ(VOLDEX_Logout(id), 0);
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_NO_USER));
    EXPECT_EQ(VOLDEX_Logout(123), 0);
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_NO_USER));
}

// One row of the refusal table. The device word can reach the SDK in two ways, as a result code or
// inside a failed response, and refused selects which.
struct RefusalCase {
    const char *name;
    const char *password;
    uint16_t deviceWord; // 0: the simulator's own answer, unless refused is set
    uint32_t lastError;
    bool refused = false; // a failed response carrying deviceWord, 0 included
};

class LoginRefused : public SdkLogin, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(LoginRefused, GivesMinusOneWithTheLoginsOwnTranslation)
{
    const RefusalCase &c = GetParam();
    recsim::Faults f;
    // This test comes first because a word of 0 has two meanings: with refused set it is a failed
    // response without a reason, otherwise it means that no fault is injected. RefusalWithoutAWord
    // has word 0 and must end up here.
    if (c.refused) {
        f.refusals[VMP_OP_LOGIN] = c.deviceWord;
    } else if (c.deviceWord != 0) {
        f.resultCodes[VMP_OP_LOGIN] = c.deviceWord;
    }
    sim_->SetFaults(f);
    EXPECT_EQ(Login(*sim_, nullptr, c.password), -1);
    EXPECT_EQ(VOLDEX_GetLastError(), c.lastError);
    // The recorder's answer is final: no second try at the HTTP port, no record left behind.
    EXPECT_FALSE(Logged("try http port"));
    // No keep-alive check is run here, so the failed login itself has to free the record it made.
    EXPECT_EQ(UserCount(), 0u);
}

// WrongPassword gets its refusal from the simulator, which is sent a bad password; the other rows
// send the right one and inject the answer. 50801 in a failed response must give the same error as
// a real wrong password, while 50803, though it lies between translated words, falls back to the
// general error.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoginRefused,
    ::testing::Values(RefusalCase{"WrongPassword", "wrong", 0, VOLDEX_ERR_USER_PASSWORD},
                      RefusalCase{"NoSuchUser", kSimPassword, 50802, VOLDEX_ERR_NO_USER},
                      RefusalCase{"LoginLimit", kSimPassword, 50806, VOLDEX_ERR_LOGIN_LIMIT},
                      RefusalCase{"WeakPassword", kSimPassword, 50810, VOLDEX_ERR_WEAK_PASSWORD},
                      RefusalCase{"OtherWordIsGeneral", kSimPassword, 50803, VOLDEX_ERR_FAIL},
                      RefusalCase{"RefusalWithoutAWord", kSimPassword, 0, VOLDEX_ERR_DEVICE_REFUSED, true},
                      RefusalCase{"RefusalWithAWord", kSimPassword, 50801, VOLDEX_ERR_USER_PASSWORD, true}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

// The optional pair is an exponent followed by a modulus, as the two rows with a zero show.
// Without a pair the recorder asks for no transform.
struct WireCase {
    const char *name;
    recsim::Faults faults;
    std::optional<std::pair<uint32_t, uint32_t>> transform;
    bool transformChecked;
};

class LoginOnTheWire : public SdkLogin, public ::testing::WithParamInterface<WireCase> {};

TEST_P(LoginOnTheWire, LogsIn)
{
    const WireCase &c = GetParam();
    sim_->SetFaults(c.faults);
    sim_->SetTransform(c.transform);
    const int32_t id = Login(*sim_);
    ASSERT_GT(id, 0);
    // The recorder's own counter shows that the transform was really used; a successful login
    // alone would not tell.
    EXPECT_EQ(sim_->GetStats().transformedLogins, c.transformChecked ? 1u : 0u);
    EXPECT_EQ(VOLDEX_Logout(id), 1);
    // Neither the password nor its digest ever reaches a log line.
    char digest[MD5_HEX_LEN];
    // The digest is searched for in the same hexadecimal form that the SDK's MD5 helper writes.
    // The scan follows the logout, so lines from both login and logout are covered.
    MD5_HexDigest(kSimPassword, std::strlen(kSimPassword), digest);
    for (const std::string &line : Logs()) {
        EXPECT_EQ(line.find(kSimPassword), std::string::npos) << line;
        EXPECT_EQ(line.find(digest), std::string::npos) << line;
    }
}

// Sets only the three faults that change the form of the replies and leaves the rest at their
// defaults, so the recorder still accepts the login.
recsim::Faults Faults(bool bigEndian, uint32_t junk, bool split)
{
    recsim::Faults f;
    f.bigEndian = bigEndian;
    f.junkBytes = junk;
    f.splitReplies = split;
    return f;
}

// The login parameters asked before every login, refused with a word of 0.
recsim::Faults ParamsRefused()
{
    // LogsIn expects a login with this fault to succeed without a transform: a refused parameter
    // request must not end the login.
    recsim::Faults f;
    f.refusals[VMP_OP_LOGIN_PARAM] = 0;
    return f;
}

// The zero rows still expect a transformed login, so a zero exponent or modulus must neither crash
// the SDK nor make it skip the step. In BigEndianTransform the modulus is 2^32 - 5, so a product
// of two remainders needs 64 bits, and 65537 (0x00010001) reads as 0x01000100 if its bytes are
// taken in the wrong order.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoginOnTheWire,
    ::testing::Values(WireCase{"Plain", {}, std::nullopt, false},
                      WireCase{"BigEndianReplies", Faults(true, 0, false), std::nullopt, false},
                      WireCase{"JunkAndSplitReplies", Faults(false, 5, true), std::nullopt, false},
                      WireCase{"TransformedPassword", {}, std::make_pair(17u, 3233u), true},
                      WireCase{"TransformWithExponentZero", {}, std::make_pair(0u, 3233u), true},
                      WireCase{"TransformWithModulusZero", {}, std::make_pair(3u, 0u), true},
                      WireCase{"BigEndianTransform", Faults(true, 0, false), std::make_pair(65537u, 4294967291u), true},
                      WireCase{"LoginParametersRefusedWithoutAWord", ParamsRefused(), std::nullopt, false}),
    [](const ::testing::TestParamInfo<WireCase> &info) { return std::string(info.param.name); });

// A refused logout reports failure yet still ends the user on this side, so a caller cannot try
// again with the same handle.
TEST_F(SdkLogin, LogoutRefusedWithADeviceCodeAboveTheThresholdGivesItsTranslation)
{
    const int32_t id = Login(*sim_);
    ASSERT_GT(id, 0);
    recsim::Faults f;
    f.resultCodes[VMP_OP_LOGOUT] = 50804;
    sim_->SetFaults(f);
    EXPECT_EQ(VOLDEX_Logout(id), 0);
    EXPECT_EQ(VOLDEX_GetLastError(), SDK_VmpErrToSdk(50804));
    // Guards against the raw device word being passed through, which the comparison above would
    // miss if the translation returned its input.
    EXPECT_NE(VOLDEX_GetLastError(), 50804u);
    EXPECT_TRUE(Logged("VMP_Logout failed"));
    // The user is marked all the same.
    SDK_USER_CB_S *user = nullptr;
    // The lookup skips marked records, so this error shows that the user was marked; it does not
    // show that the record has been freed.
    EXPECT_EQ(SDK_FindUserCB(id, &user), static_cast<uint32_t>(VOLDEX_ERR_NO_USER));
}

TEST_F(SdkLogin, AddressErrorsAreRefusedBeforeAnythingIsSent)
{
    tagVOLDEXDeviceInfo info{};
    EXPECT_EQ(VOLDEX_Login("", 80, kSimUser, kSimPassword, &info), -1);
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_INVALID_PARAM));
    EXPECT_EQ(VOLDEX_Login(nullptr, 80, kSimUser, kSimPassword, &info), -1);
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_INVALID_PARAM));
    // A device name and lookup URL with a port is taken as a host name, which does not resolve.
    EXPECT_EQ(VOLDEX_Login("nvr-1/http://127.0.0.1:1", 80, kSimUser, kSimPassword, &info), -1);
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_CONNECT));
    EXPECT_TRUE(Logged("get ip address failed"));
    // The counter covers all the calls above: neither the empty, the null nor the unresolvable
    // address may cause a connection to the recorder.
    EXPECT_EQ(sim_->GetStats().connections, 0u);
}

// A device address whose connection fails says how: refused (nothing listens at the port), no
// route to it, or no answer in time; never the local address error.
TEST_F(SdkLogin, AFailedConnectionSaysHowItFailed)
{
    NETNS_SKIP_WITHOUT_NAMESPACES();
    netns::Topology net("sdkcf");
    ASSERT_TRUE(net.Up("ns app dev\n"
                       "link app dev 10.61.0.1/24 10.61.0.2/24\n"
                       "route app unreachable 10.62.0.0/16\n"
                       "nft dev add table inet quiet\n"
                       "nft dev add chain inet quiet in { type filter hook input priority 0 ; }\n"
                       "nft dev add rule inet quiet in tcp dport 81 drop\n"));
    // The logins have to be made from inside app, since the link address and the unreachable route
    // exist only there.
    netns::ScopedNetns in(net.Name("app"));
    ASSERT_TRUE(in.Ok());
    const struct {
        const char *name;
        const char *address;
        uint16_t port;
        uint32_t error;
    } cases[] = {
        {"NothingListens", "10.61.0.2", 80, VOLDEX_ERR_CONN_REFUSED},
        {"NoRoute", "10.62.0.9", 80, VOLDEX_ERR_UNREACHABLE},
        {"NoAnswer", "10.61.0.2", 81, VOLDEX_ERR_CONN_TIMEOUT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tagVOLDEXDeviceInfo info{};
        EXPECT_EQ(VOLDEX_Login(c.address, c.port, kSimUser, kSimPassword, &info), -1);
        EXPECT_EQ(VOLDEX_GetLastError(), c.error);
    }
}

TEST_F(SdkLogin, UserLimitIsCheckedBeforeAnythingIsSent)
{
    std::vector<SDK_USER_CB_S *> users;
    // The records are created directly, without a login, so the table fills up while the
    // recorder's connection counter stays at 0.
    for (uint32_t i = 0; i < SDK_MAX_USERS; ++i) {
        SDK_USER_CB_S *user = nullptr;
        ASSERT_EQ(0u, SDK_CreateUserCB(&user));
        users.push_back(user);
    }
    EXPECT_EQ(Login(*sim_), -1);
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_MAX_COUNT));
    EXPECT_TRUE(Logged("user number max"));
    EXPECT_EQ(sim_->GetStats().connections, 0u);
    // Freeing one record opens exactly one place, and the login below must take it, which brings
    // the count back to the limit.
    SDK_FreeUserCB(users.back());
    users.pop_back();
    const int32_t id = Login(*sim_);
    EXPECT_GT(id, 0);
    EXPECT_EQ(UserCount(), SDK_MAX_USERS);
    // These records were made by the test, so the test frees them; the user that logged in is not
    // among them.
    for (SDK_USER_CB_S *user : users) {
        SDK_FreeUserCB(user);
    }
}

TEST_F(SdkLogin, ConcurrentLoginsNeverPassTheUserLimitTogether)
{
    std::vector<SDK_USER_CB_S *> users;
    // Leaves two places free. Writing i + 2 on the left avoids an unsigned subtraction that would
    // wrap for a limit below 2.
    for (uint32_t i = 0; i + 2 < SDK_MAX_USERS; ++i) {
        SDK_USER_CB_S *user = nullptr;
        ASSERT_EQ(0u, SDK_CreateUserCB(&user));
        users.push_back(user);
    }
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 6; ++i) {
        // Six logins compete for two places. If the limit check and the taking of a place were
        // separate steps, several threads could see the same free place and more than two would
        // succeed.
        threads.emplace_back([&] { ok += Login(*sim_) > 0 ? 1 : 0; });
    }
    for (auto &t : threads) {
        t.join();
    }
    // Read after every join, so the total is final. Fewer than two would be wrong as well: a login
    // that loses must not use up a place.
    EXPECT_EQ(ok.load(), 2);
    EXPECT_EQ(UserCount(), SDK_MAX_USERS);
    for (SDK_USER_CB_S *user : users) {
        SDK_FreeUserCB(user);
    }
}

// The address and port are those of the recorder's SDK side, and its pages are switched off. The
// page request has to fail first; the login then goes on at the port the caller gave.
TEST_F(SdkLogin, DeviceWithoutPagesIsLoggedInAtTheDialledPort)
{
    recsim::Config config = SimConfig();
    config.serveHttp = false;
    auto bare = StartSim(config);
    SDK_HTTP_TIMEOUTS_S t = SDK_HTTP_DEFAULT_TIMEOUTS;
    // Shortens the wait for a page that will not come; TearDown undoes it.
    t.ulDevicePageMs = 300;
    SDK_HTTP_SetTimeouts(&t);
    tagVOLDEXDeviceInfo info{};
    const int32_t id = VOLDEX_Login("127.0.0.1", bare->SdkPort(), kSimUser, kSimPassword, &info);
    EXPECT_GT(id, 0);
    EXPECT_TRUE(Logged("get http msg failed"));
    EXPECT_EQ(VOLDEX_Logout(id), 1);
}

// The pages name a port where nothing listens, so the first try fails and the second goes to the
// HTTP port, which accepts the connection but gives no usable login answer.
TEST_F(SdkLogin, SilentSdkPortIsTriedOnceMoreAtTheHttpPort)
{
    SDK_SetRequestWaitMs(200);
    device_http::PagesConfig pages = sim_->Pages().Get();
    // Finds an unused port: binding with port 0 lets the kernel choose one, getsockname reads it
    // back, and closing the socket leaves the port without a listener.
    const int closed = [] {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        close(fd);
        return static_cast<int>(ntohs(a.sin_port));
    }();
    pages.ports.appPort = closed;
    sim_->Pages().Set(pages);
    EXPECT_EQ(Login(*sim_), -1);
    EXPECT_TRUE(
        Logged("login sdk " + std::to_string(closed) + " failed, try http port " + std::to_string(sim_->HttpPort())));
    // The error left over is that of the second try, a request that ran out its 200 ms, and not
    // the failed connection of the first.
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_TIMEOUT));
    EXPECT_EQ(UserCount(), 0u);
}

// A device whose pages say IPC is logged in through the camera's driver; the recorder's side is
// never dialled.
TEST_F(SdkLogin, CameraDeviceLogsInThroughTheCameraDriver)
{
    // Static because the driver is registered by address and must not go away with the test body.
    // Starting from SOAP_Driver() keeps its other functions; only the login is replaced.
    static SDK_DRIVER_S camera = SOAP_Driver();
    camera.pfnLogin = [](const SDK_LOGIN_ARGS_S *, SDK_USER_CB_S *user, tagVOLDEXDeviceInfo *, bool *) -> int32_t {
        user->ulUserID = 100000077;
        return 100000077;
    };
    SDK_RegisterDriver(SDK_PROTOCOL_IPC, &camera);
    device_http::PagesConfig pages = sim_->Pages().Get();
    pages.deviceType = "IPC";
    sim_->Pages().Set(pages);
    EXPECT_EQ(Login(*sim_), 100000077);
    // The pages still come from the simulator's HTTP port, so this counter shows that only its SDK
    // port was left alone.
    EXPECT_EQ(sim_->GetStats().connections, 0u);
}

// A global because the driver takes a plain function pointer, and a lambda that captures cannot
// become one.
std::string g_ipcLoginName;

TEST_F(SdkLogin, CloudRecordCameraLoginUsesTheConfiguredLoginName)
{
    device_http::PagesConfig pages = sim_->Pages().Get();
    pages.deviceType = "IPC";
    sim_->Pages().Set(pages);
    static SDK_DRIVER_S camera = SOAP_Driver();
    camera.pfnLogin = [](const SDK_LOGIN_ARGS_S *args, SDK_USER_CB_S *, tagVOLDEXDeviceInfo *, bool *) -> int32_t {
        g_ipcLoginName = args->pcUserName;
        // The test only needs the name that was passed in. Failing the login means no user is left
        // behind, as the count at the end confirms.
        return -1;
    };
    SDK_RegisterDriver(SDK_PROTOCOL_IPC, &camera);
    SDK_CLOUD_DEV_INFO_S record{};
    std::snprintf(record.szLanIP, sizeof record.szLanIP, "127.0.0.1");
    // Only the local address and ports are filled in, which is enough for the LAN login mode used
    // below.
    record.stPorts.aulLocal[SDK_CLOUD_PORT_HTTP] = sim_->HttpPort();
    record.stPorts.aulLocal[SDK_CLOUD_PORT_SDK] = sim_->SdkPort();
    EXPECT_EQ(SDK_LoginByDevRecord(&record, SDK_LOGIN_MODE_LAN, nullptr, nullptr), -1);
    EXPECT_EQ(g_ipcLoginName, SDK_IPC_CLOUD_LOGIN_NAME_DEFAULT);
    // The second login with the same record must pick up the new name, so the name is looked up at
    // each login and not fixed at start-up.
    ASSERT_EQ(0u, SDK_SetIpcCloudLoginName("installer"));
    EXPECT_EQ(SDK_LoginByDevRecord(&record, SDK_LOGIN_MODE_LAN, nullptr, nullptr), -1);
    EXPECT_EQ(g_ipcLoginName, "installer");
    EXPECT_EQ(SDK_SetIpcCloudLoginName(""), static_cast<uint32_t>(VOLDEX_ERR_INVALID_PARAM));
    // The name is a process-wide setting; putting the default back keeps it from reaching later
    // tests.
    ASSERT_EQ(0u, SDK_SetIpcCloudLoginName(SDK_IPC_CLOUD_LOGIN_NAME_DEFAULT));
    EXPECT_EQ(UserCount(), 0u);
}

// ---- keep-alive rules ------------------------------------------------------------------------------

TEST_F(SdkLogin, CheckStartingMoreThan45SecondsLateLosesTheUserWithoutAKeepAlive)
{
    const int32_t id = Login(*sim_);
    ASSERT_GT(id, 0);
    SDK_USER_CB_S *user = nullptr;
    // The hold keeps the record from being freed while the test writes to it.
    ASSERT_EQ(0u, SDK_HoldUser(id, &user));
    // The field is in microseconds: 46 * 1000000 puts the last keep-alive one second past the
    // 45-second limit.
    user->llLastKeepAliveUs = SDK_NowUs() - 46 * 1000000LL;
    SDK_ReleaseUser(user);

    // The check is called directly, so the test needs no real waiting. It reports the loss and
    // marks the user but leaves the record in place; a later check frees it.
    SDK_KeepAliveCheck(static_cast<uint32_t>(id));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].type, static_cast<uint32_t>(VOLDEX_EXCEPTION_KEEPALIVE));
    EXPECT_EQ(Reports()[0].userID, id);
    EXPECT_EQ(Reports()[0].value, 0);
    // A user this late is given up without asking the recorder, even though the simulator would
    // have answered.
    EXPECT_EQ(sim_->GetStats().keepAlives, 0u);
    EXPECT_TRUE(Logged("NVR keep alive interval > 45s and to logout"));
    EXPECT_EQ(VOLDEX_Logout(id), 0);
    // The next check frees the record.
    SDK_KeepAliveCheck(static_cast<uint32_t>(id));
    EXPECT_EQ(UserCount(), 0u);
}

TEST_F(SdkLogin, ThreeFailedChecksInARowLoseTheUser)
{
    const int32_t id = Login(*sim_);
    ASSERT_GT(id, 0);
    SDK_SetRequestWaitMs(100); // the checks' short wait, not the login's
    const auto check = [id] { SDK_KeepAliveCheck(static_cast<uint32_t>(id)); };
    recsim::Faults silent;
    silent.noAnswer = true;

    sim_->SetFaults(silent);
    check();
    check();
    sim_->SetFaults({});
    check(); // a good check: the count starts again
    // Only the good check is counted, as the silent recorder does not count the requests it leaves
    // unanswered.
    EXPECT_EQ(sim_->GetStats().keepAlives, 1u);
    sim_->SetFaults(silent);
    check();
    check();
    // Four checks have failed by now, but no three in a row: two, a good one, then two. The next
    // failure is the third of its run and loses the user.
    EXPECT_TRUE(Reports().empty());
    check();
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].type, static_cast<uint32_t>(VOLDEX_EXCEPTION_KEEPALIVE));
    EXPECT_TRUE(Logged("NVR keep alive failed and to logout"));
    SDK_USER_CB_S *user = nullptr;
    EXPECT_EQ(SDK_FindUserCB(id, &user), static_cast<uint32_t>(VOLDEX_ERR_NO_USER));
}

TEST_F(SdkLogin, MarkedUserIsFreedOnlyAfterItsPendingRequestEnds)
{
    // The unanswered request holds the user for this long: the check below claims the user well
    // within it.
    SDK_SetRequestWaitMs(5000);
    const int32_t id = Login(*sim_);
    ASSERT_GT(id, 0);
    SDK_USER_CB_S *user = nullptr;
    // This hold is handed to the request thread, which releases it when the request ends. Until
    // then the record may not be freed, and the pointer stays valid for the checks below.
    ASSERT_EQ(0u, SDK_HoldUser(id, &user));
    recsim::Faults silent;
    silent.noAnswer = true;
    sim_->SetFaults(silent);
    std::thread request([user] {
        EXPECT_EQ(VMP_KeepAlive(user), static_cast<uint32_t>(VOLDEX_ERR_TIMEOUT));
        SDK_ReleaseUser(user);
    });
    // Waits until the request is registered on the connection, reading the count under its mutex.
    // Without this the check could run before there was a pending request to wait for.
    ASSERT_TRUE(WaitFor(
        [user] {
            pthread_mutex_lock(&user->pstVmp->stConnMutex);
            const bool pending = user->pstVmp->lConnCount > 0;
            pthread_mutex_unlock(&user->pstVmp->stConnMutex);
            return pending;
        },
        milliseconds(1000)));
    ASSERT_EQ(SDK_CleanUser(id), 1u);
    // The check needs its own thread because it blocks until the request lets go of the user.
    std::thread check([id] { SDK_KeepAliveCheck(static_cast<uint32_t>(id)); });
    // Claimed for freeing, the user stays while the request holds it.
    EXPECT_TRUE(WaitFor([user] { return user->ulFreeClaim.load() == 1; }, milliseconds(4000)));
    // The claim alone must not remove the record: it is still counted while the request, with its
    // 5000 ms wait, holds it.
    EXPECT_EQ(UserCount(), 1u);
    request.join();
    check.join();
    EXPECT_EQ(UserCount(), 0u);
}

TEST_F(SdkLogin, AlarmBoundUserLostIsFreedWithItsAlarmConnection)
{
    const int32_t id = Login(*sim_);
    ASSERT_GT(id, 0);
    SDK_USER_CB_S *user = nullptr;
    ASSERT_EQ(0u, SDK_HoldUser(id, &user));
    ASSERT_EQ(VMP_BindAlarm(user), 0u); // with the default wait for the answer: a busy machine is slow
    SDK_ReleaseUser(user);
    SDK_SetRequestWaitMs(100); // the check's short wait
    ASSERT_TRUE(WaitFor([&] { return sim_->AlarmConnections() == 1; }, milliseconds(20000)));
    ASSERT_EQ(SDK_CleanUser(id), 1u);
    // The user is already marked by SDK_CleanUser, so this single check goes straight to freeing,
    // which must also close the alarm connection.
    SDK_KeepAliveCheck(static_cast<uint32_t>(id));
    EXPECT_EQ(UserCount(), 0u);
    // The recorder notices the closed connection a little later, so its count is polled instead of
    // read once.
    EXPECT_TRUE(WaitFor([&] { return sim_->AlarmConnections() == 0; }, milliseconds(20000)));
}

class SdkKeepAliveThread : public SdkLogin {
protected:
    // Here the SDK's own thread runs the checks, every 100 ms, where the tests above call
    // SDK_KeepAliveCheck themselves.
    SDK_KEEPALIVE_TIMINGS_S Timings() const override
    {
        SDK_KEEPALIVE_TIMINGS_S fast = SDK_KEEPALIVE_DEFAULT_TIMINGS;
        fast.ulPeriodMs = 100;
        fast.ulLossMs = 5000;
        fast.ulFreeStepMs = 10;
        return fast;
    }
};

TEST_F(SdkKeepAliveThread, SilentRecorderIsReportedLostAndItsUserFreed)
{
    const int32_t id = Login(*sim_);
    ASSERT_GT(id, 0);
    // The waits end as soon as the thread gets there; their limits only end a thread that never does.
    ASSERT_TRUE(WaitFor([&] { return sim_->GetStats().keepAlives >= 2; }, milliseconds(30000)));
    EXPECT_TRUE(Reports().empty());
    recsim::Faults silent;
    silent.noAnswer = true;
    sim_->SetFaults(silent);
    SDK_SetRequestWaitMs(50); // once the recorder is silent: its checks fail quickly
    ASSERT_TRUE(WaitReports(1, milliseconds(30000)));
    EXPECT_EQ(Reports()[0].type, static_cast<uint32_t>(VOLDEX_EXCEPTION_KEEPALIVE));
    EXPECT_EQ(Reports()[0].userID, id);
    EXPECT_TRUE(WaitFor([] { return UserCount() == 0; }, milliseconds(30000)));
    // Looked at only after the record is freed, so the checks made between loss and freeing must
    // not have reported the user again.
    EXPECT_EQ(Reports().size(), 1u);
}

// ---- lookups: DDNS name and cloud account ------------------------------------------------------------

// Answers RFC 3489 binding requests with a chosen mapped address.
class MiniStun {
public:
    // Port 0 lets the kernel choose, so test processes running side by side do not collide. The
    // socket is bound and its port read before the thread starts and before the SDK is pointed at
    // it.
    explicit MiniStun(std::string mapped) : mapped_(std::move(mapped))
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
        SDK_T2U_SetStunServer("127.0.0.1", port_);
        SDK_T2U_SetStunWaitMs(500);
    }
    ~MiniStun()
    {
        // The order matters: the flag ends the loop, the join waits for it, and only then is the
        // socket closed, so Serve() cannot poll a descriptor that is gone. The STUN settings are
        // process-wide and are put back last.
        stop_ = true;
        thread_.join();
        close(fd_);
        SDK_T2U_SetStunServer(SDK_T2U_DEFAULT_STUN_HOST, 0);
        SDK_T2U_SetStunWaitMs(0);
    }

private:
    void Serve()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 20 ms limit is what lets the loop see stop_ when no request arrives.
            if (poll(&p, 1, 20) <= 0) {
                continue;
            }
            uint8_t req[576];
            sockaddr_in from{};
            socklen_t flen = sizeof from;
            const ssize_t n = recvfrom(fd_, req, sizeof req, 0, reinterpret_cast<sockaddr *>(&from), &flen);
            // A STUN header is 20 bytes; anything shorter has no complete transaction ID to copy
            // back.
            if (n < 20) {
                continue;
            }
            // The reply is 32 bytes, a 20-byte header and one 12-byte attribute, and the length
            // field 0x000C counts only the latter.
            uint8_t rsp[32] = {0x01, 0x01, 0x00, 0x0C};
            // The 16 bytes after type and length are the transaction ID, by which the client
            // matches the reply to its request.
            std::memcpy(rsp + 4, req + 4, 16);
            const uint8_t attr[] = {0x00, 0x01, 0x00, 0x08, 0x00, 0x01};
            std::memcpy(rsp + 20, attr, sizeof attr);
            // The attribute starts at 20 and its first 6 bytes end at 26, so the port goes there
            // and the address at 28, filling the reply exactly. Both are already in network byte
            // order. The port is the sender's real one; only the address is made up.
            std::memcpy(rsp + 26, &from.sin_port, 2);
            in_addr addr{};
            inet_pton(AF_INET, mapped_.c_str(), &addr);
            std::memcpy(rsp + 28, &addr, 4);
            sendto(fd_, rsp, sizeof rsp, 0, reinterpret_cast<sockaddr *>(&from), flen);
        }
    }
    std::string mapped_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

constexpr const char *kAccount = "carol";
constexpr const char *kAccountPassword = "wonder1and";

class SdkCloudLogin : public SdkLogin {
protected:
    void TearDown() override
    {
        // The cloud process is stopped before its device file is removed.
        cloud_.Stop();
        // The path stays empty in a test that did not call StartCloud, and then there is nothing
        // to remove.
        if (!devices_.empty()) {
            std::filesystem::remove(devices_);
        }
        SDK_T2U_SetWaitScaleMs(0);
        SdkLogin::TearDown();
    }

    // One device of cloud-sim: the simulator's ports as its local and/or NAT ports.
    std::string Device(const std::string &name, const std::string &ip, const std::string &os, bool natSdk,
                       bool localPorts = true)
    {
        // The port lists follow the order of "pl", HTTP before SDK. With natSdk true and
        // localPorts false, "lp" becomes "1;1" and only "np" has working ports, so a login can
        // succeed only at the NAT ports; with natSdk false the NAT SDK port is 0.
        const std::string http = std::to_string(sim_->HttpPort());
        const std::string sdk = std::to_string(sim_->SdkPort());
        return R"({"name": ")" + name + R"(", "pl": "http;sdk", "lp": ")" + (localPorts ? http + ";" + sdk : "1;1") +
               R"(", "np": ")" + http + ";" + (natSdk ? sdk : "0") + R"(", "ip": ")" + ip +
               R"(", "li": "127.0.0.1", "sn": "SN-)" + name + R"(", "du": ")" + kSimUser + R"(", "dp": ")" +
               kSimPassword + R"(", "sip": "127.0.0.1", "os": ")" + os + R"("})";
    }

    // Writes the device list, starts cloud-sim with it and points the SDK at the server. Base()
    // needs the port the process was given, so it is usable only after this.
    void StartCloud(const std::vector<std::string> &devices)
    {
        std::filesystem::create_directories(VOLDEX_TEST_TMPDIR);
        // The process ID in the name keeps test processes running in parallel from overwriting
        // each other's list.
        devices_ = std::string(VOLDEX_TEST_TMPDIR) + "/login-cloud-" + std::to_string(getpid()) + ".json";
        std::ofstream out(devices_);
        out << R"({"devices": [)";
        for (size_t i = 0; i < devices.size(); ++i) {
            out << (i ? "," : "") << devices[i];
        }
        out << "]}";
        // Closing flushes the list to disk before cloud-sim is started to read it.
        out.close();
        ASSERT_TRUE(cloud_.Start(VOLDEX_CLOUD_SIM, {"--port", "0", "--devices", devices_, "--account",
                                                    std::string(kAccount) + ":" + kAccountPassword}));
        ASSERT_EQ(0, VOLDEX_SetCloudServerURL(Base().c_str()));
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(cloud_.Port()); }

    // The default password is in capitals while the account's is in lower case, so a login works
    // only if the SDK converts it first. The structure is local because the call changes it.
    int32_t CloudLogin(const char *device, const char *password = "WONDER1AND", uint32_t wait = 0)
    {
        tagVOLDEXCloudLoginInfo login{};
        SDK_CopyText(login.szUserName, kAccount);
        SDK_CopyText(login.szPassword, password);
        SDK_CopyText(login.szDevName, device);
        login.ulTunnelWait = wait;
        tagVOLDEXDeviceInfo info{};
        const int32_t id = VOLDEX_LoginCloudDevice(&login, &info);
        EXPECT_STREQ(login.szPassword, "wonder1and") << "the account password is lower-cased in place";
        return id;
    }

    // Returns the record with a hold on it. The caller must release it, since a held user cannot
    // be freed.
    SDK_USER_CB_S *Held(int32_t id)
    {
        SDK_USER_CB_S *user = nullptr;
        EXPECT_EQ(0u, SDK_HoldUser(id, &user));
        return user;
    }

    sim::SimProcess cloud_;
    std::string devices_;
};

TEST_F(SdkCloudLogin, DdnsNameLogsInOnTheLanWhenThePublicAddressesMatch)
{
    // The mapped address equals the device's "ip", which means that both sit behind the same
    // public address and the LAN ports are to be used. The device has no NAT port for the SDK, so
    // a login by that way could not succeed.
    MiniStun stun("127.0.0.1");
    StartCloud({Device("nvr-lan", "127.0.0.1", "true", false)});
    tagVOLDEXDeviceInfo info{};
    // Port 0 makes the SDK treat the text as a device name and lookup URL; with another port the
    // same form is taken for a host name.
    const int32_t id = VOLDEX_Login(("nvr-lan/" + Base()).c_str(), 0, kSimUser, kSimPassword, &info);
    ASSERT_GT(id, 0);
    EXPECT_EQ(info.aucData[0], 1);
    EXPECT_FALSE(Logged("login local failed"));
    EXPECT_EQ(VOLDEX_Logout(id), 1);
}

TEST_F(SdkCloudLogin, DdnsNameLogsInAtTheNatPortsBehindAnotherPublicAddress)
{
    // This public address differs from the device's, and its local ports are useless, so only the
    // NAT ports can bring the login through.
    MiniStun stun("198.51.100.9");
    StartCloud({Device("nvr-nat", "127.0.0.1", "true", true, false)});
    const int32_t id = VOLDEX_Login(("nvr-nat/" + Base()).c_str(), 0, kSimUser, kSimPassword, nullptr);
    ASSERT_GT(id, 0);
    EXPECT_EQ(VOLDEX_Logout(id), 1);
}

TEST_F(SdkCloudLogin, DdnsLookupFailuresBecomeTheLastError)
{
    MiniStun stun("127.0.0.1");
    StartCloud({Device("nvr-lan", "127.0.0.1", "true", false)});
    EXPECT_EQ(VOLDEX_Login(("no-such/" + Base()).c_str(), 0, kSimUser, kSimPassword, nullptr), -1);
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_NO_DOMAIN));
    // The log keeps the lookup's own code, 606, while the caller gets the SDK's translation of it.
    EXPECT_TRUE(Logged("get VoldexDDNS info failed with 606"));
    EXPECT_EQ(sim_->GetStats().connections, 0u);
}

TEST_F(SdkCloudLogin, CloudDeviceOnTheLanKeepsNoTunnel)
{
    MiniStun stun("127.0.0.1");
    StartCloud({Device("lan-dev", "127.0.0.1", "true", false)});
    const int32_t id = CloudLogin("lan-dev");
    ASSERT_GT(id, 0);
    SDK_USER_CB_S *user = Held(id);
    // The device was reached directly on the LAN, so the user counts as neither a cloud link nor a
    // tunnel user, although the login went through the cloud account.
    EXPECT_EQ(user->lCloudLink, 0);
    EXPECT_EQ(user->pstT2U, nullptr);
    SDK_ReleaseUser(user);
    EXPECT_EQ(VOLDEX_Logout(id), 1);
}

TEST_F(SdkCloudLogin, CloudDeviceAtItsNatPortsIsACloudLinkWithoutTunnel)
{
    MiniStun stun("198.51.100.9");
    StartCloud({Device("nat-dev", "127.0.0.1", "true", true, false)});
    const int32_t id = CloudLogin("nat-dev");
    ASSERT_GT(id, 0);
    SDK_USER_CB_S *user = Held(id);
    // Unlike on the LAN, the link is marked as a cloud link here, but as the NAT ports were
    // reachable no tunnel was built.
    EXPECT_EQ(user->lCloudLink, 1);
    EXPECT_EQ(user->pstT2U, nullptr);
    SDK_ReleaseUser(user);
    EXPECT_EQ(VOLDEX_Logout(id), 1);
}

TEST_F(SdkCloudLogin, OfflineCloudDeviceFailsAtOnce)
{
    MiniStun stun("127.0.0.1");
    // Local and NAT ports would both work, so only the "false" online state can stop this login.
    StartCloud({Device("off-dev", "127.0.0.1", "false", true)});
    // The counter may already have moved, so only its change is compared. A login that fails still
    // counts as one.
    const uint32_t count = SDK_GetCloudLoginCount();
    EXPECT_EQ(CloudLogin("off-dev"), -1);
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_LOCAL_IP));
    EXPECT_EQ(SDK_GetCloudLoginCount(), count + 1);
    EXPECT_EQ(sim_->GetStats().connections, 0u);
}

TEST_F(SdkCloudLogin, UnknownAccountDeviceFailsWith27)
{
    MiniStun stun("127.0.0.1");
    StartCloud({Device("lan-dev", "127.0.0.1", "true", false)});
    // The account is valid; only the device name is absent from its list.
    EXPECT_EQ(CloudLogin("nobody"), -1);
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_LOCAL_IP));
    EXPECT_TRUE(Logged("get device info failed"));
}

TEST_F(SdkCloudLogin, TunnelThatNeverComesUpFailsWithARealReason)
{
    MiniStun stun("198.51.100.9");
    // The public addresses differ and the NAT SDK port is 0, so neither direct way is open and the
    // tunnel is all that remains.
    StartCloud({Device("far-dev", "203.0.113.50", "true", false)});
    SDK_T2U_SetWaitScaleMs(10); // the 20 s default wait lasts 200 ms here
    // The cloud here serves no P2P device list, so the tunnel fails before its wait.
    EXPECT_EQ(CloudLogin("far-dev"), -1);
    // A tunnel failure gives the connection error, unlike the offline and unknown devices above,
    // which end with VOLDEX_ERR_LOCAL_IP.
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_CONNECT));
    EXPECT_EQ(UserCount(), 0u);
    EXPECT_EQ(sim_->GetStats().connections, 0u);
}

} // namespace
