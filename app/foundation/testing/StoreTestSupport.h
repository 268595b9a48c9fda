#pragma once
// Helpers for tests of the stored tables: a settings store with its own files where a test signs a
// cloud user in and out, and tables written as an earlier version of the application left them.

#include "foundation/PLAppStorage.h"
#include "foundation/PLDatabase.h"
#include "foundation/PLUserInfoBean.h"
#include "foundation/SecretStore.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

#include <memory>
#include <vector>

namespace apptest {

// Settings and secrets in files of the given folder, with a cloud user signed in or not.
class TestAccount {
public:
    explicit TestAccount(const QString &directory)
        : secrets_(directory + QStringLiteral("/private")), defaults_(directory + QStringLiteral("/settings.conf")),
          storage_(defaults_, secrets_)
    {}

    PLAppStorage &storage() { return storage_; }
    FileSecretStore &secrets() { return secrets_; }

    void signIn(const QString &uid)
    {
        PLUserInfoBean user;
        user.uid = uid;
        user.username = QStringLiteral("user-") + uid;
        user.password = QStringLiteral("0123456789abcdef0123456789abcdef");
        storage_.writeUserInfo(user);
    }
    void signOut() { storage_.writeUserInfo(std::nullopt); }

private:
    FileSecretStore secrets_;
    UserDefaults defaults_;
    PLAppStorage storage_;
};

// A test of stored tables: a folder of its own with the database file and a settings store.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        account = std::make_unique<TestAccount>(dir.path());
    }

    QString file() const { return dir.path() + QStringLiteral("/db/app.sqlite"); }
    // A new database object over the same file, as in a new run of the application. Objects that
    // use the old one must go first.
    PLDatabase &reopenDatabase()
    {
        db.reset();
        db = std::make_unique<PLDatabase>(file());
        return *db;
    }

    QTemporaryDir dir{tempRoot() + QStringLiteral("/store-XXXXXX")};
    std::unique_ptr<TestAccount> account;
    std::unique_ptr<PLDatabase> db;
};

// Writes into the file a table as an earlier version left it: made with the given column
// definitions, holding the rows (values in the order of `columns`, bound), its version recorded.
inline bool writeLegacyTable(const QString &file, const QString &table, const QString &definitions,
                             const QStringList &columns, const std::vector<QVariantList> &rows, int version = 1)
{
    PLDatabase db(file);
    if (!db.execute(QStringLiteral("CREATE TABLE %1 (%2)").arg(table, definitions))) {
        return false;
    }
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        marks << QStringLiteral("?");
    }
    const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    for (const QVariantList &row : rows) {
        if (!db.execute(insert, row)) {
            return false;
        }
    }
    return db.execute(QStringLiteral("INSERT OR REPLACE INTO %1 (tableName, version) VALUES (?, ?)")
                          .arg(QLatin1String(PLDatabase::kVersionTable)),
                      {table, version});
}

// The names of the table's columns in the file.
inline QSet<QString> columnNames(PLDatabase &db, const QString &table)
{
    QSet<QString> names;
    for (const PLRow &row : db.query(QStringLiteral("PRAGMA table_info(%1)").arg(table), {})) {
        names.insert(row.value(QStringLiteral("name")).toString());
    }
    return names;
}

} // namespace apptest
