// Remembered Wi-Fi passwords: kept in the secret store, replaced by a second save, and an earlier
// version's "wifiInfoList.plist" moved there and deleted - or kept while the store refuses it.
#include "devices/model/PLWiFiPasswordStore.h"

#include "foundation/SecretStore.h"
#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>

namespace {

// A store in memory that can be told to refuse writes.
class MemorySecrets : public SecretStore {
public:
    // A missing key gives nullopt, which differs from a stored empty password.
    std::optional<QString> readSecret(const QString &key) override
    {
        const auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    // A refused write returns before the map is touched, so an earlier value stays as it was.
    bool writeSecret(const QString &key, const QString &value) override
    {
        if (refuse) {
            return false;
        }
        values[key] = value;
        return true;
    }
    // True only if the key was there. The refuse flag does not apply to removal.
    bool removeSecret(const QString &key) override { return values.erase(key) > 0; }

    std::map<QString, QString> values;
    // May be changed while a store is using the object; it takes effect at the next write.
    bool refuse = false;
};

// Two networks, so a migration that moved only the first entry would be noticed; one name contains
// a space.
const char *const kOldFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>Home</key>
	<string>home-pass-1</string>
	<key>Office Net</key>
	<string>office-pass-2</string>
</dict>
</plist>
)";

// One old file and what should come of it. refuse is the secret store's answer during the first
// read, fileLeft whether the file is still there after it, and a home of nullopt means no password
// is found.
struct MigrationCase {
    const char *name;
    const char *file;
    bool refuse;
    bool fileLeft;
    std::optional<QString> home; // the password read for "Home"
};

class WiFiPasswordMigration : public ::testing::TestWithParam<MigrationCase> {};

// Each case reads once with the store accepting or refusing, checks the password and the file,
// then lets the store accept and reads again.
TEST_P(WiFiPasswordMigration, OldFileIsMovedIntoTheSecretStore)
{
    const MigrationCase &c = GetParam();
    QTemporaryDir dir(apptest::tempRoot() + QStringLiteral("/wifi-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QLatin1String(PLWiFiPasswordStore::kPlistName));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.file);
    file.close();
    // The file and the refusal are both in place before the password store exists, so its first
    // use already meets them.
    MemorySecrets secrets;
    secrets.refuse = c.refuse;
    PLWiFiPasswordStore store(dir.path(), secrets);

    EXPECT_EQ(store.readPassword(QStringLiteral("Home")), c.home);
    EXPECT_EQ(QFile::exists(path), c.fileLeft);
    // True for the "Readable" case alone, the one in which the second network can have been moved
    // too.
    if (!c.refuse && c.home) {
        EXPECT_EQ(store.readPassword(QStringLiteral("Office Net")), QStringLiteral("office-pass-2"));
    }
    // Once the store takes it, a file kept back is moved at the next use.
    secrets.refuse = false;
    // Read for its effect, so the result is ignored. In "StoreRefuses" this is the read that moves
    // the file; in the other cases it was gone already and must not come back.
    store.readPassword(QStringLiteral("Home"));
    EXPECT_FALSE(QFile::exists(path));
}

// While the store refuses, the file stays and its password is not handed out from there. A file
// that is no property list, or whose top level is an array, yields nothing and is deleted all the
// same, even though no password was moved.
INSTANTIATE_TEST_SUITE_P(
    Files, WiFiPasswordMigration,
    ::testing::Values(MigrationCase{"Readable", kOldFile, false, false, QStringLiteral("home-pass-1")},
                      MigrationCase{"StoreRefuses", kOldFile, true, true, std::nullopt},
                      MigrationCase{"NotAPropertyList", "\x01\x02 garbage", false, false, std::nullopt},
                      MigrationCase{"NotADictionary", "<plist><array><string>x</string></array></plist>", false, false,
                                    std::nullopt}),
    [](const ::testing::TestParamInfo<MigrationCase> &info) { return std::string(info.param.name); });

// Starts without an old file, so it covers plain saving and reading, keyed by network name: the
// second save for "A" must leave "B" alone.
TEST(WiFiPasswordStore, SecondSaveReplacesTheFirstAndNetworksStayApart)
{
    QTemporaryDir dir(apptest::tempRoot() + QStringLiteral("/wifi-XXXXXX"));
    MemorySecrets secrets;
    PLWiFiPasswordStore store(dir.path(), secrets);
    EXPECT_FALSE(store.readPassword(QStringLiteral("A")));
    EXPECT_TRUE(store.savePassword(QStringLiteral("A"), QStringLiteral("one")));
    EXPECT_TRUE(store.savePassword(QStringLiteral("B"), QStringLiteral("bee")));
    EXPECT_TRUE(store.savePassword(QStringLiteral("A"), QStringLiteral("two")));
    EXPECT_EQ(store.readPassword(QStringLiteral("A")), QStringLiteral("two"));
    EXPECT_EQ(store.readPassword(QStringLiteral("B")), QStringLiteral("bee"));
    // Passwords go to the secret store only; saving must not create the old file.
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath(QLatin1String(PLWiFiPasswordStore::kPlistName))));
    secrets.refuse = true;
    // A refused write has to reach the caller as false, not pass for a saved password.
    EXPECT_FALSE(store.savePassword(QStringLiteral("A"), QStringLiteral("three")));
}

} // namespace
