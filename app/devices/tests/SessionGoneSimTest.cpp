// A recorder that no longer knows the program's session (it restarted, so it forgot every session),
// against recorder-sim processes: whichever request meets the refusal first (a live start, a
// keep-alive check, a recording search), the session is given up at once and the recorder logged in
// again: one loss told, one new login, one alarm binding after. A silent recorder still takes three
// failed keep-alive checks. The SDK's exception callback does what the program's does: the device
// offline, then the re-login of every offline device.
#include "DeviceSimSupport.h"

#include "devices/model/PLChannelInfoBean.h"
#include "foundation/PLPublicUtil.h"

#include "sdk_keepalive.h"
#include "vmp/sdk_msg_send.h"

#include <atomic>
#include <functional>
#include <string>

namespace {

using devtest::ManagerTest;
using devtest::SimDevice;

std::atomic<PLDeviceInfoManager *> g_sessionManager{nullptr};
std::atomic<int> g_sessionLosses{0};

void onSessionLoss(uint32_t type, int32_t userId, int32_t, void *)
{
    PLDeviceInfoManager *manager = g_sessionManager.load();
    if (type != VOLDEX_EXCEPTION_KEEPALIVE || manager == nullptr) {
        return;
    }
    g_sessionLosses.fetch_add(1);
    if (manager->offlineDeviceWithUserId(userId)) {
        manager->updateLoginAllDevice();
    }
}

// What the manager told of its devices as lost and online, in order: re-login passes (told beside
// the login they start, in either order) and the logins under way left out, and a state told again
// after a login that failed meanwhile counted once.
QStringList lostAndBack(const devtest::DeviceStateLog &log)
{
    QStringList told;
    for (const QString &line : log.said()) {
        if (line != QLatin1String("pass") && !line.startsWith(QLatin1String("connecting ")) &&
            (told.isEmpty() || told.back() != line)) {
            told << line;
        }
    }
    return told;
}

QStringList lostThenOnline(const QString &id)
{
    return {devtest::DeviceStateLog::said(PLDeviceState::lost(PLDeviceState::Why::Unreachable), id),
            devtest::DeviceStateLog::said(PLDeviceState::online(), id)};
}

// The SDK's keep-alive thread kept out of the way (its checks are the test's own), the exception
// callback wired; both as they were afterwards.
class SessionTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        SDK_StopKeepAlive();
        SDK_KEEPALIVE_TIMINGS_S timings = SDK_KEEPALIVE_DEFAULT_TIMINGS;
        timings.ulPeriodMs = 24 * 3600 * 1000;
        SDK_SetKeepAliveTimings(&timings);
        ASSERT_EQ(SDK_StartKeepAlive(), 0u);
        g_sessionLosses = 0;
        g_sessionManager = manager.get();
        ASSERT_EQ(PLSDK::setExceptionCB(onSessionLoss), 0);
    }
    void TearDown() override
    {
        g_sessionManager = nullptr; // the callback stays registered (the SDK keeps one), doing nothing
        SDK_SetRequestWaitMs(0);
        SDK_StopKeepAlive();
        SDK_SetKeepAliveTimings(nullptr);
        SDK_StartKeepAlive();
        ManagerTest::TearDown();
    }

    // A recorder of two channels with recordings, its device logged in and bound.
    SimDevice &loggedInRecorder()
    {
        SimDevice &recorder = sim();
        EXPECT_TRUE(recorder.startRecorder({"--channels", "2", "--recordings", "2"}));
        device = loggedIn(QStringLiteral("recorder"), recorder.loginPort());
        EXPECT_TRUE(device->isDeviceOnLine());
        EXPECT_EQ(recorder.command("bound"), "bound 1");
        return recorder;
    }

    PLDeviceInfoManager::DevicePtr device;
};

struct SessionGoneCase {
    const char *name;
    uint16_t op; // the request's operation, the one the recorder refuses
    std::function<void(PLChannelInfoBean &channel, PLDeviceInfoBean &device)> request;
};

void PrintTo(const SessionGoneCase &c, std::ostream *os)
{
    *os << c.name;
}

const SessionGoneCase kSessionGoneCases[] = {
    {"LiveStart", VMP_OP_START_LIVE,
     [](PLChannelInfoBean &channel, PLDeviceInfoBean &device) {
         EXPECT_EQ(PLSDK::startLive(&channel, &device, nullptr, nullptr, nullptr, nullptr), -1);
         EXPECT_EQ(channel.previewInfoBean()->lastErrorCode(), 0) << "the device's loss speaks for the pane";
     }},
    {"KeepAlive", VMP_OP_KEEPALIVE,
     [](PLChannelInfoBean &, PLDeviceInfoBean &device) { SDK_KeepAliveCheck(static_cast<uint32_t>(device.userId())); }},
    {"RecordingSearch", VMP_OP_VOD_QUERY,
     [](PLChannelInfoBean &channel, PLDeviceInfoBean &device) {
         std::vector<std::shared_ptr<PLFindData>> found;
         PLSDK::queryFindDataList(found, &channel, &device, PLPublicUtil::getTimeStructWithTimestamp(1700000000),
                                  PLPublicUtil::getTimeStructWithTimestamp(1700003600));
         EXPECT_TRUE(found.empty());
     }},
};

class SessionGone : public SessionTest, public ::testing::WithParamInterface<SessionGoneCase> {};

TEST_P(SessionGone, OneRefusalGivesOneLossOneLoginAndOneBinding)
{
    SimDevice &recorder = loggedInRecorder();
    const auto channel = channels.channelInfoWithDeviceId(device->deviceId(), 1);
    ASSERT_TRUE(channel);
    const int32_t oldUser = device->userId();
    devtest::DeviceStateLog told(manager->states());

    ASSERT_EQ(recorder.command("forget"), "forgot 1");
    GetParam().request(*channel, *device);
    ASSERT_TRUE(recorder.waitCount("bind admin", 2));
    manager->waitForQueuedWork();

    const std::vector<std::string> refused = recorder.lines("no session op ");
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(refused.front(), "no session op " + std::to_string(GetParam().op)) << "the request met the refusal";
    EXPECT_EQ(g_sessionLosses.load(), 1) << "the old session is given up once";
    EXPECT_EQ(lostAndBack(told), lostThenOnline(device->deviceId()));
    EXPECT_TRUE(recorder.seenExactly("login admin ok", 2));
    EXPECT_TRUE(recorder.seenExactly("bind admin", 2));
    EXPECT_EQ(recorder.command("bound"), "bound 1") << "the old session's binding went with it";
    EXPECT_TRUE(device->isDeviceOnLine());
    EXPECT_NE(device->userId(), oldUser);
}

INSTANTIATE_TEST_SUITE_P(Requests, SessionGone, ::testing::ValuesIn(kSessionGoneCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A recorder that stops answering (stopped, its connections open) is given up at the third failed
// keep-alive check, not before; once it answers again it is logged in and bound once more.
TEST_F(SessionTest, ASilentRecorderIsGivenUpAtTheThirdFailedCheck)
{
    SimDevice &recorder = loggedInRecorder();
    devtest::DeviceStateLog told(manager->states());
    const int32_t oldUser = device->userId();

    ASSERT_TRUE(recorder.pause());
    SDK_SetRequestWaitMs(50); // an answer that never comes is given up after 50 ms
    for (int check = 1; check <= 2; ++check) {
        SDK_KeepAliveCheck(static_cast<uint32_t>(oldUser));
        EXPECT_TRUE(device->isDeviceOnLine()) << "after failed check " << check;
    }
    EXPECT_EQ(g_sessionLosses.load(), 0);
    EXPECT_TRUE(told.said().isEmpty());
    SDK_KeepAliveCheck(static_cast<uint32_t>(oldUser));
    EXPECT_EQ(g_sessionLosses.load(), 1);
    EXPECT_FALSE(device->isDeviceOnLine());

    SDK_SetRequestWaitMs(0);
    ASSERT_TRUE(recorder.resume());
    ASSERT_TRUE(recorder.waitCount("bind admin", 2));
    manager->waitForQueuedWork();
    EXPECT_EQ(lostAndBack(told), lostThenOnline(device->deviceId()));
    EXPECT_TRUE(recorder.seenExactly("login admin ok", 2));
    EXPECT_EQ(recorder.command("bound"), "bound 1");
    EXPECT_TRUE(device->isDeviceOnLine());
}

} // namespace
