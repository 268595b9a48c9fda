// The favourites store: groups per account, the temporary and automatic groups, free pane numbers,
// a group's channels going with it, names and ids with quotes, older files.

#include "devices/model/PLFavoritesChannelDao.h"
#include "devices/model/PLFavoritesDao.h"
#include "foundation/testing/StoreTestSupport.h"

#include <gtest/gtest.h>


namespace {

// The owner written into groups saved while nobody is signed in.
const QString kDefaultUid = QStringLiteral("DefaultUID");
const QString kBobsCams = QStringLiteral("Bob's cams");
// The quotes would break any statement that pasted the id into its SQL text, so the id only
// survives where values are bound or escaped.
const QString kQuotedId = QStringLiteral("dev'1' OR '1'='1");

class FavoritesStore : public apptest::StoreTest {
protected:
    // Called once to start and again to read everything back from the file. The old DAOs go first
    // because they work on the database being closed, and the channel DAO is made last because db
    // is valid only after reopenDatabase().
    void open()
    {
        groups.reset();
        channels.reset();
        groups = std::make_unique<PLFavoritesDao>(reopenDatabase(), account->storage());
        channels = std::make_unique<PLFavoritesChannelDao>(*db);
    }
    // Without a condition this counts the whole table, so it also finds channel rows whose group
    // no longer exists.
    int64_t channelRows(const QString &where = {}, const QVariantList &args = {})
    {
        return db->rowCount(PLFavoritesChannelBean::tableSchema(), where, args);
    }
    // The insert fills in rowid and uid on the bean passed to it, so the returned group can be
    // used directly as the owner of channel rows. Zero panes per page makes a plain group.
    PLFavoritesBean storedGroup(const QString &name, int32_t panesPerPage = 4)
    {
        PLFavoritesBean group;
        group.favoritesName = name;
        group.liveScreenNumber = panesPerPage;
        EXPECT_TRUE(groups->insertFavorites(group));
        return group;
    }

    std::unique_ptr<PLFavoritesDao> groups;
    std::unique_ptr<PLFavoritesChannelDao> channels;
};

// Leaves the key and fid unset, as the insert supplies them. Stream type 2 differs from the 3 that
// a missing value reads as, so a lost column would show.
PLFavoritesChannelBean row(const QString &deviceId, int32_t channelIndex, int32_t cellIndex = 0)
{
    PLFavoritesChannelBean r;
    r.deviceId = deviceId;
    r.channelIndex = channelIndex;
    r.cellIndex = cellIndex;
    r.channelName = QStringLiteral("Ch %1").arg(channelIndex);
    r.liveStreamType = 2;
    return r;
}

std::vector<int32_t> cellIndexes(const std::vector<PLFavoritesChannelBean> &rows)
{
    std::vector<int32_t> indexes;
    for (const PLFavoritesChannelBean &r : rows) {
        indexes.push_back(r.cellIndex);
    }
    return indexes;
}

TEST_F(FavoritesStore, RoundTripWithQuotesInNamesAndIds)
{
    open();
    // The DAO asks this function for the device name when it inserts rows; a null string means the
    // device is not known.
    channels->setDeviceNameLookup(
        [](const QString &id) { return id == kQuotedId ? QStringLiteral("O'Brien's NVR") : QString(); });
    PLFavoritesBean group = storedGroup(kBobsCams, 9);
    EXPECT_GT(group.rowid, 0);
    EXPECT_EQ(group.uid, kDefaultUid);
    EXPECT_TRUE(groups->existFavoritesName(kBobsCams));
    // The tail must be compared as part of the name. No group is called that, so the answer is
    // false.
    EXPECT_FALSE(groups->existFavoritesName(QStringLiteral("Bob's cams' OR '1'='1")));

    std::vector<PLFavoritesChannelBean> rows{row(kQuotedId, 3, 0), row(QStringLiteral("unknown"), 1, 4)};
    // Whatever name the caller put in the bean gives way to the lookup's answer, even when that
    // answer is null.
    rows[1].deviceName = QStringLiteral("stale name");
    ASSERT_TRUE(channels->insertFavoritesChannelList(rows, group));
    EXPECT_EQ(rows[0].fid, group.rowid);
    EXPECT_EQ(rows[0].deviceName, QStringLiteral("O'Brien's NVR"));
    EXPECT_TRUE(rows[1].deviceName.isNull()) << "an unknown device has no name";

    // The new channel DAO is given no lookup, so the device names compared below have to come from
    // the stored rows.
    open();
    const std::vector<PLFavoritesBean> all = groups->queryAllFavoritesList();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], group);
    // Nine panes per page make it a live group; a group with none is plain.
    EXPECT_TRUE(all[0].isLiveFavorites());
    EXPECT_EQ(channels->queryFavoritesChannelByFavoritesId(group.rowid), rows) << "every field, insertion order";

    group.favoritesName = QStringLiteral("Bob's other cams");
    group.isSelected = true;
    // The name itself changes here, so the row has to be found by something other than its name.
    ASSERT_TRUE(groups->updateFavorites(group));
    EXPECT_EQ(groups->queryAllFavoritesList().at(0), group);

    // Only the quoted device's row may go. If its quotes upset the condition, the row of the
    // "unknown" device would be lost too or nothing would be deleted.
    ASSERT_TRUE(channels->deleteFavoritesChannelWithDeviceId(kQuotedId));
    EXPECT_EQ(channels->queryFavoritesChannelByFavoritesId(group.rowid), std::vector{rows[1]});
    ASSERT_TRUE(channels->deleteFavoritesChannel(rows[1]));
    EXPECT_EQ(channelRows(), 0);
}

TEST_F(FavoritesStore, NamedGroupsPerAccount)
{
    open();
    // Saved while signed out, this group belongs to the default owner and is seen from every
    // account in the table below.
    storedGroup(QStringLiteral("everyone"));
    account->signIn(QStringLiteral("U"));
    storedGroup(QStringLiteral("mine"));

    // A signed-in user sees the default owner's groups and then their own: U gets both, while V
    // and the signed-out user get only "everyone".
    const struct {
        const char *name;
        QString signedIn;
        QStringList groups;
    } cases[] = {
        {"SignedOut", {}, {QStringLiteral("everyone")}},
        {"SignedInAsU", QStringLiteral("U"), {QStringLiteral("everyone"), QStringLiteral("mine")}},
        {"SignedInAsV", QStringLiteral("V"), {QStringLiteral("everyone")}},
    };
    for (const auto &c : cases) {
        if (c.signedIn.isEmpty()) {
            account->signOut();
        } else {
            account->signIn(c.signedIn);
        }
        QStringList names;
        for (const PLFavoritesBean &g : groups->queryAllFavoritesList()) {
            names << g.favoritesName;
        }
        EXPECT_EQ(names, c.groups) << c.name;
        // The name check must follow the same visibility as the list. "mine" is taken for U but
        // does not exist for V.
        EXPECT_EQ(groups->existFavoritesName(QStringLiteral("mine")), c.groups.contains(QStringLiteral("mine")))
            << c.name;
    }
}

TEST_F(FavoritesStore, TemporaryNameExistsOnlyForTheSignedOutUser)
{
    open();
    const QString temp = QStringLiteral("PelloraTemp");
    // The fixed name is not reserved in advance: it exists only once a temporary group has been
    // stored.
    EXPECT_FALSE(groups->existFavoritesName(temp)) << "no temporary group yet";
    PLFavoritesBean panes;
    panes.liveScreenNumber = 4;
    ASSERT_TRUE(groups->insertTempFavorites(panes));

    // The stored group stays the same in both cases; only the account changes, and with it the
    // answer.
    const struct {
        const char *name;
        QString signedIn;
        bool exists;
    } cases[] = {{"SignedOut", {}, true}, {"SignedIn", QStringLiteral("U"), false}};
    for (const auto &c : cases) {
        if (c.signedIn.isEmpty()) {
            account->signOut();
        } else {
            account->signIn(c.signedIn);
        }
        EXPECT_EQ(groups->existFavoritesName(temp), c.exists) << c.name;
    }
}

TEST_F(FavoritesStore, TemporaryAndAutomaticGroupsAreReplacedNotAdded)
{
    open();
    storedGroup(QStringLiteral("named"));
    // Both kinds obey the same rules, so member pointers let one body run for each. The kind is
    // the value of the temp column, 1 or 2.
    const struct {
        const char *name;
        bool (PLFavoritesDao::*insert)(PLFavoritesBean &);
        std::optional<PLFavoritesBean> (PLFavoritesDao::*query)();
        bool (PLFavoritesDao::*remove)();
        int32_t kind;
        QString fixedName;
    } cases[] = {
        {"Temporary", &PLFavoritesDao::insertTempFavorites, &PLFavoritesDao::queryTempFavorites,
         &PLFavoritesDao::deleteTempFavorites, 1, QStringLiteral("PelloraTemp")},
        {"Automatic", &PLFavoritesDao::insertAutoFavorites, &PLFavoritesDao::queryAutoFavorites,
         &PLFavoritesDao::deleteAutoFavorites, 2, QStringLiteral("PelloraAuto")},
    };
    for (const auto &c : cases) {
        // get() is needed because unique_ptr has no ->* operator for calling through a member
        // pointer.
        EXPECT_FALSE((groups.get()->*c.query)()) << c.name;
        PLFavoritesBean first;
        // The DAO sets the fixed name of the kind itself, so a name given by the caller does not
        // reach the store.
        first.favoritesName = QStringLiteral("ignored");
        first.liveScreenNumber = 4;
        ASSERT_TRUE((groups.get()->*c.insert)(first)) << c.name;
        // The second insert comes from another account with 9 panes instead of 4, which shows that
        // the one group is replaced across accounts and not kept per user.
        account->signIn(QStringLiteral("U"));
        PLFavoritesBean second;
        second.liveScreenNumber = 9;
        ASSERT_TRUE((groups.get()->*c.insert)(second)) << c.name;
        account->signOut();

        // Counted in the table itself, since the query returns a single group and could hide a
        // leftover row.
        EXPECT_EQ(db->rowCount(PLFavoritesBean::tableSchema(), QStringLiteral("temp = ?"), {c.kind}), 1) << c.name;
        const std::optional<PLFavoritesBean> stored = (groups.get()->*c.query)();
        ASSERT_TRUE(stored) << c.name;
        // The insert writes name, kind and owner back into the bean, so it equals what is stored.
        EXPECT_EQ(*stored, second) << c.name;
        EXPECT_EQ(stored->favoritesName, c.fixedName) << c.name;
        EXPECT_EQ(stored->temp, c.kind) << c.name;
        EXPECT_EQ(stored->uid, QStringLiteral("U")) << c.name << ": who saved it last";
        EXPECT_EQ(stored->liveScreenNumber, 9) << c.name;

        ASSERT_TRUE((groups.get()->*c.remove)()) << c.name;
        EXPECT_FALSE((groups.get()->*c.query)()) << c.name;
    }
    ASSERT_EQ(groups->queryAllFavoritesList().size(), 1u) << "the named group is untouched";
}

TEST_F(FavoritesStore, DeletedGroupTakesItsChannelRows)
{
    open();
    PLFavoritesBean gone = storedGroup(QStringLiteral("gone"));
    PLFavoritesBean kept = storedGroup(QStringLiteral("kept"));
    // Both groups hold channel 1 of device "7". A delete that went by device instead of by group
    // would also take the kept group's row.
    std::vector<PLFavoritesChannelBean> goneRows{row(QStringLiteral("7"), 1), row(QStringLiteral("7"), 2)};
    std::vector<PLFavoritesChannelBean> keptRows{row(QStringLiteral("7"), 1)};
    ASSERT_TRUE(channels->insertFavoritesChannelList(goneRows, gone));
    ASSERT_TRUE(channels->insertFavoritesChannelList(keptRows, kept));

    ASSERT_TRUE(groups->deleteFavorites(gone));
    EXPECT_EQ(channelRows(QStringLiteral("fid = ?"), {gone.rowid}), 0);
    EXPECT_EQ(channels->queryFavoritesChannelByFavoritesId(kept.rowid), keptRows);
    EXPECT_EQ(groups->queryAllFavoritesList(), std::vector{kept});

    // Clears a group's channels by its key without deleting the group.
    ASSERT_TRUE(channels->deleteFavoritesChannelWithFavoritesId(kept.rowid));
    EXPECT_EQ(channelRows(), 0);
}

TEST_F(FavoritesStore, AddedChannelsTakeTheFreePaneNumbers)
{
    // The answer is the first unused number counting up from the candidate. With 0, 1 and 3 used,
    // starting at 0 gives 2, but starting at 4 gives 4 because lower gaps are not looked at. From
    // 3 with 3, 4, 5 and 7 used it is 6.
    const struct {
        const char *name;
        int32_t from;
        std::vector<int32_t> used;
        int32_t next;
    } nextCases[] = {
        {"AfterZeroOneTwo", 0, {0, 1, 2}, 3},      {"NothingUsed", 0, {}, 0},         {"GapTaken", 0, {0, 1, 3}, 2},
        {"StartsAtTheCandidate", 4, {0, 1, 3}, 4}, {"SkipsARun", 3, {3, 4, 5, 7}, 6},
    };
    for (const auto &c : nextCases) {
        std::vector<PLFavoritesChannelBean> rows;
        for (int32_t used : c.used) {
            rows.push_back(row(QStringLiteral("7"), 0, used));
        }
        EXPECT_EQ(PLFavoritesChannelDao::nextCellInexWithCellIndex(c.from, rows), c.next) << c.name;
    }

    open();
    PLFavoritesBean live = storedGroup(QStringLiteral("live"), 4);
    // Pane 2 is left free between 1 and 3. These rows keep the numbers they ask for, as none of
    // them clash.
    std::vector<PLFavoritesChannelBean> present{row(QStringLiteral("7"), 0, 0), row(QStringLiteral("7"), 1, 1),
                                                row(QStringLiteral("7"), 2, 3)};
    ASSERT_TRUE(channels->insertFavoritesChannelList(present, live));
    // Both new rows ask for pane 0. The first gets the gap at 2; the second must count that one as
    // used as well and goes on past 3 to 4.
    std::vector<PLFavoritesChannelBean> added{row(QStringLiteral("8"), 0, 0), row(QStringLiteral("8"), 1, 0)};
    ASSERT_TRUE(channels->insertFavoritesChannelList(added, live, present));
    EXPECT_EQ(cellIndexes(added), (std::vector<int32_t>{2, 4}));
    // Rows come back in the order they were inserted, not sorted by pane.
    EXPECT_EQ(cellIndexes(channels->queryFavoritesChannelByFavoritesId(live.rowid)),
              (std::vector<int32_t>{0, 1, 3, 2, 4}));

    PLFavoritesBean plain = storedGroup(QStringLiteral("plain"), 0);
    std::vector<PLFavoritesChannelBean> plainRows{row(QStringLiteral("8"), 0, 0), row(QStringLiteral("8"), 1, 0)};
    // The same occupied panes are passed in, yet a group with zero panes per page leaves the rows'
    // numbers alone.
    ASSERT_TRUE(channels->insertFavoritesChannelList(plainRows, plain, present));
    EXPECT_EQ(cellIndexes(plainRows), (std::vector<int32_t>{0, 0})) << "a plain group has no pane numbers";
    EXPECT_EQ(plainRows[0].fid, plain.rowid);
}

TEST_F(FavoritesStore, RowsWithAKeyReplaceTheirStoredRows)
{
    open();
    PLFavoritesBean automatic;
    automatic.liveScreenNumber = 4;
    ASSERT_TRUE(groups->insertAutoFavorites(automatic));
    std::vector<PLFavoritesChannelBean> rows{row(QStringLiteral("7"), 0, 0), row(QStringLiteral("8"), 0, 1)};
    // The first insert stores new rows and puts their keys into the beans.
    ASSERT_TRUE(channels->insertFavoritesChannelList(rows, automatic));
    rows[0].liveStreamType = 1;
    // Now the beans carry keys, so the same call overwrites their rows. Exactly two must remain,
    // the first with stream type 1; adding them again would leave four.
    ASSERT_TRUE(channels->insertFavoritesChannelList(rows, automatic));
    EXPECT_EQ(channels->queryFavoritesChannelByFavoritesId(automatic.rowid), rows);
}

TEST_F(FavoritesStore, VersionOneFilesGainColumnsAndKeepTheirRows)
{
    // The old tables are written before open(), because opening the file is what upgrades them.
    // This one lacks the temp, liveScreenNumber and isSelected columns.
    ASSERT_TRUE(apptest::writeLegacyTable(
        file(), QStringLiteral("PLFavorites"),
        QStringLiteral("rowid INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT, favoritesName TEXT"),
        {QStringLiteral("uid"), QStringLiteral("favoritesName")},
        {{kDefaultUid, kBobsCams}, {kDefaultUid, QStringLiteral("Garage")}}));
    // The fid values 1 and 2 rely on the automatic keys given to the two groups above in the order
    // they were written.
    ASSERT_TRUE(apptest::writeLegacyTable(
        file(), QStringLiteral("PLFavoritesChannel"),
        QStringLiteral("rowid INTEGER PRIMARY KEY AUTOINCREMENT, fid INTEGER, channelIndex INTEGER, "
                       "channelName TEXT, deviceId TEXT, deviceName TEXT"),
        {QStringLiteral("fid"), QStringLiteral("channelIndex"), QStringLiteral("channelName"),
         QStringLiteral("deviceId"), QStringLiteral("deviceName")},
        {{1, 0, QStringLiteral("Door"), kQuotedId, QStringLiteral("NVR")},
         {1, 3, QStringLiteral("Yard"), QStringLiteral("7"), QStringLiteral("NVR")},
         {2, 1, QStringLiteral("Car"), QStringLiteral("8"), QStringLiteral("Cam")}}));
    open();
    for (const char *table : {"PLFavorites", "PLFavoritesChannel"}) {
        EXPECT_EQ(db->storedVersion(QLatin1String(table)), 2) << table;
    }
    // Checks that the new columns are among those present, so columns added later do not fail the
    // test.
    EXPECT_TRUE(apptest::columnNames(*db, QStringLiteral("PLFavorites"))
                    .contains(QSet<QString>{QStringLiteral("temp"), QStringLiteral("liveScreenNumber"),
                                            QStringLiteral("isSelected")}));
    EXPECT_TRUE(apptest::columnNames(*db, QStringLiteral("PLFavoritesChannel"))
                    .contains(QSet<QString>{QStringLiteral("cellIndex"), QStringLiteral("isSelected"),
                                            QStringLiteral("liveStreamType")}));

    const std::vector<PLFavoritesBean> all = groups->queryAllFavoritesList();
    ASSERT_EQ(all.size(), 2u) << "old groups are named groups";
    EXPECT_EQ(all[0].favoritesName, kBobsCams);
    // An old row has no pane count, and without one the group is plain.
    EXPECT_FALSE(all[0].isLiveFavorites());
    EXPECT_TRUE(groups->existFavoritesName(kBobsCams));
    const std::vector<PLFavoritesChannelBean> rows = channels->queryFavoritesChannelByFavoritesId(all[0].rowid);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].deviceId, kQuotedId);
    EXPECT_EQ(rows[0].liveStreamType, 3) << "a missing stream type reads as fluent";
    EXPECT_EQ(rows[1].channelIndex, 3);
    // Two rows of the first group and one of the second: the upgrade may not drop any.
    EXPECT_EQ(channelRows(), 3);
}

TEST_F(FavoritesStore, DamagedFileAnswersFalseAndEmpty)
{
    open();
    PLFavoritesBean group = storedGroup(QStringLiteral("g"));
    // The tables vanish under an open database, so every statement on them fails. The DAOs have to
    // report that through their return values.
    ASSERT_TRUE(db->execute(QStringLiteral("DROP TABLE PLFavorites")));
    ASSERT_TRUE(db->execute(QStringLiteral("DROP TABLE PLFavoritesChannel")));
    // A failed read looks the same as an empty store: an empty list, false or no value. Callers
    // cannot tell the two apart from the result.
    EXPECT_TRUE(groups->queryAllFavoritesList().empty());
    EXPECT_FALSE(groups->existFavoritesName(QStringLiteral("g")));
    PLFavoritesBean another;
    EXPECT_FALSE(groups->insertFavorites(another));
    EXPECT_FALSE(groups->insertTempFavorites(another));
    EXPECT_FALSE(groups->queryTempFavorites());
    EXPECT_FALSE(groups->updateFavorites(group));
    EXPECT_FALSE(groups->deleteFavorites(group));
    std::vector<PLFavoritesChannelBean> rows{row(QStringLiteral("7"), 0)};
    // The group bean is still valid in memory, so the failure has to come from the missing table.
    EXPECT_FALSE(channels->insertFavoritesChannelList(rows, group));
    EXPECT_TRUE(channels->queryFavoritesChannelByFavoritesId(group.rowid).empty());
    EXPECT_FALSE(channels->deleteFavoritesChannelWithDeviceId(QStringLiteral("7")));
}

} // namespace
