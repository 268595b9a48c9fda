// The device manager and the SDK bridge against recorder-sim and camera-sim processes: stored
// devices logged in once each, refused passwords, the reachability pass, live starts with their
// stream-type fall-back, recording searches and playback commands, cameras, and the alarm pull.
#include "DeviceSimSupport.h"

#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLFindData.h"
#include "foundation/PLCodeManager.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLPublicUtil.h"
#include "foundation/widgets/WToast.h"

#include "media_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>

#include <atomic>
#include <set>

namespace {

using devtest::ManagerTest;
using devtest::SimDevice;

// Each test starts recorder or camera processes through sim(), stores or logs in devices that
// point at their ports, and then drives the manager and the PLSDK calls. Results are compared from
// several sides: the device and channel objects, the states told to listeners, and the lines a
// simulator printed, whose counts tell one request from a retry. Logins and network passes run on
// a queue, so waitForQueuedWork comes before their results are read. Simulator lines arrive later
// than the call that caused them, so tests wait for a count before they index into the lines.
constexpr int32_t kFirstSdkUser = 100000001;
constexpr int32_t kRecorderChannels = 4;

// Toasts on screen that show the text.
std::set<QWidget *> toastsWith(const QString &text)
{
    // A set holds a toast once even if two of its labels carry the text. The pointers serve as
    // identities, so that toasts from before an action can be subtracted from those after it.
    std::set<QWidget *> found;
    // A toast need not have a parent, so the search goes through every widget of the application
    // and not down from a window.
    for (QWidget *widget : QApplication::allWidgets()) {
        if (qobject_cast<WToast *>(widget) == nullptr) {
            continue;
        }
        for (const QLabel *label : widget->findChildren<QLabel *>()) {
            if (label->text() == text) {
                found.insert(widget);
            }
        }
    }
    return found;
}

// ---- logins -------------------------------------------------------------------------------------

class DeviceLogin : public ManagerTest {};

TEST_F(DeviceLogin, StoredDevicesLogInOnceEachWithTheRecordersChannels)
{
    SimDevice &first = sim();
    SimDevice &second = sim();
    ASSERT_TRUE(first.startRecorder({"--channels", "4"}));
    ASSERT_TRUE(second.startRecorder({"--channels", "2", "--ip-channels", "1"}));
    storeDevice(QStringLiteral("front"), first.loginPort());
    storeDevice(QStringLiteral("back"), second.loginPort());
    // Attached before the first login, or the connecting notices would be missed.
    devtest::DeviceStateLog told(manager->states());

    manager->initDeviceList();
    manager->loginAllDevice();
    manager->loginAllDevice(); // a second walk finds them logged in or being logged in
    // User ids, channels and states are settled only when the queued logins have run; reading them
    // earlier would race with the logins.
    manager->waitForQueuedWork();

    const auto devices = manager->deviceInfoList();
    ASSERT_EQ(devices.size(), 2u);
    std::set<int32_t> users;
    for (const auto &device : devices) {
        SCOPED_TRACE(device->getDeviceName().toStdString());
        // Only a lower bound: the test relies on no order in which the two logins finish. The set
        // of ids below proves that each device has a user of its own.
        EXPECT_GE(device->userId(), kFirstSdkUser);
        users.insert(device->userId());
        EXPECT_EQ(device->DVRType(), PLDeviceInfoBean::kRecorderType);
        EXPECT_EQ(device->lastErrorCode(), 0);
    }
    EXPECT_EQ(users.size(), 2u);
    // One accepted login although loginAllDevice ran twice: the second walk opened no extra
    // session.
    EXPECT_TRUE(first.seenExactly("login admin ok", 1u));
    EXPECT_TRUE(second.seenExactly("login admin ok", 1u));
    EXPECT_EQ(devices[0]->IPChanNum(), kRecorderChannels);

    // The channels as the recorders list them, in their order, online.
    const struct {
        // Index into devices. It relies on the list keeping the order of storing: 0 is "front", 1
        // is "back".
        size_t device;
        std::vector<QString> names;
    } expected[] = {
        {0, {"Camera 01", "Camera 02", "Camera 03", "Camera 04"}},
        {1, {"Camera 01", "Camera 02", "IP Camera 1"}},
    };
    for (const auto &e : expected) {
        const auto listed = channels.channelInfoListByDeviceId(devices[e.device]->deviceId());
        // An assertion that ends the test, because the loop indexes e.names with positions of the
        // listed channels.
        ASSERT_EQ(listed.size(), e.names.size());
        for (size_t i = 0; i < listed.size(); ++i) {
            const auto detail = listed[i]->channelDetailInfo();
            EXPECT_EQ(detail->channelName(), e.names[i]);
            // Recorder channels count from 1 without a gap between the kinds: on the second
            // recorder "IP Camera 1" sits at list position 2 and has index 3.
            EXPECT_EQ(detail->channelIndex(), static_cast<int32_t>(i + 1));
            EXPECT_EQ(detail->statusCode(), PLChannelDetailInfoBean::kStatusOnline);
            // A channel made by the login starts with the stream type of its device.
            EXPECT_EQ(listed[i]->previewInfoBean()->liveStreamType(), devices[e.device]->liveStreamType());
        }
    }
    // Whether the IP channel counts in this number is left open; the three names compared above
    // already pin the channel list.
    EXPECT_TRUE(devices[1]->IPChanNum() >= 2);
    const QStringList said = told.said();
    for (const auto &device : devices) {
        const QString id = device->deviceId();
        // Notices of the two devices may interleave, so the order is checked per device. The
        // leading space and the end anchor keep id 1 from also matching a notice for id 11.
        EXPECT_EQ(said.filter(QRegularExpression(QStringLiteral(" %1$").arg(id))),
                  (QStringList{devtest::DeviceStateLog::said(PLDeviceState::connecting(), id),
                               devtest::DeviceStateLog::said(PLDeviceState::online(), id)}))
            << "each device is told connecting, then online, once";
    }
}

TEST_F(DeviceLogin, RefusedPasswordGivesTheSdkCodeAndTellsTheDeviceLost)
{
    SimDevice &recorder = sim();
    ASSERT_TRUE(recorder.startRecorder({}));
    storeDevice(QStringLiteral("gate"), recorder.loginPort(), QStringLiteral("not-the-password"));
    devtest::DeviceStateLog told(manager->states());
    // The list is built but no walk of logins is started, so the direct loginDevice call below is
    // the only login and hands its error back to the caller.
    manager->initDeviceList();
    const auto device = manager->deviceInfoList().front();

    PLError error;
    {
        // The capture lives only in this block, so it holds the lines of this one login.
        devtest::LogCapture log;
        manager->loginDevice(device, &error);
        // Checked first: with nothing captured, the search for the password would succeed without
        // proving anything.
        EXPECT_FALSE(log.linesWith("localLogin").empty());
        EXPECT_EQ(log.linesWith("not-the-password"), std::vector<std::string>{}) << "no password in a log line";
    }
    // The refusal has to arrive in two places, the caller's PLError and the device's own last
    // error, with the same code.
    EXPECT_EQ(error.code, 101);
    EXPECT_EQ(error.message, PLCodeManager::errorStringByCode(101));
    EXPECT_FALSE(error.message.isEmpty());
    EXPECT_FALSE(device->isDeviceOnLine());
    EXPECT_EQ(device->lastErrorCode(), 101);
    // A direct loginDevice tells no connecting state. The device was offline before, yet it is
    // told lost, because the reason changed from unreachable to a wrong password.
    EXPECT_EQ(told.said(), QStringList{devtest::DeviceStateLog::said(
                               PLDeviceState::lost(PLDeviceState::Why::WrongPassword), device->deviceId())});
    EXPECT_EQ(device->state(), PLDeviceState::lost(PLDeviceState::Why::WrongPassword));
    EXPECT_TRUE(channels.channelInfoListByDeviceId(device->deviceId()).empty());
}

TEST_F(DeviceLogin, AddingRefusesBadRecordsAndDuplicatesBeforeAnyLogin)
{
    SimDevice &recorder = sim();
    ASSERT_TRUE(recorder.startRecorder({}));
    // Builds a new record on each call, so two devices with equal data share no object. The port
    // is read from the running recorder, which must therefore be started first.
    const auto local = [&](const QString &password, const QString &address = QStringLiteral("127.0.0.1")) {
        auto info = std::make_shared<PLLocalDeviceInfoBean>();
        info->setDeviceName(QStringLiteral("added"));
        info->setIp(address);
        info->setPort(recorder.loginPort());
        info->setDeviceUserName(QStringLiteral("admin"));
        info->setPassword(password);
        return info;
    };

    auto both = std::make_shared<PLDeviceInfoBean>();
    both->setLocalDeviceInfo(local(QLatin1String(devtest::kDevicePassword)));
    // An empty cloud record is enough: a device must have exactly one of the two records, whatever
    // they contain.
    both->setCloudDeviceInfo(std::make_shared<PLCloudDeviceInfoBean>());
    auto neither = std::make_shared<PLDeviceInfoBean>();
    auto refused = std::make_shared<PLDeviceInfoBean>();
    refused->setLocalDeviceInfo(local(QStringLiteral("wrong")));
    auto good = std::make_shared<PLDeviceInfoBean>();
    good->setLocalDeviceInfo(local(QLatin1String(devtest::kDevicePassword)));
    // Equal in content to the device added before it but a different object, so a comparison of
    // pointers would not find the duplicate.
    auto again = std::make_shared<PLDeviceInfoBean>();
    again->setLocalDeviceInfo(local(QLatin1String(devtest::kDevicePassword)));
    // Gives the same loopback host in another spelling. A comparison of the address texts alone
    // would let it in as a second device.
    const auto spelledAs = [&](const char *address) {
        auto device = std::make_shared<PLDeviceInfoBean>();
        device->setLocalDeviceInfo(local(QLatin1String(devtest::kDevicePassword), QLatin1String(address)));
        return device;
    };

    const struct {
        const char *name;
        std::shared_ptr<PLDeviceInfoBean> device;
        int32_t code;
        const char *text; // a localisation key, or null for the SDK code's text
        // Size of the manager's list after this case, counting what earlier cases added.
        size_t listed;
    } cases[] = {
        {"both records", both, PLError::kApplicationRefusal, PLDeviceInfoManager::kUnknownErrorText, 0},
        {"neither record", neither, PLError::kApplicationRefusal, PLDeviceInfoManager::kUnknownErrorText, 0},
        {"login refused", refused, 101, nullptr, 0},
        {"added", good, 0, nullptr, 1},
        {"already listed", again, PLError::kApplicationRefusal, PLDeviceInfoManager::kDeviceExistsText, 1},
        {"listed as localhost", spelledAs("localhost"), PLError::kApplicationRefusal,
         PLDeviceInfoManager::kDeviceExistsText, 1},
        {"listed as 127.1", spelledAs("127.1"), PLError::kApplicationRefusal, PLDeviceInfoManager::kDeviceExistsText,
         1},
    };
    // The order of the rows matters. The refused login comes before the good one at the same
    // address, so a failed add that left its device in the list would turn "added" into a
    // duplicate. The three duplicate rows need the good device to be listed already.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PLError error;
        manager->addDevice(c.device, &error);
        EXPECT_EQ(error.code, c.code);
        // Refusals by the manager carry a localised text, refusals by the SDK the text of their
        // code, here 101. For the successful row with code 0 the message is not checked.
        if (c.text) {
            EXPECT_EQ(error.message, PLLocalizedString(c.text));
        } else if (c.code != 0) {
            EXPECT_EQ(error.message, PLCodeManager::errorStringByCode(c.code));
        }
        EXPECT_EQ(manager->deviceInfoList().size(), c.listed);
    }
    // The wrong password did reach the recorder but is no accepted login, so the single "ok" line
    // belongs to the row "added".
    EXPECT_TRUE(recorder.seenExactly("login admin ok", 1u)) << "refusals made no login";
    EXPECT_EQ(localDevices->allLocalDeviceInfoList().size(), 1u) << "only the added device is stored";
}

// Reachability changed: each device is logged out of the SDK before it is marked offline, and the
// logins requested afterwards find every device offline.
TEST_F(DeviceLogin, OfflinePassThenLoginAllLogsEachDeviceOutAndInOnce)
{
    constexpr size_t kDevices = 3;
    std::vector<SimDevice *> recorders;
    for (size_t i = 0; i < kDevices; ++i) {
        recorders.push_back(&sim());
        ASSERT_TRUE(recorders.back()->startRecorder({"--channels", "1"}));
        storeDevice(QStringLiteral("dev %1").arg(i), recorders.back()->loginPort());
    }
    manager->initDeviceList();
    manager->loginAllDevice();
    manager->waitForQueuedWork();
    // The SDK users of the first round, kept to prove that the second round got new ones and that
    // the old ones have ended.
    std::set<int32_t> before;
    for (const auto &device : manager->deviceInfoList()) {
        // An offline device would put the offline id into the set and make the later comparisons
        // meaningless.
        ASSERT_TRUE(device->isDeviceOnLine());
        before.insert(device->userId());
    }

    // Attached after the first round, so it records only what the offline pass and the new logins
    // tell.
    devtest::DeviceStateLog told(manager->states());
    manager->offlineAllDevice();
    manager->loginAllDevice(); // requested right after: waits for the pass
    manager->waitForQueuedWork();

    for (size_t i = 0; i < kDevices; ++i) {
        SCOPED_TRACE(i);
        // The counts run from the start of the process: two accepted logins are the first round
        // plus the new one, with one logout between. A login that overtook the pass would find its
        // device still online and skip it, leaving the count at 1.
        EXPECT_TRUE(recorders[i]->seenExactly("logout admin", 1u));
        EXPECT_TRUE(recorders[i]->seenExactly("login admin ok", 2u));
    }
    const QStringList said = told.said();
    for (const auto &device : manager->deviceInfoList()) {
        EXPECT_TRUE(device->isDeviceOnLine());
        EXPECT_EQ(before.count(device->userId()), 0u) << "a new SDK user";
        const QStringList own = said.filter(QRegularExpression(QStringLiteral(" %1$").arg(device->deviceId())));
        const QString id = device->deviceId();
        EXPECT_EQ(own,
                  (QStringList{devtest::DeviceStateLog::said(PLDeviceState::lost(PLDeviceState::Why::Unreachable), id),
                               devtest::DeviceStateLog::said(PLDeviceState::connecting(), id),
                               devtest::DeviceStateLog::said(PLDeviceState::online(), id)}))
            << "told lost, connecting, then online";
        // The channels must come back online together with their device, not stay as the offline
        // pass left them.
        for (const auto &channel : channels.channelInfoListByDeviceId(device->deviceId())) {
            EXPECT_EQ(channel->channelDetailInfo()->statusCode(), PLChannelDetailInfoBean::kStatusOnline);
        }
    }
    for (int32_t user : before) {
        // A return of 0 means that the SDK knows no such user. For a user still logged in this
        // call would end the session, so it comes after the other checks.
        EXPECT_EQ(VOLDEX_Logout(user), 0) << "the old SDK user is gone";
    }
}

// A pane of an offline device shows why its login failed, even after a later call on the device (a
// logout of the offline SDK user) failed for a reason of its own.
TEST_F(DeviceLogin, OfflinePaneShowsTheLoginsFailureNotALaterCallsOne)
{
    storeDevice(QStringLiteral("gone"), 1); // nothing listens on port 1: the connection is refused
    manager->initDeviceList();
    manager->loginAllDevice();
    manager->waitForQueuedWork();
    ASSERT_EQ(manager->deviceInfoList().size(), 1u);
    // The raw pointer stays valid because the manager keeps the device listed for the whole test.
    PLDeviceInfoBean *device = manager->deviceInfoList().front().get();
    ASSERT_FALSE(device->isDeviceOnLine());
    // Read now, since the logout below replaces the device's last error with its own.
    const int32_t loginFailure = device->lastErrorCode();
    ASSERT_NE(loginFailure, 0);
    // Goes straight to the SDK and not through the manager, so only the device's last error
    // changes.
    PLSDK::logout(device);
    ASSERT_NE(device->lastErrorCode(), loginFailure) << "the logout left its own failure";

    // A bare channel and null callbacks will do: for an offline device the start ends with an
    // error before any stream exists.
    PLChannelInfoBean channel;
    PLSDK::startLive(&channel, device, nullptr, nullptr, nullptr, nullptr);
    // The device's last error is a different code by now, so the login's failure must have been
    // kept apart from it.
    EXPECT_EQ(channel.previewInfoBean()->lastErrorCode(), loginFailure);
}

// ---- live view ----------------------------------------------------------------------------------

std::atomic<int> g_pictures{0};

// A plain function that captures nothing, hence the global counter. It is atomic so that the SDK
// may call this on a thread of its own while the test polls the count.
int32_t countPicture(int32_t, tagVOLDEXPictureData *, int64_t, int64_t)
{
    g_pictures.fetch_add(1);
    return 0;
}

// What happened to the device before the start.
enum class BeforeStart {
    Nothing,
    LoggedOut,        // the device is logged out first
    SessionForgotten, // the recorder forgot the session (as after its restart)
    RecorderGone,     // the recorder ended: its port refuses the connection
};

// One row of the table below, filled in by position, so a new field must be added to every row at
// the same place. The name becomes part of the test's name and may hold only letters, digits and
// underscores.
struct LiveCase {
    const char *name;
    // Comma-separated types, or empty when the recorder refuses none.
    const char *refused; // --refuse-stream-types
    int32_t streamType;  // liveStreamType asked for
    BeforeStart before;
    // 0 when nothing plays, both after a failed start and after a stop.
    int32_t playing;    // liveStreamTypePlaying afterwards
    bool fails;         // lastErrorCode not 0
    size_t refusedSeen; // "live refused" lines of the recorder
    size_t startsSeen;  // "live start" lines
    size_t toasts;      // fall-back toasts
};

class LiveStart : public ManagerTest, public ::testing::WithParamInterface<LiveCase> {};

TEST_P(LiveStart, FallsBackFromTheFluentStreamTheRecorderRefusedOnly)
{
    const LiveCase &c = GetParam();
    const std::string dir = (apptest::tempRoot() + QStringLiteral("/live-clip")).toStdString();
    // All cases use the same directory; creating it again when it exists is no error.
    std::filesystem::create_directories(dir);
    mediafix::ClipSpec spec;
    spec.seconds = 2;
    mediafix::Clip clip;
    std::string error;
    ASSERT_TRUE(mediafix::MakeClip(VOLDEX_FFMPEG, dir, spec, &clip, &error)) << error;

    SimDevice &recorder = sim();
    std::vector<std::string> options = {"--channels", "2", "--media", clip.path};
    // With nothing to refuse the option is left out altogether, not passed with an empty value.
    if (c.refused[0] != '\0') {
        options.insert(options.end(), {"--refuse-stream-types", c.refused});
    }
    ASSERT_TRUE(recorder.startRecorder(options));
    const auto device = loggedIn(QStringLiteral("live"), recorder.loginPort());
    // Without a session every case would take the path of an offline device, and the expected
    // codes would say nothing about stream types.
    ASSERT_TRUE(device->isDeviceOnLine());
    const auto channel = channels.channelInfoWithDeviceId(device->deviceId(), 1);
    ASSERT_TRUE(channel);
    const auto preview = channel->previewInfoBean();
    // Set after the login, because the login gives the channel the stream type of its device.
    preview->setLiveStreamType(c.streamType);
    switch (c.before) {
    case BeforeStart::Nothing:
        break;
    case BeforeStart::LoggedOut:
        ASSERT_TRUE(manager->logoutDevice(device));
        break;
    case BeforeStart::SessionForgotten:
        // The reply confirms that exactly one session, the login above, was dropped. The test
        // leaves the device object alone, so the start goes out with a user the recorder no longer
        // knows.
        ASSERT_EQ(recorder.command("forget"), "forgot 1");
        break;
    case BeforeStart::RecorderGone:
        recorder.stop();
        break;
    }
    const QString fallbackText = PLLocalizedString(PLSDK::kStreamFallbackText);
    // Toasts of an earlier case may still be up, as they close only after some seconds. They are
    // remembered here and taken out of the count later.
    const std::set<QWidget *> toastsBefore = toastsWith(fallbackText);
    // The counter is shared by all cases, so pictures of an earlier one must not count for this
    // one.
    g_pictures = 0;

    PLSDK::startLive(channel.get(), device.get(), countPicture, nullptr, nullptr, nullptr);
    // Read directly after the start, before another SDK call can replace the last error.
    const int32_t sdkCode = VOLDEX_GetLastError();
    apptest::spin(50); // the fall-back toast was handed to the GUI thread before the retry
    // Counted now: a toast closes by itself a few seconds after it shows.
    std::set<QWidget *> toastsAfter = toastsWith(fallbackText);
    for (QWidget *w : toastsBefore) {
        toastsAfter.erase(w);
    }
    EXPECT_EQ(toastsAfter.size(), c.toasts);

    // The fall-back does not rewrite the choice: in the first row 3 stays the type asked for while
    // 2 is the type playing.
    EXPECT_EQ(preview->liveStreamType(), c.streamType);
    EXPECT_EQ(preview->liveStreamTypePlaying(), c.playing);
    EXPECT_EQ(preview->loadingTimeOutCnt(), 0);
    // This branch has to come first: the row is also marked as failing, but its code is set by
    // PLSDK without asking the SDK, so it would not equal sdkCode.
    if (c.before == BeforeStart::LoggedOut) {
        EXPECT_EQ(preview->lastErrorCode(), PLSDK::kDeviceOfflineCode);
    } else if (c.fails) {
        EXPECT_NE(preview->lastErrorCode(), 0);
        EXPECT_EQ(preview->lastErrorCode(), sdkCode) << "the SDK's code";
    } else if (c.before == BeforeStart::SessionForgotten) {
        // The SDK did fail, yet the row is not marked as failing: the pane's own error stays 0
        // although nothing plays.
        EXPECT_EQ(sdkCode, PLSDK::kUnknownUserCode);
        EXPECT_EQ(preview->lastErrorCode(), 0) << "the device's loss and new login speak for the pane";
    } else {
        EXPECT_EQ(preview->lastErrorCode(), 0);
        EXPECT_TRUE(recorder.waitCount("live start", 1));
        // Ends with the first picture; the long limit only leaves room for a slow machine.
        EXPECT_TRUE(apptest::waitUntil([] { return g_pictures.load() > 0; }, 60000))
            << "pictures reach the registered callback";
        PLSDK::stopLive(channel.get());
        EXPECT_EQ(preview->liveStreamTypePlaying(), 0);
    }
    // Checked for every case, because a retry that should not happen would show here as a second
    // refusal or as an unexpected start.
    EXPECT_TRUE(recorder.seenExactly("live refused", c.refusedSeen));
    EXPECT_TRUE(recorder.seenExactly("live start", c.startsSeen));
}

// Only a refused type 3 leads to another try. In the first row 3 is refused once, 2 is then
// served, and one toast appears. In the second row 2 and 3 would be served, and in the third 1
// would be, yet the refused request stays the only one.
const LiveCase kLiveCases[] = {
    {"FluentRefusedBalancedServed", "3", 3, BeforeStart::Nothing, 2, false, 1, 1, 1},
    {"ClearRefusedNoRetry", "1", 1, BeforeStart::Nothing, 0, true, 1, 0, 0},
    {"BalancedRefusedNoRetry", "2,3", 2, BeforeStart::Nothing, 0, true, 1, 0, 0},
    {"OfflineDeviceAsksNothing", "", 3, BeforeStart::LoggedOut, 0, true, 0, 0, 0},
    // Refusals that say nothing of the stream type: no other type is tried, no toast.
    {"FluentOnAForgottenSessionNoRetry", "", 3, BeforeStart::SessionForgotten, 0, false, 0, 0, 0},
    {"FluentWithTheRecorderGoneNoRetry", "", 3, BeforeStart::RecorderGone, 0, true, 0, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Types, LiveStart, ::testing::ValuesIn(kLiveCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- recordings and playback --------------------------------------------------------------------

class Recordings : public ManagerTest {};

TEST_F(Recordings, SearchFallsBackToBalancedAndPlaybackCommandsReachTheRecorder)
{
    // The recordings start here and the third one ends 180 seconds later, at 1700000180. The
    // search window, from 60 seconds before to 3600 after, therefore holds all three.
    constexpr int32_t kFirstRecording = 1700000000;
    SimDevice &recorder = sim();
    ASSERT_TRUE(recorder.startRecorder({"--channels", "2", "--refuse-stream-types", "3", "--recordings", "3",
                                        "--recording-start", std::to_string(kFirstRecording)}));
    const auto device = loggedIn(QStringLiteral("archive"), recorder.loginPort());
    const auto channel = channels.channelInfoWithDeviceId(device->deviceId(), 1);
    ASSERT_TRUE(channel);
    const auto preview = channel->previewInfoBean();
    preview->setRecordingStreamType(3);

    std::vector<std::shared_ptr<PLFindData>> found;
    PLSDK::queryFindDataList(found, channel.get(), device.get(),
                             PLPublicUtil::getTimeStructWithTimestamp(kFirstRecording - 60),
                             PLPublicUtil::getTimeStructWithTimestamp(kFirstRecording + 3600));
    // The first query, for type 3, came back empty, but the successful second one leaves no error
    // behind.
    EXPECT_EQ(preview->lastErrorCode(), 0);
    EXPECT_EQ(preview->recordingStreamTypePlaying(), 2);
    // Ends the test on a short list, since found[0] and found[2] are read below.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(PLPublicUtil::getTimestampWithTimeStruct(found[0]->startTime), kFirstRecording);
    EXPECT_EQ(PLPublicUtil::getTimestampWithTimeStruct(found[2]->stopTime), kFirstRecording + 180);
    // The recorder's lines are read on a thread of their own: both once the second has come.
    EXPECT_TRUE(recorder.waitCount("recording query", 2));
    // For a search, a refused type shows as a query that finds 0 recordings, which is what starts
    // the second query with type 2.
    EXPECT_EQ(recorder.lines("recording query"),
              (std::vector<std::string>{"recording query ch 1 type 3 found 0", "recording query ch 1 type 2 found 3"}));

    const int32_t live = preview->streamHandle();
    // Plays from the start of the first recording to the end of the last, so one playback covers
    // all three and the seek below falls inside it.
    const int32_t handle = PLSDK::startPlayBack(channel.get(), device.get(), found[0]->startTime, found[2]->stopTime,
                                                nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(preview->lastErrorCode(), 0);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(preview->streamHandle(), live) << "the channel's live handle is not the playback's";
    ASSERT_TRUE(recorder.waitCount("playback open ch 1", 1));

    // Each command and what the recorder logs for it.
    const tagVOLDEXTime seekTo = PLPublicUtil::getTimeStructWithTimestamp(kFirstRecording + 90);
    const struct {
        const char *name;
        std::function<void()> run;
        const char *logged;
    } commands[] = {
        {"start", [&] { PLSDK::playbackControl_Start(handle); }, "playback control"},
        {"start with offset",
         [&] { EXPECT_EQ(PLSDK::playbackControl(handle, VOLDEX_PLAYBACK_START, 30, 0, nullptr), 0); },
         "playback control"},
        {"pause", [&] { PLSDK::playbackControl_Pause(handle); }, "playback control"},
        {"resume", [&] { PLSDK::playbackControl_Resume(handle); }, "playback control"},
        {"progress",
         [&] {
             // A local captured by reference and checked right after the call: this works only
             // because the callback runs before the call returns.
             bool read = false;
             PLSDK::playbackControl_GetProgess(handle, [&read](bool ok) { read = ok; });
             EXPECT_TRUE(read);
         },
         "playback status"},
        {"set progress", [&] { EXPECT_TRUE(PLSDK::playbackControl_SetProgress(handle, &seekTo)); }, "playback control"},
        {"speed", [&] { PLSDK::playbackControl_SetSpeed(handle, 2); }, "playback control"},
        {"speed through the generic command",
         [&] { EXPECT_EQ(PLSDK::playbackControl(handle, VOLDEX_PLAYBACK_SET_SPEED, 0, 1, nullptr), 0); },
         "playback control"},
    };
    for (const auto &c : commands) {
        SCOPED_TRACE(c.name);
        // Several commands log the same kind of line, so each waits for one more than there was
        // before it; a fixed count would accept the line of an earlier command.
        const size_t before = recorder.count(c.logged);
        c.run();
        EXPECT_TRUE(recorder.waitCount(c.logged, before + 1));
    }
    // Last, because every command in the table needs the playback still open.
    EXPECT_TRUE(PLSDK::playbackControl_Stop(handle));
}

// Type 2 is the end of the fall-back. The recorder would accept other types, so a single query
// line proves that none was tried.
TEST_F(Recordings, BalancedSearchThatFindsNothingIsNotRetried)
{
    SimDevice &recorder = sim();
    ASSERT_TRUE(recorder.startRecorder({"--channels", "1", "--refuse-stream-types", "2"}));
    const auto device = loggedIn(QStringLiteral("empty"), recorder.loginPort());
    const auto channel = channels.channelInfoWithDeviceId(device->deviceId(), 1);
    ASSERT_TRUE(channel);
    channel->previewInfoBean()->setRecordingStreamType(2);
    std::vector<std::shared_ptr<PLFindData>> found;
    PLSDK::queryFindDataList(found, channel.get(), device.get(), PLPublicUtil::getTimeStructWithTimestamp(1700000000),
                             PLPublicUtil::getTimeStructWithTimestamp(1700003600));
    EXPECT_TRUE(found.empty());
    EXPECT_NE(channel->previewInfoBean()->lastErrorCode(), 0) << "an empty result reports the SDK's code";
    EXPECT_TRUE(recorder.seenExactly("recording query", 1u));
}

// ---- cameras ------------------------------------------------------------------------------------

class Camera : public ManagerTest {};

TEST_F(Camera, OneChannelNamedAfterTheDeviceWithPtzAndPresetsAndNoAlarmBinding)
{
    SimDevice &camera = sim();
    ASSERT_TRUE(camera.startCamera());
    const auto device = loggedIn(QStringLiteral("porch"), camera.loginPort());
    ASSERT_TRUE(device->isDeviceOnLine());
    EXPECT_NE(device->DVRType(), PLDeviceInfoBean::kRecorderType);
    EXPECT_EQ(device->IPChanNum(), 1);
    const auto listed = channels.channelInfoListByDeviceId(device->deviceId());
    ASSERT_EQ(listed.size(), 1u);
    const auto detail = listed[0]->channelDetailInfo();
    // A camera's only channel has index 0, whereas those of a recorder begin at 1.
    EXPECT_EQ(detail->channelIndex(), 0);
    EXPECT_EQ(detail->channelName(), QStringLiteral("porch"));
    EXPECT_EQ(detail->statusCode(), PLChannelDetailInfoBean::kStatusOnline);

    PLSDK::ptzControl(listed[0].get(), device.get(), VOLDEX_PTZ_PAN_LEFT, 0, 5);
    EXPECT_EQ(listed[0]->previewInfoBean()->lastErrorCode(), 0);
    ASSERT_TRUE(camera.waitCount("request SDK-PtzCommand", 1));
    // The SDK's command constant must arrive at the camera unchanged.
    EXPECT_NE(camera.lines("request SDK-PtzCommand")[0].find("cmd=" + std::to_string(VOLDEX_PTZ_PAN_LEFT)),
              std::string::npos);
    PLSDK::ptzPreset(listed[0].get(), device.get(), 4);
    ASSERT_TRUE(camera.waitCount("request GotoPreset", 1));
    EXPECT_NE(camera.lines("request GotoPreset")[0].find("token=4"), std::string::npos);
    // A toast the preset may have shown goes by itself; the program must not end while it is up.
    EXPECT_TRUE(apptest::waitUntil(apptest::noToastLeft, 60000));

    // Binding is for recorders: the camera hears nothing and the device keeps its code.
    device->setLastErrorCode(77);
    // Marks where the new lines begin, so requests made by the login and the camera movements are
    // not examined for subscriptions.
    const size_t before = camera.count("request ");
    PLSDK::bindAlarmEventWithDevice(device.get());
    PLSDK::unbindAlarmEventWithDevice(device.get());
    EXPECT_EQ(device->lastErrorCode(), 77);
    apptest::spin(300); // the camera prints what it received every 100 ms
    // The SDK's own keep-alive may reach the camera meanwhile; no event subscription may.
    const std::vector<std::string> after = camera.lines("request ");
    for (size_t i = before; i < after.size(); ++i) {
        // The shortened word matches Subscribe as well as names that end in Subscription.
        EXPECT_EQ(after[i].find("Subscri"), std::string::npos) << after[i];
        EXPECT_EQ(after[i].find("PullMessages"), std::string::npos) << after[i];
    }
    // Goes over all requests again from the start, so the login is covered too.
    for (const std::string &line : camera.lines("request ")) {
        EXPECT_EQ(line.find(devtest::kDevicePassword), std::string::npos) << line;
    }
}

// A missing device record is never read: its SDK user is 0, which the SDK refuses as unknown.
TEST_F(Camera, MissingDeviceRecordGivesUnknownUser)
{
    PLChannelInfoBean channel;
    PLSDK::ptzControl(&channel, nullptr, VOLDEX_PTZ_PAN_LEFT, 0, 5);
    // Camera movement has an error field of its own, so a failed command does not disturb the
    // error the pane shows for its stream.
    EXPECT_EQ(channel.previewInfoBean()->lastPtzErrorCode(), PLSDK::kUnknownUserCode);
    EXPECT_EQ(channel.previewInfoBean()->lastErrorCode(), 0);
    PLSDK::startLive(&channel, nullptr, nullptr, nullptr, nullptr, nullptr);
    // For a live start a missing device counts as an offline one, so the code differs from that of
    // the other two calls.
    EXPECT_EQ(channel.previewInfoBean()->lastErrorCode(), PLSDK::kDeviceOfflineCode);
    std::vector<std::shared_ptr<PLFindData>> found;
    PLSDK::queryFindDataList(found, &channel, nullptr, {}, {});
    EXPECT_EQ(channel.previewInfoBean()->lastErrorCode(), PLSDK::kUnknownUserCode);
}

} // namespace
