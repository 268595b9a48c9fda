// The settings store: validated reads written back, the application model and cloud hosts, the cloud
// user with its password digest kept in the owner-only secret store, per-device settings.

#include "foundation/PLStringUtil.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLSettings.h"
#include "foundation/SecretStore.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

// Exercises PLAppStorage over real files in a temporary directory, so a result can be checked both
// through its methods and in the raw bytes of the settings file. The fixture owns one
// UserDefaults, one FileSecretStore and the PLAppStorage built over the two. Tests write through
// the storage, or plant raw values directly in the defaults to imitate what an existing profile
// may hold. Calling reopen() replaces all three objects over the same paths, so a later read
// cannot lean on anything the old objects remembered. Raw values have to be planted before the
// read under test, because reading a setting or the application model may itself write a value
// back.
class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes the test body be skipped, so no test runs against stores
        // without a directory.
        ASSERT_TRUE(dir.isValid());
        reopen();
    }

    // A fresh store over the same files (a new run of the application).
    void reopen()
    {
        // The storage was built over the two objects replaced below, so it has to go first;
        // otherwise it would outlive the stores it was given. SetUp also comes through here, when
        // the pointers are still null and the reset does nothing.
        storage.reset();
        secrets = std::make_unique<FileSecretStore>(dir.path() + QStringLiteral("/private"));
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/settings.conf"));
        storage = std::make_unique<PLAppStorage>(*defaults, *secrets);
    }

    // Synchronizes first so that pending writes are in the file before it is read. A file that
    // cannot be opened gives an empty array, which satisfies a "does not contain" check, so such a
    // check means more beside one for text that must be present.
    QByteArray settingsFileBytes()
    {
        defaults->synchronize();
        QFile file(defaults->fileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Declared first and so destroyed last: the storage goes before the stores it uses, and the
    // directory is removed after all of them.
    QTemporaryDir dir{apptest::tempRoot() + QStringLiteral("/settings-XXXXXX")};
    std::unique_ptr<FileSecretStore> secrets;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<PLAppStorage> storage;
};

struct ValidatedCase {
    const char *name;
    const PLSetting *setting;
    // None: the key is not written before the read, which is a different case from a stored 0.
    std::optional<int> stored;
    int expected;
    // What the store holds after the read; none: the key stays absent.
    std::optional<int> storedAfter;
};

// The speed rows pin both edges of the accepted range: 1 and 9 are kept, while 0 and 10 read as 6
// and are overwritten with 6. The language rows show the other policy: a stored 7 reads as 0, yet
// 7 remains in the store, and an absent key is not created by reading it.
const ValidatedCase kValidatedCases[] = {
    {"PtzSpeedZero", &PLSettings::kPTZSpeed, 0, 6, 6},
    {"PtzSpeedTen", &PLSettings::kPTZSpeed, 10, 6, 6},
    {"PtzSpeedAbsent", &PLSettings::kPTZSpeed, std::nullopt, 6, 6},
    {"PtzSpeedNine", &PLSettings::kPTZSpeed, 9, 9, 9},
    {"PtzSpeedOne", &PLSettings::kPTZSpeed, 1, 1, 1},
    {"CaptureTwo", &PLSettings::kCaptureCount, 2, 1, 1},
    {"CaptureAbsent", &PLSettings::kCaptureCount, std::nullopt, 1, 1},
    {"InstantPlaybackFifteen", &PLSettings::kInstantPlaybackTime, 15, 15, 15},
    {"InstantPlaybackThirty", &PLSettings::kInstantPlaybackTime, 30, 15, 15},
    {"LanguageEnglish", &PLSettings::kInterfaceLanguage, 2, 2, 2},
    {"LanguageUnknownIsLeftAlone", &PLSettings::kInterfaceLanguage, 7, 0, 7},
    {"LanguageAbsentStaysAbsent", &PLSettings::kInterfaceLanguage, std::nullopt, 0, std::nullopt},
    {"RotateLockAbsentStaysAbsent", &PLSettings::kRotateLock, std::nullopt, 0, std::nullopt},
};

class ValidatedReads : public SettingsStore, public ::testing::WithParamInterface<ValidatedCase> {};

// One read has to give the expected value and leave the expected trace. For PtzSpeedTen, 10 is
// planted, the read gives 6, and after the reopen the key holds 6.
TEST_P(ValidatedReads, UnknownValueReadsDefaultAndIsStoredWhenTheSettingSaysSo)
{
    const ValidatedCase &c = GetParam();
    const QString key = QLatin1String(c.setting->storageKey);
    if (c.stored) {
        defaults->saveInteger(*c.stored, key);
    }
    EXPECT_EQ(storage->setting(*c.setting), c.expected);
    // Reopened before looking at the key, so the check is on what was kept for the next run.
    reopen();
    // Presence is compared apart from the value, since a default of 0 that was read and a 0 that
    // was written back must be told apart.
    EXPECT_EQ(defaults->hasKey(key), c.storedAfter.has_value());
    if (c.storedAfter) {
        EXPECT_EQ(defaults->integerForKey(key), *c.storedAfter);
    }
}

// The generator names each instance after its row instead of its index. GoogleTest needs these
// names to be unique, non-empty and free of spaces and punctuation, which holds for new rows too.
INSTANTIATE_TEST_SUITE_P(Settings, ValidatedReads, ::testing::ValuesIn(kValidatedCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct AppModelCase {
    const char *name;
    std::optional<int> stored;
    const char *language;
    int expected;
};

// The two "Kept" rows pair a stored model with a language that would choose the other one, so they
// pass only if the stored value wins. The values 2 and -5 are not accepted and the language
// decides, as it does for an absent key. The zh-Hant row shows that "zh" alone is not enough for
// the mainland model.
const AppModelCase kAppModelCases[] = {
    {"AbsentChineseInterface", std::nullopt, "zh-Hans-CN", PLAppStorage::kAppModelMainland},
    {"AbsentEnglishInterface", std::nullopt, "en", PLAppStorage::kAppModelInternational},
    {"AbsentTraditionalChinese", std::nullopt, "zh-Hant", PLAppStorage::kAppModelInternational},
    {"StoredMainlandKept", 1, "en", PLAppStorage::kAppModelMainland},
    {"StoredInternationalKept", 3, "zh-Hans", PLAppStorage::kAppModelInternational},
    {"UnknownModelFallsBackToLanguage", 2, "zh-Hans", PLAppStorage::kAppModelMainland},
    {"NegativeModelFallsBackToLanguage", -5, "en", PLAppStorage::kAppModelInternational},
};

class AppModel : public SettingsStore, public ::testing::WithParamInterface<AppModelCase> {};

TEST_P(AppModel, ModelIsAlwaysAKnownServiceWithAHost)
{
    const AppModelCase &c = GetParam();
    // Planted before the first model read, which may depend on it. The second entry is "en" in
    // each case, so the zh-Hans rows also show that the first language in the list decides.
    defaults->saveObject(QStringList{QLatin1String(c.language), QStringLiteral("en")},
                         QLatin1String(PLSettings::kPreferredLanguages.storageKey));
    if (c.stored) {
        defaults->saveInteger(*c.stored, QLatin1String(PLSettings::kAppModel.storageKey));
    }
    EXPECT_EQ(storage->readAppModel(), c.expected);
    // The read must have stored its result: with no key or with 2 planted, the key now holds the
    // model that was chosen.
    EXPECT_EQ(defaults->integerForKey(QLatin1String(PLSettings::kAppModel.storageKey)), c.expected);
    EXPECT_FALSE(storage->readCloudHostWithAppModel(storage->readAppModel()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Settings, AppModel, ::testing::ValuesIn(kAppModelCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SettingsStore, PreferredLanguageSurvivesARestart)
{
    defaults->saveObject(QStringList{QStringLiteral("zh-Hans-CN")},
                         QLatin1String(PLSettings::kPreferredLanguages.storageKey));
    reopen();
    EXPECT_EQ(defaults->currentLanguage(), QStringLiteral("zh-Hans-CN"));
    EXPECT_EQ(storage->readAppModel(), PLAppStorage::kAppModelMainland);
}

TEST_F(SettingsStore, CloudHostsDefaultToHttpsAndPlainHttpOnlyWhenSet)
{
    EXPECT_TRUE(storage->readCloudHostWithAppModel(1).startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(storage->readCloudHostWithAppModel(3).startsWith(QStringLiteral("https://")));
    // Model 2 has no host. A null QString compares equal to an empty one, so either result passes.
    EXPECT_EQ(storage->readCloudHostWithAppModel(2), QString());
    storage->writeCloudHost(QStringLiteral("http://cloud.lan:8080"), 3);
    EXPECT_EQ(storage->readCloudHostWithAppModel(3), QStringLiteral("http://cloud.lan:8080"));
    // The host written for model 3 must not leak into model 1.
    EXPECT_TRUE(storage->readCloudHostWithAppModel(1).startsWith(QStringLiteral("https://")));
}

PLUserInfoBean signedInUser()
{
    PLUserInfoBean user;
    user.uid = QStringLiteral("u-1001");
    user.username = QStringLiteral("alice");
    user.mobile = QStringLiteral("13812345678");
    user.email = QStringLiteral("alice@example.com");
    // The password field carries the digest, not the typed text; the tests search the settings
    // file for exactly this string.
    user.password = Coding::md5String32(QStringLiteral("s3cret!"));
    return user;
}

TEST_F(SettingsStore, PasswordDigestGoesToOwnerOnlySecretStoreNotSettings)
{
    const PLUserInfoBean user = signedInUser();
    storage->writeUserInfo(user);

    EXPECT_FALSE(settingsFileBytes().contains(user.password.toLatin1()));
    // Shows that the file was readable and the user was written to it, so the missing digest above
    // is not just the result of an empty read.
    EXPECT_TRUE(settingsFileBytes().contains("alice"));
    struct stat info {};
    // Fatal on failure, because the mode bits checked next would mean nothing if stat had not
    // filled the structure.
    ASSERT_EQ(::stat(QFile::encodeName(secrets->filePath()).constData(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group or others. The directory below also needs the owner's execute bit to be
    // entered, hence 0700.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir.path() + QStringLiteral("/private")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    reopen();
    const std::optional<PLUserInfoBean> read = storage->readUserInfo();
    ASSERT_TRUE(read.has_value());
    // Compares the whole user, password included. As the digest is not in the settings file, the
    // read must have joined it back from the secret store.
    EXPECT_EQ(*read, user);
    EXPECT_TRUE(storage->isLogin());
    EXPECT_EQ(storage->readUserId(), QStringLiteral("u-1001"));
}

TEST_F(SettingsStore, SignOutStatesLeaveDefaultOwner)
{
    storage->writeUserInfo(signedInUser());
    storage->writeUserInfo(std::nullopt);
    EXPECT_FALSE(storage->isLogin());
    EXPECT_EQ(storage->readUserId(), QStringLiteral("DefaultUID"));
    // Signing out has to remove the stored secret too, not merely make isLogin() answer false.
    EXPECT_FALSE(secrets->readSecret(QLatin1String(PLSettings::kUserPasswordDigest.storageKey)).has_value());

    // Signed out but remembered: the name stays, the digest does not.
    PLUserInfoBean remembered = signedInUser();
    remembered.password = QString();
    storage->writeUserInfo(remembered);
    reopen();
    // Having a user is not the same as being signed in: the record is still found, while without a
    // digest the login check fails and the user id falls back to the default owner.
    ASSERT_TRUE(storage->readUserInfo().has_value());
    EXPECT_EQ(storage->readUserInfo()->username, QStringLiteral("alice"));
    EXPECT_FALSE(storage->isLogin());
    EXPECT_EQ(storage->readUserId(), QStringLiteral("DefaultUID"));

    PLUserInfoBean blank = signedInUser();
    blank.password = QStringLiteral("");
    storage->writeUserInfo(blank);
    reopen();
    EXPECT_TRUE(storage->readUserInfo().has_value());
    EXPECT_FALSE(storage->isLogin());
    EXPECT_EQ(storage->readUserId(), QStringLiteral("DefaultUID"));
}

TEST_F(SettingsStore, DigestLeftInSettingsByEarlierVersionMovesToSecretStore)
{
    const PLUserInfoBean user = signedInUser();
    // Written straight to the defaults, since writeUserInfo() would keep the digest out of the
    // settings file.
    defaults->saveObject(QString::fromUtf8(QJsonDocument(user.toJson(true)).toJson(QJsonDocument::Compact)),
                         QLatin1String(PLSettings::kUserInfo.storageKey));
    // Confirms that the planted JSON really contains the digest; without this the later check for
    // its absence could pass for nothing.
    ASSERT_TRUE(settingsFileBytes().contains(user.password.toLatin1()));

    // The first access through the storage. By the time it returns, the user counts as signed in
    // and the digest has left the settings file.
    EXPECT_TRUE(storage->isLogin());
    EXPECT_FALSE(settingsFileBytes().contains(user.password.toLatin1()));
    reopen();
    ASSERT_TRUE(storage->readUserInfo().has_value());
    EXPECT_EQ(storage->readUserInfo()->password, user.password);
}

TEST_F(SettingsStore, MissingUserIsLookedUpAgain)
{
    // This first miss matters: if the storage remembered that there was no user, the last read
    // would still find none.
    EXPECT_FALSE(storage->readUserInfo().has_value());
    // Another writer of the same store (the sign-in of a later run) is seen on the next read.
    PLAppStorage other(*defaults, *secrets);
    other.writeUserInfo(signedInUser());
    EXPECT_TRUE(storage->readUserInfo().has_value());
}

TEST_F(SettingsStore, PerDeviceSettings)
{
    EXPECT_EQ(storage->readCloudDeviceLiveStreamWithSerialNumber(QStringLiteral("SN1")), 3);
    EXPECT_EQ(storage->readCloudDeviceRecordStreamWithSerialNumber(QStringLiteral("SN1")), 3);
    storage->writeCloudDeviceLiveStreamType(1, QStringLiteral("SN1"));
    // A second serial number with a different value shows that the streams are kept per device.
    storage->writeCloudDeviceLiveStreamType(2, QStringLiteral("SN2"));
    storage->writeCloudDeviceRecordStreamType(0, QStringLiteral("SN1"));
    reopen();
    EXPECT_EQ(storage->readCloudDeviceLiveStreamWithSerialNumber(QStringLiteral("SN1")), 1);
    EXPECT_EQ(storage->readCloudDeviceLiveStreamWithSerialNumber(QStringLiteral("SN2")), 2);
    EXPECT_EQ(storage->readCloudDeviceRecordStreamWithSerialNumber(QStringLiteral("SN1")), 3) << "0 reads as 3";

    storage->writePushDictionary({{QStringLiteral("12"), true}, {QStringLiteral("13"), false}});
    reopen();
    EXPECT_TRUE(storage->readPushStatusByDeviceId(QStringLiteral("12")));
    EXPECT_FALSE(storage->readPushStatusByDeviceId(QStringLiteral("13")));
    // An id missing from the dictionary reads the same as one stored as false.
    EXPECT_FALSE(storage->readPushStatusByDeviceId(QStringLiteral("14")));
}

TEST_F(SettingsStore, PlainValuesAndRunTimeFlags)
{
    EXPECT_FALSE(storage->readLaunchFlag());
    EXPECT_EQ(storage->setting(PLSettings::kRotateLock), 0);
    EXPECT_EQ(storage->readPlayStyle(), 0);
    storage->writeLaunchFlag(true);
    storage->setSetting(PLSettings::kRotateLock, 1);
    storage->setSetting(PLSettings::kPTZSpeed, 3);
    // Profiles of earlier versions read the same: a flag as a boolean, a choice as its number.
    EXPECT_TRUE(settingsFileBytes().contains("STORAGE_ROTATE_FLAG=true\n"));
    // The closing newline makes the match cover the whole value, so 30 would not pass for 3.
    EXPECT_TRUE(settingsFileBytes().contains("STORAGE_PTZ_REVOLUTION=3\n"));
    storage->writePushToken(QStringLiteral("token-1"));
    // Bypasses the storage to plant a fraction: 1.7 must read as 1, where rounding would give 2.
    defaults->saveFloat(1.7f, QLatin1String(PLSettings::kLivePlayStyle.storageKey));
    reopen();
    EXPECT_TRUE(storage->readLaunchFlag());
    EXPECT_EQ(storage->setting(PLSettings::kRotateLock), 1);
    EXPECT_EQ(storage->readPushToken(), QStringLiteral("token-1"));
    EXPECT_EQ(storage->readPlayStyle(), 1) << "a stored float is truncated";

    EXPECT_EQ(storage->networkStatus(), -1);
    EXPECT_FALSE(storage->isFirstLaunch());
    EXPECT_FALSE(storage->isAgreePlayIn3G());
}

TEST_F(SettingsStore, AlarmBadgeAndTheAlarmFlagOutliveARun)
{
    EXPECT_EQ(storage->alarmBadgeNumber(), 0);
    EXPECT_FALSE(storage->hasAlarmEventNotification());
    storage->setAlarmBadgeNumber(3);
    storage->setHasAlarmEventNotification(true);
    reopen();
    EXPECT_EQ(storage->alarmBadgeNumber(), 3);
    EXPECT_TRUE(storage->hasAlarmEventNotification());
    // A negative count is clamped: -2 reads back as 0 and replaces the 3 kept from the previous
    // run.
    storage->setAlarmBadgeNumber(-2);
    EXPECT_EQ(storage->alarmBadgeNumber(), 0);
}

TEST_F(SettingsStore, RegistrationIdIsMadeOnceAndKeptPerProfile)
{
    const QString id = storage->registrationId();
    // The anchors are needed because match() accepts a hit anywhere in the text; with them the id
    // must be exactly 32 lowercase hexadecimal digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(storage->registrationId(), id);
    reopen();
    EXPECT_EQ(storage->registrationId(), id) << "the same in the next run";
    EXPECT_TRUE(settingsFileBytes().contains(id.toLatin1()));

    // A separate directory stands for another profile. Declaration order again matters: the
    // storage is destroyed before its stores, and the directory last.
    QTemporaryDir other{apptest::tempRoot() + QStringLiteral("/settings-XXXXXX")};
    UserDefaults otherDefaults(other.path() + QStringLiteral("/settings.conf"));
    FileSecretStore otherSecrets(other.path() + QStringLiteral("/private"));
    PLAppStorage otherProfile(otherDefaults, otherSecrets);
    const QString otherId = otherProfile.registrationId();
    EXPECT_EQ(otherId.size(), 32);
    EXPECT_NE(otherId, id) << "a new profile gets a new id";
}

} // namespace
