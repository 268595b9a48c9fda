#pragma once
// The application delegate: the launch in its fixed order (each step logged), the SDK's two
// process-wide callbacks, the two repeating timers (re-login every 30 s, traffic flush every 5 s),
// the lock-setting repair, reachability changes, background and foreground, push arrival and the
// first-launch push registration with the cloud. The device layer, the cloud layer and the push and
// sharing clients are reached through their installed implementations (AppDeviceLayer,
// AppCloudLayer, PushClient, SocialShareClient). Times come from SystemEnvironment's clock.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <cstdint>
#include <functional>

class AlarmNotifier;
class QTimer;

class PLAppDelegate : public QObject {
    Q_OBJECT

public:
    static constexpr int kLaunchStepCount = 22;
    static constexpr int kReloginIntervalMs = 30000;
    // The desktop has no push service: every online device's alarm log is pulled this often.
    static constexpr int kAlarmPullIntervalMs = 15000;
    static constexpr int kTrafficFlushIntervalMs = 5000;
    static constexpr int kBackgroundTaskSeconds = 60;
    // A return within this many seconds of leaving queries all alarm events.
    static constexpr int kAlarmQueryAbsenceSeconds = 61;
    static constexpr quint64 kInvalidBackgroundTask = 0;
    static constexpr int kPasswordTypeNone = 9000;
    static constexpr int kPasswordTypeLast = 9002;

    explicit PLAppDelegate(QObject *parent = nullptr);
    ~PLAppDelegate() override;

    QWidget *window() const { return window_.data(); }
    void setWindow(QWidget *window) { window_ = window; }

    // What the platform calls.
    bool didFinishLaunchingWithOptions(const QVariantMap &launchOptions);
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray &deviceToken);
    void didReceiveRemoteNotification(const QVariantMap &payload);
    // The completion gets the new-data result (0) at once.
    void didReceiveRemoteNotificationWithFetchCompletion(const QVariantMap &payload,
                                                         const std::function<void(int)> &completion);
    void didReceiveLocalNotification(const QVariantMap &notification);
    bool openURL(const QUrl &url);

    // The launch steps in order, as logged ("<n> <what>"), for the run so far.
    const QStringList &launchLog() const { return launchLog_; }

    // Internal operations, public for the tests that drive them.
    void setSocialShare();
    void checkNewVersion();
    // Registers the two below with the SDK (through the bridge PLSDK).
    void setSDKCallBack();
    // The SDK's exception callback: VOLDEX_EXCEPTION_KEEPALIVE (keep-alive lost, or the device no longer
    // knows the session) marks that user's device offline (the device layer tells the screens it was
    // lost) and starts a re-login; other types are only logged. Runs on SDK threads.
    static void sdkExceptionCallBack(uint32_t type, int32_t userId, int32_t handle, void *userData);
    // The SDK's alarm callback: a pull of the device's alarm events on a worker when it is online.
    static void sdkAlarmMessCallBack(int32_t userId, uint32_t channel, void *alarmInfo, uint32_t infoLength);
    void createDirectories();
    void loginAllDevice();
    void loginAccount();
    // Safe on any thread: starts a re-login of the offline devices on a worker when the network is up.
    static void updateLoginAllDevice();
    void queryAllAlarmEvent();
    void queryAlarmEventWithUserInfo(const QVariantMap &payload);
    void recordByteSize();
    void beginBackgroundTask();
    void updateInterfaceWithReachability(int status);
    void pushServiceDidLogin();
    // The lock setting: anything but 9000-9002 (an absent key reads 0) becomes 9000.
    static void repairPasswordType();

    QTimer *reloginTimer() const { return reloginTimer_; }
    QTimer *recordByteSizeTimer() const { return recordByteSizeTimer_; }
    QTimer *alarmPullTimer() const { return alarmPullTimer_; }
    // Made at launch: alarms that came in become desktop notifications and the badge.
    AlarmNotifier *alarmNotifier() const { return alarmNotifier_; }
    quint64 bgTask() const { return bgTask_; }

private:
    void logStep(int number, const char *what);
    void startRecordByteSizeTimer();
    void endBackgroundTask(quint64 task);

    QPointer<QWidget> window_;
    QTimer *reloginTimer_ = nullptr;
    QTimer *alarmPullTimer_ = nullptr;
    AlarmNotifier *alarmNotifier_ = nullptr;
    QTimer *recordByteSizeTimer_ = nullptr;
    quint64 bgTask_ = kInvalidBackgroundTask;
    quint64 nextBackgroundTask_ = 1;
    QMetaObject::Connection pushLoginConnection_;
    QStringList launchLog_;
};
