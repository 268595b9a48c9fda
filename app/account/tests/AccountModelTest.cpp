// The remembered accounts over their property list (newest last, never twice, names only in the
// file and digests in the secret store, the one-time migration of the older file, an unreadable file
// set aside), the code countdown against a stepped clock, and the user-name pattern.

#include "account/screens/AccountWidgets.h"
#include "account/model/PLAccountModel.h"
#include "account/screens/PLCloudAccountViewController.h"
#include "account/screens/PLCodeCountdown.h"

#include "foundation/PLSettings.h"
#include "foundation/PLStringUtil.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLLocalization.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/AppTestSupport.h"
#include "foundation/testing/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <optional>

namespace {

// Two different digests, so that a test can tell a replaced or returning value from the one it
// expects.
const QString kDigestA = Coding::md5String32(QStringLiteral("alpha-pass1"));
const QString kDigestB = Coding::md5String32(QStringLiteral("beta-pass2"));

// A file that cannot be opened reads as empty, so a check that some text is absent proves
// something only once the file is known to have content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncating drops the rest of a longer older file, and a short write counts as failure. The file
// is closed when the function returns, before a model gets to read it.
bool writeAll(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// A property list as the platform writes it: an array of one-pair dictionaries, or one dictionary.
QByteArray plist(const QString &body)
{
    // The body goes in as ready markup without escaping, so callers supply the root element
    // themselves, an array or a dictionary.
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD "
                           "PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist "
                           "version=\"1.0\">") +
            body + QStringLiteral("</plist>\n"))
        .toUtf8();
}

// An empty value gives an empty string element, which stands for an account remembered without a
// digest.
QString entry(const QString &account, const QString &value)
{
    return QStringLiteral("<dict><key>%1</key><string>%2</string></dict>").arg(account, value);
}

class AccountModelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Each call builds a new model over the same directory, defaults and secret store. A second
    // call in one test therefore acts like a restart of the program on the data left by the first.
    std::unique_ptr<PLAccountModel> model()
    {
        return std::make_unique<PLAccountModel>(dir.path(), account.storage().userDefaults(), account.secrets());
    }
    QString path() const { return dir.path() + QLatin1Char('/') + QLatin1String(PLAccountModel::kPlistName); }
    QString oldPath() const { return dir.path() + QLatin1Char('/') + QLatin1String(PLAccountModel::kOldPlistName); }
    // Reads the secret store past the model, so a test can see where a digest really lies. No
    // value means that the store has no entry for the name, which differs from an empty password
    // reported by the model.
    std::optional<QString> secretOf(const QString &name)
    {
        return account.secrets().readSecret(PLSettings::itemKey(PLSettings::kRememberedAccountPassword, name));
    }

    // Declared before `account`, whose store lies inside this directory: members are built in this
    // order and destroyed in reverse, so the directory outlives the store. Each test gets a
    // fixture of its own and starts with no files.
    QTemporaryDir dir{apptest::tempRoot() + QStringLiteral("/accounts-XXXXXX")};
    apptest::TestAccount account{dir.path() + QStringLiteral("/store")};
};

TEST_F(AccountModelTest, NewestFirstNeverTwiceAndNamesOnlyInTheFile)
{
    auto accounts = model();
    // A missing file gives no value rather than an empty list, so a caller can tell the two apart.
    EXPECT_EQ(accounts->readAccounts(), std::nullopt) << "no file yet";
    EXPECT_EQ(accounts->readPasswordWithAccount(QStringLiteral("alice")), std::nullopt);

    accounts->saveAccount(QStringLiteral("alice"), kDigestA);
    accounts->saveAccount(QStringLiteral("bob@example.org"), kDigestB);
    // Saving a known account again moves it to the newest place instead of adding a second entry:
    // alice, bob, alice, 13800000001 reads back as 13800000001, alice, bob.
    accounts->saveAccount(QStringLiteral("alice"), kDigestA);
    accounts->saveAccount(QStringLiteral("13800000001"), QString());
    EXPECT_EQ(accounts->readAccounts(),
              (QStringList{QStringLiteral("13800000001"), QStringLiteral("alice"), QStringLiteral("bob@example.org")}));
    EXPECT_TRUE(accounts->existAccount(QStringLiteral("alice")));
    // The whole name has to match; a prefix of a remembered one is not enough.
    EXPECT_FALSE(accounts->existAccount(QStringLiteral("ali")));

    // A password has three outcomes: a digest, an empty string for an account remembered without
    // one, and no value for an account that is not remembered.
    struct Row {
        const char *account;
        std::optional<QString> password;
    } rows[] = {
        {"alice", kDigestA}, {"bob@example.org", kDigestB}, {"13800000001", QString()}, {"carol", std::nullopt}};
    for (const Row &row : rows) {
        EXPECT_EQ(accounts->readPasswordWithAccount(QLatin1String(row.account)), row.password) << row.account;
    }

    const QByteArray file = readAll(path());
    // Finding the array first shows that the file was read and has content; without it the checks
    // for missing digests below would also pass on an absent file.
    EXPECT_TRUE(file.contains("<array>")) << file.constData();
    for (const QString &digest : {kDigestA, kDigestB}) {
        EXPECT_FALSE(file.contains(digest.toLatin1())) << "no digest in the file";
    }
    EXPECT_EQ(secretOf(QStringLiteral("alice")), kDigestA);

    // The clear button keeps the account, forgets its digest.
    accounts->deletePasswordWithAccount(QStringLiteral("alice"));
    // The result has to hold an empty string, not be without a value, because the account is still
    // remembered. QString compares null and empty as equal, so either form passes.
    EXPECT_EQ(accounts->readPasswordWithAccount(QStringLiteral("alice")), QString(QLatin1String("")));
    EXPECT_EQ(secretOf(QStringLiteral("alice")), std::nullopt);
    EXPECT_TRUE(accounts->existAccount(QStringLiteral("alice")));

    accounts->deleteAccount(QStringLiteral("bob@example.org"));
    EXPECT_EQ(accounts->readAccounts(), (QStringList{QStringLiteral("13800000001"), QStringLiteral("alice")}));
    // Forgetting an account has to remove its secret as well, or the digest would stay behind with
    // no entry that leads to it.
    EXPECT_EQ(secretOf(QStringLiteral("bob@example.org")), std::nullopt);
}

TEST_F(AccountModelTest, DigestsLeftInTheFileMoveToTheSecretStore)
{
    // The current file name with a digest still written in it. Entries run from oldest to newest,
    // so alice before bob in the file is expected back as bob, alice. Bob's empty value covers an
    // entry that has no digest to move.
    ASSERT_TRUE(writeAll(path(), plist(QStringLiteral("<array>") + entry(QStringLiteral("alice"), kDigestA) +
                                       entry(QStringLiteral("bob"), QString()) + QStringLiteral("</array>"))));
    auto accounts = model();
    EXPECT_EQ(accounts->readAccounts(), (QStringList{QStringLiteral("bob"), QStringLiteral("alice")}));
    EXPECT_EQ(accounts->readPasswordWithAccount(QStringLiteral("alice")), kDigestA);
    // Both halves count: the digest has to leave the file and also arrive in the secret store,
    // otherwise the move would either leave a copy or lose the password.
    EXPECT_FALSE(readAll(path()).contains(kDigestA.toLatin1()));
    EXPECT_EQ(secretOf(QStringLiteral("alice")), kDigestA);
}

TEST_F(AccountModelTest, OldFileIsMigratedOnce)
{
    // The older format is one dictionary with a pair for each account, unlike the array of
    // one-pair dictionaries used now.
    ASSERT_TRUE(writeAll(oldPath(), plist(QStringLiteral("<dict><key>alice</key><string>%1</string><key>bob</key>"
                                                         "<string>%2</string></dict>")
                                              .arg(kDigestA, kDigestB))));
    {
        // The block ends the first model's life before the old file is put back, so the second
        // model has to work from what was stored and not from memory.
        auto accounts = model();
        EXPECT_EQ(accounts->readAccounts(), (QStringList{QStringLiteral("bob"), QStringLiteral("alice")}));
        EXPECT_EQ(accounts->readPasswordWithAccount(QStringLiteral("bob")), kDigestB);
        EXPECT_FALSE(QFile::exists(oldPath()));
        EXPECT_FALSE(readAll(path()).contains(kDigestB.toLatin1()));
        accounts->deleteAccount(QStringLiteral("bob"));
        // Alice now has digest B while the old file gives her A, so a second migration would show
        // up as a changed password as well as by bob's return.
        accounts->saveAccount(QStringLiteral("alice"), kDigestB);
    }
    // An old file that is still there (its deletion failed) is not migrated again: the forgotten
    // account stays forgotten and the older digest does not come back.
    ASSERT_TRUE(writeAll(oldPath(), plist(QStringLiteral("<dict><key>alice</key><string>%1</string><key>bob</key>"
                                                         "<string>%2</string></dict>")
                                              .arg(kDigestA, kDigestB))));
    auto again = model();
    EXPECT_EQ(again->readAccounts(), QStringList{QStringLiteral("alice")});
    // Digest A here would mean that the old file had won over the newer save.
    EXPECT_EQ(again->readPasswordWithAccount(QStringLiteral("alice")), kDigestB);
}

TEST_F(AccountModelTest, UnreadableFileIsSetAsideNotOverwritten)
{
    // Three ways to be unreadable: no property list at all, a valid one with the wrong root, and
    // the right root with a malformed entry. The second has the shape of the older file, which is
    // not accepted under the current name.
    struct Row {
        const char *what;
        QByteArray content;
    } rows[] = {
        {"not a property list", QByteArrayLiteral("\x01\x02 garbage")},
        {"a dictionary at the root", plist(entry(QStringLiteral("alice"), kDigestA))},
        {"an entry with two pairs",
         plist(
             QStringLiteral("<array><dict><key>a</key><string></string><key>b</key><string></string></dict></array>"))},
    };
    for (const Row &row : rows) {
        // The pattern also matches the copies set aside by earlier rows. They have to go, because
        // the check below expects exactly one copy for each row.
        for (const QString &name : QDir(dir.path()).entryList({QLatin1String(PLAccountModel::kPlistName) + '*'})) {
            QFile::remove(dir.path() + QLatin1Char('/') + name);
        }
        ASSERT_TRUE(writeAll(path(), row.content)) << row.what;
        auto accounts = model();
        EXPECT_EQ(accounts->readAccounts(), std::nullopt) << row.what;
        const QStringList aside =
            QDir(dir.path()).entryList({QLatin1String(PLAccountModel::kPlistName) + QStringLiteral(".unreadable-*")});
        // This has to stop the test on failure, since `aside.first()` below needs a list that is
        // not empty.
        ASSERT_EQ(aside.size(), 1) << row.what;
        // Saving after the failed read starts a new list with carol as its one entry; nothing is
        // salvaged from the bad content.
        accounts->saveAccount(QStringLiteral("carol"), kDigestB);
        EXPECT_EQ(accounts->readAccounts(), QStringList{QStringLiteral("carol")}) << row.what;
        EXPECT_EQ(accounts->readPasswordWithAccount(QStringLiteral("carol")), kDigestB) << row.what;
        // Compared after the save, byte for byte, to show that the original content survives both
        // the renaming and the writing of the new file.
        EXPECT_EQ(readAll(dir.path() + QLatin1Char('/') + aside.first()), row.content) << row.what;
    }
}

TEST_F(AccountModelTest, PasswordChangeReachesRememberedEntriesWithADigest)
{
    auto accounts = model();
    accounts->saveAccount(QStringLiteral("alice"), kDigestA);
    accounts->saveAccount(QStringLiteral("alice@example.org"), kDigestA);
    accounts->saveAccount(QStringLiteral("13800000001"), QString());
    accounts->saveAccount(QStringLiteral("bob"), kDigestA);
    // Two conditions decide: the name is in the list and the entry has a digest. 13800000001 is
    // listed but keeps its empty password, and bob keeps digest A because he is not listed, even
    // though alice had the same one.
    accounts->replacePasswordOfAccounts(
        {QStringLiteral("alice"), QStringLiteral("13800000001"), QStringLiteral("alice@example.org")}, kDigestB);
    struct Row {
        const char *account;
        QString password;
    } rows[] = {{"alice", kDigestB}, {"alice@example.org", kDigestB}, {"13800000001", QString()}, {"bob", kDigestA}};
    for (const Row &row : rows) {
        EXPECT_EQ(accounts->readPasswordWithAccount(QLatin1String(row.account)), row.password) << row.account;
    }
}

// The countdown of a code button against a stepped clock.
class CountdownTest : public ::testing::Test {
protected:
    // The fixed time is shared by the whole process, so TearDown has to reset it or later tests
    // would run on a stopped clock.
    void SetUp() override { SystemEnvironment::setFixedNow(now); }
    void TearDown() override { SystemEnvironment::reset(); }
    // Moves the clock and runs the check by hand, so no real time passes. There is one check
    // however large the step is, so the remaining seconds have to come from the clock and not from
    // counting calls: step(30) takes "60s" to "30s".
    void step(int seconds)
    {
        now = now.addSecs(seconds);
        SystemEnvironment::setFixedNow(now);
        countdown.checkCanSendCheckCode();
    }
    QString shown() const { return countdown.label()->text(); }

    QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000);
    QTemporaryDir dir{apptest::tempRoot() + QStringLiteral("/countdown-XXXXXX")};
    apptest::TestAccount account{dir.path()};
    // Owns the button and the field as their parent. The countdown is declared last and so
    // destroyed first, while the widgets it points to still exist.
    QWidget screen;
    QPushButton *button = new QPushButton(&screen);
    QLineEdit *field = new QLineEdit(&screen);
    PLCodeCountdown countdown{button, field, &screen};
};

TEST_F(CountdownTest, StoredTimeDecidesTheWait)
{
    const QString available = PLLocalizedString("获取验证码");
    // `storedOffset` without a value stores an invalid QVariant, and a null `first` means that a
    // code may be asked for at once. The wait is 60 seconds less the age of the stored time: 20
    // seconds earlier leaves 40. A time in the future is held to 60 seconds, not 3660.
    struct Row {
        const char *what;
        std::optional<qint64> storedOffset; // stored time - now
        const char *first;                  // label at once
        int availableAfter;                 // seconds until a code may be asked for
    } rows[] = {
        {"nothing stored", std::nullopt, nullptr, 0},
        {"20 s earlier", -20, "40s", 40},
        {"59 s earlier", -59, "1s", 1},
        {"far in the past", -86400, nullptr, 0},
        {"clock set back (stored in the future)", 3600, "60s", 60},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The offset is taken from the current `now`, which the steps of earlier rows have already
        // moved forward.
        account.storage().saveLastSendSmsCodeTime(
            row.storedOffset ? QVariant(now.toSecsSinceEpoch() + *row.storedOffset) : QVariant());
        countdown.startFromStoredTime(account.storage());
        EXPECT_EQ(shown(), row.first ? QString::fromUtf8(row.first) : available);
        EXPECT_EQ(button->isEnabled(), row.first == nullptr);
        if (row.availableAfter > 0) {
            // Stops one second short to test both sides of the limit. For the row that waits one
            // second this is step(0), a second check at an unchanged time.
            step(row.availableAfter - 1);
            EXPECT_EQ(shown(), QStringLiteral("1s"));
            EXPECT_FALSE(countdown.canSendCode());
            step(1);
        }
        EXPECT_EQ(shown(), available);
        EXPECT_TRUE(button->isEnabled());
        EXPECT_TRUE(countdown.canSendCode());
    }
}

TEST_F(CountdownTest, SentCodeStartsAMinuteAndStoresTheTime)
{
    countdown.startWithNoWait();
    EXPECT_TRUE(countdown.canSendCode());
    field->setEnabled(false); // the screen disables the account field after a request
    countdown.codeSent(account.storage());
    EXPECT_EQ(account.storage().readLastSendSmsCodeTime().toLongLong(), now.toSecsSinceEpoch());
    EXPECT_EQ(shown(), QStringLiteral("60s"));
    // Right after sending, the counter is already one below the label: 59 against "60s".
    EXPECT_EQ(countdown.sendCheckCodeWaitTime(), 59);
    step(30);
    EXPECT_EQ(shown(), QStringLiteral("30s"));
    // Halfway through, the field has to stay disabled; the end of the countdown enables it again,
    // without help from the screen.
    EXPECT_FALSE(field->isEnabled());
    step(30);
    EXPECT_EQ(shown(), PLLocalizedString("获取验证码"));
    EXPECT_TRUE(field->isEnabled());
}

TEST(UserNamePattern, LettersDigitsAndUnderscoresWithALetter)
{
    // The limit is 20 characters: the name ending in 9 has exactly 20 and passes, the one with a
    // further 0 has 21 and fails. "____" and "1_2_3" use permitted characters but lack a letter,
    // and the last row shows that letters outside a to z do not count.
    struct Row {
        const char *name;
        bool valid;
    } rows[] = {
        {"alice", true},
        {"Alice_01", true},
        {"a", true},
        {"_a1", true},
        {"abcdefghij0123456789", true},
        {"12345", false},
        {"____", false},
        {"1_2_3", false},
        {"al-ice", false},
        {"al ice", false},
        {"abcdefghij01234567890", false},
        {"", false},
        {"名字", false},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(PLModifyUserNameViewController::validateUserName(QString::fromUtf8(row.name)), row.valid) << row.name;
    }
}

TEST(ServiceAgreement, BundledPageOfTheInterfaceLanguage)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // The defaults are shared by the process, so the language found here is put back at the end
    // for the tests that follow.
    const QVariant saved = defaults.objectForKey(QLatin1String(PLSettings::kPreferredLanguages.storageKey));
    struct Row {
        const char *language;
        const char *page;
    } rows[] = {{"zh-Hans-CN", ":/Agreement/zh-Hans/doc/termsofservice.html"},
                {"en-US", ":/Agreement/en/doc/termsofservice.html"},
                {"zh-Hant-TW", ":/Agreement/en/doc/termsofservice.html"}};
    // The language changes between calls in one run, so the path has to follow the stored setting
    // each time. Traditional Chinese gets the English page, not the Simplified Chinese one.
    for (const Row &row : rows) {
        defaults.saveObject(QStringList{QLatin1String(row.language)},
                            QLatin1String(PLSettings::kPreferredLanguages.storageKey));
        EXPECT_EQ(account::serviceAgreementPath(), QLatin1String(row.page)) << row.language;
        QFile page(account::serviceAgreementPath());
        // The path begins with ":/", a Qt resource, so opening it proves that the page is built
        // into the program and not merely that the name is right.
        ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << row.page;
        EXPECT_TRUE(page.readAll().contains("<h2>")) << row.page;
    }
    defaults.saveObject(saved, QLatin1String(PLSettings::kPreferredLanguages.storageKey));
}

} // namespace
