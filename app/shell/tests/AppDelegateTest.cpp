// The application delegate with a stand-in device layer, push client and cloud layer: the launch
// order, the lock-setting repair, background and foreground with a fixed clock, reachability, push
// arrival, the first-launch push registration and the SDK's two callbacks.

#include "ShellTestSupport.h"

#include "shell/PLAppDelegate.h"
#include "shell/PLApplication.h"
#include "shell/PLVersionCheckUtil.h"
#include "foundation/SocialShareClient.h"

#include "foundation/PLStringUtil.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLNetworkTrafficDao.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/PLPublicUtil.h"
#include "foundation/PLSDKTypes.h"
#include "foundation/PLSettings.h"
#include "foundation/SecretStore.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/TOBRFileUtil.h"
#include "foundation/ThreadHandoff.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>

namespace shelltest {
namespace {

// The instant the fixture freezes the clock at. The return test sets the clock to this value plus
// a number of seconds, so the time away is exact and does not depend on how fast the test runs.
const QDateTime kLeftAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

// Counts a notification and notes whether each delivery ran on the GUI thread.
class NotificationCount {
public:
    // With the default delivery the tests read the count straight after the call that posts. With
    // ContextThread the delivery goes through the event loop, so a test has to wait for the count
    // to change.
    explicit NotificationCount(const char *name,
                               NotificationCenter::Delivery delivery = NotificationCenter::Delivery::PostingThread)
    {
        // context_ belongs to the thread that builds the counter, which is the test's GUI thread
        // here.
        token_ = NotificationCenter::defaultCenter().addObserver(
            QLatin1String(name), &context_,
            [this](const PLNotification &notification) {
                std::lock_guard<std::mutex> guard(lock_);
                ++count_;
                // Worked out at delivery and overwritten by the next one, so lastOnGuiThread()
                // speaks for the latest delivery and not for the earlier ones.
                onGui_ = QThread::currentThread() == QCoreApplication::instance()->thread();
                last_ = notification.userInfo;
            },
            delivery);
    }
    // The handler captures this, so the observer has to go before the members it writes to are
    // destroyed.
    ~NotificationCount() { NotificationCenter::defaultCenter().removeObserver(token_); }
    int count()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return count_;
    }
    bool lastOnGuiThread()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return onGui_;
    }
    // Returns a copy taken under the lock, so a later delivery cannot change the map while the
    // test looks at it.
    QVariantMap last()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return last_;
    }

private:
    QObject context_;
    NotificationCenter::Token token_ = 0;
    std::mutex lock_;
    int count_ = 0;
    bool onGui_ = false;
    QVariantMap last_;
};

class Delegate : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first-launch tests depend on this reset: they expect isFirstLaunch() to be true
        // after a single launch.
        resetApplicationState();
        layer_ = std::make_shared<StandInDeviceLayer>();
        AppDeviceLayer::install(layer_);
        cloud_ = std::make_shared<RecordingCloudLayer>();
        AppCloudLayer::install(cloud_);
        push_ = std::make_shared<RecordingPushClient>();
        PushClient::install(push_);
        // Sharing starts with no client. The sharing test installs its own, and this line drops it
        // again before the next test of the fixture.
        SocialShareClient::install(nullptr);
        SystemEnvironment::setFixedNow(kLeftAt);
    }
    void TearDown() override
    {
        SystemEnvironment::reset();
        AppDeviceLayer::install(nullptr);
        AppCloudLayer::install(nullptr);
        PushClient::install(nullptr);
        // The reachability test leaves its last status, 0, in the override. The launch test
        // expects Wi-Fi to be stored, so the override goes back to that value.
        TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kReachableViaWiFi);
    }
    // The launch, with the asynchronous start of every device's login awaited.
    void launch(PLAppDelegate &delegate)
    {
        ASSERT_TRUE(delegate.didFinishLaunchingWithOptions({}));
        // The logins run on a worker. Waiting for the call before clearing the record keeps a late
        // "loginAllDevice" from turning up among the calls a test checks afterwards.
        ASSERT_TRUE(layer_->waitForCall(QStringLiteral("loginAllDevice")));
        layer_->clearCalls();
    }

    std::shared_ptr<StandInDeviceLayer> layer_;
    std::shared_ptr<RecordingCloudLayer> cloud_;
    std::shared_ptr<RecordingPushClient> push_;
};

// Calls didFinishLaunchingWithOptions() directly instead of launch(), because launch() clears the
// device layer's record and the order of those calls is what is checked here.
TEST_F(Delegate, LaunchRunsItsStepsInOrder)
{
    PLUserInfoBean user;
    user.username = QStringLiteral("alice");
    user.password = QStringLiteral("0123456789abcdef0123456789abcdef");
    PLAppStorage::sharedInstance().writeUserInfo(user);
    // Built before the delegate, so that the traffic flush made during the launch is counted.
    NotificationCount flushed(kNotificationPLNetworkTrafficChanged);
    PLAppDelegate delegate;
    ASSERT_TRUE(delegate.didFinishLaunchingWithOptions({}));

    const QStringList steps = delegate.launchLog();
    ASSERT_EQ(steps.size(), PLAppDelegate::kLaunchStepCount);
    for (int i = 0; i < steps.size(); ++i) {
        // Entries are numbered from 1 while the index starts at 0, so steps[0] must start with "1
        // ". The blank is part of the prefix, otherwise "10 ..." would also pass as step 1.
        EXPECT_TRUE(steps[i].startsWith(QString::number(i + 1) + QLatin1Char(' '))) << steps[i].toStdString();
    }
    // The device layer: the SDK first, then the list, then the logins on a worker.
    ASSERT_TRUE(layer_->waitForCall(QStringLiteral("loginAllDevice")));
    const auto calls = layer_->callRecords();
    // Guards the three indexed reads below. It asks for at least three because further device
    // calls may follow the logins.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, QStringLiteral("initSDK"));
    EXPECT_EQ(calls[1].name, QStringLiteral("initDeviceList"));
    EXPECT_EQ(calls[2].name, QStringLiteral("loginAllDevice"));
    // The list is read on the GUI thread, before the launch returns, while the logins must stay
    // off that thread.
    EXPECT_TRUE(calls[1].onGuiThread);
    EXPECT_FALSE(calls[2].onGuiThread);

    EXPECT_EQ(cloud_->logins, (QStringList{"alice/0123456789abcdef0123456789abcdef"}));
    // Compares the first three push calls and their order, and leaves room for later ones.
    EXPECT_EQ(push_->calls.mid(0, 3), (QStringList{"register:7", "setup", "resetBadge"}));
    for (const QString &folder :
         {TOBRFileUtil::documentsPath() + "/Save", TOBRFileUtil::documentsPath() + "/QRCodeImage",
          TOBRFileUtil::cachesPath() + "/Thumb"}) {
        EXPECT_TRUE(QDir(folder).exists()) << folder.toStdString();
    }
    EXPECT_EQ(flushed.count(), 1) << "traffic flushed once at launch";
    ASSERT_TRUE(delegate.reloginTimer());
    EXPECT_TRUE(delegate.reloginTimer()->isActive());
    EXPECT_EQ(delegate.reloginTimer()->interval(), PLAppDelegate::kReloginIntervalMs);
    ASSERT_TRUE(delegate.alarmPullTimer());
    EXPECT_TRUE(delegate.alarmPullTimer()->isActive());
    EXPECT_EQ(delegate.alarmPullTimer()->interval(), PLAppDelegate::kAlarmPullIntervalMs);
    ASSERT_TRUE(delegate.alarmNotifier());
    ASSERT_TRUE(delegate.recordByteSizeTimer());
    EXPECT_EQ(delegate.recordByteSizeTimer()->interval(), PLAppDelegate::kTrafficFlushIntervalMs);
    EXPECT_EQ(PLAppStorage::sharedInstance().networkStatus(), TOBRNetworkUtil::kReachableViaWiFi);
    PLVersionCheckUtil::sharedInstance().waitUntilFinished();
}

// Launches twice over the same storage singleton. The first run has to set the flags, and the
// second must leave values changed in between alone.
TEST_F(Delegate, FirstLaunchSetsTheLaunchAndRotateFlagsOnce)
{
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    {
        // The block ends the first delegate's life before the second is built, as between two runs
        // of the program.
        PLAppDelegate delegate;
        launch(delegate);
        EXPECT_TRUE(storage.isFirstLaunch());
        EXPECT_TRUE(storage.readLaunchFlag());
        EXPECT_EQ(storage.setting(PLSettings::kRotateLock), 1);
    }
    // The first-launch mark is cleared by hand and the rotate lock is moved from 1 to 0. If the
    // second launch wrote its default again, the value would be back at 1.
    storage.setIsFirstLaunch(false);
    storage.setSetting(PLSettings::kRotateLock, 0);
    PLAppDelegate next;
    launch(next);
    EXPECT_FALSE(storage.isFirstLaunch());
    EXPECT_EQ(storage.setting(PLSettings::kRotateLock), 0) << "a later launch keeps the user's choice";
}

// The valid types are 9000 to 9002, with 9000 meaning no lock. A stored 8999 becomes 9000 even
// with a digest present, since it is out of range; 9001 stays with a digest and becomes 9000
// without one.
TEST_F(Delegate, LockSettingOutsideItsThreeValuesOrWithoutACheckValueBecomesNone)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    const QString key = QLatin1String(PLSettings::kLockType.storageKey);
    const QString legacyKey = QLatin1String(PLSettings::kLockLegacyDigest.storageKey);
    // A digit or gesture lock keeps its type only with something to check the answer against.
    struct Row {
        // An empty value means that the key is absent from the settings, which is a different case
        // from any stored number.
        std::optional<int> stored;
        bool withCheck;
        int after;
    } rows[] = {{std::nullopt, false, 9000}, {8999, true, 9000},  {9003, true, 9000},
                {-1, false, 9000},           {9000, false, 9000}, {9001, true, 9001},
                {9002, true, 9002},          {9001, false, 9000}, {9002, false, 9000}};
    for (const Row &row : rows) {
        // Both keys are removed first, so that a row does not inherit the type or the digest of
        // the row before it.
        defaults.removeObjectForKey(key);
        defaults.removeObjectForKey(legacyKey);
        if (row.stored) {
            defaults.saveInteger(*row.stored, key);
        }
        if (row.withCheck) {
            // The digest is stored under the legacy key, which is enough for the repair to count
            // the lock as checkable.
            defaults.saveObject(Coding::md5String32(QStringLiteral("1234")), legacyKey);
        }
        PLAppDelegate::repairPasswordType();
        EXPECT_EQ(defaults.integerForKey(key), row.after) << (row.stored ? *row.stored : 0) << " " << row.withCheck;
        // Written to the settings file, not only held in memory.
        EXPECT_EQ(UserDefaults(defaults.fileName()).integerForKey(key), row.after);
    }
    // Leaves no digest behind, so a lock type stored later is not taken for a checkable one
    // because of this test.
    defaults.removeObjectForKey(legacyKey);
}

// Covers three sources of a sharing key: the built-in default, the secret store and the settings.
// It then checks that the secrets reach the client but neither the log nor the settings file.
TEST_F(Delegate, SharingKeysComeFromSettingsAndSecretsAndNoneIsLogged)
{
    // Keeps what the delegate hands over. It reports every platform as not installed, and the test
    // then expects all four to be hidden.
    struct Client : SocialShareClient {
        SocialShareConfig config;
        QList<SocialPlatform> hidden;
        void configure(const SocialShareConfig &c) override { config = c; }
        bool isPlatformInstalled(SocialPlatform) const override { return false; }
        void setHiddenPlatforms(const QList<SocialPlatform> &p) override { hidden = p; }
        QList<SocialPlatform> hiddenPlatforms() const override { return hidden; }
        bool handleOpenURL(const QUrl &) override { return false; }
    };
    auto client = std::make_shared<Client>();
    SocialShareClient::install(client);
    // With no stored WeChat secret the configuration has to fall back on the default text. The QQ
    // key is stored beforehand, so that one must come from the store.
    SecretStore::standard().removeSecret(QLatin1String(PLSettings::kShareWeChatSecret.storageKey));
    SecretStore::standard().writeSecret(QLatin1String(PLSettings::kShareQQKey.storageKey),
                                        QStringLiteral("qq-from-store"));
    UserDefaults::standardUserDefaults().saveObject(QStringLiteral("7000000001"),
                                                    QLatin1String(PLSettings::kShareQQAppId.storageKey));
    PLAppDelegate delegate;
    {
        // The capture covers setSocialShare() alone, and it must exist before the call to see what
        // the call logs.
        LogCapture log;
        delegate.setSocialShare();
        for (const char *secret :
             {PLSettings::kShareWeChatSecret.defaultText, "qq-from-store", PLSettings::kShareAppKey.defaultText}) {
            EXPECT_FALSE(log.text().contains(QLatin1String(secret))) << secret;
        }
    }
    EXPECT_EQ(client->config.appKey, QLatin1String(PLSettings::kShareAppKey.defaultText));
    EXPECT_EQ(client->config.weChatAppId, QStringLiteral("wx3d92e7b1c05f48ea"));
    EXPECT_EQ(client->config.weChatAppSecret, QLatin1String(PLSettings::kShareWeChatSecret.defaultText));
    EXPECT_EQ(client->config.qqAppId, QStringLiteral("7000000001"));
    EXPECT_EQ(client->config.qqAppKey, QStringLiteral("qq-from-store"));
    EXPECT_TRUE(client->config.hideShareFinishedToast);
    EXPECT_EQ(client->hidden.size(), 4) << "no sharing platform on the desktop";
    // The WeChat secret moved into the secret store; neither secret is in the settings file.
    EXPECT_EQ(SecretStore::standard().readSecret(QLatin1String(PLSettings::kShareWeChatSecret.storageKey)),
              QLatin1String(PLSettings::kShareWeChatSecret.defaultText));
    QFile settings(UserDefaults::standardUserDefaults().fileName());
    // Pending values are written out before the file is opened, so the bytes searched below
    // include what this test has just changed.
    UserDefaults::standardUserDefaults().synchronize();
    if (settings.open(QIODevice::ReadOnly)) {
        const QByteArray text = settings.readAll();
        EXPECT_FALSE(text.contains(PLSettings::kShareWeChatSecret.defaultText));
        EXPECT_FALSE(text.contains("qq-from-store"));
    }
}

// Goes to the background and returns once per row. The limit includes its end: 60 seconds away
// still pulls the alarms, 61 does not.
TEST_F(Delegate, ReturnWithin60SecondsPullsAlarmsAndTheTrafficTimerRestarts)
{
    PLAppDelegate delegate;
    launch(delegate);
    // Built after the launch, so the flush made at launch is not part of the count.
    NotificationCount flushed(kNotificationPLNetworkTrafficChanged);
    // Delivered on the context's thread, because the test also checks that observers bound to the
    // GUI thread are called there.
    NotificationCount background(BEGIN_BACKGROUND_TASK_EVENT, NotificationCenter::Delivery::ContextThread);
    struct Row {
        int awaySeconds;
        bool pulls;
    } rows[] = {{0, true}, {60, true}, {61, false}, {3600, false}};
    // The observers live through all the rows, so the expected numbers add up: after the third row
    // both stand at 3.
    int flushes = 0;
    int backgroundTasks = 0;
    for (const Row &row : rows) {
        layer_->clearCalls();
        // The clock returns to the same start for each row, otherwise the seconds of the row
        // before would shift the stored background time.
        SystemEnvironment::setFixedNow(kLeftAt);
        delegate.applicationDidEnterBackground();
        EXPECT_EQ(PLAppStorage::sharedInstance().enterBackgroundTime(), kLeftAt.toSecsSinceEpoch());
        EXPECT_EQ(delegate.recordByteSizeTimer(), nullptr) << "no traffic timer in the background";
        EXPECT_TRUE(delegate.reloginTimer()->isActive()) << "the re-login timer stays";
        EXPECT_NE(delegate.bgTask(), PLAppDelegate::kInvalidBackgroundTask);
        ++backgroundTasks;
        // This delivery waits for the event loop, so the count cannot be read directly after the
        // call. waitUntil() gives it time to arrive.
        ASSERT_TRUE(apptest::waitUntil([&] { return background.count() == backgroundTasks; }, 10000));
        EXPECT_TRUE(background.lastOnGuiThread()) << "observers that touch widgets hear it on the GUI thread";

        // For the row with 61 seconds the clock goes from 1700000000 to 1700000061, and the
        // delegate compares that with the time it stored on leaving.
        SystemEnvironment::setFixedNow(kLeftAt.addSecs(row.awaySeconds));
        delegate.applicationWillEnterForeground();
        ++flushes;
        // No wait is needed here: the flush is posted within the call and this counter is served
        // on the posting thread.
        EXPECT_EQ(flushed.count(), flushes) << "flushed at once on return";
        ASSERT_TRUE(delegate.recordByteSizeTimer());
        EXPECT_TRUE(delegate.recordByteSizeTimer()->isActive());
        if (row.pulls) {
            EXPECT_TRUE(layer_->waitForCall(QStringLiteral("queryAllAlarmEvent"))) << row.awaySeconds;
        } else {
            // Anything queued would have run by the time a later worker task runs.
            std::atomic<bool> done{false};
            // The task holds done by reference, so the wait that follows also keeps the variable
            // alive until the task has run.
            NSObjectThreadExtendsMethod::postBackgroundThread([&] { done = true; });
            ASSERT_TRUE(apptest::waitUntil([&] { return done.load(); }, 5000));
            QThreadPool::globalInstance()->waitForDone(5000);
            EXPECT_EQ(layer_->count(QStringLiteral("queryAllAlarmEvent")), 0) << row.awaySeconds;
        }
    }
}

// Drives a real widget through its window states and checks that one background and one foreground
// notification come of each round trip, with no repeat when the state does not change.
TEST_F(Delegate, MinimisedOrHiddenIsBackgroundShownAgainIsForeground)
{
    PLAppDelegate delegate;
    launch(delegate);
    QWidget window;
    window.show();
    PLApplication &application = PLApplication::sharedApplication();
    // From here the application object turns the state changes of this window into calls on the
    // delegate. The other window below is not attached, so its gain of focus must not count.
    application.attach(&window, &delegate);
    NotificationCount background(UIApplicationDidEnterBackgroundNotification);
    NotificationCount foreground(UIApplicationWillEnterForegroundNotification);
    QWidget other;
    // The rows depend on their order: each starts from the window state left by the one before,
    // and the counts are running totals.
    struct Row {
        const char *what;
        std::function<void()> act;
        int backgrounds;
        int foregrounds;
    } rows[] = {
        {"another window takes the focus",
         [&] {
             other.show();
             other.activateWindow();
         },
         0, 0},
        {"minimised", [&] { window.showMinimized(); }, 1, 0},
        {"minimised again", [&] { window.showMinimized(); }, 1, 0},
        {"restored", [&] { window.showNormal(); }, 1, 1},
        {"hidden", [&] { window.hide(); }, 2, 1},
        {"shown", [&] { window.show(); }, 2, 2},
    };
    for (const Row &row : rows) {
        row.act();
        // Lets window events that are still queued take effect before the counts are compared.
        QCoreApplication::processEvents();
        EXPECT_EQ(background.count(), row.backgrounds) << row.what;
        EXPECT_EQ(foreground.count(), row.foregrounds) << row.what;
        // The application is in the background while it has left more often than it has returned:
        // 1 against 0 after "minimised", 1 against 1 after "restored".
        EXPECT_EQ(application.isInBackground(), row.backgrounds > row.foregrounds) << row.what;
    }
    // The delegate heard it first: the traffic timer went with the background and came back.
    EXPECT_TRUE(delegate.recordByteSizeTimer());
    // The application object outlives this test, while the window and the delegate are locals.
    // Detaching keeps it from holding pointers to destroyed objects.
    application.detach();
}

TEST_F(Delegate, ABadgeOnReturnMarksAPendingAlarmAndIsCleared)
{
    PLAppDelegate delegate;
    launch(delegate);
    PLApplication &application = PLApplication::sharedApplication();
    delegate.applicationDidEnterBackground();
    EXPECT_EQ(application.applicationIconBadgeNumber(), 0);
    // Stands for two alarms that raised the badge while the window was away. The return has to
    // turn this number into the stored flag before it clears the badge.
    application.setApplicationIconBadgeNumber(2);
    // The launch has already recorded a "resetBadge", so the list is emptied to make sure that the
    // one found below comes from the return.
    push_->calls.clear();
    delegate.applicationWillEnterForeground();
    EXPECT_TRUE(PLAppStorage::sharedInstance().hasAlarmEventNotification());
    EXPECT_EQ(application.applicationIconBadgeNumber(), 0);
    EXPECT_TRUE(push_->calls.contains(QStringLiteral("resetBadge")));
}

// Devices are marked offline when an earlier status is known and the new one differs; a re-login
// follows unless the network is gone. So 2 to 1 does both, 2 to 0 only marks offline, and -1 to 2
// does neither. Consent to play over mobile data survives only when the new status is 1.
TEST_F(Delegate, ReachabilityChanges)
{
    struct Row {
        const char *what;
        int from; // -1: the first report of the run
        int to;
        bool offline;
        bool relogin;
        bool consentKept;
    } rows[] = {
        {"first report", -1, 2, false, false, false},     {"first report, mobile", -1, 1, false, false, true},
        {"Wi-Fi to mobile", 2, 1, true, true, true},      {"mobile to Wi-Fi", 1, 2, true, true, false},
        {"same status again", 2, 2, false, false, false}, {"lost", 2, 0, true, false, false},
    };
    PLAppDelegate delegate;
    launch(delegate);
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    for (const Row &row : rows) {
        // The network utility answers the new status; its own report of the change is let through first.
        TOBRNetworkUtil::setStatusOverride(row.to);
        // The report's events are delivered first, then the workers they started are drained, and
        // only then is the record cleared. In another order, calls caused by the override would be
        // taken for this row's.
        QCoreApplication::processEvents();
        QThreadPool::globalInstance()->waitForDone(10000);
        layer_->clearCalls();
        // Set after the draining, because the utility's own report may have stored the new status
        // already, and the row would then look like no change.
        storage.setNetworkStatus(row.from);
        storage.setIsAgreePlayIn3G(true);
        layer_->holdOffline(true);
        delegate.updateInterfaceWithReachability(row.to);
        EXPECT_EQ(storage.networkStatus(), row.to) << row.what;
        EXPECT_EQ(storage.isAgreePlayIn3G(), row.consentKept) << row.what;
        if (row.offline) {
            ASSERT_TRUE(layer_->waitForCall(QStringLiteral("offlineAllDevice:begin"))) << row.what;
            // No login starts while devices are still being marked offline (a login queued beside the
            // marking would show within this window).
            QThreadPool::globalInstance()->waitForDone(200);
            EXPECT_EQ(layer_->count(QStringLiteral("updateLoginAllDevice")), 0) << row.what;
        }
        // Releases the held marking and waits for the workers, so that its end and the login that
        // follows it are both on record.
        layer_->holdOffline(false);
        QThreadPool::globalInstance()->waitForDone(10000);
        const QStringList calls = layer_->calls();
        EXPECT_EQ(calls.contains(QStringLiteral("offlineAllDevice:end")), row.offline) << row.what;
        EXPECT_EQ(calls.contains(QStringLiteral("updateLoginAllDevice")), row.relogin) << row.what;
        if (row.relogin) {
            // Compared only where a re-login is expected. Elsewhere indexOf() gives -1 for a call
            // that was not made, and the order would mean nothing.
            EXPECT_LT(calls.indexOf(QStringLiteral("offlineAllDevice:end")),
                      calls.indexOf(QStringLiteral("updateLoginAllDevice")))
                << row.what;
        }
    }
}

TEST_F(Delegate, PushForAnOnlineDevicePostsAndPulls)
{
    layer_->addDevice(QStringLiteral("7"), 100000001);
    // A user id of -1 stands for a device that is known but not logged in. A push for it must be
    // ignored just like one for an unknown or empty serial number.
    layer_->addDevice(QStringLiteral("8"), -1);
    PLAppDelegate delegate;
    launch(delegate);
    NotificationCount received(EVENT_RECEIVE_REMOTE_NOTIFICATION);
    struct Row {
        const char *sn;
        bool pulls;
    } rows[] = {{"7", true}, {"8", false}, {"unknown", false}, {"", false}};
    int posts = 0;
    for (const Row &row : rows) {
        layer_->clearCalls();
        push_->calls.clear();
        const QVariantMap payload{
            {QStringLiteral("sn"), QLatin1String(row.sn)},
            {QStringLiteral("aps"), QVariantMap{{QStringLiteral("alert"), QStringLiteral("alarm")}}}};
        emit push_->remoteNotificationArrived(payload);
        // The payload goes back to the push client in all four rows, also in those that pull
        // nothing.
        EXPECT_EQ(push_->calls, (QStringList{QStringLiteral("payload:") + QLatin1String(row.sn)})) << row.sn;
        if (row.pulls) {
            ++posts;
            EXPECT_TRUE(layer_->waitForCall(QStringLiteral("queryAlarmEvent:") + QLatin1String(row.sn))) << row.sn;
        }
        // Draining the workers first gives the checks that nothing happened their weight: a pull
        // that was wrongly queued would be on record by now.
        QThreadPool::globalInstance()->waitForDone(10000);
        // The counter lives through all the rows, so the rows that must not post are expected to
        // leave the total at 1.
        EXPECT_EQ(received.count(), posts) << row.sn;
        if (row.pulls) {
            EXPECT_EQ(received.last().value(QStringLiteral("sn")).toString(), QLatin1String(row.sn));
        }
        if (!row.pulls) {
            EXPECT_TRUE(layer_->calls().isEmpty()) << row.sn;
        }
    }
    // A start value other than the expected 0 shows that the completion handler was really called,
    // and before the call returned.
    int result = -1;
    layer_->clearCalls();
    delegate.didReceiveRemoteNotificationWithFetchCompletion({{QStringLiteral("sn"), QStringLiteral("7")}},
                                                             [&](int r) { result = r; });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(layer_->waitForCall(QStringLiteral("queryAlarmEvent:7")));
}

// The first run reports the registration id to the mainland host and then to the international
// one. A later run only stores a new id.
TEST_F(Delegate, FirstLaunchRegistersForPushOnBothCloudHostsOnce)
{
    {
        PLAppDelegate delegate;
        launch(delegate);
        ASSERT_TRUE(PLAppStorage::sharedInstance().isFirstLaunch());
        // The raw token bytes 0a and 0b reach the push client as the hex text "0a0b".
        emit push_->didRegisterWithDeviceToken(QByteArray::fromHex("0a0b"));
        EXPECT_TRUE(push_->calls.contains(QStringLiteral("token:0a0b")));
        // Set before the login signal, because the delegate takes the id from the client when that
        // signal arrives.
        push_->registrationId = QStringLiteral("reg-1");
        emit push_->didLogin();
        EXPECT_EQ(PLAppStorage::sharedInstance().readPushToken(), QStringLiteral("reg-1"));
        ASSERT_EQ(cloud_->mobileInfo.size(), 2u);
        // The MD5 digest of the registration id serves as both account and password of the
        // request, while the id itself is sent as the mobile id.
        const QString digest = Coding::md5String32(QStringLiteral("reg-1"));
        EXPECT_EQ(cloud_->mobileInfo[0].hostName, PLPublicUtil::hostNameForAppModel(PLAppStorage::kAppModelMainland));
        EXPECT_EQ(cloud_->mobileInfo[1].hostName,
                  PLPublicUtil::hostNameForAppModel(PLAppStorage::kAppModelInternational));
        for (const PLMobileInfoRequest &request : cloud_->mobileInfo) {
            EXPECT_EQ(request.mobileId, QStringLiteral("reg-1"));
            EXPECT_EQ(request.account, digest);
            EXPECT_EQ(request.password, digest);
            EXPECT_FALSE(request.noDisturbFlag);
            EXPECT_FALSE(request.longLinkFlag);
        }
        // The observer is gone after the first report.
        emit push_->didLogin();
        EXPECT_EQ(cloud_->mobileInfo.size(), 2u);
    }
    // A later run stores a changed id but registers nothing.
    PLAppStorage::sharedInstance().setIsFirstLaunch(false);
    // The two requests of the first run are dropped, so an empty list at the end proves that the
    // later run sent nothing.
    cloud_->mobileInfo.clear();
    PLAppDelegate later;
    launch(later);
    emit push_->didRegisterWithDeviceToken(QByteArray::fromHex("0c"));
    push_->registrationId = QStringLiteral("reg-2");
    emit push_->didLogin();
    EXPECT_EQ(PLAppStorage::sharedInstance().readPushToken(), QStringLiteral("reg-2"));
    EXPECT_TRUE(cloud_->mobileInfo.empty());
}

// The callback must act on a lost keep-alive of a user id that belongs to a device, and on nothing
// else: one row has the wrong exception type, another an id no device has.
TEST_F(Delegate, KeepAliveLossMarksTheDeviceOfflineAndStartsARelogin)
{
    layer_->addDevice(QStringLiteral("5"), 100000003);
    PLAppDelegate delegate;
    launch(delegate);
    // The row that acts comes last. It sets the device's user id to -1, and the rows before it
    // expect to find 100000003 still there.
    struct Row {
        const char *what;
        uint32_t type;
        int32_t userId;
        bool acts;
    } rows[] = {
        {"another exception type", VOLDEX_EXCEPTION_PLAYER, 100000003, false},
        {"unknown user", VOLDEX_EXCEPTION_KEEPALIVE, 100000099, false},
        {"keep-alive lost", VOLDEX_EXCEPTION_KEEPALIVE, 100000003, true},
    };
    for (const Row &row : rows) {
        layer_->clearCalls();
        // Runs the callback away from the GUI thread. After the join the callback has returned, so
        // the offline mark can be checked at once, while the re-login is queued and has to be
        // waited for.
        std::thread sdkThread([&] { PLAppDelegate::sdkExceptionCallBack(row.type, row.userId, 0, nullptr); });
        sdkThread.join();
        if (row.acts) {
            EXPECT_EQ(layer_->userIdOf(QStringLiteral("5")), -1) << row.what;
            EXPECT_TRUE(layer_->waitForCall(QStringLiteral("updateLoginAllDevice"))) << row.what;
        } else {
            EXPECT_EQ(layer_->userIdOf(QStringLiteral("5")), 100000003) << row.what;
            QThreadPool::globalInstance()->waitForDone(10000); // a re-login would have been asked by now
            EXPECT_EQ(layer_->count(QStringLiteral("updateLoginAllDevice")), 0) << row.what;
        }
    }
}

// An alarm report carries a user id, not a serial number, so it has to be matched to a device
// first: 100000003 leads to device "5", and 100000077 matches none.
TEST_F(Delegate, AnAlarmReportPullsTheOnlineDevicesEvents)
{
    layer_->addDevice(QStringLiteral("5"), 100000003);
    layer_->addDevice(QStringLiteral("6"), -1);
    PLAppDelegate delegate;
    launch(delegate);
    std::thread sdkThread([] {
        PLAppDelegate::sdkAlarmMessCallBack(100000003, 2, nullptr, 16);
        PLAppDelegate::sdkAlarmMessCallBack(100000077, 1, nullptr, 16);
    });
    sdkThread.join();
    EXPECT_TRUE(layer_->waitForCall(QStringLiteral("queryAlarmEvent:5")));
    // Waits for every queued worker task, so that the exact comparison below would also catch a
    // second pull or one for device "6".
    QThreadPool::globalInstance()->waitForDone(10000);
    EXPECT_EQ(layer_->calls(), (QStringList{"queryAlarmEvent:5"}));
}

} // namespace
} // namespace shelltest
