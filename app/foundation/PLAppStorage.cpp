/*
 * Maps typed reads and writes onto string-keyed entries of one UserDefaults, passing each
 * PLStoredValue through the local helper key(). The signed-in user is split over two places, JSON
 * in the defaults and the password digest in the SecretStore, and readUserInfo joins them again
 * and caches the result. userLock_ guards that cache together with both stores' user entries,
 * while registrationLock_ guards only the creation of the registration id. Several readers repair
 * or replace what they find, by clamping, falling back to a default or writing a decided value
 * back.
 */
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
// The writeJSONObject and readJSONObjectForKey parameters of the same name hide this helper inside
// those two methods, so their callers convert the key first.
QString key(const PLStoredValue &value)
{
    return QLatin1String(value.storageKey);
}
} // namespace

PLAppStorage &PLAppStorage::sharedInstance()
{
    // A function-local static is built once, at the first call, even when several threads arrive
    // together.
    static PLAppStorage storage(UserDefaults::standardUserDefaults(), SecretStore::standard());
    return storage;
}

// Keeps references and owns neither store, so both must outlive this object.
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
    // Missing text, malformed JSON and valid JSON that is not an object, such as [1,2], all end as
    // nullopt, so a caller cannot tell them apart.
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
    // Held over the cache and both stores, so that a concurrent readUserInfo cannot load a user
    // whose JSON and digest belong to different writes.
    std::lock_guard<std::mutex> guard(userLock_);
    userInfo_ = userInfo;
    // Signing out has to clear the stored JSON too: an empty cache sends the next readUserInfo
    // back to the settings, which would bring the user back.
    if (!userInfo) {
        secrets_.removeSecret(key(PLSettings::kUserPasswordDigest));
        writeJSONObject(std::nullopt, key(PLSettings::kUserInfo));
        return;
    }
    // A null digest deletes the old secret, otherwise the next load would join an earlier digest
    // to this user. An empty but non-null one is written like any other.
    if (userInfo->password.isNull()) {
        secrets_.removeSecret(key(PLSettings::kUserPasswordDigest));
    } else if (!secrets_.writeSecret(key(PLSettings::kUserPasswordDigest), userInfo->password)) {
        // The failure is only logged; userInfo_ already holds the digest, so the user stays usable
        // for the rest of this run.
        appLog().error("the cloud user's password digest could not be stored");
    }
    // The JSON must not carry kPasswordKey, because readUserInfo takes that key as the sign of a
    // digest still waiting to be moved.
    writeJSONObject(userInfo->toJson(false), key(PLSettings::kUserInfo));
}

std::optional<PLUserInfoBean> PLAppStorage::readUserInfo()
{
    std::lock_guard<std::mutex> guard(userLock_);
    if (userInfo_) {
        return userInfo_;
    }
    const std::optional<QJsonObject> json = readJSONObjectForKey(key(PLSettings::kUserInfo));
    if (!json) {
        return std::nullopt;
    }
    PLUserInfoBean bean = PLUserInfoBean::fromJson(*json);
    if (json->contains(QLatin1String(PLUserInfoBean::kPasswordKey))) {
        // A digest left in the settings file by an earlier version moves to the secret store.
        if (!bean.password.isNull() && secrets_.writeSecret(key(PLSettings::kUserPasswordDigest), bean.password)) {
            // Rewritten only after the secret store has accepted the digest. If it refuses, the
            // settings keep their copy and a later run tries the move again.
            writeJSONObject(bean.toJson(false), key(PLSettings::kUserInfo));
        }
    } else if (const std::optional<QString> digest = secrets_.readSecret(key(PLSettings::kUserPasswordDigest))) {
        // Without a stored secret the user is still returned and cached, just with no digest added
        // from here.
        bean.password = *digest;
    }
    userInfo_ = bean;
    return userInfo_;
}

// Takes no lock itself: readUserInfo locks userLock_, and a std::mutex must not be locked twice by
// one thread.
bool PLAppStorage::isLogin()
{
    const std::optional<PLUserInfoBean> user = readUserInfo();
    return user && !NSStringVerify::isEmpty(user->password);
}

QString PLAppStorage::readUserId()
{
    // Tests the digest on this one copy instead of calling isLogin first, so the uid and the
    // digest belong to the same user even if another thread signs out in between.
    const std::optional<PLUserInfoBean> user = readUserInfo();
    if (user && !NSStringVerify::isEmpty(user->password)) {
        return user->uid;
    }
    return QLatin1String(kDefaultUID);
}

// Plain settings --------------------------------------------------------------------------------
QString PLAppStorage::registrationId()
{
    // Covers the check and the save, so two first callers cannot each make an id and return
    // different ones.
    std::lock_guard<std::mutex> guard(registrationLock_);
    const QString stored = defaults_.stringForKey(key(PLSettings::kPushRegistrationId));
    if (!stored.isEmpty()) {
        return stored;
    }
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    // Each byte gives two digits, leading zero included (0x0a becomes "0a"), so 4 words of 4 bytes
    // always give 32 characters.
    const QString id = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
    defaults_.saveObject(id, key(PLSettings::kPushRegistrationId));
    return id;
}

int32_t PLAppStorage::alarmBadgeNumber() const
{
    // Clamps in 64 bits before narrowing: a stored -5 reads as 0 and 3000000000 as 2147483647,
    // where a bare cast could turn negative.
    return static_cast<int32_t>(
        std::clamp<qint64>(defaults_.integerForKey(key(PLSettings::kAlarmBadge)), 0, INT32_MAX));
}
void PLAppStorage::setAlarmBadgeNumber(int32_t number)
{
    defaults_.saveInteger(std::max(0, number), key(PLSettings::kAlarmBadge));
}

bool PLAppStorage::hasAlarmEventNotification() const
{
    return defaults_.boolForKey(key(PLSettings::kHasAlarmEvent));
}
void PLAppStorage::setHasAlarmEventNotification(bool v)
{
    defaults_.saveBool(v, key(PLSettings::kHasAlarmEvent));
}

bool PLAppStorage::readLaunchFlag() const
{
    return defaults_.boolForKey(key(PLSettings::kLaunchFlag));
}
void PLAppStorage::writeLaunchFlag(bool flag)
{
    defaults_.saveBool(flag, key(PLSettings::kLaunchFlag));
}

QVariant PLAppStorage::readLastSendSmsCodeTime() const
{
    return defaults_.objectForKey(key(PLSettings::kLastSmsCodeTime));
}
void PLAppStorage::saveLastSendSmsCodeTime(const QVariant &time)
{
    defaults_.saveObject(time, key(PLSettings::kLastSmsCodeTime));
}

int32_t PLAppStorage::readPlayStyle() const
{
    // The style is kept as a float, and the cast drops any fraction (2.9 reads as 2). Whole
    // numbers survive the round trip exactly up to 16777216.
    return static_cast<int32_t>(defaults_.floatForKey(key(PLSettings::kLivePlayStyle)));
}

void PLAppStorage::writePlayStyle(int32_t style)
{
    defaults_.setObject(QVariant(static_cast<float>(style)), key(PLSettings::kLivePlayStyle));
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
    return defaults_.dictionaryForKey(key(PLSettings::kPushSwitches));
}
void PLAppStorage::writePushDictionary(const QVariantMap &dictionary)
{
    defaults_.saveObject(dictionary, key(PLSettings::kPushSwitches));
}

bool PLAppStorage::readPushStatusByDeviceId(const QString &deviceId) const
{
    // A device without an entry counts as switched off.
    return readPushDictionary().value(deviceId, false).toBool();
}

QString PLAppStorage::readPushToken() const
{
    return defaults_.stringForKey(key(PLSettings::kPushToken));
}
void PLAppStorage::writePushToken(const QString &token)
{
    defaults_.saveObject(token, key(PLSettings::kPushToken));
}

int32_t PLAppStorage::readAppModel()
{
    const int64_t stored = defaults_.integerForKey(key(PLSettings::kAppModel));
    // Compared before narrowing, so a stored 4294967297 is not mistaken for model 1.
    if (stored == kAppModelMainland || stored == kAppModelInternational) {
        return static_cast<int32_t>(stored);
    }
    // Absent, 0, or a model this version does not know: the interface language decides, so that the
    // cloud host is never left empty.
    const int32_t model =
        PLPublicUtil::showEnglishForLanguage(defaults_.currentLanguage()) ? kAppModelInternational : kAppModelMainland;
    // Saving the choice pins it: a later change of the interface language no longer changes the
    // model.
    defaults_.saveInteger(model, key(PLSettings::kAppModel));
    return model;
}

void PLAppStorage::writeAppModel(int32_t model)
{
    // Stores the number unchecked; a 2, for instance, is replaced at the next readAppModel.
    defaults_.saveInteger(model, key(PLSettings::kAppModel));
}

bool PLAppStorage::readLiveDeleteGuideFlag() const
{
    return defaults_.boolForKey(key(PLSettings::kLiveDeleteGuideFlag));
}
void PLAppStorage::writeLiveDeleteGuideFlag(bool flag)
{
    defaults_.saveBool(flag, key(PLSettings::kLiveDeleteGuideFlag));
}
bool PLAppStorage::readLivePTZGuideFlag() const
{
    return defaults_.boolForKey(key(PLSettings::kLivePTZGuideFlag));
}
void PLAppStorage::writeLivePTZGuideFlag(bool flag)
{
    defaults_.saveBool(flag, key(PLSettings::kLivePTZGuideFlag));
}
bool PLAppStorage::readLoginServiceGuideFlag() const
{
    return defaults_.boolForKey(key(PLSettings::kLoginServiceGuideFlag));
}
void PLAppStorage::writeLoginServiceGuideFlag(bool flag)
{
    defaults_.saveBool(flag, key(PLSettings::kLoginServiceGuideFlag));
}

int32_t PLAppStorage::readStreamType(const PLStoredValue &value, const QString &serialNumber) const
{
    // A missing serial number, a value that is no number and a stored 0 all convert to 0 and give
    // the default, so 0 cannot be kept as a choice of its own.
    const int64_t type = defaults_.dictionaryForKey(key(value)).value(serialNumber).toLongLong();
    return static_cast<int32_t>(type == 0 ? value.defaultValue : type);
}

void PLAppStorage::writeStreamType(const PLStoredValue &value, int32_t type, const QString &serialNumber)
{
    // Starts from the whole stored dictionary because saving replaces it; the other devices'
    // entries would be lost otherwise.
    QVariantMap dictionary = defaults_.dictionaryForKey(key(value));
    dictionary.insert(serialNumber, type);
    defaults_.saveObject(dictionary, key(value));
}

int32_t PLAppStorage::readCloudDeviceLiveStreamWithSerialNumber(const QString &serialNumber) const
{
    return readStreamType(PLSettings::kCloudLiveStreams, serialNumber);
}

void PLAppStorage::writeCloudDeviceLiveStreamType(int32_t type, const QString &serialNumber)
{
    writeStreamType(PLSettings::kCloudLiveStreams, type, serialNumber);
}

int32_t PLAppStorage::readCloudDeviceRecordStreamWithSerialNumber(const QString &serialNumber) const
{
    return readStreamType(PLSettings::kCloudRecordStreams, serialNumber);
}

void PLAppStorage::writeCloudDeviceRecordStreamType(int32_t type, const QString &serialNumber)
{
    writeStreamType(PLSettings::kCloudRecordStreams, type, serialNumber);
}

QVariantList PLAppStorage::readTabBarImages() const
{
    return defaults_.arrayForKey(key(PLSettings::kLiveTabBarImages));
}
void PLAppStorage::writeTabBarImagesWithArray(const QVariantList &images)
{
    // An empty list is passed on as an invalid QVariant, not as a stored empty list.
    defaults_.setObject(images.isEmpty() ? QVariant() : QVariant(images), key(PLSettings::kLiveTabBarImages));
}

QString PLAppStorage::readCloudHostWithAppModel(int32_t model) const
{
    const PLStoredValue *host = nullptr;
    if (model == kAppModelMainland) {
        host = &PLSettings::kCloudHostMainland;
    } else if (model == kAppModelInternational) {
        host = &PLSettings::kCloudHostInternational;
    } else {
        // An unknown model has no host, and writeCloudHost likewise ignores such a model without a
        // report.
        return QString(QLatin1String(""));
    }
    const QString stored = defaults_.stringForKey(key(*host));
    return NSStringVerify::isEmpty(stored) ? QString(QLatin1String(host->defaultText)) : stored.trimmed();
}

void PLAppStorage::writeCloudHost(const QString &host, int32_t model)
{
    if (model == kAppModelMainland) {
        defaults_.saveObject(host, key(PLSettings::kCloudHostMainland));
    } else if (model == kAppModelInternational) {
        defaults_.saveObject(host, key(PLSettings::kCloudHostInternational));
    }
}

QString PLAppStorage::readCloudCaFile() const
{
    // Blanks are cut when reading, since the writer stores the path as given.
    return defaults_.stringForKey(key(PLSettings::kCloudCaFile)).trimmed();
}

void PLAppStorage::writeCloudCaFile(const QString &path)
{
    defaults_.saveObject(path, key(PLSettings::kCloudCaFile));
}

QString PLAppStorage::readCloudStunServer() const
{
    return defaults_.stringForKey(key(PLSettings::kCloudStunServer)).trimmed();
}

void PLAppStorage::writeCloudStunServer(const QString &server)
{
    defaults_.saveObject(server, key(PLSettings::kCloudStunServer));
}

QString PLAppStorage::readPushAppName() const
{
    const QString stored = defaults_.stringForKey(key(PLSettings::kPushAppName));
    // Unlike the cloud host, a stored name is returned untrimmed.
    return NSStringVerify::isEmpty(stored) ? QString(QLatin1String(PLSettings::kPushAppName.defaultText)) : stored;
}

void PLAppStorage::writePushAppName(const QString &name)
{
    defaults_.saveObject(name, key(PLSettings::kPushAppName));
}
