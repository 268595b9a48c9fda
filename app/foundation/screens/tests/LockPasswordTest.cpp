// The lock's stored check value: salted PBKDF2 in the secret store, nothing in the settings file, the
// one-time acceptance of an old MD5 value, removal, and the start-up repair of the lock type.
#include "foundation/PLSettings.h"
#include "foundation/PLStringUtil.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLLockPassword.h"
#include "foundation/SecretStore.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace {

class LockPassword : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works on stores whose
    // directory could not be made.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Reads the raw file rather than asking the settings object, so a value is found under
    // whatever key it was written. A file that cannot be opened reads as empty text.
    QString settingsText() const
    {
        QFile file(defaults.fileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString secretFileText() const
    {
        QFile file(secrets.filePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    std::optional<QString> checkValue()
    {
        return secrets.readSecret(QLatin1String(PLSettings::kLockCheckValue.storageKey));
    }
    // Puts the settings into the state of an old lock: a type and the plain MD5 of the password,
    // with nothing written to the secret store.
    void storeLegacy(int type, const QString &text)
    {
        defaults.saveInteger(type, QLatin1String(PLSettings::kLockType.storageKey));
        defaults.saveObject(Coding::md5String32(text), QLatin1String(PLSettings::kLockLegacyDigest.storageKey));
    }
    bool hasLegacyKey() const { return defaults.hasKey(QLatin1String(PLSettings::kLockLegacyDigest.storageKey)); }

    // The order of these members matters: both stores take their paths from the directory, and the
    // lock is built from both stores. Destruction runs the other way round, so the directory goes
    // last.
    QTemporaryDir dir{apptest::tempRoot() + QStringLiteral("/lock-XXXXXX")};
    FileSecretStore secrets{dir.path() + QStringLiteral("/private")};
    UserDefaults defaults{dir.path() + QStringLiteral("/settings.conf")};
    PLLockPassword lock{defaults, secrets};
};

TEST_F(LockPassword, SetPasswordStoresASaltedValueAndNoDigestInTheSettings)
{
    ASSERT_TRUE(lock.setPassword(PLLockPassword::kPasswordTypeText, QStringLiteral("123456")));
    EXPECT_EQ(lock.passwordType(), PLLockPassword::kPasswordTypeText);
    const std::optional<QString> value = checkValue();
    ASSERT_TRUE(value);
    // The value has four fields: scheme, rounds, salt and derived key. Base64 has no dollar sign
    // in its alphabet, so the split cannot cut through the salt or the key.
    const QStringList parts = value->split(QLatin1Char('$'));
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[0], QStringLiteral("pbkdf2-sha256"));
    EXPECT_EQ(parts[1].toInt(), PLLockPassword::kIterations);
    EXPECT_EQ(QByteArray::fromBase64(parts[2].toLatin1()).size(), PLLockPassword::kSaltBytes);

    const QString md5 = Coding::md5String32(QStringLiteral("123456"));
    // The settings may hold neither the MD5 nor the derived key. In the secret file only the MD5
    // is ruled out, since the derived key belongs there.
    EXPECT_FALSE(settingsText().contains(md5));
    EXPECT_FALSE(settingsText().contains(parts[3]));
    EXPECT_FALSE(secretFileText().contains(md5));
    EXPECT_FALSE(hasLegacyKey());

    // The same password again gets another salt.
    ASSERT_TRUE(lock.setPassword(PLLockPassword::kPasswordTypeText, QStringLiteral("123456")));
    EXPECT_NE(checkValue(), value);

    // Taken after the second setPassword, so it goes with the newer salt. The wrong answers are
    // the password one digit short, one digit long, reversed, and empty.
    const PLLockPassword::Stored stored = lock.stored();
    EXPECT_TRUE(lock.verify(stored, QStringLiteral("123456")));
    for (const char *wrong : {"12345", "1234567", "654321", ""}) {
        EXPECT_FALSE(lock.verify(stored, QString::fromLatin1(wrong))) << wrong;
    }
}

TEST_F(LockPassword, DamagedCheckValuesAnswerNothing)
{
    // A fixed salt and a low round count make the value repeatable and quick to derive. Each
    // damaged form below departs from this good one in a single way.
    const QString good = PLLockPassword::makeCheckValue(QStringLiteral("1"), QByteArray(16, 'x'), 1000);
    ASSERT_TRUE(PLLockPassword::matchesCheckValue(good, QStringLiteral("1")));
    QString otherScheme = good;
    otherScheme.replace(QStringLiteral("sha256"), QStringLiteral("sha1"));
    QString huge = good;
    // The dollar signs in the pattern confine the change to the rounds field. 2000000000 still
    // fits a 32-bit int, so failing to parse the number cannot be what refuses it.
    huge.replace(QStringLiteral("$1000$"), QStringLiteral("$2000000000$"));
    // Cutting four characters drops the last base64 group, leaving a key of 30 bytes instead of
    // 32.
    for (const QString &value : {QString(), QStringLiteral("garbage"), good.left(good.size() - 4), otherScheme, huge}) {
        EXPECT_FALSE(PLLockPassword::matchesCheckValue(value, QStringLiteral("1"))) << value.toStdString();
    }
}

// The published PBKDF2-HMAC-SHA256 vector ("password", "salt", 4096 rounds): check values already
// in users' secret stores keep opening whichever library derives the key.
TEST_F(LockPassword, AStandardCheckValueStillAnswers)
{
    const QString stored = QStringLiteral("pbkdf2-sha256$4096$c2FsdA==$xeR41ZKIyEGqUw22hFxMjZYok6ABzk4RpJY4c6qYE0o=");
    EXPECT_TRUE(PLLockPassword::matchesCheckValue(stored, QStringLiteral("password")));
    EXPECT_FALSE(PLLockPassword::matchesCheckValue(stored, QStringLiteral("passwore")));
    // Building the value again pins the whole text, so a change in field order, base64 form or
    // padding fails here even if matching still worked.
    EXPECT_EQ(PLLockPassword::makeCheckValue(QStringLiteral("password"), QByteArrayLiteral("salt"), 4096), stored);
}

TEST_F(LockPassword, AnOldMd5ValueOpensOnceAndIsReplaced)
{
    storeLegacy(PLLockPassword::kPasswordTypeGesture, QStringLiteral("12369"));
    // One snapshot serves both attempts: the wrong answer leaves the stores as they were, so it is
    // still current for the right one.
    PLLockPassword::Stored stored = lock.stored();
    EXPECT_FALSE(lock.verify(stored, QStringLiteral("96321")));
    EXPECT_TRUE(hasLegacyKey()) << "a wrong answer changes nothing";
    EXPECT_FALSE(checkValue());

    // The right answer does the migration within verify: the salted value is written, the MD5 key
    // is removed and the gesture type is kept.
    EXPECT_TRUE(lock.verify(stored, QStringLiteral("12369")));
    EXPECT_FALSE(hasLegacyKey());
    ASSERT_TRUE(checkValue());
    EXPECT_EQ(lock.passwordType(), PLLockPassword::kPasswordTypeGesture);

    // From now on the new value answers; an old key written again is not consulted.
    defaults.saveObject(Coding::md5String32(QStringLiteral("0000")),
                        QLatin1String(PLSettings::kLockLegacyDigest.storageKey));
    // Read again because the earlier snapshot dates from before the replacement.
    stored = lock.stored();
    EXPECT_TRUE(lock.verify(stored, QStringLiteral("12369")));
    EXPECT_FALSE(lock.verify(stored, QStringLiteral("0000")));
}

TEST_F(LockPassword, RemovingTheProtectionRemovesBothValues)
{
    ASSERT_TRUE(lock.setPassword(PLLockPassword::kPasswordTypeText, QStringLiteral("42")));
    // setPassword leaves no old digest behind, so one is planted by hand to have both values
    // present at the removal.
    defaults.saveObject(QStringLiteral("0123456789abcdef0123456789abcdef"),
                        QLatin1String(PLSettings::kLockLegacyDigest.storageKey));
    lock.removePassword();
    EXPECT_EQ(lock.passwordType(), PLLockPassword::kPasswordTypeNone);
    EXPECT_FALSE(checkValue());
    EXPECT_FALSE(hasLegacyKey());
    EXPECT_TRUE(lock.stored().isEmpty());
}

TEST_F(LockPassword, StartUpRepairsTypesThatCannotBeAnswered)
{
    enum class Check {
        None,
        Current,
        Legacy
    };
    // A missing type means the key is absent from the settings. Types 8999 and 9003 lie just
    // outside the known range of 9000 to 9002 and fall back to 9000 even with a check value
    // present; 9001 and 9002 stay only if there is something to check an answer against.
    struct Row {
        std::optional<int> type;
        Check check;
        int after;
    } rows[] = {
        {std::nullopt, Check::None, 9000}, {8999, Check::Current, 9000}, {9003, Check::Legacy, 9000},
        {9000, Check::None, 9000},         {9001, Check::Current, 9001}, {9002, Check::Legacy, 9002},
        {9001, Check::None, 9000},         {9002, Check::None, 9000},
    };
    for (const Row &row : rows) {
        // The rows share one pair of stores, so each starts by clearing the values and the type
        // key left by the row before.
        lock.removePassword();
        defaults.removeObjectForKey(QLatin1String(PLSettings::kLockType.storageKey));
        if (row.check == Check::Current) {
            ASSERT_TRUE(lock.setPassword(9001, QStringLiteral("1")));
        } else if (row.check == Check::Legacy) {
            storeLegacy(9001, QStringLiteral("1"));
        }
        // Must follow the step above, because setPassword and storeLegacy write type 9001
        // themselves. For the row with 8999 this overwrites that 9001 while the check value stays.
        if (row.type) {
            defaults.saveInteger(*row.type, QLatin1String(PLSettings::kLockType.storageKey));
        }
        lock.repairPasswordType();
        EXPECT_EQ(lock.passwordType(), row.after) << (row.type ? *row.type : 0) << " " << static_cast<int>(row.check);
        // A second settings object on the same file shows that the repaired type was saved, not
        // just worked out when asked for.
        EXPECT_EQ(UserDefaults(defaults.fileName()).integerForKey(QLatin1String(PLSettings::kLockType.storageKey)),
                  row.after);
    }
}

} // namespace
