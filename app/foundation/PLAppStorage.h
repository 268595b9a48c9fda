#pragma once
// The application's small settings (user defaults under the keys PLSettings.h declares, the settings
// screen's and the others) and its run-time flags (kept only in the singleton, fresh in every run). The cloud user's password digest goes to the secret
// store, never into the settings file.

#include "foundation/PLUserInfoBean.h"
#include "foundation/PLStreamType.h"

#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

struct PLSetting;
struct PLStoredValue;
class SecretStore;
class UserDefaults;

class PLAppStorage {
public:
    // Owner key of per-user database rows while nobody is signed in.
    static constexpr const char *kDefaultUID = "DefaultUID";
    // Application models: which cloud service the account screens and the cloud host use.
    static constexpr int32_t kAppModelMainland = 1;
    static constexpr int32_t kAppModelInternational = 3;

    static PLAppStorage &sharedInstance();
    PLAppStorage(UserDefaults &defaults, SecretStore &secrets);
    PLAppStorage(const PLAppStorage &) = delete;
    PLAppStorage &operator=(const PLAppStorage &) = delete;

    UserDefaults &userDefaults() { return defaults_; }

    // A setting of the table (PLSettings.h) in this store.
    int32_t setting(const PLSetting &setting);
    void setSetting(const PLSetting &setting, int32_t value);

    // JSON text under a key; none removes the key.
    void writeJSONObject(const std::optional<QJsonObject> &object, const QString &key);
    std::optional<QJsonObject> readJSONObjectForKey(const QString &key) const;

    // The signed-in cloud user. None signs the user out of the store.
    void writeUserInfo(const std::optional<PLUserInfoBean> &userInfo);
    // Cached after the first successful load; a missing user is looked up again on the next call.
    std::optional<PLUserInfoBean> readUserInfo();
    // True when the stored user's password digest is not empty.
    bool isLogin();
    // The user's uid when signed in, else "DefaultUID".
    QString readUserId();

    bool readLaunchFlag() const;
    void writeLaunchFlag(bool flag);
    QVariant readLastSendSmsCodeTime() const;
    void saveLastSendSmsCodeTime(const QVariant &time);
    int32_t readPlayStyle() const;
    void writePlayStyle(int32_t style);
    QVariantMap readPushDictionary() const;
    void writePushDictionary(const QVariantMap &dictionary);
    bool readPushStatusByDeviceId(const QString &deviceId) const;
    QString readPushToken() const;
    void writePushToken(const QString &token);
    // 1 mainland or 3 international; anything else (absent included) becomes the default of the
    // interface language (3 unless Chinese, else 1) and is written back.
    int32_t readAppModel();
    void writeAppModel(int32_t model);
    bool readLiveDeleteGuideFlag() const;
    void writeLiveDeleteGuideFlag(bool flag);
    bool readLivePTZGuideFlag() const;
    void writeLivePTZGuideFlag(bool flag);
    bool readLoginServiceGuideFlag() const;
    void writeLoginServiceGuideFlag(bool flag);
    int32_t readCloudDeviceLiveStreamWithSerialNumber(const QString &serialNumber) const;
    void writeCloudDeviceLiveStreamType(int32_t type, const QString &serialNumber);
    int32_t readCloudDeviceRecordStreamWithSerialNumber(const QString &serialNumber) const;
    void writeCloudDeviceRecordStreamType(int32_t type, const QString &serialNumber);
    QVariantList readTabBarImages() const;
    void writeTabBarImagesWithArray(const QVariantList &images);
    // Host of the cloud service of that application model: the stored setting or the default.
    QString readCloudHostWithAppModel(int32_t model) const;
    void writeCloudHost(const QString &host, int32_t model);
    // The extra CA file of the cloud requests; empty when none is set.
    QString readCloudCaFile() const;
    void writeCloudCaFile(const QString &path);
    // The STUN server of cloud device logins ("host:port"); empty when none is set.
    QString readCloudStunServer() const;
    void writeCloudStunServer(const QString &server);
    // The application's name for the push service: the stored setting or the default.
    QString readPushAppName() const;
    void writePushAppName(const QString &name);

    // This installation's push registration id, the desktop's stand-in for a push service's token:
    // 32 hexadecimal digits of 16 bytes from the system's cryptographic random source, made at the
    // first call and kept in the settings store, so the same across runs and new for a new profile.
    QString registrationId();
    // The alarm badge (alarms come in since the event list last opened at a start) and the "an
    // alarm came in meanwhile" flag, both kept across runs.
    int32_t alarmBadgeNumber() const;
    void setAlarmBadgeNumber(int32_t number);
    bool hasAlarmEventNotification() const;
    void setHasAlarmEventNotification(bool v);

    // Run-time flags.
    bool isFirstLaunch() const { return isFirstLaunch_; }
    void setIsFirstLaunch(bool v) { isFirstLaunch_ = v; }
    bool isAgreePlayIn3G() const { return isAgreePlayIn3G_; }
    void setIsAgreePlayIn3G(bool v) { isAgreePlayIn3G_ = v; }
    int32_t enterBackgroundTime() const { return enterBackgroundTime_; }
    void setEnterBackgroundTime(int32_t v) { enterBackgroundTime_ = v; }
    // -1 before the first report of the run, else 0 not reachable, 1 mobile, 2 Wi-Fi.
    int32_t networkStatus() const { return networkStatus_; }
    void setNetworkStatus(int32_t v) { networkStatus_ = v; }

private:
    int32_t readStreamType(const PLStoredValue &value, const QString &serialNumber) const;
    void writeStreamType(const PLStoredValue &value, int32_t type, const QString &serialNumber);

    UserDefaults &defaults_;
    SecretStore &secrets_;
    mutable std::mutex userLock_;
    std::optional<PLUserInfoBean> userInfo_;

    std::atomic<bool> isFirstLaunch_{false};
    std::atomic<bool> isAgreePlayIn3G_{false};
    std::mutex registrationLock_;
    std::atomic<int32_t> enterBackgroundTime_{0};
    std::atomic<int32_t> networkStatus_{-1};
};
