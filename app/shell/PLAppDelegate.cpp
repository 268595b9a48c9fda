/*
 * Runs the launch as a fixed sequence of steps, then reacts to timers, SDK callbacks, network
 * changes, push messages and moves between background and foreground. Device logins and alarm
 * pulls take one path: a method here gets the shared AppDeviceLayer and hands a lambda that holds
 * it to a background worker. Flags, the network status and the time of leaving pass between
 * methods through PLAppStorage. The launch order matters: the SDK is initialised before its
 * callbacks are set, and the device list is made before the first login.
 */
#include "shell/PLAppDelegate.h"

#include "shell/AlarmNotifier.h"
#include "foundation/AppCloudLayer.h"
#include "shell/AppDeviceLayer.h"
#include "shell/PLApplication.h"
#include "shell/PLKeyboardManager.h"
#include "shell/PLVersionCheckUtil.h"
#include "shell/PushClient.h"
#include "foundation/SocialShareClient.h"

#include "foundation/PLStringUtil.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLSettings.h"
#include "foundation/PLLockPassword.h"
#include "foundation/PLNetworkTrafficDao.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/PLPublicUtil.h"
#include "foundation/SecretStore.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/ThreadHandoff.h"
#include "foundation/TOBRFileUtil.h"
#include "foundation/TOBRLogger.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/UserDefaults.h"

#include "devices/model/PLSDK.h"

#include "foundation/PLSDKTypes.h"

#include <QDir>
#include <QGuiApplication>
#include <QTimer>

namespace {
// Whole seconds since 1970 of SystemEnvironment's clock, cut to a signed 32-bit integer.
int32_t nowSeconds()
{
    return static_cast<int32_t>(static_cast<uint32_t>(SystemEnvironment::now().toSecsSinceEpoch()));
}

QString setting(const PLStoredValue &entry)
{
    // hasKey() tells a value that was never stored from one stored as empty: the default text is
    // used only when the key is missing, and it is not written back.
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    const QString name = QLatin1String(entry.storageKey);
    return defaults.hasKey(name) ? defaults.stringForKey(name) : QString::fromUtf8(entry.defaultText);
}

// A secret of the store; the built-in value is stored the first time and read from the store after.
QString secret(const PLStoredValue &entry)
{
    SecretStore &store = SecretStore::standard();
    // The optional decides, not the text: a secret stored as empty is returned as it is. On the
    // first use the default is returned directly instead of being read back, so the caller does
    // not depend on the write.
    if (std::optional<QString> value = store.readSecret(QLatin1String(entry.storageKey))) {
        return *value;
    }
    store.writeSecret(QLatin1String(entry.storageKey), QString::fromUtf8(entry.defaultText));
    return QString::fromUtf8(entry.defaultText);
}
} // namespace

PLAppDelegate::PLAppDelegate(QObject *parent) : QObject(parent) {}

PLAppDelegate::~PLAppDelegate() = default;

// The caller passes the number, so adding or moving a launch step means renumbering the calls
// after it and adjusting kLaunchStepCount. Step 7, for example, is kept as "7 store version check
// started" and logged as "launch step 7/22: store version check started".
void PLAppDelegate::logStep(int number, const char *what)
{
    const QString line = QStringLiteral("%1 %2").arg(number).arg(QLatin1String(what));
    launchLog_.append(line);
    appLog().info("launch step {}/{}: {}", number, kLaunchStepCount, what);
}

// A second run on the same object adds no second timer, notifier or slot call: those objects are
// made only while their pointers are null, and the connections use Qt::UniqueConnection. Each step
// is logged after its work, so the last line in the log names the last step that was completed.
bool PLAppDelegate::didFinishLaunchingWithOptions(const QVariantMap &launchOptions)
{
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    launchLog_.clear();

    // Comes before the first logStep(), which already writes to this log.
    TOBRLogger::init();
    logStep(1, "application log");

    setSocialShare();
    logStep(2, "social sharing");

    const bool rightToLeft = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    if (rightToLeft) {
        PLCollectionViewAppearance::forceLeftToRight();
    }
    logStep(3, rightToLeft ? "collection views forced left to right" : "left-to-right interface");

    PLKeyboardManager::enable();
    logStep(4, "keyboard manager");

    // Consent to play over mobile data does not carry over into a new run;
    // updateInterfaceWithReachability() also clears it whenever the status is anything but mobile.
    storage.setIsAgreePlayIn3G(false);
    logStep(5, "mobile-data consent cleared");

    // The flag is written inside this block, so later launches with the same stored settings skip
    // it. The first-launch mark set here is read again by pushServiceDidLogin(), which may run
    // long after the launch.
    if (!storage.readLaunchFlag()) {
        storage.setIsFirstLaunch(true);
        storage.writeLaunchFlag(true);
        storage.setSetting(PLSettings::kRotateLock, 1);
    }
    logStep(6, storage.isFirstLaunch() ? "first launch: launch and rotate flags set" : "launch flags");

    checkNewVersion();
    logStep(7, "store version check started");

    // The desktop has no audio session to choose: players mix with the other programs.
    logStep(8, "audio session ambient");

    std::shared_ptr<PushClient> push = PushClient::shared();
    // Both signals are connected before the client registers and is set up, so a token or message
    // delivered during those calls is not missed.
    connect(push.get(), &PushClient::didRegisterWithDeviceToken, this,
            &PLAppDelegate::didRegisterForRemoteNotificationsWithDeviceToken, Qt::UniqueConnection);
    connect(push.get(), &PushClient::remoteNotificationArrived, this, &PLAppDelegate::didReceiveRemoteNotification,
            Qt::UniqueConnection);
    push->registerForRemoteNotificationTypes(PushClient::kTypesBadgeSoundAlert);
    push->setupWithOption(launchOptions);
    push->resetBadge();
    logStep(9, "push client");

    AppDeviceLayer::shared()->initSDK();
    logStep(10, "device SDK");

    setSDKCallBack();
    logStep(11, "SDK callbacks");

    createDirectories();
    logStep(12, "folders Save, Thumb, QRCodeImage");

    AppDeviceLayer::shared()->initDeviceList();
    logStep(13, "device list");

    loginAllDevice();
    logStep(14, "login of every device started");

    loginAccount();
    logStep(15, "cloud account");

    // A repeating QTimer first fires after a full interval, so the first re-login comes 30 s after
    // this step, behind the login that loginAllDevice() has already posted.
    if (!reloginTimer_) {
        reloginTimer_ = new QTimer(this);
        reloginTimer_->setInterval(kReloginIntervalMs);
        connect(reloginTimer_, &QTimer::timeout, this, [] { updateLoginAllDevice(); });
        reloginTimer_->start();
    }
    if (!alarmPullTimer_) {
        alarmPullTimer_ = new QTimer(this);
        alarmPullTimer_->setInterval(kAlarmPullIntervalMs);
        connect(alarmPullTimer_, &QTimer::timeout, this, &PLAppDelegate::queryAllAlarmEvent);
        alarmPullTimer_->start();
    }
    logStep(16, "re-login and alarm pull timers");

    startRecordByteSizeTimer();
    logStep(17, "traffic timer");

    repairPasswordType();
    logStep(18, "lock setting");

    if (!alarmNotifier_) {
        alarmNotifier_ = new AlarmNotifier(this);
    }
    logStep(19, "SDK exception and alarm observers");

    // Connected before monitoring starts, so that a change reported in between is not lost.
    connect(TOBRNetworkUtil::reachability(), &TOBRReachability::statusChanged, this,
            &PLAppDelegate::updateInterfaceWithReachability, Qt::UniqueConnection);
    logStep(20, "reachability observer");

    TOBRNetworkUtil::startMonitoring();
    // Applied once by hand, so that the storage holds the current status without waiting for a
    // change signal.
    updateInterfaceWithReachability(TOBRNetworkUtil::currentNetworkStatus());
    logStep(21, "reachability monitor");

    logStep(22, "launched");
    return true;
}

void PLAppDelegate::setSocialShare()
{
    SocialShareConfig config;
    config.appKey = setting(PLSettings::kShareAppKey);
    config.weChatAppId = setting(PLSettings::kShareWeChatAppId);
    config.weChatAppSecret = secret(PLSettings::kShareWeChatSecret);
    config.qqAppId = setting(PLSettings::kShareQQAppId);
    config.qqAppKey = secret(PLSettings::kShareQQKey);
    config.shareUrl = setting(PLSettings::kShareLink);
    config.sinaRedirectUrl = setting(PLSettings::kShareSinaRedirectUrl);
    config.hideShareFinishedToast = true;

    std::shared_ptr<SocialShareClient> client = SocialShareClient::shared();
    client->configure(config);
    QList<SocialPlatform> hidden;
    // With only QQ installed, for example, the list ends up with the other three and the log says
    // 3 of 4. The client is configured before it is asked about platforms.
    for (SocialPlatform platform : {SocialPlatform::SinaWeibo, SocialPlatform::QQ, SocialPlatform::WeChatSession,
                                    SocialPlatform::WeChatTimeline}) {
        if (!client->isPlatformInstalled(platform)) {
            hidden.append(platform);
        }
    }
    client->setHiddenPlatforms(hidden);
    appLog().info("social sharing configured; {} of 4 platforms hidden", hidden.size());
}

void PLAppDelegate::checkNewVersion()
{
    // The first use starts the check on a thread of its own and returns at once.
    PLVersionCheckUtil::sharedInstance();
}

void PLAppDelegate::setSDKCallBack()
{
    // Both callbacks are static members with no delegate object behind them: they find the device
    // from the SDK's user id through AppDeviceLayer::shared().
    PLSDK::setExceptionCB(&PLAppDelegate::sdkExceptionCallBack);
    PLSDK::setAlarmMessCB(&PLAppDelegate::sdkAlarmMessCallBack);
}

void PLAppDelegate::createDirectories()
{
    const QString documents = TOBRFileUtil::documentsPath();
    for (const QString &folder :
         {documents + QStringLiteral("/Save"), TOBRFileUtil::cachesPath() + QStringLiteral("/Thumb"),
          documents + QStringLiteral("/QRCodeImage")}) {
        // mkpath() also makes missing parents and succeeds on a folder that already exists, so
        // this can run at every launch. A failure is logged and the remaining folders are still
        // tried.
        if (!QDir().mkpath(folder)) {
            appLog().warn("folder {} could not be made", folder.toStdString());
        }
    }
}

void PLAppDelegate::loginAllDevice()
{
    std::shared_ptr<AppDeviceLayer> layer = AppDeviceLayer::shared();
    // The lambda owns a shared_ptr of its own, so this layer stays alive until the worker has
    // finished, even if another one is installed meanwhile. The other posts to workers in this
    // class rely on the same capture.
    NSObjectThreadExtendsMethod::postBackgroundThread([layer] { layer->loginAllDevice(); });
}

void PLAppDelegate::loginAccount()
{
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    if (!storage.isLogin()) {
        return;
    }
    const std::optional<PLUserInfoBean> user = storage.readUserInfo();
    // The login flag alone is not enough: without a stored user record no cloud login is tried.
    if (user) {
        AppCloudLayer::shared()->loginWithAccount(user->username, user->password);
    }
}

void PLAppDelegate::updateLoginAllDevice()
{
    // Reached from the re-login timer and from the SDK's exception callback, so it touches no
    // member of the delegate. Without a network nothing is posted, and the next tick of the 30 s
    // timer tries again.
    if (!TOBRNetworkUtil::isConnected()) {
        return;
    }
    std::shared_ptr<AppDeviceLayer> layer = AppDeviceLayer::shared();
    NSObjectThreadExtendsMethod::postBackgroundThread([layer] { layer->updateLoginAllDevice(); });
}

void PLAppDelegate::queryAllAlarmEvent()
{
    std::shared_ptr<AppDeviceLayer> layer = AppDeviceLayer::shared();
    NSObjectThreadExtendsMethod::postBackgroundThread([layer] { layer->queryAllAlarmEvent(); });
}

void PLAppDelegate::queryAlarmEventWithUserInfo(const QVariantMap &payload)
{
    // A payload without "sn" gives an invalid QVariant, whose text is empty, so a missing and an
    // empty device id end the same way.
    const QString deviceId = payload.value(QStringLiteral("sn")).toString();
    if (deviceId.isEmpty()) {
        appLog().info("alarm push without a device: nothing to pull");
        return;
    }
    // The device layer pulls only a known device that is online; the push is announced once pulled.
    std::shared_ptr<AppDeviceLayer> layer = AppDeviceLayer::shared();
    // The payload is captured by value, because the caller's map may be gone by the time the
    // worker runs.
    NSObjectThreadExtendsMethod::postBackgroundThread([layer, deviceId, payload] {
        if (!layer->queryAlarmEventWithDeviceId(deviceId)) {
            appLog().info("alarm push for an unknown or offline device \"{}\": nothing to pull",
                          deviceId.toStdString());
            return;
        }
        NotificationCenter::defaultCenter().postNotificationName(QLatin1String(EVENT_RECEIVE_REMOTE_NOTIFICATION),
                                                                 payload);
    });
}

void PLAppDelegate::recordByteSize()
{
    PLNetworkTrafficDao::sharedInstance().flushTempByteSize();
}

void PLAppDelegate::startRecordByteSizeTimer()
{
    // A null pointer means stopped: applicationDidEnterBackground() clears it and the return to
    // the foreground makes a new timer. While one is running the call does nothing, so the flush
    // at the end happens only with a fresh timer, at once rather than 5 s later.
    if (recordByteSizeTimer_) {
        return;
    }
    recordByteSizeTimer_ = new QTimer(this);
    recordByteSizeTimer_->setInterval(kTrafficFlushIntervalMs);
    connect(recordByteSizeTimer_, &QTimer::timeout, this, &PLAppDelegate::recordByteSize);
    recordByteSizeTimer_->start();
    recordByteSize();
}

void PLAppDelegate::repairPasswordType()
{
    // Out-of-range types, and a digit or gesture lock with nothing to check against, become 9000.
    PLLockPassword::standard().repairPasswordType();
}

void PLAppDelegate::applicationDidEnterBackground()
{
    // applicationWillEnterForeground() subtracts this time to learn how long the application was
    // away.
    PLAppStorage::sharedInstance().setEnterBackgroundTime(nowSeconds());
    PLApplication::sharedApplication().setApplicationIconBadgeNumber(0);
    if (recordByteSizeTimer_) {
        recordByteSizeTimer_->stop();
        // deleteLater() leaves the deletion to the event loop, while the pointer is cleared at
        // once, so startRecordByteSizeTimer() never takes the old timer for a running one. The
        // re-login and alarm pull timers are left running in the background.
        recordByteSizeTimer_->deleteLater();
        recordByteSizeTimer_ = nullptr;
    }
    beginBackgroundTask();
}

void PLAppDelegate::beginBackgroundTask()
{
    // Each stay in the background gets a new number, and bgTask_ holds the latest. Numbering
    // starts at 1, which keeps 0 free for kInvalidBackgroundTask.
    const quint64 task = nextBackgroundTask_++;
    bgTask_ = task;
    // Observers that touch widgets ask for delivery on the GUI thread.
    NSObjectThreadExtendsMethod::postBackgroundThread(
        [] { NotificationCenter::defaultCenter().postNotificationName(QLatin1String(BEGIN_BACKGROUND_TASK_EVENT)); });
    // Leaving at 0 s starts task 1 and leaving again at 40 s starts task 2. At 60 s the shot for
    // task 1 finds bgTask_ at 2 and changes nothing; at 100 s the shot for task 2 sets it to 0.
    // With this as the context object, a pending shot is dropped when the delegate is destroyed.
    QTimer::singleShot(kBackgroundTaskSeconds * 1000, this, [this, task] { endBackgroundTask(task); });
}

void PLAppDelegate::endBackgroundTask(quint64 task)
{
    if (bgTask_ == task) {
        bgTask_ = kInvalidBackgroundTask;
    }
}

void PLAppDelegate::applicationWillEnterForeground()
{
    PLApplication &application = PLApplication::sharedApplication();
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    // Must be read before the badge is cleared below. The badge was set to 0 on entering the
    // background, so another number here was set while the application was away.
    if (application.applicationIconBadgeNumber() != 0) {
        storage.setHasAlarmEventNotification(true);
    }
    PushClient::shared()->resetBadge();
    application.setApplicationIconBadgeNumber(0);
    // The subtraction is done in 64 bits, so it cannot overflow. An absence of 60 s still queries
    // the alarms, one of 61 s is only logged.
    const int64_t away = static_cast<int64_t>(nowSeconds()) - storage.enterBackgroundTime();
    if (away < kAlarmQueryAbsenceSeconds) {
        queryAllAlarmEvent();
    } else {
        appLog().info("back after {} s: no alarm query", away);
    }
    startRecordByteSizeTimer();
}

void PLAppDelegate::updateInterfaceWithReachability(int status)
{
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    // Read before the new status overwrites it; the comparison below needs both.
    const int32_t old = storage.networkStatus();
    storage.setNetworkStatus(status);
    if (status != TOBRNetworkUtil::kReachableViaWWAN) {
        storage.setIsAgreePlayIn3G(false);
    }
    // The stored status and the consent are already up to date here, whether or not a re-login
    // follows. A change from 2 to 1 goes on; 1 to 1 stops, and so does -1 to 2, since -1 counts as
    // no earlier status.
    if (old == -1 || old == status) {
        return;
    }
    appLog().info("network changed from {} to {}: every device offline, then a new login", old, status);
    // The re-login starts only once every device is marked offline.
    std::shared_ptr<AppDeviceLayer> layer = AppDeviceLayer::shared();
    NSObjectThreadExtendsMethod::postBackgroundThread([layer] {
        layer->offlineAllDevice();
        // Asked on the worker after the devices are marked offline, so it follows the network at
        // that moment and not the status passed in.
        if (TOBRNetworkUtil::isConnected()) {
            layer->updateLoginAllDevice();
        }
    });
}

void PLAppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray &deviceToken)
{
    std::shared_ptr<PushClient> push = PushClient::shared();
    push->registerDeviceToken(deviceToken);
    // A further token while the connection is held adds no second one, so one login signal does
    // not run the slot twice.
    if (!pushLoginConnection_) {
        pushLoginConnection_ = connect(push.get(), &PushClient::didLogin, this, &PLAppDelegate::pushServiceDidLogin);
    }
}

void PLAppDelegate::pushServiceDidLogin()
{
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    const QString registrationId = PushClient::shared()->registrationID();
    if (!NSStringVerify::isEmpty(registrationId)) {
        // A profile made ready beforehand (its launch flag set) has never registered either.
        const bool neverRegistered = storage.readPushToken().isEmpty();
        storage.writePushToken(registrationId);
        // A profile whose launch flag was set beforehand, but which has no token, is not a first
        // launch and still sends its requests. The next run finds the token stored and sends none.
        if (storage.isFirstLaunch() || neverRegistered) {
            const QString digest = Coding::md5String32(registrationId);
            // One request for each app model; the two differ only in the host name.
            for (int32_t model : {PLAppStorage::kAppModelMainland, PLAppStorage::kAppModelInternational}) {
                PLMobileInfoRequest request;
                request.mobileId = registrationId;
                request.hostName = PLPublicUtil::hostNameForAppModel(model);
                request.account = digest;
                request.password = digest;
                AppCloudLayer::shared()->setMobileInfo(request);
            }
        }
    }
    // Only one login signal is handled per connection. Clearing the handle lets a later device
    // token connect again.
    disconnect(pushLoginConnection_);
    pushLoginConnection_ = {};
}

void PLAppDelegate::didReceiveRemoteNotification(const QVariantMap &payload)
{
    PushClient::shared()->handleRemoteNotification(payload);
    queryAlarmEventWithUserInfo(payload);
}

void PLAppDelegate::didReceiveRemoteNotificationWithFetchCompletion(const QVariantMap &payload,
                                                                    const std::function<void(int)> &completion)
{
    constexpr int kNewData = 0;
    PushClient::shared()->handleRemoteNotification(payload);
    // Calling an empty std::function would throw. The completion runs before the alarm pull is
    // posted, so its caller does not wait for the device.
    if (completion) {
        completion(kNewData);
    }
    queryAlarmEventWithUserInfo(payload);
}

void PLAppDelegate::didReceiveLocalNotification(const QVariantMap &notification)
{
    PushClient::shared()->showLocalNotificationAtFront(notification);
}

bool PLAppDelegate::openURL(const QUrl &url)
{
    return SocialShareClient::shared()->handleOpenURL(url);
}

void PLAppDelegate::sdkExceptionCallBack(uint32_t type, int32_t userId, int32_t handle, void *userData)
{
    Q_UNUSED(userData);
    appLog().info("SDK exception 0x{:x} user {} handle {}", type, userId, handle);
    if (type != VOLDEX_EXCEPTION_KEEPALIVE) {
        return;
    }
    // The device is marked offline on the calling thread, before the re-login is posted, because
    // that re-login deals with offline devices. An unknown user id gives no value and starts
    // nothing.
    const std::optional<QString> deviceId = AppDeviceLayer::shared()->offlineDeviceWithUserId(userId);
    if (!deviceId) {
        appLog().info("SDK exception for user {}: no such device", userId);
        return;
    }
    // The device layer has told the screens; the re-login itself runs on a worker.
    PLAppDelegate::updateLoginAllDevice();
}

void PLAppDelegate::sdkAlarmMessCallBack(int32_t userId, uint32_t channel, void *alarmInfo, uint32_t infoLength)
{
    // The alarm's content is not read: the callback serves as a signal, and the events themselves
    // come from the pull. So nothing of the SDK's buffer is used after the return.
    Q_UNUSED(alarmInfo);
    appLog().info("SDK alarm: user {} channel {} ({} bytes)", userId, channel, infoLength);
    std::shared_ptr<AppDeviceLayer> layer = AppDeviceLayer::shared();
    const std::optional<QString> deviceId = layer->deviceIdByUserId(userId);
    if (!deviceId) {
        appLog().info("SDK alarm for user {}: no such device", userId);
        return;
    }
    const QString id = *deviceId;
    // Runs on a worker so that the SDK's thread is not held up by the pull. Unlike the push path,
    // it posts no EVENT_RECEIVE_REMOTE_NOTIFICATION afterwards.
    NSObjectThreadExtendsMethod::postBackgroundThread([layer, id] {
        if (!layer->queryAlarmEventWithDeviceId(id)) {
            appLog().info("SDK alarm for offline device {}", id.toStdString());
        }
    });
}
