// The VMP transport and session operations against simulated and scripted recorders: the password
// transform, the request cycle with its failures, response matching, bounded connects, alarm
// connections and device reports.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "sdk_client.h"
#include "sdk_ctx.h"
#include "sdk_keepalive.h"
#include "sdk_user_life.h"
#include "loopback_sockets.h"
#include "sdk_vmp_test_support.h"
#include "vmp/VMP_IF.h"
#include "vmp/sdk_msg_recv.h"
#include "vmp/sdk_msg_send.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// ---- password transform ----------------------------------------------------------------------------

struct PowCase {
    const char *name;
    uint64_t c;
    uint32_t e;
    uint32_t n;
    uint64_t expected;
};

class PowMod : public ::testing::TestWithParam<PowCase> {};

TEST_P(PowMod, GivesTheRepeatedMultiplicationValue)
{
    const PowCase &c = GetParam();
    const auto start = Clock::now();
    EXPECT_EQ(VMP_PowMod(c.c, c.e, c.n), c.expected);
    // A device-chosen exponent of 2^32 - 1 must not hold a login up (4 billion multiplications
    // would take many seconds; square-and-multiply takes 32 steps).
    EXPECT_LT(Clock::now() - start, milliseconds(2000));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PowMod,
    ::testing::Values(PowCase{"ExponentZeroIsOne", 65, 0, 7, 1}, PowCase{"ExponentZeroModulusOneIsOne", 65, 0, 1, 1},
                      PowCase{"ModulusOneIsZero", 97, 1, 1, 0}, PowCase{"ModulusZeroIsPlainPower", 65, 3, 0, 274625},
                      PowCase{"ModulusZeroWrapsAt2To64", 200, 13, 0, 115506445276938240ull},
                      PowCase{"SmallModulus", 97, 17, 3233, 1632}, PowCase{"HugeExponent", 97, 0xFFFFFFFFu, 3233, 121},
                      PowCase{"HugeModulus", 255, 0xFFFFFFFFu, 4294967291u, 167119334}),
    [](const ::testing::TestParamInfo<PowCase> &info) { return std::string(info.param.name); });

TEST(TransformPassword, EachCharacterUpToTheCapacity)
{
    const std::string twenty = "abcdefghijklmnopqrst";
    uint32_t words[VMP_TRANSFORM_WORDS + 1] = {};
    ASSERT_EQ(0u, VMP_TransformPassword(reinterpret_cast<const uint8_t *>(twenty.data()), 20, VMP_TRANSFORM_WORDS, 17,
                                        3233, words));
    for (size_t i = 0; i < twenty.size(); ++i) {
        EXPECT_EQ(words[i], VMP_PowMod(static_cast<uint8_t>(twenty[i]), 17, 3233)) << i;
    }
    EXPECT_EQ(words[20], 0u);

    uint32_t untouched[VMP_TRANSFORM_WORDS + 1];
    std::memset(untouched, 0xAB, sizeof untouched);
    const std::string longer = twenty + "u";
    EXPECT_EQ(VMP_ERR_PASSWORD_TOO_LONG, VMP_TransformPassword(reinterpret_cast<const uint8_t *>(longer.data()), 21,
                                                               VMP_TRANSFORM_WORDS, 17, 3233, untouched));
    EXPECT_EQ(untouched[0], 0xABABABABu);

    uint32_t ones[VMP_TRANSFORM_WORDS] = {};
    const uint8_t withNul[] = {'a', 'b', 0, 'c'};
    ASSERT_EQ(0u, VMP_TransformPassword(withNul, 4, VMP_TRANSFORM_WORDS, 0, 3233, ones));
    EXPECT_EQ(ones[0], 1u);
    EXPECT_EQ(ones[1], 1u);
    EXPECT_EQ(ones[2], 0u) << "stops at the first NUL";
    EXPECT_EQ(ones[3], 0u);
}

// ---- the request cycle -----------------------------------------------------------------------------

class VmpTransport : public VmpNetTest {
protected:
    void SetUp() override
    {
        VmpNetTest::SetUp();
        sim_ = StartSim(SimConfig());
        userID_ = Login(*sim_);
        ASSERT_GT(userID_, 0);
        ASSERT_EQ(0u, SDK_HoldUser(userID_, &user_));
    }
    void TearDown() override
    {
        if (user_ != nullptr) {
            SDK_ReleaseUser(user_);
        }
        VmpNetTest::TearDown();
        sim_.reset();
    }
    int32_t ConnCount()
    {
        pthread_mutex_lock(&user_->pstVmp->stConnMutex);
        const int32_t n = user_->pstVmp->lConnCount;
        pthread_mutex_unlock(&user_->pstVmp->stConnMutex);
        return n;
    }

    std::unique_ptr<recsim::RecorderSim> sim_;
    int32_t userID_ = -1;
    SDK_USER_CB_S *user_ = nullptr;
};

// How long a request that is answered may wait for its answer on a busy machine.
constexpr uint32_t kAnswerWaitMs = 10000;

struct CycleCase {
    const char *name;
    recsim::Faults faults;
    uint32_t waitMs;
    uint32_t expected;
};

recsim::Faults With(std::function<void(recsim::Faults &)> set)
{
    recsim::Faults f;
    set(f);
    return f;
}

class RequestCycle : public VmpTransport, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(RequestCycle, KeepAliveEndsWithTheExpectedCode)
{
    const CycleCase &c = GetParam();
    const uint32_t registered = TUCL_RegisteredCount();
    sim_->SetFaults(c.faults);
    SDK_SetRequestWaitMs(c.waitMs);
    EXPECT_EQ(VMP_KeepAlive(user_), c.expected);
    // Whatever happened, the request left nothing behind, and the next one works.
    EXPECT_EQ(ConnCount(), 0);
    EXPECT_EQ(TUCL_RegisteredCount(), registered);
    sim_->SetFaults({});
    // A short wait only serves the cases that must time out: an answer gets all the time it needs.
    SDK_SetRequestWaitMs(kAnswerWaitMs);
    EXPECT_EQ(VMP_KeepAlive(user_), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestCycle,
    ::testing::Values(CycleCase{"Answered", {}, kAnswerWaitMs, 0},
                      CycleCase{"JunkAndSplitAnswer", With([](auto &f) {
                                    f.junkBytes = 9;
                                    f.splitReplies = true;
                                }),
                                kAnswerWaitMs, 0},
                      CycleCase{"BigEndianAnswer", With([](auto &f) { f.bigEndian = true; }), kAnswerWaitMs, 0},
                      CycleCase{"FailedResponseGivesTheDeviceWord",
                                With([](auto &f) { f.resultCodes[VMP_OP_KEEPALIVE] = 50123; }), kAnswerWaitMs, 50123},
                      CycleCase{"NoAnswerTimesOut", With([](auto &f) { f.noAnswer = true; }), 300, VOLDEX_ERR_TIMEOUT},
                      CycleCase{"ClosedBeforeReplyTimesOut", With([](auto &f) { f.closeBeforeReply = true; }), 300,
                                VOLDEX_ERR_TIMEOUT},
                      CycleCase{"LateAnswerTimesOut", With([](auto &f) { f.lateAnswerMs = 700; }), 300,
                                VOLDEX_ERR_TIMEOUT}),
    [](const ::testing::TestParamInfo<CycleCase> &info) { return std::string(info.param.name); });

TEST_F(VmpTransport, RequestsCarryRisingSequenceWordsAndTheStoredSession)
{
    const uint32_t before = user_->pstVmp->ulReqCounter.load();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(VMP_KeepAlive(user_), 0u);
    }
    EXPECT_EQ(user_->pstVmp->ulReqCounter.load(), before + 3);
    // The simulator refuses requests whose session it never handed out.
    EXPECT_EQ(sim_->GetStats().unknownSessions, 0u);
    EXPECT_EQ(sim_->GetStats().keepAlives, 3u);
}

// While no request waits for its answer the receive thread waits for one to be added: each request
// wakes it. With that wait far longer than a request's own, every answer still comes.
TEST_F(VmpTransport, RequestMadeWhileTheReceiveThreadWaitsForOneIsAnswered)
{
    struct LongIdleWait {
        LongIdleWait() { SDK_SetMsgRecvIdleMs(3600 * 1000); }
        ~LongIdleWait() { SDK_SetMsgRecvIdleMs(0); }
    } longWait;
    SDK_SetRequestWaitMs(kAnswerWaitMs);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(WaitFor([] { return SDK_MsgRecvIdle(); }, milliseconds(kAnswerWaitMs))) << "request " << i;
        EXPECT_EQ(VMP_KeepAlive(user_), 0u) << "request " << i;
    }
}

// ---- matching on scripted devices ------------------------------------------------------------------

struct MatchCase {
    const char *name;
    ScriptedDevice::Script script;
    uint32_t expected;
};

class ResponseMatching : public VmpNetTest, public ::testing::WithParamInterface<MatchCase> {};

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_P(ResponseMatching, OnlyTheRequestsOwnSequenceWordCounts)
{
    SDK_SetRequestWaitMs(GetParam().expected == VOLDEX_ERR_TIMEOUT ? 400 : kAnswerWaitMs);
    ScriptedDevice device(GetParam().script);
    SDK_USER_CB_S *user = RawUser(device.Port());
    EXPECT_EQ(VMP_KeepAlive(user), GetParam().expected);
    SDK_FreeUserCB(user);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResponseMatching,
                         ::testing::Values(MatchCase{"OtherSequenceDroppedThenOwnAnswer",
                                                     [](uint16_t op, uint32_t seq) {
                                                         return Join(
                                                             RawFrame(VMP_MSG_TYPE_RSP_FAILED, op, seq + 1, 50999),
                                                             RawFrame(VMP_MSG_TYPE_RSP, op, seq));
                                                     },
                                                     0},
                                           MatchCase{"ReportAndOwnFailedAnswerInOneRead",
                                                     [](uint16_t op, uint32_t seq) {
                                                         return Join(ExceptionReportBytes(7, 1, seq),
                                                                     RawFrame(VMP_MSG_TYPE_RSP_FAILED, op, seq, 50444));
                                                     },
                                                     50444},
                                           MatchCase{"OnlyOtherSequencesTimesOut",
                                                     [](uint16_t op, uint32_t seq) {
                                                         return RawFrame(VMP_MSG_TYPE_RSP, op, seq ^ 0x10000000u);
                                                     },
                                                     VOLDEX_ERR_TIMEOUT},
                                           MatchCase{"HugeAnnouncedLengthThenOwnAnswer",
                                                     [](uint16_t op, uint32_t seq) {
                                                         std::vector<uint8_t> huge =
                                                             RawFrame(VMP_MSG_TYPE_RSP, op, seq);
                                                         const uint32_t len = 0xFFFFFFF0u;
                                                         std::memcpy(huge.data() + 28, &len, sizeof len);
                                                         return Join(huge, RawFrame(VMP_MSG_TYPE_RSP, op, seq));
                                                     },
                                                     0}),
                         [](const ::testing::TestParamInfo<MatchCase> &info) { return std::string(info.param.name); });

// ---- bounded connects ------------------------------------------------------------------------------

// A listener on 127.0.0.1 whose backlog is full: further connects never complete their handshake.
class FullBacklog {
public:
    FullBacklog()
    {
        listenFd_ = ListenOnLoopback(0, &port_);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port_);
        // Fill the queue: connect until a connect no longer completes.
        for (int i = 0; i < 8; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
            fillers_.push_back(fd);
            pollfd pfd{fd, POLLOUT, 0};
            if (poll(&pfd, 1, 200) == 0) {
                full_ = true;
                break;
            }
        }
    }
    ~FullBacklog()
    {
        for (int fd : fillers_) {
            close(fd);
        }
        close(listenFd_);
    }
    uint16_t Port() const { return port_; }
    bool Full() const { return full_; }

private:
    int listenFd_ = -1;
    uint16_t port_ = 0;
    bool full_ = false;
    std::vector<int> fillers_;
};

TEST_F(VmpNetTest, ConnectThatNeverCompletesFailsAfterTheConnectTimeout)
{
    FullBacklog listener;
    ASSERT_TRUE(listener.Full());
    SDK_USER_CB_S *user = RawUser(listener.Port());
    const auto start = Clock::now();
    EXPECT_EQ(VMP_KeepAlive(user), VOLDEX_ERR_CONNECT);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, milliseconds(2700));
    EXPECT_LE(took, milliseconds(15000)) << "the connect time-out is 3 s";
    EXPECT_TRUE(Logged("TUCL_Connect failed"));
    SDK_FreeUserCB(user);
}

// A request under way when its user is cleaned up (a loss meanwhile) still ends with the device's
// answer, not at its wait's end: the receive thread reads the answers of a marked user too.
TEST_F(VmpTransport, ARequestUnderWayWhenItsUserIsCleanedUpEndsWithTheAnswer)
{
    SDK_SetRequestWaitMs(60000); // far past the wait below: only the answer can end the request
    recsim::Faults late;
    late.lateAnswerMs = 300;
    sim_->SetFaults(late);
    const uint32_t connections = sim_->GetStats().connections;
    std::atomic<bool> ended{false};
    std::atomic<uint32_t> rc{VOLDEX_ERR_FAIL};
    std::thread request([&] {
        rc = VMP_KeepAlive(user_);
        ended = true;
    });
    const bool sent = WaitFor([&] { return sim_->GetStats().connections > connections; }, milliseconds(10000));
    EXPECT_TRUE(sent);
    EXPECT_EQ(SDK_CleanUser(userID_), 1u);
    EXPECT_TRUE(WaitFor([&] { return ended.load(); }, milliseconds(20000))) << "the request waits for its time-out";
    request.join();
    EXPECT_EQ(rc.load(), 0u);
    EXPECT_EQ(sim_->GetStats().keepAlives, 1u);
    SDK_SetRequestWaitMs(0);
}

// ---- alarm connection ------------------------------------------------------------------------------

TEST_F(VmpTransport, BoundRecorderReportsReachTheCallbacksInOrder)
{
    ASSERT_EQ(VMP_BindAlarm(user_), 0u);
    ASSERT_TRUE(WaitFor([&] { return sim_->AlarmConnections() == 1; }, milliseconds(2000)));
    const uint64_t time = 0x0102030405060708ull;
    // Both reports in one write: one read on the SDK side.
    ASSERT_EQ(sim_->SendRawOnAlarm(Join(AlarmReportBytes(6, 2, time, 1), ExceptionReportBytes(0x1234, 3, 2))), 1);
    ASSERT_TRUE(WaitReports(2, milliseconds(3000)));
    const auto reports = Reports();
    ASSERT_TRUE(reports[0].alarm);
    EXPECT_EQ(reports[0].userID, userID_);
    EXPECT_EQ(reports[0].value, 2);
    ASSERT_EQ(reports[0].info.size(), 16u);
    uint64_t seenTime = 0;
    uint16_t seenType = 0;
    std::memcpy(&seenTime, reports[0].info.data(), 8);
    std::memcpy(&seenType, reports[0].info.data() + 8, 2);
    EXPECT_EQ(seenTime, time);
    EXPECT_EQ(seenType, 6);
    EXPECT_EQ(std::vector<uint8_t>(reports[0].info.begin() + 10, reports[0].info.end()), std::vector<uint8_t>(6, 0));
    EXPECT_FALSE(reports[1].alarm);
    EXPECT_EQ(reports[1].type, 0x1234u);
    EXPECT_EQ(reports[1].value, 3);

    ASSERT_EQ(VMP_UnbindAlarm(user_), 0u);
    EXPECT_EQ(SDK_UserAlarmSocket(user_), SDK_NO_SOCKET);
    EXPECT_TRUE(WaitFor([&] { return sim_->AlarmConnections() == 0; }, milliseconds(2000)));
    EXPECT_EQ(VMP_UnbindAlarm(user_), VMP_ERR_NOT_BOUND);
    EXPECT_TRUE(Logged("user not bind alarm"));
}

TEST_F(VmpTransport, BigEndianRecorderBindsAndReports)
{
    recsim::Faults be;
    be.bigEndian = true;
    sim_->SetFaults(be);
    ASSERT_EQ(VMP_BindAlarm(user_), 0u);
    ASSERT_TRUE(WaitFor([&] { return sim_->AlarmConnections() == 1; }, milliseconds(2000)));
    ASSERT_EQ(sim_->SendExceptionReport(0x55, 4), 1);
    ASSERT_TRUE(WaitReports(1, milliseconds(3000)));
    EXPECT_EQ(Reports()[0].type, 0x55u);
    EXPECT_EQ(Reports()[0].value, 4);
    EXPECT_EQ(VMP_UnbindAlarm(user_), 0u);
}

TEST_F(VmpTransport, RefusedBindLeavesNoAlarmConnection)
{
    recsim::Faults refuse;
    refuse.resultCodes[VMP_OP_BIND_ALARM] = 50777;
    sim_->SetFaults(refuse);
    EXPECT_EQ(VMP_BindAlarm(user_), 50777u);
    EXPECT_EQ(VOLDEX_GetLastError(), 50777u);
    EXPECT_EQ(SDK_UserAlarmSocket(user_), SDK_NO_SOCKET);
    EXPECT_EQ(ConnCount(), 0);
}

TEST_F(VmpTransport, UndecodableReportDropsTheRestOfItsRead)
{
    ASSERT_EQ(VMP_BindAlarm(user_), 0u);
    ASSERT_TRUE(WaitFor([&] { return sim_->AlarmConnections() == 1; }, milliseconds(2000)));
    // An alarm report whose body does not hold its elements, then a good report, in one write.
    const std::vector<uint8_t> broken = RawFrame(VMP_MSG_TYPE_NOTIFY, VMP_OP_ALARM_REPORT, 1, 0, {1, 2, 3, 4});
    ASSERT_EQ(sim_->SendRawOnAlarm(Join(broken, ExceptionReportBytes(1, 1, 2))), 1);
    ASSERT_TRUE(WaitFor([] { return Logged("AlarmDecode failed"); }, milliseconds(3000)));
    ASSERT_EQ(sim_->SendExceptionReport(2, 1), 1);
    ASSERT_TRUE(WaitReports(1, milliseconds(3000)));
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].type, 2u) << "the report behind the broken one was dropped with it";
    EXPECT_EQ(VMP_UnbindAlarm(user_), 0u);
}

// A user whose session ends hears nothing more from its recorder, whether its alarm connection is
// still open (a logout leaves it to the record's free) or already closed (the clean-up after a loss
// closes it at once; the recorder may or may not have seen the close when it sends).
struct SessionEndCase {
    const char *name;
    int32_t (*end)(int32_t userID); // 1 when the session ended
    bool connectionStaysOpen;
};

class VmpSessionEnd : public VmpTransport, public ::testing::WithParamInterface<SessionEndCase> {};

TEST_P(VmpSessionEnd, NothingReachesTheCallbacksForAUserLoggingOut)
{
    const SessionEndCase &c = GetParam();
    // A second recorder's user: its report, sent after the ended user's, is read no earlier than
    // that one would be, so once it has arrived the ended user's would have too.
    auto other = StartSim(SimConfig());
    const int32_t otherID = Login(*other);
    ASSERT_GT(otherID, 0);
    ASSERT_EQ(1, VOLDEX_BindAlarmEvent(otherID));
    ASSERT_EQ(VMP_BindAlarm(user_), 0u);
    ASSERT_TRUE(
        WaitFor([&] { return sim_->AlarmConnections() == 1 && other->AlarmConnections() == 1; }, milliseconds(5000)));

    ASSERT_EQ(c.end(userID_), 1);
    const int sent = sim_->SendExceptionReport(9, 1);
    if (c.connectionStaysOpen) {
        ASSERT_EQ(sent, 1) << "the recorder still holds the alarm connection";
    }
    ASSERT_EQ(other->SendExceptionReport(10, 1), 1);
    const auto otherHeard = [&] {
        const auto reports = Reports();
        return std::any_of(reports.begin(), reports.end(), [&](const ReportSeen &r) { return r.userID == otherID; });
    };
    ASSERT_TRUE(WaitFor(otherHeard, milliseconds(5000)));
    for (const ReportSeen &r : Reports()) {
        EXPECT_EQ(r.userID, otherID) << "report " << r.type << " reached the callback of ended user " << r.userID
                                     << " (the recorder sent it on " << sent << " connection(s))";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VmpSessionEnd,
    ::testing::Values(SessionEndCase{"LoggedOut", VOLDEX_Logout, true},
                      SessionEndCase{"CleanedUpAfterALoss",
                                     [](int32_t id) { return static_cast<int32_t>(SDK_CleanUser(id)); }, false}),
    [](const ::testing::TestParamInfo<SessionEndCase> &info) { return std::string(info.param.name); });

TEST_F(VmpNetTest, MoreAlarmBoundRecordersThanConnectionSlotsStillServeRequests)
{
    constexpr int kUsers = 34; // more than the 32 connections a fixed table would hold
    auto sim = StartSim(SimConfig());
    std::vector<SDK_USER_CB_S *> users;
    for (int i = 0; i < kUsers; ++i) {
        const int32_t id = Login(*sim);
        ASSERT_GT(id, 0);
        SDK_USER_CB_S *user = nullptr;
        ASSERT_EQ(0u, SDK_HoldUser(id, &user));
        ASSERT_EQ(VMP_BindAlarm(user), 0u) << i;
        users.push_back(user);
    }
    ASSERT_TRUE(WaitFor([&] { return sim->AlarmConnections() == kUsers; }, milliseconds(3000)));
    // Waiting for the alarm connections never holds a lock the requests need: with a wait of
    // 5 s, a request held up by it would hold the round up by seconds.
    SDK_SetAlarmPollMs(5000);
    const auto start = Clock::now();
    for (SDK_USER_CB_S *user : users) {
        EXPECT_EQ(VMP_KeepAlive(user), 0u);
    }
    EXPECT_LT(Clock::now() - start, milliseconds(30000));
    SDK_SetAlarmPollMs(0);
    ASSERT_EQ(sim->SendExceptionReport(3, 1), kUsers);
    EXPECT_TRUE(WaitReports(kUsers, milliseconds(5000)));
    for (SDK_USER_CB_S *user : users) {
        EXPECT_EQ(VMP_UnbindAlarm(user), 0u);
        SDK_ReleaseUser(user);
    }
}

// ---- process exit ----------------------------------------------------------------------------------

// A program may end while the SDK's receive threads still poll their connections: the exit's static
// destructors run beside them, and the connection registry they look up must not be among what goes.
TEST(VmpExitDeathTest, ReceiveThreadPollingWhileTheProcessExits)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const int server = loopback::TcpListen();
            if (server < 0) {
                std::_Exit(2);
            }
            static TUCL_CONN_S conn{};
            conn.ullIP = htonl(INADDR_LOOPBACK);
            conn.usPort = htons(loopback::PortOf(server));
            conn.ulConnectTimeoutMs = 5000;
            if (TUCL_Connect(&conn) != 0) {
                std::_Exit(3);
            }
            static std::atomic<int> polls{0};
            std::thread([] {
                for (;;) {
                    TUCL_HandleMsg(0, &conn);
                    polls.fetch_add(1);
                }
            }).detach();
            while (polls.load() < 100) {
                std::this_thread::yield();
            }
            alarm(60); // a report at exit can deadlock with the leak check: fail rather than hang
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
