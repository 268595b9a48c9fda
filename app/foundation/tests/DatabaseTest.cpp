// The database mapping layer: declared tables, version upgrades, keys written back, bound parameters.

#include "foundation/PLDatabase.h"
#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// Checks that records survive the trip into an SQLite table and back, and that the table follows
// its declared schema. Each test gets an open database in its own temporary folder, creates the
// table from a schema, writes through it and reads back. Some tests declare the same table twice
// with different versions to see what an upgrade does to stored rows. Device is the sample record
// whose row conversions the typed helpers use, while other tests pass plain rows. A table has to
// be created before rows go in, and rowid 0 marks a record that has no key yet.
PLTableSchema deviceTable(int version, PLTableUpgrade upgrade, bool withStreamType)
{
    PLTableSchema schema{QStringLiteral("PLLocalDeviceInfo"),
                         QStringLiteral("rowid"),
                         version,
                         upgrade,
                         {{QStringLiteral("rowid"), PLColumnType::Integer},
                          {QStringLiteral("deviceName"), PLColumnType::Text},
                          {QStringLiteral("port"), PLColumnType::Integer}}};
    if (withStreamType) {
        schema.columns.push_back({QStringLiteral("liveStreamType"), PLColumnType::Integer});
    }
    return schema;
}

struct Device {
    qint64 rowid = 0;
    QString deviceName;
    int port = 0;

    // The schema is built on the first call and shared afterwards, so the reference stays valid
    // for the whole run. It is version 2 with liveStreamType, although Device itself has no field
    // for that column.
    static const PLTableSchema &tableSchema()
    {
        static const PLTableSchema schema = deviceTable(2, PLTableUpgrade::AddMissingColumns, true);
        return schema;
    }
    PLRow toRow() const
    {
        return {{QStringLiteral("rowid"), rowid},
                {QStringLiteral("deviceName"), deviceName},
                {QStringLiteral("port"), port}};
    }
    static Device fromRow(const PLRow &row)
    {
        // The values fill the fields by position, so their order must match the declarations:
        // rowid, deviceName, port. A field inserted in between needs its value at the same place
        // here.
        return {row.value(QStringLiteral("rowid")).toLongLong(), row.value(QStringLiteral("deviceName")).toString(),
                row.value(QStringLiteral("port")).toInt()};
    }
    void setPrimaryKeyValue(qint64 key) { rowid = key; }
};

class Database : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use db
        // without checking it.
        ASSERT_TRUE(dir.isValid());
        // The db subfolder does not exist in a fresh temporary folder, so a successful open also
        // shows that the database makes its parent folder.
        db = std::make_unique<PLDatabase>(dir.path() + QStringLiteral("/db/app.sqlite"));
        ASSERT_TRUE(db->isOpen());
    }

    // Declared before db and therefore destroyed after it: the database is closed before its
    // folder is removed.
    QTemporaryDir dir{apptest::tempRoot() + QStringLiteral("/db-XXXXXX")};
    std::unique_ptr<PLDatabase> db;
};

TEST_F(Database, InsertWritesTheNewKeyBackAndASetKeyReplacesItsRow)
{
    ASSERT_TRUE(db->createTable(Device::tableSchema()));
    EXPECT_EQ(db->storedVersion(QStringLiteral("PLLocalDeviceInfo")), 2);
    // Both records start with rowid 0, so the insert has to assign keys. In an empty table these
    // are 1 and 2, and they must show up in the objects themselves.
    Device first{0, QStringLiteral("Gate"), 8000};
    Device second{0, QStringLiteral("Yard"), 8001};
    ASSERT_TRUE(insertRecord(*db, first));
    ASSERT_TRUE(insertRecord(*db, second));
    EXPECT_EQ(first.rowid, 1);
    EXPECT_EQ(second.rowid, 2);

    // The object now carries rowid 1, so inserting it again replaces row 1 and the count stays at
    // 2.
    first.deviceName = QStringLiteral("Front gate");
    ASSERT_TRUE(insertRecord(*db, first));
    EXPECT_EQ(db->rowCount(Device::tableSchema()), 2);
    const std::vector<Device> rows = searchRecords<Device>(*db, {}, {}, QStringLiteral("rowid desc"));
    ASSERT_EQ(rows.size(), 2u);
    // Descending order returns rowid 2 first, so the replaced record is at index 1.
    EXPECT_EQ(rows[1].deviceName, QStringLiteral("Front gate"));
    // One row is taken after skipping one, which in ascending order leaves rowid 2.
    EXPECT_EQ(searchRecords<Device>(*db, {}, {}, QStringLiteral("rowid asc"), 1, 1).front().rowid, 2);
}

TEST_F(Database, OtherStoredVersionAddsMissingColumnsAndKeepsRows)
{
    // The version 1 table has no liveStreamType. Declaring version 2 over it must add that column
    // without losing the row.
    ASSERT_TRUE(db->createTable(deviceTable(1, PLTableUpgrade::AddMissingColumns, false)));
    ASSERT_TRUE(db->insert(deviceTable(1, PLTableUpgrade::AddMissingColumns, false),
                           {{QStringLiteral("deviceName"), QStringLiteral("Old")}, {QStringLiteral("port"), 37777}}));

    ASSERT_TRUE(db->createTable(deviceTable(2, PLTableUpgrade::AddMissingColumns, true)));
    EXPECT_EQ(db->storedVersion(QStringLiteral("PLLocalDeviceInfo")), 2);
    const std::vector<PLRow> rows = db->search(deviceTable(2, PLTableUpgrade::AddMissingColumns, true));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value(QStringLiteral("deviceName")).toString(), QStringLiteral("Old"));
    // This looks only for the column's presence in the row, not for a value, because the row was
    // written before the column existed.
    EXPECT_TRUE(rows[0].contains(QStringLiteral("liveStreamType")));
    // Writing to the added column shows it is usable. The 1 is bound to the placeholder and is the
    // key of the only row.
    EXPECT_TRUE(db->update(deviceTable(2, PLTableUpgrade::AddMissingColumns, true),
                           {{QStringLiteral("liveStreamType"), 3}}, QStringLiteral("rowid = ?"), {1}));
}

TEST_F(Database, BatchInsertStoresEveryRowOrNone)
{
    // A file whose table refuses ports from 100 on.
    ASSERT_TRUE(
        db->execute(QStringLiteral("CREATE TABLE PLLocalDeviceInfo (rowid INTEGER PRIMARY KEY AUTOINCREMENT, "
                                   "deviceName TEXT, port INTEGER CHECK (port < 100), liveStreamType INTEGER)")));
    // The table already has all four declared columns, so this keeps it as it is. The CHECK has to
    // survive, since the failing batch below depends on it.
    ASSERT_TRUE(db->createTable(Device::tableSchema()));
    std::vector<Device> good{{0, QStringLiteral("Gate"), 1}, {0, QStringLiteral("Yard"), 2}};
    ASSERT_TRUE(insertRecords(*db, good));
    EXPECT_EQ(good[0].rowid, 1);
    EXPECT_EQ(good[1].rowid, 2);

    // Port 3 passes the CHECK and port 100 breaks it, so the failure comes after a good row and
    // the whole batch has to be undone.
    std::vector<Device> oneBad{{0, QStringLiteral("Door"), 3}, {0, QStringLiteral("Roof"), 100}};
    EXPECT_FALSE(insertRecords(*db, oneBad));
    EXPECT_EQ(oneBad[0].rowid, 0) << "no key for a row that was rolled back";
    EXPECT_EQ(db->rowCount(Device::tableSchema()), 2) << "the good row of the failed batch is not kept";

    good[0].deviceName = QStringLiteral("Front gate");
    // The copy keeps rowid 1, so this batch replaces a row instead of adding one.
    std::vector<Device> replaced{good[0]};
    ASSERT_TRUE(insertRecords(*db, replaced));
    EXPECT_EQ(db->rowCount(Device::tableSchema()), 2);
}

TEST_F(Database, KeepUnchangedRecordsTheVersionOnly)
{
    ASSERT_TRUE(db->createTable(deviceTable(1, PLTableUpgrade::KeepUnchanged, false)));
    ASSERT_TRUE(db->insert(deviceTable(1, PLTableUpgrade::KeepUnchanged, false), {{QStringLiteral("port"), 1}}));
    // Version 3 declares liveStreamType, but KeepUnchanged leaves the table alone and moves only
    // the stored version from 1 to 3.
    ASSERT_TRUE(db->createTable(deviceTable(3, PLTableUpgrade::KeepUnchanged, true)));
    EXPECT_EQ(db->storedVersion(QStringLiteral("PLLocalDeviceInfo")), 3);
    const std::vector<PLRow> rows = db->query(QStringLiteral("PRAGMA table_info(PLLocalDeviceInfo)"), {});
    EXPECT_EQ(rows.size(), 3u) << "no column added";
    EXPECT_EQ(db->rowCount(deviceTable(3, PLTableUpgrade::KeepUnchanged, false)), 1);
}

TEST_F(Database, ValuesAreBoundNeverSpliced)
{
    ASSERT_TRUE(db->createTable(Device::tableSchema()));
    // Pasted into SQL text, the quote would end the literal and the rest would run as a statement.
    // Bound as a value it is plain text, so it must come back unchanged and match itself in a
    // condition.
    const QString hostile = QStringLiteral("x'); DROP TABLE PLLocalDeviceInfo; --");
    Device device{0, hostile, 1};
    ASSERT_TRUE(insertRecord(*db, device));
    const std::vector<Device> found = searchRecords<Device>(*db, QStringLiteral("deviceName = ?"), {hostile});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].deviceName, hostile);
    EXPECT_EQ(db->rowCount(Device::tableSchema(), QStringLiteral("deviceName = ?"), {hostile}), 1);
}

TEST_F(Database, LiteralsInConditionsAndOddNamesAreRefused)
{
    ASSERT_TRUE(db->createTable(Device::tableSchema()));
    Device device{0, QStringLiteral("a"), 1};
    ASSERT_TRUE(insertRecord(*db, device));
    // A row with this very name exists, so the empty result comes from the refused condition and
    // not from a lack of matches.
    EXPECT_TRUE(db->search(Device::tableSchema(), QStringLiteral("deviceName = 'a'")).empty());
    EXPECT_FALSE(db->deleteWhere(Device::tableSchema(), QStringLiteral("1 = 1; DROP TABLE PLLocalDeviceInfo"), {}));
    EXPECT_TRUE(db->search(Device::tableSchema(), {}, {}, QStringLiteral("rowid; DROP TABLE x")).empty());
    PLTableSchema odd = Device::tableSchema();
    // A double quote would end a quoted identifier in SQL, so such a table name is turned down.
    odd.tableName = QStringLiteral("PL\"Devices");
    EXPECT_FALSE(db->createTable(odd));
    EXPECT_FALSE(db->insert(Device::tableSchema(), {{QStringLiteral("nosuchcolumn"), 1}}).has_value());
    // The row is still there after all the refused calls, so none of them ran in part.
    EXPECT_EQ(db->rowCount(Device::tableSchema()), 1);
}

} // namespace
