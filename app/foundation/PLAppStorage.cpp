#include "foundation/PLAppStorage.h"

#include "foundation/PLStringUtil.h"
#include "foundation/PLPublicUtil.h"
#include "foundation/PLSettings.h"
#include "foundation/SecretStore.h"
#include "foundation/TOBRLogger.h"
#include "foundation/UserDefaults.h"

#include <QJsonDocument>
#include <QRandomGenerator>

#include <algorithm>

namespace {
QString key(const char *name)
{
    return QLatin1String(name);
}
} // namespace

PLAppStorage &PLAppStorage::sharedInstance()
{
    static PLAppStorage storage(UserDefaults::standardUserDefaults(), SecretStore::standard());
    return storage;
}

PLAppStorage::PLAppStorage(UserDefaults &defaults, SecretStore &secrets) : defaults_(defaults), secrets_(secrets) {}

// JSON objects -----------------------------------------------------------------------------------
void PLAppStorage::writeJSONObject(const std::optional<QJsonObject> &object, const QString &key)
{
    if (!object) {
        defaults_.saveObject(QVariant(), key);
        return;
    }
    defaults_.saveObject(QString::fromUtf8(QJsonDocument(*object).toJson(QJsonDocument::Compact)), key);
}

std::optional<QJsonObject> PLAppStorage::readJSONObjectForKey(const QString &key) const
{
    const QString text = defaults_.stringForKey(key);
    if (NSStringVerify::isEmpty(text)) {
        return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject()) {
        return std::nullopt;
    }
    return doc.object();
}

// Cloud user ------------------------------------------------------------------------------------
void PLAppStorage::writeUserInfo(const std::optional<PLUserInfoBean> &userInfo)
{
    std::lock_guard<std::mutex> guard(userLock_);
    userInfo_ = userInfo;
    if (!userInfo) {
        secrets_.removeSecret(key(kUserPasswordSecretKey));
        writeJSONObject(std::nullopt, key(STORAGE_USER_INFO));
        return;
    }
    if (userInfo->password.isNull()) {
        secrets_.removeSecret(key(kUserPasswordSecretKey));
    } else if (!secrets_.writeSecret(key(kUserPasswordSecretKey), userInfo->password)) {
        appLog().error("the cloud user's password digest could not be stored");
    }
    writeJSONObject(userInfo->toJson(false), key(STORAGE_USER_INFO));
}

std::optional<PLUserInfoBean> PLAppStorage::readUserInfo()
{
    std::lock_guard<std::mutex> guard(userLock_);
    if (userInfo_) {
        return userInfo_;
    }
    const std::optional<QJsonObject> json = readJSONObjectForKey(key(STORAGE_USER_INFO));
    if (!json) {
        return std::nullopt;
    }
    PLUserInfoBean bean = PLUserInfoBean::fromJson(*json);
    if (json->contains(QLatin1String(PLUserInfoBean::kPasswordKey))) {
        // A digest left in the settings file by an earlier version moves to the secret store.
        if (!bean.password.isNull() && secrets_.writeSecret(key(kUserPasswordSecretKey), bean.password)) {
            writeJSONObject(bean.toJson(false), key(STORAGE_USER_INFO));
        }
    } else if (const std::optional<QString> digest = secrets_.readSecret(key(kUserPasswordSecretKey))) {
        bean.password = *digest;
    }
    userInfo_ = bean;
    return userInfo_;
}

bool PLAppStorage::isLogin()
{
    const std::optional<PLUserInfoBean> user = readUserInfo();
    return user && !NSStringVerify::isEmpty(user->password);
}

QString PLAppStorage::readUserId()
{
    const std::optional<PLUserInfoBean> user = readUserInfo();
    if (user && !NSStringVerify::isEmpty(user->password)) {
        return user->uid;
    }
    return key(kDefaultUID);
}

// Plain settings --------------------------------------------------------------------------------
QString PLAppStorage::registrationId()
{
    std::lock_guard<std::mutex> guard(registrationLock_);
    const QString stored = defaults_.stringForKey(key(STORAGE_PUSH_REGISTRATION_ID));
    if (!stored.isEmpty()) {
        return stored;
    }
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QString id = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
    defaults_.saveObject(id, key(STORAGE_PUSH_REGISTRATION_ID));
    return id;
}

int32_t PLAppStorage::alarmBadgeNumber() const
{
    return static_cast<int32_t>(std::clamp<qint64>(defaults_.integerForKey(key(STORAGE_ALARM_BADGE)), 0, INT32_MAX));
}
void PLAppStorage::setAlarmBadgeNumber(int32_t number)
{
    defaults_.saveInteger(std::max(0, number), key(STORAGE_ALARM_BADGE));
}

bool PLAppStorage::hasAlarmEventNotification() const
{
    return defaults_.boolForKey(key(STORAGE_HAS_ALARM_EVENT));
}
void PLAppStorage::setHasAlarmEventNotification(bool v)
{
    defaults_.saveBool(v, key(STORAGE_HAS_ALARM_EVENT));
}

bool PLAppStorage::readLaunchFlag() const
{
    return defaults_.boolForKey(key(STORAGE_LAUNCH_FLAG));
}
void PLAppStorage::writeLaunchFlag(bool flag)
{
    defaults_.saveBool(flag, key(STORAGE_LAUNCH_FLAG));
}

QVariant PLAppStorage::readLastSendSmsCodeTime() const
{
    return defaults_.objectForKey(key(APP_STORAGE_SMSCODETIME));
}
void PLAppStorage::saveLastSendSmsCodeTime(const QVariant &time)
{
    defaults_.saveObject(time, key(APP_STORAGE_SMSCODETIME));
}

int32_t PLAppStorage::readPlayStyle() const
{
    return static_cast<int32_t>(defaults_.floatForKey(key(STORAGE_LIVE_PTZ_PLAY_STYLE)));
}

void PLAppStorage::writePlayStyle(int32_t style)
{
    defaults_.setObject(QVariant(static_cast<float>(style)), key(STORAGE_LIVE_PTZ_PLAY_STYLE));
}

int32_t PLAppStorage::setting(const PLSetting &setting)
{
    return PLSettings::read(defaults_, setting);
}

void PLAppStorage::setSetting(const PLSetting &setting, int32_t value)
{
    PLSettings::write(defaults_, setting, value);
}

QVariantMap PLAppStorage::readPushDictionary() const
{
    return defaults_.dictionaryForKey(key(STORAGE_PUSH_DICTIONARY));
}
void PLAppStorage::writePushDictionary(const QVariantMap &dictionary)
{
    defaults_.saveObject(dictionary, key(STORAGE_PUSH_DICTIONARY));
}

bool PLAppStorage::readPushStatusByDeviceId(const QString &deviceId) const
{
    return readPushDictionary().value(deviceId, false).toBool();
}

QString PLAppStorage::readPushToken() const
{
    return defaults_.stringForKey(key(STORAGE_PUSH_TOKEN));
}
void PLAppStorage::writePushToken(const QString &token)
{
    defaults_.saveObject(token, key(STORAGE_PUSH_TOKEN));
}

int32_t PLAppStorage::readAppModel()
{
    const int64_t stored = defaults_.integerForKey(key(STORAGE_APP_MODEL));
    if (stored == kAppModelMainland || stored == kAppModelInternational) {
        return static_cast<int32_t>(stored);
    }
    // Absent, 0, or a model this version does not know: the interface language decides, so that the
    // cloud host is never left empty.
    const int32_t model =
        PLPublicUtil::showEnglishForLanguage(defaults_.currentLanguage()) ? kAppModelInternational : kAppModelMainland;
    defaults_.saveInteger(model, key(STORAGE_APP_MODEL));
    return model;
}

void PLAppStorage::writeAppModel(int32_t model)
{
    defaults_.saveInteger(model, key(STORAGE_APP_MODEL));
}

bool PLAppStorage::readLiveDeleteGuideFlag() const
{
    return defaults_.boolForKey(key(STORAGE_LIVE_DELETE_GUIDE_FLAG));
}
void PLAppStorage::writeLiveDeleteGuideFlag(bool flag)
{
    defaults_.saveBool(flag, key(STORAGE_LIVE_DELETE_GUIDE_FLAG));
}
bool PLAppStorage::readLivePTZGuideFlag() const
{
    return defaults_.boolForKey(key(STORAGE_LIVE_PTZ_GUIDE_FLAG));
}
void PLAppStorage::writeLivePTZGuideFlag(bool flag)
{
    defaults_.saveBool(flag, key(STORAGE_LIVE_PTZ_GUIDE_FLAG));
}
bool PLAppStorage::readLoginServiceGuideFlag() const
{
    return defaults_.boolForKey(key(STORAGE_LOGIN_SERVICE_GUIDE_FLAG));
}
void PLAppStorage::writeLoginServiceGuideFlag(bool flag)
{
    defaults_.saveBool(flag, key(STORAGE_LOGIN_SERVICE_GUIDE_FLAG));
}

int32_t PLAppStorage::readStreamType(const char *name, const QString &serialNumber) const
{
    const int64_t type = defaults_.dictionaryForKey(key(name)).value(serialNumber).toLongLong();
    return type == 0 ? PLStreamType::kDefault : static_cast<int32_t>(type);
}

void PLAppStorage::writeStreamType(const char *name, int32_t type, const QString &serialNumber)
{
    QVariantMap dictionary = defaults_.dictionaryForKey(key(name));
    dictionary.insert(serialNumber, type);
    defaults_.saveObject(dictionary, key(name));
}

int32_t PLAppStorage::readCloudDeviceLiveStreamWithSerialNumber(const QString &serialNumber) const
{
    return readStreamType(STORAGE_CLOUD_LIVE_STREAM, serialNumber);
}

void PLAppStorage::writeCloudDeviceLiveStreamType(int32_t type, const QString &serialNumber)
{
    writeStreamType(STORAGE_CLOUD_LIVE_STREAM, type, serialNumber);
}

int32_t PLAppStorage::readCloudDeviceRecordStreamWithSerialNumber(const QString &serialNumber) const
{
    return readStreamType(STORAGE_CLOUD_RECORD_STREAM, serialNumber);
}

void PLAppStorage::writeCloudDeviceRecordStreamType(int32_t type, const QString &serialNumber)
{
    writeStreamType(STORAGE_CLOUD_RECORD_STREAM, type, serialNumber);
}

QVariantList PLAppStorage::readTabBarImages() const
{
    return defaults_.arrayForKey(key(STORAGE_LIVE_TAB_BAR_IMAGES));
}
void PLAppStorage::writeTabBarImagesWithArray(const QVariantList &images)
{
    defaults_.setObject(images.isEmpty() ? QVariant() : QVariant(images), key(STORAGE_LIVE_TAB_BAR_IMAGES));
}

QString PLAppStorage::readCloudHostWithAppModel(int32_t model) const
{
    const char *name = nullptr;
    const char *fallback = nullptr;
    if (model == kAppModelMainland) {
        name = STORAGE_CLOUD_HOST_MAINLAND;
        fallback = kDefaultMainlandCloudHost;
    } else if (model == kAppModelInternational) {
        name = STORAGE_CLOUD_HOST_INTERNATIONAL;
        fallback = kDefaultInternationalCloudHost;
    } else {
        return QString(QLatin1String(""));
    }
    const QString stored = defaults_.stringForKey(key(name));
    return NSStringVerify::isEmpty(stored) ? QString(QLatin1String(fallback)) : stored.trimmed();
}

void PLAppStorage::writeCloudHost(const QString &host, int32_t model)
{
    if (model == kAppModelMainland) {
        defaults_.saveObject(host, key(STORAGE_CLOUD_HOST_MAINLAND));
    } else if (model == kAppModelInternational) {
        defaults_.saveObject(host, key(STORAGE_CLOUD_HOST_INTERNATIONAL));
    }
}

QString PLAppStorage::readCloudCaFile() const
{
    return defaults_.stringForKey(key(STORAGE_CLOUD_CA_FILE)).trimmed();
}

void PLAppStorage::writeCloudCaFile(const QString &path)
{
    defaults_.saveObject(path, key(STORAGE_CLOUD_CA_FILE));
}

QString PLAppStorage::readCloudStunServer() const
{
    return defaults_.stringForKey(key(STORAGE_CLOUD_STUN_SERVER)).trimmed();
}

void PLAppStorage::writeCloudStunServer(const QString &server)
{
    defaults_.saveObject(server, key(STORAGE_CLOUD_STUN_SERVER));
}

QString PLAppStorage::readPushAppName() const
{
    const QString stored = defaults_.stringForKey(key(STORAGE_PUSH_APP_NAME));
    return NSStringVerify::isEmpty(stored) ? QString(QLatin1String(kDefaultPushAppName)) : stored;
}

void PLAppStorage::writePushAppName(const QString &name)
{
    defaults_.saveObject(name, key(STORAGE_PUSH_APP_NAME));
}
