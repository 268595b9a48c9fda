// The delegate's life cycle over the real device layer and a recorder of recorder-sim, with
// SystemEnvironment's fixed clock: the launch logs the recorder in; a return after 60 s pulls its
// alarm log (the simulator sees the query), after 61 s it does not; a push for the online recorder
// posts EVENT_RECEIVE_REMOTE_NOTIFICATION and pulls, one for an unknown device does neither.

#include "ShellTestSupport.h"

#include "shell/PLAppDelegate.h"
#include "shell/PLDeviceManagerLayer.h"

#include "devices/model/PLDeviceInfoManager.h"
#include "devices/model/PLLocalDeviceInfoDao.h"

#include "foundation/NotificationCenter.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/SystemEnvironment.h"

#include "sim_process.h"

#include "VoldexNetSDK.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <string>

namespace shelltest {
namespace {

const QDateTime kLeftAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
// A pull asks the recorder's log once per main type; the first of them marks one pull.
constexpr const char *kPullLine = "log query main 1 ";

int linesStartingWith(const sim::SimProcess &recorder, const std::string &prefix)
{
    const std::vector<std::string> lines = recorder.Lines();
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string &line) { return line.rfind(prefix, 0) == 0; }));
}

// Every login and pull already started has ended (they run in the global pool), and the simulator's
// lines about them have been read: a refused login sent after them is answered after they were
// printed, so once its line is read theirs are too.
void settle(const sim::SimProcess &recorder, uint16_t port)
{
    QThreadPool::globalInstance()->waitForDone();
    const int refused = linesStartingWith(recorder, "login admin refused");
    tagVOLDEXDeviceInfo info{};
    ASSERT_LT(VOLDEX_Login("127.0.0.1", port, "admin", "wrong", &info), 0);
    ASSERT_TRUE(
        apptest::waitUntil([&] { return linesStartingWith(recorder, "login admin refused") > refused; }, 30000));
}

TEST(RecorderLifeCycle, AlarmPullsFollowTheAbsenceAndThePushes)
{
    resetApplicationState();
    sim::SimProcess recorder;
    ASSERT_TRUE(recorder.Start(VOLDEX_RECORDER_SIM, {"--sdk-port", "0", "--http-port", "0", "--user", "admin",
                                                     "--password", "Lc7wQ2nX", "--channels", "1"}));
    std::string httpPort;
    for (const std::string &line : recorder.Lines()) {
        if (line.rfind("ready ", 0) == 0) {
            httpPort = line.substr(line.rfind(' ') + 1);
        }
    }
    ASSERT_FALSE(httpPort.empty());
    const auto port = static_cast<uint16_t>(std::stoi(httpPort));
    PLLocalDeviceInfoBean stored;
    stored.setDeviceName(QStringLiteral("Recorder"));
    stored.setIp(QStringLiteral("127.0.0.1"));
    stored.setPort(port);
    stored.setDeviceUserName(QStringLiteral("admin"));
    stored.setPassword(QStringLiteral("Lc7wQ2nX"));
    ASSERT_TRUE(PLLocalDeviceInfoDao::sharedInstance().insertLocalDeviceInfo(stored));
    const QString deviceId = QString::number(stored.rowid());
    // Alarm pulls ask only devices whose push switch is on.
    PLAppStorage::sharedInstance().writePushDictionary({{deviceId, true}});

    AppDeviceLayer::install(std::make_shared<PLDeviceManagerLayer>());
    std::atomic<int> received{0};
    QObject context;
    const NotificationCenter::Token token = NotificationCenter::defaultCenter().addObserver(
        QLatin1String(EVENT_RECEIVE_REMOTE_NOTIFICATION), &context,
        [&](const PLNotification &notification) {
            if (notification.userInfo.value(QStringLiteral("sn")).toString() == deviceId) {
                ++received;
            }
        },
        NotificationCenter::Delivery::PostingThread);

    SystemEnvironment::setFixedNow(kLeftAt);
    {
        PLAppDelegate delegate;
        ASSERT_TRUE(delegate.didFinishLaunchingWithOptions({}));
        ASSERT_TRUE(apptest::waitUntil([&] { return linesStartingWith(recorder, "login admin ok") == 1; }, 30000));
        settle(recorder, port);
        int pulls = linesStartingWith(recorder, kPullLine);

        struct Row {
            int awaySeconds;
            bool pulls;
        } rows[] = {{60, true}, {61, false}};
        for (const Row &row : rows) {
            SystemEnvironment::setFixedNow(kLeftAt);
            delegate.applicationDidEnterBackground();
            SystemEnvironment::setFixedNow(kLeftAt.addSecs(row.awaySeconds));
            delegate.applicationWillEnterForeground();
            settle(recorder, port);
            pulls += row.pulls ? 1 : 0;
            EXPECT_EQ(linesStartingWith(recorder, kPullLine), pulls) << "back after " << row.awaySeconds << " s";
        }

        struct Push {
            QString sn;
            bool pulls;
        } pushes[] = {{QStringLiteral("unknown"), false}, {deviceId, true}};
        for (const Push &push : pushes) {
            delegate.didReceiveRemoteNotification({{QStringLiteral("sn"), push.sn}});
            settle(recorder, port);
            pulls += push.pulls ? 1 : 0;
            EXPECT_EQ(linesStartingWith(recorder, kPullLine), pulls) << push.sn.toStdString();
        }
        EXPECT_EQ(received.load(), 1);
    }
    NotificationCenter::defaultCenter().removeObserver(token);
    AppDeviceLayer::install(nullptr);
    SystemEnvironment::reset();
    EXPECT_EQ(recorder.Stop(), 0);
}

} // namespace
} // namespace shelltest
