// The device manager's own rules, without a device: the list built from the stored rows with the
// demonstration device, look-ups, the demonstration play count, a camera's stream type, the cloud
// reconciliation and what it tells of a device that goes. The SDK is not initialised here, so every
// SDK call fails (13).
#include "ManagerStoresTest.h"

#include "devices/model/PLChannelInfoBean.h"
#include "foundation/PLSDKTypes.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Each test fills the manager's list from stored rows or from cloud devices built by hand, acts on
// it, and compares the list, the channel store and the log of told states. No login can succeed,
// so an online device is made by setting a user id on it, and tellState announces the result where
// a test needs that. Work the manager queues must be waited for before it is checked. Several
// tables build on the state left by the row before, so their rows cannot be reordered freely.
class DeviceManager : public devtest::ManagerStoresTest {
protected:
    // The address lies in a block reserved for documentation, so no real device is meant by it.
    // The password is empty, as no login here gets far enough to use it.
    void store(const QString &name, uint16_t port, bool demo = false)
    {
        storeDevice(name, port, QString(), QStringLiteral("192.0.2.1"), demo);
    }
    // One stored recorder, listed and offline.
    PLDeviceInfoManager::DevicePtr listedDevice()
    {
        store(QStringLiteral("nvr"), 8000);
        manager->initDeviceList();
        return manager->deviceInfoList().front();
    }
    // Each call makes a new device with a new record, so two calls with the same serial give equal
    // but distinct objects. The duplicate and reconciliation checks depend on that. Only the cloud
    // record is set, as a valid device has exactly one record.
    static PLDeviceInfoManager::DevicePtr cloudDevice(const QString &serial)
    {
        auto record = std::make_shared<PLCloudDeviceInfoBean>();
        record->serialNumber = serial;
        record->deviceName = serial;
        record->deviceVdName = serial;
        record->deviceUserName = QStringLiteral("admin");
        record->dynamicPassword = QStringLiteral("dyn");
        auto device = std::make_shared<PLDeviceInfoBean>();
        device->setCloudDeviceInfo(record);
        return device;
    }
};

TEST_F(DeviceManager, StartUpListsStoredDevicesOfflineAndTheDemonstrationDevicesFourChannels)
{
    store(QStringLiteral("plain"), 8000);
    store(QStringLiteral("demo"), 8001, true);
    manager->initDeviceList();
    const auto devices = manager->deviceInfoList();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_FALSE(devices[0]->isDeviceOnLine());
    // The type of an ordinary device stays 0 until it is known from a login. The demonstration
    // device is a recorder from the start and has its channels without one.
    EXPECT_EQ(devices[0]->DVRType(), 0);
    EXPECT_TRUE(channels.channelInfoListByDeviceId(devices[0]->deviceId()).empty());
    EXPECT_EQ(devices[1]->DVRType(), PLDeviceInfoBean::kRecorderType);
    const auto demo = channels.channelInfoListByDeviceId(devices[1]->deviceId());
    ASSERT_EQ(demo.size(), 4u);
    // Channel numbers start at 1 and list positions at 0: n = 3 reads demo[2] and expects
    // "IPCamera 03".
    for (int32_t n = 1; n <= 4; ++n) {
        const auto detail = demo[static_cast<size_t>(n - 1)]->channelDetailInfo();
        EXPECT_EQ(detail->channelIndex(), n);
        EXPECT_EQ(detail->channelName(), QStringLiteral("IPCamera 0%1").arg(n));
        EXPECT_EQ(detail->statusCode(), PLChannelDetailInfoBean::kStatusOffline);
    }
    // Look-ups: -1 finds the first offline device.
    EXPECT_EQ(manager->deviceInfoByUserId(-1), devices[0]);
    EXPECT_EQ(manager->deviceInfoByDeviceId(devices[1]->deviceId()), devices[1]);
    // An unknown id gives a null pointer, not a failure.
    EXPECT_FALSE(manager->deviceInfoByDeviceId(QStringLiteral("404")));
    EXPECT_TRUE(manager->loggedDeviceInfoList().empty());
}

TEST_F(DeviceManager, DemonstrationPlayCountNeverGoesBelowZeroAndThePlayingFlagFollowsIt)
{
    store(QStringLiteral("demo"), 8001, true);
    manager->initDeviceList();
    const auto device = manager->deviceInfoList().front();
    const auto local = device->localDeviceInfo();
    const auto demoChannels = channels.channelInfoListByDeviceId(device->deviceId());
    // Both lists take channels of the same demonstration device, so they move one shared count by
    // 1 or by 2.
    const PLDeviceInfoManager::ChannelList one = {demoChannels[0]};
    const PLDeviceInfoManager::ChannelList two = {demoChannels[0], demoChannels[1]};

    const struct {
        const char *name;
        std::function<void()> step;
        int32_t count;
        bool playing;
    } steps[] = {
        {"two start playing", [&] { manager->playingChannelList(two); }, 2, true},
        {"one stops: still playing", [&] { manager->noPlayingChannelList(one); }, 1, true},
        {"the last stops", [&] { manager->noPlayingChannelList(one); }, 0, false},
        {"a stop without its start stays at 0", [&] { manager->noPlayingChannelList(one); }, 0, false},
        {"about to play: counted and logged in", [&] { manager->loginPlayingChannelList(one); }, 1, true},
        {"its stop: idle again", [&] { manager->noPlayingChannelList(one); }, 0, false},
    };
    // The rows share the count and run in order: 2, 1, 0, then 0 again for the surplus stop, 1 and
    // 0. Had the surplus stop taken it to -1, the next start would give 0 and the device would not
    // count as playing.
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        s.step();
        EXPECT_EQ(manager->demoPlayCount(), s.count);
        EXPECT_EQ(local->isDemoPlaying(), s.playing);
    }
    // loginPlayingChannelList only queues its login, so the error code is there once the queue has
    // run.
    manager->waitForQueuedWork();
    EXPECT_EQ(device->lastErrorCode(), 13) << "the login was tried (the SDK is not initialised)";
}

TEST_F(DeviceManager, SavingAStreamTypeIsForCamerasOnly)
{
    store(QStringLiteral("cam"), 8000);
    store(QStringLiteral("nvr"), 8001);
    manager->initDeviceList();
    const auto camera = manager->deviceInfoList()[0];
    const auto recorder = manager->deviceInfoList()[1];
    // No login can report the type here, so it is set by hand. The other device keeps type 0 and
    // counts as a camera.
    recorder->setDVRType(PLDeviceInfoBean::kRecorderType);
    auto channel = std::make_shared<PLChannelInfoBean>();
    channel->setDeviceId(camera->deviceId());
    // Channels normally come with a login; this one is added by hand so that there is a pane
    // setting to follow the change.
    channels.addChannelInfoList({channel});

    EXPECT_FALSE(manager->saveDeviceLiveStreamType(recorder, 1));
    EXPECT_EQ(recorder->liveStreamType(), PLStreamType::kDefault);
    // The new type must reach two places: the channel already in memory and the stored row, from
    // which the next start builds its list.
    EXPECT_TRUE(manager->saveDeviceLiveStreamType(camera, 1));
    EXPECT_EQ(channel->previewInfoBean()->liveStreamType(), 1);
    EXPECT_EQ(localDevices->allLocalDeviceInfoList()[0]->liveStreamType(), 1) << "stored";
}

TEST_F(DeviceManager, ReconciliationDeletesEveryVanishedCloudDeviceAndKeepsTheOthers)
{
    const auto a = cloudDevice(QStringLiteral("SN-A"));
    const auto b = cloudDevice(QStringLiteral("SN-B"));
    const auto c = cloudDevice(QStringLiteral("SN-C"));
    const auto d = cloudDevice(QStringLiteral("SN-D"));
    for (const auto &device : {a, b, c, d}) {
        manager->insertCloudDeviceWithDeviceInfo(device);
    }
    // Recognised by its serial although the object is new, so the list stays at four.
    manager->insertCloudDeviceWithDeviceInfo(cloudDevice(QStringLiteral("SN-A"))); // listed already
    ASSERT_EQ(manager->deviceInfoList().size(), 4u);

    // B and C, neighbours, vanished; A comes with a new record; E is new.
    const auto newA = cloudDevice(QStringLiteral("SN-A"));
    const auto e = cloudDevice(QStringLiteral("SN-E"));
    // B and C stand next to each other on purpose: a walk that erased B and then stepped on would
    // skip C. A is passed as a new object and E has not been seen before.
    manager->reloadCloudDeviceListAndChannelListWithDeviceList({newA, d, e});
    manager->waitForQueuedWork();

    const auto listed = manager->deviceInfoList();
    ASSERT_EQ(listed.size(), 3u);
    // Compares pointers: the listed device is still the first object, so whoever holds it sees the
    // new record too.
    EXPECT_EQ(listed[0], a) << "kept its identity";
    EXPECT_EQ(listed[0]->cloudDeviceInfo(), newA->cloudDeviceInfo()) << "took the new record";
    EXPECT_EQ(listed[1], d);
    // Kept devices stay in their old order and new ones go to the end.
    EXPECT_EQ(listed[2], e);

    // Bad records: both or neither part are not valid devices.
    auto both = cloudDevice(QStringLiteral("SN-X"));
    both->setLocalDeviceInfo(std::make_shared<PLLocalDeviceInfoBean>());
    const struct {
        const char *name;
        const PLDeviceInfoBean *device;
        bool valid;
    } records[] = {{"cloud", e.get(), true}, {"both", both.get(), false}, {"none", nullptr, false}};
    for (const auto &r : records) {
        SCOPED_TRACE(r.name);
        // The check is static and accepts a null pointer, which it reports as not valid.
        EXPECT_EQ(PLDeviceInfoManager::verifyDeviceInfo(r.device), r.valid);
    }
    manager->deleteAllCloudDevice();
    manager->waitForQueuedWork();
    EXPECT_TRUE(manager->deviceInfoList().empty());
}

TEST_F(DeviceManager, NetworkTestFailureAndLogoutOfAnOfflineDeviceReportTheCode)
{
    const auto device = listedDevice();
    PLError error;
    EXPECT_FALSE(
        manager->setNetworkDiagnosisWithDeviceInfo(device, 1024, 10, 5, QString(300, QLatin1Char('u')), &error));
    EXPECT_EQ(error.code, 13);
    PLError logoutError;
    // Being offline does not cut the logout short: it still asks the SDK, and the caller gets the
    // SDK's code.
    EXPECT_FALSE(manager->logoutDevice(device, &logoutError));
    EXPECT_EQ(logoutError.code, 13);
    EXPECT_FALSE(device->isDeviceOnLine());
}

// Every way an online device goes is told once, as lost; a device that was offline already, or
// another SDK user's loss, is told nothing and changes nothing.
TEST_F(DeviceManager, EachWayAnOnlineDeviceGoesIsToldOnceAsLost)
{
    // An invented user with no session behind it. The SDK's logout of it fails, and the device
    // must go offline all the same.
    constexpr int32_t kUser = 100000007;
    const auto device = listedDevice();
    const QString id = device->deviceId();
    devtest::DeviceStateLog log(manager->states());

    using Action = std::function<void(PLDeviceInfoManager &)>;
    const struct {
        const char *what;
        bool online;
        Action action;
        // Whether a lost notice is expected; if not, the log has to stay empty.
        bool told;
    } cases[] = {
        {"its SDK user's keep-alive lost", true, [](PLDeviceInfoManager &m) { m.offlineDeviceWithUserId(kUser); },
         true},
        {"another SDK user's keep-alive lost", true,
         [](PLDeviceInfoManager &m) { m.offlineDeviceWithUserId(kUser + 1); }, false},
        {"a loss named by the offline user id", false,
         [](PLDeviceInfoManager &m) { m.offlineDeviceWithUserId(PLDeviceInfoBean::kOfflineUserId); }, false},
        {"a change of network", true,
         [](PLDeviceInfoManager &m) {
             m.offlineAllDevice();
             m.waitForQueuedWork();
         },
         true},
        {"a change of network, offline already", false,
         [](PLDeviceInfoManager &m) {
             m.offlineAllDevice();
             m.waitForQueuedWork();
         },
         false},
        {"a logout", true, [&](PLDeviceInfoManager &m) { m.logoutDevice(device); }, true},
        {"a logout, offline already", false, [&](PLDeviceInfoManager &m) { m.logoutDevice(device); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case sets its own starting point, so unlike the step tables these rows do not
        // depend on each other.
        device->setUserId(c.online ? kUser : PLDeviceInfoBean::kOfflineUserId);
        // Brings the told state in line with the id just set. That may itself tell something,
        // which is why the log is cleared only afterwards.
        manager->tellState(*device);
        log.clear();
        c.action(*manager);
        EXPECT_EQ(log.said(), c.told ? QStringList{devtest::DeviceStateLog::said(
                                           PLDeviceState::lost(PLDeviceState::Why::Unreachable), id)}
                                     : QStringList{});
        // An online device stays online only when no loss was told: the loss of another user,
        // kUser + 1, leaves it as it was.
        EXPECT_EQ(device->isDeviceOnLine(), c.online && !c.told);
    }
}

// A device's state moves between online, connecting and lost as its logins are asked for and
// answered and its session goes; each change is told once, in order, and nothing else is.
TEST_F(DeviceManager, EachChangeOfADevicesStateIsToldOnceInTheOrderMade)
{
    constexpr int32_t kUser = 100000007;
    const auto device = listedDevice();
    const QString id = device->deviceId();
    devtest::DeviceStateLog log(manager->states());
    // A hold keeps an offline device connecting until it is reset, and with two holds open only
    // the last reset ends that. They are declared outside the table because they stay open across
    // several steps.
    PLDeviceInfoManager::LoginHold first;
    PLDeviceInfoManager::LoginHold second;

    using Why = PLDeviceState::Why;
    const PLDeviceState unreachable = PLDeviceState::lost(Why::Unreachable);
    const struct {
        const char *what;
        std::function<void()> step;
        // The state after the step, which need not have been told by it. A session outranks an
        // open hold, so a login asked for while online changes nothing, and a session lost under
        // such a hold goes to lost, not back to connecting.
        PLDeviceState state;
        std::vector<PLDeviceState> told;
    } steps[] = {
        {"listed, never logged in", [] {}, unreachable, {}},
        {"a login asked for",
         [&] { first = manager->holdPendingLogin({device}); },
         PLDeviceState::connecting(),
         {PLDeviceState::connecting()}},
        {"another asked meanwhile",
         [&] {
             // The same device is given twice in one hold, so resetting that hold must release
             // both entries, or the device would stay connecting for good.
             second = manager->holdPendingLogin({device, device});
         },
         PLDeviceState::connecting(),
         {}},
        {"the first answered, the other awaited", [&] { first.reset(); }, PLDeviceState::connecting(), {}},
        {"the last answered with no session", [&] { second.reset(); }, unreachable, {unreachable}},
        {"a login that fails as before (no SDK here)", [&] { manager->loginDevice(device); }, unreachable, {}},
        {"a walk of logins, each failing",
         [&] {
             // Unlike the direct login in the step before, a walk holds its devices as pending, so
             // a failure is told as connecting and then lost, even though the device ends where it
             // began.
             manager->loginDeviceList({device});
             manager->waitForQueuedWork();
         },
         unreachable,
         {PLDeviceState::connecting(), unreachable}},
        {"a session",
         [&] {
             // Setting the user id tells nobody; the change is announced by tellState.
             device->setUserId(kUser);
             manager->tellState(*device);
         },
         PLDeviceState::online(),
         {PLDeviceState::online()}},
        {"told again, unchanged", [&] { manager->tellState(*device); }, PLDeviceState::online(), {}},
        {"a login asked for while online",
         [&] { first = manager->holdPendingLogin({device}); },
         PLDeviceState::online(),
         {}},
        {"its session given up, that hold still open",
         [&] { manager->offlineDeviceWithUserId(kUser); },
         unreachable,
         {unreachable}},
        {"that hold let go", [&] { first.reset(); }, unreachable, {}},
    };
    // Steps run in order, and each starts from the state and the holds the previous one left.
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        // Cleared before the step, so a notice is counted for the step that caused it.
        log.clear();
        step.step();
        EXPECT_EQ(device->state(), step.state) << device->state().describe().toStdString();
        QStringList told;
        for (const PLDeviceState &state : step.told) {
            told << devtest::DeviceStateLog::said(state, id);
        }
        EXPECT_EQ(log.said(), told);
    }
}

// Why a failed login leaves a device lost, from the SDK's code, and the word each state shows.
TEST(DeviceState, ALoginsCodeSaysWhyAndEachStateHasItsWord)
{
    using Why = PLDeviceState::Why;
    // The codes fall into three groups: the password, a device that answered but refused, and no
    // connection at all. The final row, -1, shows that a code without a rule of its own counts as
    // unreachable.
    const struct {
        int32_t code;
        Why why;
        const char *word;
    } cases[] = {
        {VOLDEX_ERR_USER_PASSWORD, Why::WrongPassword, PLDeviceState::kWrongPasswordText},
        {VOLDEX_ERR_PASSWORD_CHANGED, Why::WrongPassword, PLDeviceState::kWrongPasswordText},
        {VOLDEX_ERR_DEVICE_REFUSED, Why::Refused, PLDeviceState::kRefusedText},
        {VOLDEX_ERR_LOGIN_LIMIT, Why::Refused, PLDeviceState::kRefusedText},
        {VOLDEX_ERR_NO_PERMISSION, Why::Refused, PLDeviceState::kRefusedText},
        {VOLDEX_ERR_CONN_REFUSED, Why::Unreachable, PLDeviceState::kUnreachableText},
        {VOLDEX_ERR_UNREACHABLE, Why::Unreachable, PLDeviceState::kUnreachableText},
        {VOLDEX_ERR_CONN_TIMEOUT, Why::Unreachable, PLDeviceState::kUnreachableText},
        {VOLDEX_ERR_LOCAL_IP, Why::Unreachable, PLDeviceState::kUnreachableText},
        {VOLDEX_ERR_NOT_INIT, Why::Unreachable, PLDeviceState::kUnreachableText},
        {-1, Why::Unreachable, PLDeviceState::kUnreachableText},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(PLDeviceState::whyOfLoginCode(c.code), c.why);
        // Compares the characters, not the pointers, so it does not matter whether both sides are
        // the same constant.
        EXPECT_STREQ(PLDeviceState::lost(c.why).wordKey(), c.word);
    }
    EXPECT_STREQ(PLDeviceState::online().wordKey(), PLDeviceState::kOnlineText);
    EXPECT_STREQ(PLDeviceState::connecting().wordKey(), PLDeviceState::kConnectingText);
}

// The periodic re-login is told once a pass, with a device that stays online too (whose lost
// streams no login would bring back).
TEST_F(DeviceManager, EachReloginPassIsToldOnceAndChangesNoOnlineDevice)
{
    constexpr int32_t kUser = 100000007;
    const auto device = listedDevice();
    // No tellState follows, so the online state has not been announced; the checks below show that
    // a pass does not announce it either.
    device->setUserId(kUser);
    devtest::DeviceStateLog log(manager->states());
    // The log is not cleared between passes, so its counts grow with the pass number: 1 after the
    // first, 2 after the second.
    for (int pass = 1; pass <= 2; ++pass) {
        manager->updateLoginAllDevice();
        manager->waitForQueuedWork();
        EXPECT_EQ(log.said().count(QStringLiteral("pass")), pass);
        EXPECT_EQ(log.said().size(), pass) << "nothing else told";
        // The id is unchanged, so the pass neither logged the device out nor tried a new login,
        // which could only have failed here.
        EXPECT_EQ(device->userId(), kUser);
    }
}

} // namespace
