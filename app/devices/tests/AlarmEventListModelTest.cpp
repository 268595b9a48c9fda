// The event list's model over a store of the test's own: its rows and ticks, the unread count and
// the menu's badge after each step (read, ticked and marked, a pull's reload, deletions), which must
// agree with the store's own count, and a store that cannot write.
#include "devices/model/PLAlarmEventDao.h"
#include "devices/model/PLAlarmEventListModel.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/testing/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

class AlarmEventListModelTest : public apptest::StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        db = std::make_unique<PLDatabase>(file());
        events = std::make_unique<PLAlarmEventDao>(*db, account->storage());
        model = std::make_unique<PLAlarmEventListModel>(*events);
        for (const char *name : {EVENT_HAS_NEW_ALARM, EVENT_NO_NEW_ALARM}) {
            NotificationCenter::defaultCenter().addObserver(QLatin1String(name), &observer,
                                                            [this](const PLNotification &n) { badges << n.name; });
        }
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(&observer);
        model.reset();
        events.reset();
        db.reset();
    }

    // An event of device 7 stored under a one-letter name the checks use.
    void store(const std::string &name, int32_t second, bool read = false, int32_t mainType = 1)
    {
        PLAlarmEventBean event;
        event.uid = QLatin1String(PLAppStorage::kDefaultUID);
        event.mainType = mainType;
        event.subType = 1;
        event.channelIndex = 1;
        event.deviceId = QStringLiteral("7");
        event.timestamp = 1773057600 + second;
        event.read = read;
        ASSERT_TRUE(events->insertAlarmEvent(event));
        names[event.rowid] = name;
    }
    int rowOf(const std::string &name) const
    {
        const auto &rows = model->dataList();
        for (size_t i = 0; i < rows.size(); ++i) {
            if (names.at(rows[i].rowid) == name) {
                return static_cast<int>(i);
            }
        }
        ADD_FAILURE() << name << " is not listed";
        return -1;
    }
    PLAlarmEventBean eventOf(const std::string &name) const
    {
        return model->dataList()[static_cast<size_t>(rowOf(name))];
    }
    std::string rows() const
    {
        std::string shown;
        for (const PLAlarmEventBean &event : model->dataList()) {
            shown += names.at(event.rowid);
        }
        return shown;
    }
    std::string ticked() const
    {
        std::string shown;
        for (const PLAlarmEventBean &event : model->tickedEvents()) {
            shown += names.at(event.rowid);
        }
        return shown;
    }

    std::unique_ptr<PLAlarmEventDao> events;
    std::unique_ptr<PLAlarmEventListModel> model;
    std::map<int32_t, std::string> names;
    QObject observer;
    QStringList badges;
};

// One list walked through what the user and the pulls do to it. After each step the rows (newest
// first), the ticks, the unread count, whether the list is drawn again, and the one badge told are
// checked, and the model's count is the store's.
TEST_F(AlarmEventListModelTest, EachStepKeepsRowsTicksCountAndBadgeWithTheStore)
{
    store("a", 1);
    store("b", 2, false, PLAlarmEventBean::kMainTypeException);
    store("c", 3, true);
    store("d", 4);

    // Told: the badge is told once (unread events or none); a step that changes no event tells nothing.
    const struct Step {
        const char *name;
        std::function<void()> act;
        const char *rows;
        const char *ticked;
        int unread;
        bool redrawn;
        bool told;
    } steps[] = {
        {"the store's events, newest first", [&] { model->reload(); }, "dcba", "", 3, true, true},
        {"a pull that brings the same events leaves the rows", [&] { model->reload(); }, "dcba", "", 3, false, true},
        {"two ticked rows marked read",
         [&] {
             model->setTicked(rowOf("b"), true);
             model->setTicked(rowOf("d"), true);
             model->markTickedRead();
         },
         "dcba", "db", 1, true, true},
        {"a new event shifts the rows and the ticks stay with their events",
         [&] {
             store("e", 5);
             model->reload();
         },
         "edcba", "db", 2, true, true},
        {"the ticked rows deleted", [&] { model->deleteEvents(model->tickedEvents()); }, "eca", "", 2, true, true},
        {"one unread row deleted", [&] { EXPECT_TRUE(model->deleteEvent(eventOf("a"))); }, "ec", "", 1, true, true},
        {"the last unread row marked read (a jump from it)", [&] { EXPECT_TRUE(model->markRead(rowOf("e"))); }, "ec",
         "", 0, true, true},
        {"a row past the end is no row", [&] { EXPECT_FALSE(model->markRead(2)); }, "ec", "", 0, false, false},
        {"ticking all, then none",
         [&] {
             model->tickAll(true);
             EXPECT_EQ(ticked(), "ec");
             model->tickAll(false);
         },
         "ec", "", 0, true, false},
        {"a pull after the deletions brings no deleted event back",
         [&] {
             store("f", 6);
             model->reload();
         },
         "fec", "", 1, true, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        QSignalSpy redraws(model.get(), &PLAlarmEventListModel::rowsChanged);
        badges.clear();
        step.act();
        EXPECT_EQ(rows(), step.rows);
        EXPECT_EQ(ticked(), step.ticked);
        EXPECT_EQ(model->unreadCount(), step.unread);
        EXPECT_EQ(events->unreadCount(), step.unread) << "the store counts otherwise";
        EXPECT_EQ(!redraws.isEmpty(), step.redrawn);
        ASSERT_EQ(badges.size(), step.told ? 1 : 0);
        if (step.told) {
            EXPECT_EQ(badges.last(), QLatin1String(step.unread > 0 ? EVENT_HAS_NEW_ALARM : EVENT_NO_NEW_ALARM));
        }
    }
}

// A store that cannot write: a deletion keeps its row, a jump's marking leaves it unread, and
// neither tells the badge anything new.
TEST_F(AlarmEventListModelTest, AStoreThatCannotWriteKeepsTheRowsAsTheyWere)
{
    store("a", 1);
    store("b", 2);
    model->reload();
    ASSERT_TRUE(db->execute(QStringLiteral("DROP TABLE PLAlarmEventBean")));
    badges.clear();
    EXPECT_FALSE(model->deleteEvent(eventOf("a")));
    EXPECT_TRUE(model->markRead(rowOf("b")));
    EXPECT_EQ(rows(), "ba");
    EXPECT_EQ(model->unreadCount(), 2);
    EXPECT_TRUE(badges.isEmpty());
}

} // namespace
