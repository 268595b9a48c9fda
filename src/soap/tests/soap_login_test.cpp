// Camera login, logout, capability and PTZ over the private operations, against the camera
// simulator.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "SOAP_IF.h"
#include "mw_sdk_newclient_shell.h"
#include "sdk_err_table.h"
#include "soap_call.h"
#include "soap_codes.h"
#include "soap_test_support.h"

namespace soaptest {
namespace {

using namespace std::chrono_literals;

// Checks the private camera operations from both sides: the return value, record and last error in
// the SDK, and the decoded fields of the requests that the simulator recorded. Tests that need a
// user log in through the fixture, while the refusal cases call SOAP_Login with a record of their
// own so that they can look at it afterwards. A test that needs another camera password stops the
// simulator and puts a new one in its place before it logs in. The timeout tests talk to a bare
// socket instead of the simulator.
class CameraLogin : public CameraTest {};

TEST_F(CameraLogin, ReturnsAUserWithTheCamerasSessionAndOneChannel)
{
    SDK_USER_CB_S *user = nullptr;
    devInfo_.aucData[0] = 0x77; // bytes 0 and 1 stay as the caller set them
    const int32_t id = Login("cam-pass1", &user);
    // User identifiers of the SDK lie above 100000000, and the returned value is the same number
    // as the record's ulUserID.
    ASSERT_GT(id, 100000000);
    EXPECT_EQ(static_cast<uint32_t>(id), user->ulUserID);
    // These eleven values are compared with bytes 2 to 12 of aucData, the part that the login
    // fills in.
    const uint8_t fixed[] = {1, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(devInfo_.aucData + 2, fixed, sizeof fixed));
    EXPECT_EQ(0x77, devInfo_.aucData[0]);

    const std::set<std::string> sessions = sim_->Sessions();
    ASSERT_EQ(1u, sessions.size());
    EXPECT_STREQ(sessions.begin()->c_str(), user->pstLoginInfo->szUserID);
    EXPECT_STREQ("127.0.0.1", user->pstLoginInfo->szReportedAddr);
    // The address as a number with its first part in the highest byte: 127 is 0x7F, followed by 0,
    // 0 and 1.
    EXPECT_EQ(0x7F000001u, user->ulLocalIP);
    EXPECT_STREQ("127.0.0.1", user->szDevIP);
    EXPECT_EQ(sim_->Port(), user->usDevPort);
    EXPECT_STREQ("cam-pass1", user->pstLoginInfo->szPassword) << "the plain password is kept";

    const std::vector<camsim::Request> logins = sim_->Requests("SDK-Login");
    ASSERT_EQ(1u, logins.size());
    EXPECT_EQ("admin", logins[0].fields.at("user"));
    EXPECT_EQ("cam-pass1", logins[0].fields.at("password")) << "the camera unscrambles what was sent";
    // Holds as soon as the scrambled text has one character outside the set c, a, m, -, p, s and
    // 1, which the plain password could never have.
    EXPECT_NE(std::string::npos, logins[0].fields.at("scrambled").find_first_not_of("cam-pass1"));
    // The login asks for the capability itself; the test has made no such call.
    EXPECT_EQ(1u, sim_->Count("SDK-GetCapability"));
}

// One way for a login to fail. A null fault leaves that operation unscripted, and sent tells a
// refusal by the camera from one that the SDK decides alone, before anything goes out.
struct RefusalCase {
    const char *name;
    const char *address;
    const char *password;
    const char *loginFault;      // scripted fault of SDK-Login
    const char *capabilityFault; // scripted fault of SDK-GetCapability
    size_t capabilityLen;        // bytes of capability data (0: the default)
    uint32_t lastError;
    bool sent; // whether SDK-Login reached the camera
};

// The address must be a usable numeric one, so even localhost is refused without a request. A
// password takes two characters per byte on the wire: 33 bytes would need 66 where the field has
// 64. In the two capability rows the camera accepts SDK-Login, yet the login as a whole still
// fails.
const RefusalCase kRefusals[] = {
    {"WrongPassword", "127.0.0.1", "wrong", nullptr, nullptr, 0, VOLDEX_ERR_USER_PASSWORD, true},
    {"HostName", "localhost", "cam-pass1", nullptr, nullptr, 0, VOLDEX_ERR_FAIL, false},
    {"AnyAddress", "0.0.0.0", "cam-pass1", nullptr, nullptr, 0, VOLDEX_ERR_FAIL, false},
    {"Broadcast", "255.255.255.255", "cam-pass1", nullptr, nullptr, 0, VOLDEX_ERR_FAIL, false},
    {"PasswordLongerThanTheFieldCarries", "127.0.0.1", "0123456789abcdef0123456789abcdefX", nullptr, nullptr, 0,
     VOLDEX_ERR_INVALID_PARAM, false},
    {"FortyOneBytePassword", "127.0.0.1", "0123456789abcdef0123456789abcdef012345678", nullptr, nullptr, 0,
     VOLDEX_ERR_INVALID_PARAM, false},
    {"UserListFull", "127.0.0.1", "cam-pass1", "SOAP-ENC:sdk user full", nullptr, 0, VOLDEX_ERR_USER_FULL, true},
    {"WeakPassword", "127.0.0.1", "cam-pass1", "SOAP-ENC:Remote user with weak passwd", nullptr, 0,
     VOLDEX_ERR_WEAK_PASSWORD, true},
    {"UnknownFault", "127.0.0.1", "cam-pass1", "SOAP-ENC:Something else", nullptr, 0, VOLDEX_ERR_FAIL, true},
    {"CapabilityRefused", "127.0.0.1", "cam-pass1", nullptr, "SOAP-ENC:CommonFail", 0, VOLDEX_ERR_CAPABILITY, true},
    {"CapabilityOf4096Bytes", "127.0.0.1", "cam-pass1", nullptr, nullptr, 4096, VOLDEX_ERR_CAPABILITY, true},
};

class CameraLoginRefused : public CameraTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CameraLoginRefused, LeavesNoUserAndTheMappedLastError)
{
    const RefusalCase &c = GetParam();
    if (c.loginFault != nullptr)
        sim_->SetFault("SDK-Login", c.loginFault);
    if (c.capabilityFault != nullptr)
        sim_->SetFault("SDK-GetCapability", c.capabilityFault);
    if (c.capabilityLen != 0)
        sim_->SetCapability(std::string(c.capabilityLen, 'c'));
    SDK_USER_CB_S *record = nullptr;
    // Made by hand and not through the fixture's Login, because the record has to be inspected
    // after the failure.
    ASSERT_EQ(0u, SDK_CreateUserCB(&record));
    record->ulProtocol = SDK_PROTOCOL_IPC;
    EXPECT_EQ(-1, SOAP_Login(c.address, sim_->Port(), "admin", c.password, record, &devInfo_));
    EXPECT_EQ(c.lastError, VOLDEX_GetLastError());
    // A record that still has identifier 0 was never given to a user.
    EXPECT_EQ(0u, record->ulUserID);
    // Exactly one request also shows that a refused login is not tried again, unlike a failing
    // keep-alive.
    EXPECT_EQ(c.sent ? 1u : 0u, sim_->Count("SDK-Login"));
    // A failed login leaves the record with its caller, who must free it.
    SDK_FreeUserCB(record);
}

INSTANTIATE_TEST_SUITE_P(Cases, CameraLoginRefused, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

// The upper edge of the allowed length: 32 bytes pass here, while the refusal table shows 33
// failing.
TEST_F(CameraLogin, PasswordThatFillsTheFieldLogsIn)
{
    // 32 bytes scramble to exactly the 64 characters of the field.
    sim_->Stop();
    camsim::Config cfg = SimConfig();
    cfg.password = "0123456789abcdef0123456789abcdef";
    sim_ = std::make_unique<camsim::CameraSim>(cfg);
    ASSERT_TRUE(sim_->Start());
    EXPECT_GT(Login(cfg.password), 0);
}

TEST_F(CameraLogin, EmptyPasswordLogsInThroughThePlaceholder)
{
    sim_->Stop();
    camsim::Config cfg = SimConfig();
    cfg.password = "";
    sim_ = std::make_unique<camsim::CameraSim>(cfg);
    ASSERT_TRUE(sim_->Start());
    EXPECT_GT(Login(""), 0);
    // Compares the raw field and not the unscrambled password, since the placeholder itself is
    // what goes out.
    EXPECT_EQ(MW_SDK_EMPTY_WORD_DEFAULT, sim_->Requests("SDK-Login").at(0).fields.at("scrambled"));
}

TEST_F(CameraLogin, Soap12FaultIsReadFromItsSubcode)
{
    sim_->SetSoap12(true);
    // In SOAP 1.2 the outer code names just a broad class such as Sender, so the cause has to come
    // from the subcode for this error to be mapped.
    sim_->SetFault("SDK-Login", "SOAP-ENC:InputParamInvalid");
    EXPECT_EQ(-1, Login("cam-pass1"));
    EXPECT_EQ(VOLDEX_ERR_INVALID_PARAM, VOLDEX_GetLastError());
    sim_->SetFault("SDK-Login", "");
    EXPECT_GT(Login("cam-pass1"), 0) << "a SOAP 1.2 answer is accepted";
}

TEST_F(CameraLogin, PortZeroMeansPort81)
{
    camsim::Config cfg = SimConfig();
    cfg.port = MW_SDK_DEFAULT_SOAP_PORT;
    // A second simulator beside the fixture's own. Its login count proves that port 0 led to port
    // 81 and not to the port of sim_.
    camsim::CameraSim at81(cfg);
    std::string error;
    // Low ports often need extra rights, so a failed bind skips the test instead of failing it.
    if (!at81.Start(&error))
        GTEST_SKIP() << "port 81 cannot be bound here: " << error;
    SDK_USER_CB_S *user = nullptr;
    ASSERT_GT(Login("cam-pass1", &user, "admin", 0), 0);
    // Both places hold the port really used, not the 0 that was passed in.
    EXPECT_EQ(81, user->usDevPort);
    EXPECT_EQ(81, user->pstLoginInfo->usServerPort);
    EXPECT_EQ(1u, at81.Count("SDK-Login"));
}

// A listener on 127.0.0.1 that never accepts: with a backlog of 0 and the queue filled, further
// connection attempts get no answer at all.
class SilentPeer {
public:
    // The port is left at 0 in the address, so the system picks a free one, and getsockname then
    // reads which one it was.
    SilentPeer()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(fd_, 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~SilentPeer()
    {
        for (int fd : fillers_)
            ::close(fd);
        ::close(fd_);
    }
    // Fills the accept queue so that the next connect hangs.
    void FillQueue()
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port_);
        for (int i = 0; i < 3; ++i) {
            // Non-blocking, because an attempt that finds the queue full would otherwise hang the
            // test itself. The sockets stay open until the destructor, which keeps the queue
            // filled.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
            fillers_.push_back(fd);
        }
        // The connects return before their handshakes are done; the pause lets them settle in the
        // queue.
        std::this_thread::sleep_for(100ms);
    }
    uint16_t Port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::vector<int> fillers_;
};

// With the queue full the connection itself gets no answer, which is reported as a timeout. The
// next test covers the later stage, where a connection without a reply gives the common failure.
TEST_F(CameraLogin, UnansweredConnectTimesOut)
{
    SilentPeer peer;
    peer.FillQueue();
    const MW_SDK_SOAP_TIMINGS_S fast = {1, 1};
    MW_SDK_SetSoapTimings(&fast);
    // Builds a record without a login, so the keep-alive below is the first call to meet the peer.
    // The test has to free it.
    SDK_USER_CB_S *user = UserAt("127.0.0.1", peer.Port(), "x");
    const int64_t start = NowMs();
    EXPECT_EQ(SOAP_ERR_TIMEOUT, MW_SDK_UserKeepAlive(user));
    EXPECT_EQ(VOLDEX_ERR_TIMEOUT, SDK_SoapErrToSdk(SOAP_ERR_TIMEOUT));
    EXPECT_LT(NowMs() - start, 3000);
    // The short timings apply beyond this test, so they are taken back before the next one.
    MW_SDK_SetSoapTimings(nullptr);
    SDK_FreeUserCB(user);
}

TEST_F(CameraLogin, UnansweredRequestIsACommonFailure)
{
    // FillQueue is left out on purpose: the system completes the handshake for a listening socket
    // even when nobody accepts, so the request can be sent.
    SilentPeer peer; // the connection is made, the reply never comes
    const MW_SDK_SOAP_TIMINGS_S fast = {1, 1};
    MW_SDK_SetSoapTimings(&fast);
    SDK_USER_CB_S *user = UserAt("127.0.0.1", peer.Port(), "x");
    const int64_t start = NowMs();
    EXPECT_EQ(SOAP_ERR_COMMON, MW_SDK_UserKeepAlive(user));
    // The bound shows that the short timings were used for the reply as well.
    EXPECT_LT(NowMs() - start, 3000);
    MW_SDK_SetSoapTimings(nullptr);
    SDK_FreeUserCB(user);
}

// Binding and closing a socket yields a port with no listener, so the connect is refused at once
// instead of running into a timeout.
TEST_F(CameraLogin, RefusedConnectionIsACommonFailure)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr));
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd); // nothing listens there now
    SDK_USER_CB_S *user = UserAt("127.0.0.1", ntohs(addr.sin_port), "x");
    EXPECT_EQ(SOAP_ERR_COMMON, MW_SDK_Logout(user));
    SDK_FreeUserCB(user);
}

TEST_F(CameraLogin, CapabilityQueryTellsTheLengthItNeeds)
{
    SDK_USER_CB_S *user = nullptr;
    ASSERT_GT(Login("cam-pass1", &user), 0);
    sim_->SetCapability("0123456789");
    char buf[11];
    uint32_t len = 10;
    // Ten characters need 11 bytes with the closing zero. A length of 10 is therefore too small,
    // and the call writes 11 into len, with which the second call fills buf exactly.
    EXPECT_EQ(SOAP_ERR_BUF_SMALL, MW_SDK_GetCapability(user, 2, &len, buf));
    EXPECT_EQ(11u, len);
    EXPECT_EQ(0u, MW_SDK_GetCapability(user, 2, &len, buf));
    EXPECT_STREQ("0123456789", buf);
    EXPECT_EQ(SOAP_ERR_PARAM, MW_SDK_GetCapability(user, 2, nullptr, buf));
    EXPECT_EQ(SOAP_ERR_PARAM, MW_SDK_GetCapability(user, 2, &len, nullptr));

    // A stated length beyond the text the camera sent is not believed.
    sim_->SetCapability("short", 4000);
    char room[64];
    len = sizeof room;
    EXPECT_EQ(0u, MW_SDK_GetCapability(user, 2, &len, room));
    EXPECT_STREQ("short", room);
    // The five characters of the text and the closing zero, not the 4000 that the camera stated.
    EXPECT_EQ(6u, len);
}

TEST_F(CameraLogin, LogoutEndsTheCameraSessionAndRefusesTheUser)
{
    SDK_USER_CB_S *user = nullptr;
    const int32_t id = Login("cam-pass1", &user);
    ASSERT_GT(id, 0);
    ASSERT_EQ(1, VOLDEX_Logout(id));
    EXPECT_EQ(1u, sim_->Count("SDK-Logout"));
    EXPECT_TRUE(sim_->Sessions().empty());
    SDK_USER_CB_S *found = nullptr;
    // The lookup goes by the user's state: the record itself may still exist until the keep-alive
    // path frees it.
    EXPECT_EQ(VOLDEX_ERR_NO_USER, SDK_FindUserCB(id, &found)) << "a logged-out camera user is refused";
    EXPECT_EQ(0, VOLDEX_Logout(id));
    EXPECT_EQ(VOLDEX_ERR_NO_USER, VOLDEX_GetLastError());
    EXPECT_EQ(1u, sim_->Count("SDK-Logout")) << "nothing more reaches the camera";
}

TEST_F(CameraLogin, OperationsOfAnEndedSessionAreRefusedByTheCamera)
{
    SDK_USER_CB_S *user = nullptr;
    ASSERT_GT(Login("cam-pass1", &user), 0);
    // SOAP_Logout ends the session at the camera but leaves the record usable, so the next call
    // really goes out with the old session and the camera does the refusing.
    ASSERT_EQ(0u, SOAP_Logout(user));
    EXPECT_EQ(SOAP_ERR_USER_INVALID, MW_SDK_UserKeepAlive(user));
    EXPECT_EQ(VOLDEX_ERR_NO_USER, SDK_SoapErrToSdk(SOAP_ERR_USER_INVALID));
}

// The expected fields are strings because they are compared with the text of the request, where
// the command stands in decimal: 0x0402 is 4 times 256 plus 2, so 1026.
struct PtzSendCase {
    uint32_t command;
    uint32_t stop;
    const char *cmd, *para1, *para2;
};

TEST_F(CameraLogin, PtzCommandsArriveAsTheCameraTakesThem)
{
    SDK_USER_CB_S *user = nullptr;
    ASSERT_GT(Login("cam-pass1", &user), 0);
    const PtzSendCase cases[] = {
        {0x0402, 0, "1026", "0", "6"}, // tilt up: speed in the second parameter
        {0x0504, 0, "1284", "6", "0"}, // pan left: speed in the first
        {0x0804, 0, "2052", "6", "6"}, // down-right: both
        {0x0302, 0, "770", "0", "0"},  // zoom in: no parameter
        {0x0401, 0, "2305", "0", "0"}, // a movement's stop form: stop all
        {0x0504, 1, "2305", "0", "0"}, // the stop flag: stop all
    };
    for (const PtzSendCase &c : cases) {
        EXPECT_EQ(0u, SOAP_PTZControl(3, c.command, c.stop, 6, user)) << std::hex << c.command;
    }
    // This command is accepted with success although no request follows, so it must stay out of
    // the table.
    EXPECT_EQ(0u, SOAP_PTZControl(3, 0x0600, 0, 6, user));
    const std::vector<camsim::Request> sent = sim_->Requests("SDK-PtzCommand");
    // Has to be an ASSERT: the loop below uses the same index for both lists. The simulator
    // returns the requests in the order they were sent.
    ASSERT_EQ(std::size(cases), sent.size()) << "0x0600 sends nothing";
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(cases[i].cmd, sent[i].fields.at("cmd")) << i;
        EXPECT_EQ(cases[i].para1, sent[i].fields.at("para1")) << i;
        EXPECT_EQ(cases[i].para2, sent[i].fields.at("para2")) << i;
        EXPECT_EQ("0", sent[i].fields.at("para3"));
        // The first argument of SOAP_PTZControl, passed on unchanged.
        EXPECT_EQ("3", sent[i].fields.at("channel"));
        EXPECT_STREQ(user->pstLoginInfo->szUserID, sent[i].fields.at("session").c_str());
    }
}

// A refused login leaves a VOLDEX code as last error, but PTZ leaves the SOAP code unmapped.
// Callers that read the last error after PTZ depend on this.
TEST_F(CameraLogin, RefusedPtzKeepsTheRawCodeAsLastError)
{
    SDK_USER_CB_S *user = nullptr;
    ASSERT_GT(Login("cam-pass1", &user), 0);
    sim_->SetFault("SDK-PtzCommand", "SOAP-ENC:Serial mode don't match");
    EXPECT_EQ(SOAP_ERR_SERIAL_MODE, SOAP_PTZControl(0, 0x0402, 0, 3, user));
    EXPECT_EQ(SOAP_ERR_SERIAL_MODE, VOLDEX_GetLastError());
}

TEST_F(CameraLogin, VoiceTalkStopReachesTheCamera)
{
    SDK_USER_CB_S *user = nullptr;
    ASSERT_GT(Login("cam-pass1", &user), 0);
    EXPECT_EQ(0u, SOAP_StopVoiceTalk(user));
    EXPECT_EQ(1u, sim_->Count("SDK-StopVoiceTalk"));
    // A null user is refused as a bad parameter.
    EXPECT_EQ(SOAP_ERR_PARAM, SOAP_StopVoiceTalk(nullptr));
}

} // namespace
} // namespace soaptest
