#pragma once
// The application's small settings (user defaults under fixed keys; those of the settings screen are
// declared in PLSettings.h) and its run-time flags (kept
// only in the singleton, fresh in every run). The cloud user's password digest goes to the secret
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
class SecretStore;
class UserDefaults;

class PLAppStorage {
public:
    // Stored keys.
    static constexpr const char *STORAGE_LAUNCH_FLAG = "STORAGE_LAUNCH_FLAG";
    static constexpr const char *STORAGE_USER_INFO = "STORAGE_USER_INFO";
    static constexpr const char *APP_STORAGE_SMSCODETIME = "APP_STORAGE_SMSCODETIME";
    static constexpr const char *STORAGE_LIVE_PTZ_PLAY_STYLE = "STORAGE_LIVE_PTZ_PLAY_STYLE";
    static constexpr const char *STORAGE_PUSH_DICTIONARY = "STORAGE_PUSH_DICTIONARY";
    static constexpr const char *STORAGE_PUSH_TOKEN = "STORAGE_PUSH_TOKEN";
    static constexpr const char *STORAGE_APP_MODEL = "STORAGE_APP_MODEL";
    static constexpr const char *STORAGE_LIVE_DELETE_GUIDE_FLAG = "STORAGE_LIVE_DELETE_GUIDE_FLAG";
    static constexpr const char *STORAGE_LIVE_PTZ_GUIDE_FLAG = "STORAGE_LIVE_PTZ_GUIDE_FLAG";
    static constexpr const char *STORAGE_LOGIN_SERVICE_GUIDE_FLAG = "STORAGE_LOGIN_SERVICE_GUIDE_FLAG";
    static constexpr const char *STORAGE_CLOUD_LIVE_STREAM = "STORAGE_CLOUD_LIVE_STREAM";
    static constexpr const char *STORAGE_CLOUD_RECORD_STREAM = "STORAGE_CLOUD_RECORD_STREAM";
    static constexpr const char *STORAGE_LIVE_TAB_BAR_IMAGES = "STORAGE_LIVE_TAB_BAR_IMAGES";
    // Cloud service hosts (a scheme may be given; https when none is).
    static constexpr const char *STORAGE_CLOUD_HOST_MAINLAND = "STORAGE_CLOUD_HOST_MAINLAND";
    static constexpr const char *STORAGE_CLOUD_HOST_INTERNATIONAL = "STORAGE_CLOUD_HOST_INTERNATIONAL";
    // A PEM file of certificate authorities the cloud requests trust besides the system's.
    static constexpr const char *STORAGE_CLOUD_CA_FILE = "STORAGE_CLOUD_CA_FILE";
    // "host:port" of the STUN server of a cloud device login's public-address test; empty: the
    // SDK's own.
    static constexpr const char *STORAGE_CLOUD_STUN_SERVER = "STORAGE_CLOUD_STUN_SERVER";
    // The application's name for the push service, sent with every push registration.
    static constexpr const char *STORAGE_PUSH_APP_NAME = "STORAGE_PUSH_APP_NAME";
    // This installation's push registration id (PLAppStorage::registrationId).
    static constexpr const char *STORAGE_PUSH_REGISTRATION_ID = "STORAGE_PUSH_REGISTRATION_ID";
    // Alarms that came in and were not yet shown by the start in the event list: their count (the
    // badge) and whether one came in meanwhile.
    static constexpr const char *STORAGE_ALARM_BADGE = "STORAGE_ALARM_BADGE";
    static constexpr const char *STORAGE_HAS_ALARM_EVENT = "STORAGE_HAS_ALARM_EVENT";
    // Secret-store key of the cloud user's password digest.
    static constexpr const char *kUserPasswordSecretKey = "STORAGE_USER_INFO.password";
    // Keys that their owners read and write directly.
    static constexpr const char *kPasswordType = "kPasswordType";
    static constexpr const char *kPasswordMD5String = "kPasswordMD5String";

    // Owner key of per-user database rows while nobody is signed in.
    static constexpr const char *kDefaultUID = "DefaultUID";
    // Application models: which cloud service the account screens and the cloud host use.
    static constexpr int32_t kAppModelMainland = 1;
    static constexpr int32_t kAppModelInternational = 3;
    // Stream type of a cloud device without a stored choice (3 = fluent).
    static constexpr const char *kDefaultMainlandCloudHost = "https://cn.cloud.voldex.example";
    static constexpr const char *kDefaultInternationalCloudHost = "https://cloud.voldex.example";
    static constexpr const char *kDefaultPushAppName = "Warden Optic Store";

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
    int32_t readStreamType(const char *key, const QString &serialNumber) const;
    void writeStreamType(const char *key, int32_t type, const QString &serialNumber);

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
