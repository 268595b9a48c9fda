// The store of devices added by address: rows and passwords kept apart, older files brought up to
// date, hostile addresses bound, damaged files survived.

#include "devices/model/PLLocalDeviceInfoDao.h"
#include "foundation/testing/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

// Runs the device store against a database file on disk and looks at both places it writes: the
// table itself, read with plain SQL, and the account's secret store, read by the key made from a
// row's number. A test either starts with open() and fills the store through the dao, or first
// writes a file by hand and then opens it. Calling open() again in the same test stands for a
// restart, so what is read afterwards has to come from what was kept. The last tests check that
// failures come back as false or an empty list.
class LocalDeviceStore : public apptest::StoreTest {
protected:
    void open()
    {
        // The right-hand side of the next line runs before the assignment drops the old dao, so
        // without this reset the old dao would still be alive while its database is reopened.
        dao.reset();
        dao = std::make_unique<PLLocalDeviceInfoDao>(reopenDatabase(), account->secrets());
    }
    // The password column as the file holds it.
    QString passwordColumn(int32_t rowid)
    {
        // Plain SQL goes past the dao, whose beans carry the password wherever it is kept.
        const std::vector<PLRow> rows =
            db->query(QStringLiteral("SELECT password FROM PLLocalDeviceInfo WHERE rowid = ?"), {rowid});
        // A missing row gets its own text, since an empty string would pass for a blanked
        // password. A NULL column does read as empty.
        return rows.empty() ? QStringLiteral("<no row>") : rows.front().value(QStringLiteral("password")).toString();
    }

    // Null until open() is called, which lets a test put its own file in place first.
    std::unique_ptr<PLLocalDeviceInfoDao> dao;
};

// The row number is left unset, as a successful insert fills it in. The two stream types differ,
// so swapped columns would show up.
PLLocalDeviceInfoBean device(const QString &name, const QString &ip, int32_t port, const QString &password)
{
    PLLocalDeviceInfoBean info;
    info.setDeviceName(name);
    info.setIp(ip);
    info.setPort(port);
    info.setDeviceUserName(QStringLiteral("admin"));
    info.setPassword(password);
    info.setLiveStreamType(2);
    info.setRecordingStreamType(1);
    return info;
}

// The row number is compared too, so the given bean must be the one that went through the insert.
void expectSameFields(const PLLocalDeviceInfoBean &stored, const PLLocalDeviceInfoBean &given)
{
    EXPECT_EQ(stored.rowid(), given.rowid());
    EXPECT_EQ(stored.deviceName(), given.deviceName());
    EXPECT_EQ(stored.ip(), given.ip());
    EXPECT_EQ(stored.port(), given.port());
    EXPECT_EQ(stored.deviceUserName(), given.deviceUserName());
    EXPECT_EQ(stored.password(), given.password());
    EXPECT_EQ(stored.liveStreamType(), given.liveStreamType());
    EXPECT_EQ(stored.recordingStreamType(), given.recordingStreamType());
    EXPECT_EQ(stored.isDemo(), given.isDemo());
}

TEST_F(LocalDeviceStore, RoundTripKeepsPasswordsOutOfTheFile)
{
    open();
    PLLocalDeviceInfoBean gate =
        device(QStringLiteral("Bob's gate"), QStringLiteral("10.0.0.5"), 8000, QStringLiteral("pa'ss; DROP TABLE x"));
    PLLocalDeviceInfoBean yard =
        device(QStringLiteral("Yard"), QStringLiteral("yard'1/ddns.example"), 0, QStringLiteral("other"));
    ASSERT_TRUE(dao->insertLocalDeviceInfo(gate));
    ASSERT_TRUE(dao->insertLocalDeviceInfo(yard));
    EXPECT_GT(gate.rowid(), 0);
    // Rising numbers let the checks below expect gate at index 0 and yard at index 1.
    EXPECT_GT(yard.rowid(), gate.rowid());
    EXPECT_EQ(passwordColumn(gate.rowid()), QString());
    EXPECT_EQ(account->secrets().readSecret(PLLocalDeviceInfoDao::passwordKey(gate.rowid())), gate.password());

    open(); // a new run of the application
    const auto all = dao->allLocalDeviceInfoList();
    ASSERT_EQ(all.size(), 2u);
    expectSameFields(*all[0], gate);
    expectSameFields(*all[1], yard);
    EXPECT_TRUE(dao->existLocalDeviceInfo(QStringLiteral("yard'1/ddns.example")));
    // Pasted between quotes in the SQL, this text would make the condition true for every row.
    // Bound as a value, it is just an address nobody stored.
    EXPECT_FALSE(dao->existLocalDeviceInfo(QStringLiteral("yard' OR '1'='1")));
}

TEST_F(LocalDeviceStore, UpdateRewritesTheRowAndThePasswordDeleteRemovesBoth)
{
    open();
    PLLocalDeviceInfoBean gate = device(QStringLiteral("Gate"), QStringLiteral("10.0.0.5"), 8000, QStringLiteral("a"));
    ASSERT_TRUE(dao->insertLocalDeviceInfo(gate));
    gate.setDeviceName(QStringLiteral("Front gate"));
    gate.setPort(8001);
    gate.setPassword(QStringLiteral("b"));
    gate.setLiveStreamType(3);
    ASSERT_TRUE(dao->updateLocalDeviceInfo(gate));
    auto all = dao->allLocalDeviceInfoList();
    ASSERT_EQ(all.size(), 1u);
    expectSameFields(*all[0], gate);
    EXPECT_EQ(passwordColumn(gate.rowid()), QString());

    PLLocalDeviceInfoBean neverStored = gate;
    // No row has this number. The update must report that and must also leave no password behind
    // under a key without a row.
    neverStored.setRowid(gate.rowid() + 100);
    EXPECT_FALSE(dao->updateLocalDeviceInfo(neverStored));
    EXPECT_FALSE(account->secrets().readSecret(PLLocalDeviceInfoDao::passwordKey(neverStored.rowid())).has_value());

    ASSERT_TRUE(dao->deleteLocalDeviceInfo(gate));
    EXPECT_TRUE(dao->allLocalDeviceInfoList().empty());
    EXPECT_FALSE(account->secrets().readSecret(PLLocalDeviceInfoDao::passwordKey(gate.rowid())).has_value());
}

TEST_F(LocalDeviceStore, AddressTestIgnoresThePortUnlikeSameness)
{
    open();
    PLLocalDeviceInfoBean first = device(QStringLiteral("A"), QStringLiteral("10.0.0.5"), 8000, QStringLiteral("p"));
    ASSERT_TRUE(dao->insertLocalDeviceInfo(first));
    const PLLocalDeviceInfoBean second =
        device(QStringLiteral("B"), QStringLiteral("10.0.0.5"), 9000, QStringLiteral("p"));
    EXPECT_TRUE(dao->existLocalDeviceInfo(second.ip())) << "the LAN search offers it no more";
    EXPECT_FALSE(first.isSame(second)) << "the device manager adds it";
    EXPECT_FALSE(dao->existLocalDeviceInfo(QStringLiteral("10.0.0.50")));
}

TEST_F(LocalDeviceStore, VersionOneFileGainsColumnsAndItsPasswordsMoveToTheSecretStore)
{
    ASSERT_TRUE(apptest::writeLegacyTable(
        file(), QStringLiteral("PLLocalDeviceInfo"),
        QStringLiteral("rowid INTEGER PRIMARY KEY AUTOINCREMENT, deviceName TEXT, ip TEXT, port INTEGER, "
                       "deviceUserName TEXT, password TEXT"),
        {QStringLiteral("deviceName"), QStringLiteral("ip"), QStringLiteral("port"), QStringLiteral("deviceUserName"),
         QStringLiteral("password")},
        {{QStringLiteral("Old gate"), QStringLiteral("10.0.0.5"), 37777, QStringLiteral("admin"),
          QStringLiteral("clear-pw")},
         {QStringLiteral("Old yard"), QStringLiteral("10.0.0.6"), 80, QStringLiteral("admin"), QString()}}));

    open();
    // Checked before the dao is asked for anything, so opening alone must have upgraded the table.
    EXPECT_EQ(db->storedVersion(QStringLiteral("PLLocalDeviceInfo")), 2);
    // This is a subset test: the three columns must be there, and others may be too.
    EXPECT_TRUE(apptest::columnNames(*db, QStringLiteral("PLLocalDeviceInfo"))
                    .contains(QSet<QString>{QStringLiteral("isDemo"), QStringLiteral("liveStreamType"),
                                            QStringLiteral("recordingStreamType")}));
    const auto all = dao->allLocalDeviceInfoList();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->deviceName(), QStringLiteral("Old gate"));
    EXPECT_EQ(all[0]->port(), 37777);
    EXPECT_EQ(all[0]->password(), QStringLiteral("clear-pw"));
    EXPECT_EQ(all[0]->liveStreamType(), 3) << "a new column reads as the default";
    EXPECT_FALSE(all[0]->isDemo());
    EXPECT_EQ(all[1]->password(), QString());
    EXPECT_EQ(passwordColumn(all[0]->rowid()), QString()) << "the clear password left the file";
    EXPECT_EQ(account->secrets().readSecret(PLLocalDeviceInfoDao::passwordKey(all[0]->rowid())),
              QStringLiteral("clear-pw"));

    // The column is blank by now, so a second opening must neither read the password from it nor
    // overwrite the stored secret with the blank.
    open();
    EXPECT_EQ(dao->allLocalDeviceInfoList().at(0)->password(), QStringLiteral("clear-pw")) << "now from the store";
}

TEST_F(LocalDeviceStore, BadValuesReadAsDefaultsAndUnkeyedRowsAreSkipped)
{
    // A table whose key column is not the row's number, so it can hold anything.
    ASSERT_TRUE(apptest::writeLegacyTable(
        file(), QStringLiteral("PLLocalDeviceInfo"),
        QStringLiteral("rowid INTEGER, deviceName TEXT, ip TEXT, port INTEGER, liveStreamType INTEGER, "
                       "isDemo INTEGER"),
        {QStringLiteral("rowid"), QStringLiteral("deviceName"), QStringLiteral("ip"), QStringLiteral("port"),
         QStringLiteral("liveStreamType"), QStringLiteral("isDemo")},
        {{1, QStringLiteral("Text port"), QStringLiteral("10.0.0.1"), QStringLiteral("eighty"), QVariant(),
          QStringLiteral("yes")},
         {QVariant(), QStringLiteral("No key"), QStringLiteral("10.0.0.2"), 80, 2, 0},
         {QStringLiteral("x"), QStringLiteral("Text key"), QStringLiteral("10.0.0.3"), 80, 2, 0},
         {3, 42, QStringLiteral("10.0.0.4"), 8000, 1.0, 1}}));
    open();
    const auto all = dao->allLocalDeviceInfoList();
    // The rows keyed NULL and "x" drop out, leaving those keyed 1 and 3.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->deviceName(), QStringLiteral("Text port"));
    // "eighty" is no number, so the port falls back to 0, while the NULL stream type below falls
    // back to 3.
    EXPECT_EQ(all[0]->port(), 0);
    EXPECT_EQ(all[0]->liveStreamType(), 3);
    // QVariant's own toBool() would turn the text "yes" into true, so this flag needs a stricter
    // reading.
    EXPECT_FALSE(all[0]->isDemo());
    // The number 42 went into a TEXT column, and SQLite keeps it there as text.
    EXPECT_EQ(all[1]->deviceName(), QStringLiteral("42"));
    EXPECT_EQ(all[1]->liveStreamType(), 1);
    EXPECT_TRUE(all[1]->isDemo());
}

TEST_F(LocalDeviceStore, DamagedFileAnswersFalseAndEmpty)
{
    {
        QDir().mkpath(dir.path() + QStringLiteral("/db"));
        // The enclosing block closes the file, which flushes the bytes to disk before open() looks
        // at it.
        QFile garbage(file());
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        // The content matters: SQLite takes an empty file for a new database, but these bytes lack
        // its header.
        garbage.write(QByteArray(8192, '\x5a'));
    }
    open();
    PLLocalDeviceInfoBean gate = device(QStringLiteral("Gate"), QStringLiteral("10.0.0.5"), 8000, QStringLiteral("a"));
    EXPECT_FALSE(dao->insertLocalDeviceInfo(gate));
    // A failed insert must not leave a row number on the bean, or it would look stored.
    EXPECT_EQ(gate.rowid(), 0);
    EXPECT_TRUE(dao->allLocalDeviceInfoList().empty());
    EXPECT_FALSE(dao->existLocalDeviceInfo(gate.ip()));
    EXPECT_FALSE(dao->updateLocalDeviceInfo(gate));
    EXPECT_FALSE(dao->deleteLocalDeviceInfo(gate));
}

TEST_F(LocalDeviceStore, TableDroppedBehindTheStoreAnswersFalseAndEmpty)
{
    open();
    PLLocalDeviceInfoBean gate = device(QStringLiteral("Gate"), QStringLiteral("10.0.0.5"), 8000, QStringLiteral("a"));
    ASSERT_TRUE(dao->insertLocalDeviceInfo(gate));
    // Dropped after open(), so any table setup done on opening has already passed and the calls
    // below meet a missing table on a working connection.
    ASSERT_TRUE(db->execute(QStringLiteral("DROP TABLE PLLocalDeviceInfo")));
    EXPECT_TRUE(dao->allLocalDeviceInfoList().empty());
    EXPECT_FALSE(dao->updateLocalDeviceInfo(gate));
    EXPECT_FALSE(dao->deleteLocalDeviceInfo(gate));
    PLLocalDeviceInfoBean another = device(QStringLiteral("B"), QStringLiteral("10.0.0.6"), 80, QStringLiteral("b"));
    EXPECT_FALSE(dao->insertLocalDeviceInfo(another));
}

} // namespace
