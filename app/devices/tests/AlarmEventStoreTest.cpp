// The alarm event store: the account filter, the duplicate test (soft-deleted rows included), the
// newest-fifty list, older files and concurrent pulls of one device.

#include "devices/model/PLAlarmEventDao.h"
#include "foundation/testing/StoreTestSupport.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <latch>
#include <thread>

namespace {

// The owner of rows stored while nobody is signed in. Every signed-in account in these tests sees
// them beside its own.
const QString kDefaultUid = QStringLiteral("DefaultUID");

class AlarmEventStore : public apptest::StoreTest {
protected:
    // Each test calls this itself instead of SetUp, because the version-one test must write its
    // file before the database is opened. The old DAO goes first, so that none is left on the
    // database being replaced.
    void open()
    {
        dao.reset();
        dao = std::make_unique<PLAlarmEventDao>(reopenDatabase(), account->storage());
    }
    // Counts straight from the table, past the DAO's account and soft-delete filters, so a test
    // can tell a hidden row from a removed one.
    int64_t rows(const QString &where = {}, const QVariantList &args = {})
    {
        return db->rowCount(PLAlarmEventBean::tableSchema(), where, args);
    }

    std::unique_ptr<PLAlarmEventDao> dao;
};

// Two calls with the same arguments give events that the store takes for duplicates; tests vary
// one argument to get a different event. Callers keep the result in a variable, since inserting
// writes the new key into it.
PLAlarmEventBean event(const QString &deviceId, int32_t timestamp, const QString &uid = kDefaultUid,
                       int32_t subType = 5)
{
    PLAlarmEventBean e;
    e.uid = uid;
    e.mainType = PLAlarmEventBean::kMainTypeAlarm;
    e.subType = subType;
    e.channelIndex = 2;
    e.channelName = QStringLiteral("Door");
    e.deviceId = deviceId;
    e.deviceName = QStringLiteral("Recorder");
    e.timestamp = timestamp;
    return e;
}

TEST_F(AlarmEventStore, RoundTripWithAQuoteInTheDeviceId)
{
    open();
    // The quote would end an SQL text literal early. Each step below works only if the id reaches
    // the database as a plain value.
    const QString id = QStringLiteral("dev'1); DELETE FROM PLAlarmEventBean; --");
    PLAlarmEventBean stored = event(id, 1700000000);
    stored.mainType = PLAlarmEventBean::kMainTypeException;
    stored.userName = QStringLiteral("operator");
    stored.userAddr = QStringLiteral("192.168.1.20");
    ASSERT_TRUE(dao->insertAlarmEvent(stored));
    EXPECT_GT(stored.rowid, 0) << "a key from the database";

    std::vector<PLAlarmEventBean> all = dao->queryAllAlarmEventList();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], stored);
    EXPECT_TRUE(dao->isExitAlarmEvent(stored, id));
    EXPECT_EQ(dao->queryLastAlarmEventWithDeviceId(id), stored);

    // Marking the row read must show in both the list and the unread count, which falls from 1 to
    // 0.
    stored.read = true;
    ASSERT_TRUE(dao->updateAlarmEvent(stored));
    EXPECT_EQ(dao->queryAllAlarmEventList().at(0), stored);
    EXPECT_EQ(dao->unreadCount(), 0);

    ASSERT_TRUE(dao->deleteAlarmEventListWithDeviceId(id));
    EXPECT_EQ(rows(), 0);
}

TEST_F(AlarmEventStore, EachAccountSeesItsOwnAndTheSignedOutRows)
{
    open();
    for (const QString &uid : {kDefaultUid, QStringLiteral("U"), QStringLiteral("V")}) {
        PLAlarmEventBean e = event(QStringLiteral("7"), 1000, uid);
        ASSERT_TRUE(dao->insertAlarmEvent(e));
    }
    // A read row for U only: U then lists three rows but has two unread, its own at 1000 and the
    // signed-out one.
    PLAlarmEventBean readOne = event(QStringLiteral("7"), 900, QStringLiteral("U"));
    readOne.read = true;
    ASSERT_TRUE(dao->insertAlarmEvent(readOne));

    // From the four rows, signed out sees 1, U sees 3 and V sees 2. Signing in adds an account's
    // rows to the signed-out ones instead of replacing them.
    struct Case {
        const char *name;
        QString signedIn; // empty: signed out
        QStringList owners;
        int64_t unread;
    };
    const Case cases[] = {
        {"SignedOut", {}, {kDefaultUid}, 1},
        {"SignedInAsU", QStringLiteral("U"), {QStringLiteral("U"), kDefaultUid, QStringLiteral("U")}, 2},
        {"SignedInAsV", QStringLiteral("V"), {QStringLiteral("V"), kDefaultUid}, 2},
    };
    for (const Case &c : cases) {
        if (c.signedIn.isEmpty()) {
            account->signOut();
        } else {
            account->signIn(c.signedIn);
        }
        QStringList owners;
        for (const PLAlarmEventBean &e : dao->queryAllAlarmEventList()) {
            owners << e.uid;
        }
        // Both sides are sorted because the three rows at 1000 tie, and the order among equal
        // times is not what is tested here.
        std::sort(owners.begin(), owners.end());
        QStringList expected = c.owners;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(owners, expected) << c.name;
        EXPECT_EQ(dao->unreadCount(), c.unread) << c.name;
        // The rows at 1000 tie for last, so any owner visible to the account will do; a row of
        // another account must not come back.
        const std::optional<PLAlarmEventBean> last = dao->queryLastAlarmEventWithDeviceId(QStringLiteral("7"));
        ASSERT_TRUE(last) << c.name;
        EXPECT_TRUE(expected.contains(last->uid)) << c.name;
    }
}

TEST_F(AlarmEventStore, DuplicatesAreRefusedSoftDeletedOnesToo)
{
    open();
    std::vector<PLAlarmEventBean> first{event(QStringLiteral("7"), 100), event(QStringLiteral("7"), 200)};
    ASSERT_TRUE(dao->insertAlarmEventList(first, QStringLiteral("7")));
    EXPECT_GT(first[1].rowid, first[0].rowid);
    // The event at 100 is now hidden but still in the table, which is what the next insertion has
    // to notice.
    ASSERT_TRUE(dao->softDeleteAlarmEvent(first[0]));

    std::vector<PLAlarmEventBean> again{event(QStringLiteral("7"), 100), event(QStringLiteral("7"), 200),
                                        event(QStringLiteral("7"), 300)};
    ASSERT_TRUE(dao->insertAlarmEventList(again, QStringLiteral("7")));
    // Two rows from the first list plus the one at 300. The list call succeeds even though it
    // skipped two of its three events.
    EXPECT_EQ(rows(), 3) << "only the new event was stored";
    // A skipped event gets no key, so a rowid of 0 tells the caller that it was not stored.
    EXPECT_EQ(again[0].rowid, 0);
    EXPECT_GT(again[2].rowid, 0);
    EXPECT_EQ(dao->queryAllAlarmEventList().size(), 2u) << "the soft-deleted one stays hidden";

    // Each case after the first differs from the soft-deleted event at 100 in one field, which
    // shows that time, subtype and device all take part in the comparison.
    const struct {
        const char *name;
        PLAlarmEventBean candidate;
        bool exists;
    } cases[] = {
        {"SoftDeleted", event(QStringLiteral("7"), 100), true},
        {"OtherTime", event(QStringLiteral("7"), 101), false},
        {"OtherSubType", event(QStringLiteral("7"), 100, kDefaultUid, 6), false},
        {"OtherDevice", event(QStringLiteral("8"), 100), false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(dao->isExitAlarmEvent(c.candidate, c.candidate.deviceId), c.exists) << c.name;
    }

    // Events the signed-out user pulled count for every account; another account's do not.
    account->signIn(QStringLiteral("U"));
    // The event at 300 was stored above under the signed-out owner, so U's copy of it is refused.
    PLAlarmEventBean seenBefore = event(QStringLiteral("7"), 300, QStringLiteral("U"));
    EXPECT_FALSE(dao->insertAlarmEventUnlessExists(seenBefore, QStringLiteral("7")));
    PLAlarmEventBean ofU = event(QStringLiteral("7"), 400, QStringLiteral("U"));
    EXPECT_TRUE(dao->insertAlarmEventUnlessExists(ofU, QStringLiteral("7")));
    account->signIn(QStringLiteral("V"));
    // U's row at 400 does not count for V, so the same event is stored a second time under V.
    PLAlarmEventBean sameForV = event(QStringLiteral("7"), 400, QStringLiteral("V"));
    EXPECT_TRUE(dao->insertAlarmEventUnlessExists(sameForV, QStringLiteral("7")));
}

TEST_F(AlarmEventStore, ListShowsTheNewestFiftyAndSoftDeletesTheOlder)
{
    open();
    // Sixty events at 1000 to 1059: the newest fifty are 1010 to 1059, which leaves ten older
    // ones.
    for (int32_t t = 1000; t < 1060; ++t) {
        PLAlarmEventBean e = event(QStringLiteral("7"), t);
        ASSERT_TRUE(dao->insertAlarmEvent(e));
    }
    PLAlarmEventBean tie = event(QStringLiteral("7"), 1010, kDefaultUid, 9); // the 50th's time
    ASSERT_TRUE(dao->insertAlarmEvent(tie));
    // Far older than the fiftieth event, but owned by U while nobody is signed in, so the clean-up
    // must pass it by.
    PLAlarmEventBean otherAccount = event(QStringLiteral("7"), 1, QStringLiteral("U"));
    ASSERT_TRUE(dao->insertAlarmEvent(otherAccount));

    const std::vector<PLAlarmEventBean> list = dao->queryAllAlarmEventList();
    ASSERT_EQ(list.size(), 50u);
    EXPECT_EQ(list.front().timestamp, 1059);
    // The comparison asks for newest first and lets equal times stand next to each other.
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                               [](const auto &a, const auto &b) { return a.timestamp > b.timestamp; }));
    EXPECT_EQ(list.back().timestamp, 1010);
    // Reading the list also soft-deletes what is older than its last entry: the ten events at 1000
    // to 1009, and nothing else.
    EXPECT_EQ(rows(QStringLiteral("isDelete = 1")), 10);
    EXPECT_EQ(rows(QStringLiteral("isDelete = 1 And timestamp < 1010")), 10);
    EXPECT_EQ(rows(QStringLiteral("isDelete = 0 And timestamp = 1010")), 2) << "a tie with the 50th stays";
    EXPECT_EQ(rows(QStringLiteral("isDelete = 0 And uid = ?"), {QStringLiteral("U")}), 1)
        << "another account's rows are not touched";
    // Of 61 signed-out events ten are hidden, which leaves 51: one more than the list shows,
    // because both events at 1010 survive the cut.
    EXPECT_EQ(dao->unreadCount(), 51);

    // A second read finds nothing more to hide; otherwise each refresh would eat further into the
    // list.
    EXPECT_EQ(dao->queryAllAlarmEventList().size(), 50u);
    EXPECT_EQ(rows(QStringLiteral("isDelete = 1")), 10);
}

TEST_F(AlarmEventStore, LastEventOfADeviceCountsSoftDeletedRows)
{
    open();
    // Neither an empty device id nor a device without events yields one.
    EXPECT_FALSE(dao->queryLastAlarmEventWithDeviceId(QString()));
    EXPECT_FALSE(dao->queryLastAlarmEventWithDeviceId(QStringLiteral("7")));
    PLAlarmEventBean older = event(QStringLiteral("7"), 100);
    PLAlarmEventBean newer = event(QStringLiteral("7"), 200);
    ASSERT_TRUE(dao->insertAlarmEvent(older));
    ASSERT_TRUE(dao->insertAlarmEvent(newer));
    // Hides the newer event from the list, yet it must remain the device's last one: the answer is
    // 200, not 100.
    ASSERT_TRUE(dao->softDeleteAlarmEvent(newer));
    ASSERT_TRUE(dao->queryLastAlarmEventWithDeviceId(QStringLiteral("7")));
    EXPECT_EQ(dao->queryLastAlarmEventWithDeviceId(QStringLiteral("7"))->timestamp, 200);
}

TEST_F(AlarmEventStore, DeletingADeviceRemovesItsEventsOfEveryAccount)
{
    open();
    // Four rows: devices 7 and 8, each under two owners. Nobody is signed in, yet deleting device
    // 7 must take U's row too and leave both rows of device 8.
    for (const QString &uid : {kDefaultUid, QStringLiteral("U")}) {
        PLAlarmEventBean mine = event(QStringLiteral("7"), 100, uid);
        PLAlarmEventBean other = event(QStringLiteral("8"), 100, uid);
        ASSERT_TRUE(dao->insertAlarmEvent(mine));
        ASSERT_TRUE(dao->insertAlarmEvent(other));
    }
    ASSERT_TRUE(dao->deleteAlarmEventListWithDeviceId(QStringLiteral("7")));
    EXPECT_EQ(rows(QStringLiteral("deviceId = ?"), {QStringLiteral("7")}), 0);
    EXPECT_EQ(rows(QStringLiteral("deviceId = ?"), {QStringLiteral("8")}), 2);
}

TEST_F(AlarmEventStore, TwoPullsOfOneDeviceAtOnceStoreEachEventOnce)
{
    open();
    std::vector<PLAlarmEventBean> pulled;
    for (int32_t t = 0; t < 200; ++t) {
        pulled.push_back(event(QStringLiteral("7"), 5000 + t));
    }
    // Holds each thread until both have arrived, so the two insertions overlap as far as possible.
    std::latch start(2);
    auto pull = [&] {
        // Each thread works on its own copy, because inserting writes keys into the list. The
        // shared list is only read.
        std::vector<PLAlarmEventBean> events = pulled;
        start.arrive_and_wait();
        dao->insertAlarmEventList(events, QStringLiteral("7"));
    };
    std::thread a(pull);
    std::thread b(pull);
    a.join();
    b.join();
    // If the duplicate test and the insertion were not one step, both threads could find the same
    // event missing and store it twice, up to 400 rows.
    EXPECT_EQ(rows(), 200);
}

TEST_F(AlarmEventStore, VersionOneFileGainsColumnsAndItsEventsStayVisible)
{
    // Must come before open(), so that the DAO meets an existing table without the columns read,
    // isDelete, userName and userAddr. The values below follow the order of the column names.
    ASSERT_TRUE(apptest::writeLegacyTable(
        file(), QStringLiteral("PLAlarmEventBean"),
        QStringLiteral("rowid INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT, mainType INTEGER, subType INTEGER, "
                       "channelIndex INTEGER, channelName TEXT, deviceId TEXT, deviceName TEXT, timestamp INTEGER"),
        {QStringLiteral("uid"), QStringLiteral("mainType"), QStringLiteral("subType"), QStringLiteral("channelIndex"),
         QStringLiteral("channelName"), QStringLiteral("deviceId"), QStringLiteral("deviceName"),
         QStringLiteral("timestamp")},
        {{kDefaultUid, 1, 5, 1, QStringLiteral("Door"), QStringLiteral("7"), QStringLiteral("NVR"), 100},
         {kDefaultUid, 2, 3, 0, QStringLiteral(""), QStringLiteral("7"), QStringLiteral("NVR"), 200},
         {kDefaultUid, 1, 5, 2, QStringLiteral("Yard"), QStringLiteral("8"), QStringLiteral("NVR"), 300}}));
    open();
    EXPECT_EQ(db->storedVersion(QStringLiteral("PLAlarmEventBean")), 2);
    EXPECT_TRUE(apptest::columnNames(*db, QStringLiteral("PLAlarmEventBean"))
                    .contains(QSet<QString>{QStringLiteral("read"), QStringLiteral("isDelete"),
                                            QStringLiteral("userName"), QStringLiteral("userAddr")}));
    // The old rows have no stored value for read or isDelete. They must come out as unread and not
    // deleted, or the upgrade would hide the user's events.
    const std::vector<PLAlarmEventBean> list = dao->queryAllAlarmEventList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].timestamp, 300);
    EXPECT_FALSE(list[0].read);
    EXPECT_FALSE(list[0].isDelete);
    EXPECT_EQ(dao->unreadCount(), 3);
    PLAlarmEventBean again = event(QStringLiteral("7"), 100, kDefaultUid, 5);
    // event() sets channel 2, while the old row at 100 has channel 1; with this change the two
    // match.
    again.channelIndex = 1;
    EXPECT_FALSE(dao->insertAlarmEventUnlessExists(again, QStringLiteral("7"))) << "an old row is a duplicate";
}

TEST_F(AlarmEventStore, DamagedFileAnswersFalseAndEmpty)
{
    open();
    PLAlarmEventBean stored = event(QStringLiteral("7"), 100);
    ASSERT_TRUE(dao->insertAlarmEvent(stored));
    // Dropping the table makes the statements fail while the connection stays open, so each call
    // below meets an error from the database and must answer it with its plain negative result.
    ASSERT_TRUE(db->execute(QStringLiteral("DROP TABLE PLAlarmEventBean")));
    PLAlarmEventBean e = event(QStringLiteral("7"), 200);
    EXPECT_FALSE(dao->insertAlarmEvent(e));
    // False can mean a failure as well as a duplicate: this event was never stored.
    EXPECT_FALSE(dao->insertAlarmEventUnlessExists(e, QStringLiteral("7")));
    EXPECT_TRUE(dao->queryAllAlarmEventList().empty());
    EXPECT_FALSE(dao->queryLastAlarmEventWithDeviceId(QStringLiteral("7")));
    // This event was stored before the table went; a failed look-up answers like an event that is
    // not there.
    EXPECT_FALSE(dao->isExitAlarmEvent(stored, QStringLiteral("7")));
    EXPECT_FALSE(dao->updateAlarmEvent(stored));
    EXPECT_FALSE(dao->softDeleteExpiredAlarmEventListWithTimestamp(1000));
    EXPECT_FALSE(dao->deleteAlarmEventListWithDeviceId(QStringLiteral("7")));
    EXPECT_EQ(dao->unreadCount(), 0);
}

} // namespace
