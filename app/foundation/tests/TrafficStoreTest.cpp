// Traffic statistics: day keys across midnight and a month end in a fixed time zone, today's, the
// month's and the total sums, the network type of a booking, and the shared collector under load.

#include "foundation/NotificationCenter.h"
#include "foundation/PLNetworkTrafficDao.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Runs the traffic store on a fixed zone, a clock the tests move by hand and a fresh database per
// test. at() sets the time, the status override picks Wi-Fi or mobile, and receive() books bytes
// under both. The zone, clock, network status and byte counter are process-wide, so SetUp sets
// them and TearDown puts the first three back.
class TrafficStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SystemEnvironment::setTimeZone(zone);
        // The clock reads `now` through `this` at each call, so at() takes effect at once. It must
        // not outlive the fixture; reset() in TearDown removes it.
        SystemEnvironment::setClock([this] { return now; });
        TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kReachableViaWiFi);
        // The counter is static. Bytes left by an earlier test would otherwise be booked into this
        // one's rows.
        PLNetworkTrafficDao::setTempByteSize(0);
        db = std::make_unique<PLDatabase>(dir.path() + QStringLiteral("/db/test.sqlite"));
        dao = std::make_unique<PLNetworkTrafficDao>(*db);
    }

    void TearDown() override
    {
        TOBRNetworkUtil::setStatusOverride(std::nullopt);
        SystemEnvironment::reset();
    }

    // Takes local time in the test zone and stores it as UTC. 10:00 on 1 March 2016 in Shanghai
    // becomes 02:00 UTC, so code that took the day from UTC would go wrong near midnight.
    void at(int y, int mo, int d, int h, int mi, int s)
    {
        now = QDateTime(QDate(y, mo, d), QTime(h, mi, s), zone).toUTC();
    }

    // Collecting and booking are separate steps. The bytes go to the day and network type that
    // hold at the flush, so set both before calling this.
    void receive(int64_t bytes)
    {
        PLNetworkTrafficDao::addTempByteSize(bytes);
        dao->flushTempByteSize();
    }

    // Adds up the matching rows instead of expecting one, and gives 0 if there are none. The key
    // is passed as qint64 because int64_t can be `long`, which QVariant has no constructor for.
    int64_t storedBytes(int64_t dayKey, int32_t type)
    {
        int64_t sum = 0;
        for (const auto &row : searchRecords<PLNetworkTrafficBean>(*db, QStringLiteral("dayStartTime = ? and type = ?"),
                                                                   {QVariant::fromValue<qint64>(dayKey), type})) {
            sum += row.dayByteSize;
        }
        return sum;
    }

    QTimeZone zone{"Asia/Shanghai"};
    QDateTime now;
    // Declared before `db` and `dao`, and so destroyed after them: first the dao, then the
    // database it was built on, then the folder with the file.
    QTemporaryDir dir{apptest::tempRoot() + QStringLiteral("/traffic-XXXXXX")};
    std::unique_ptr<PLDatabase> db;
    std::unique_ptr<PLNetworkTrafficDao> dao;
};

TEST(TrafficSizeText, UnitsOf1024)
{
    const struct {
        int64_t bytes;
        const char *text;
    } cases[] = {{0, "0.00 B"},
                 {1023, "1023.00 B"},
                 {1024, "1.00 KB"},
                 {1536, "1.50 KB"},
                 {1048576, "1.00 MB"},
                 {int64_t(1) << 30, "1.00 GB"},
                 {int64_t(1) << 40, "1.00 TB"},
                 {int64_t(1) << 50, "1024.00 TB"}};
    // A unit changes at exactly 1024: 1023 is still bytes and 1536 is 1.5 KB. TB is the largest
    // unit, so 2^50 bytes read 1024.00 TB.
    for (const auto &c : cases) {
        EXPECT_EQ(PLNetworkTrafficDao::sizeFormat(c.bytes), QLatin1String(c.text)) << c.bytes;
    }
}

TEST_F(TrafficStore, DayKeyIsTheLastSecondOfThePreviousLocalDay)
{
    at(2016, 3, 1, 10, 0, 0);
    const int64_t midnight = QDateTime(QDate(2016, 3, 1), QTime(0, 0), zone).toSecsSinceEpoch();
    // The key is one second before the day's local midnight, here 23:59:59 on 29 February. 10:00
    // and 00:00:00 on 1 March must share it. The last second of 29 February belongs to the key one
    // day, 86400 seconds, earlier.
    EXPECT_EQ(PLNetworkTrafficDao::dayKeyOfDate(now), midnight - 1);
    at(2016, 3, 1, 0, 0, 0);
    EXPECT_EQ(PLNetworkTrafficDao::dayKeyOfDate(now), midnight - 1);
    at(2016, 2, 29, 23, 59, 59);
    EXPECT_EQ(PLNetworkTrafficDao::dayKeyOfDate(now), midnight - 86400 - 1);
}

TEST_F(TrafficStore, MidnightStartsNewRowsAndKeepsYesterdays)
{
    at(2016, 5, 10, 23, 59, 50);
    const int64_t yesterday = PLNetworkTrafficDao::dayKeyOfDate(now);
    receive(100);
    EXPECT_EQ(dao->dayWifiByteSizeString(), QStringLiteral("100.00 B"));

    // 15 seconds later, but past midnight: the day's sum starts again from zero while the row of
    // the day before keeps its 100 bytes.
    at(2016, 5, 11, 0, 0, 5);
    receive(50);
    EXPECT_EQ(dao->dayWifiByteSizeString(), QStringLiteral("50.00 B"));
    EXPECT_EQ(dao->dayMobileByteSizeString(), QStringLiteral("0.00 B"));
    EXPECT_EQ(storedBytes(yesterday, PLNetworkTrafficBean::kTypeWifi), 100);
    // Just Wi-Fi bytes were booked, yet there are four rows: a day's first booking creates a row
    // for each type, the mobile one with 0 bytes.
    EXPECT_EQ(db->rowCount(PLNetworkTrafficBean::tableSchema()), 4) << "two rows per day, one per type";
    EXPECT_EQ(dao->allWifiByteSizeString(), QStringLiteral("150.00 B"));
}

TEST_F(TrafficStore, MonthSumCountsTheFirstAndStopsAtTheMonthEnd)
{
    at(2016, 2, 28, 12, 0, 0);
    receive(1000);
    at(2016, 2, 29, 23, 0, 0);
    receive(24);
    // The hard case for the month's sum: the key of 1 March is a moment in February. A range of
    // plain calendar dates over the keys would put these bytes into the wrong month.
    at(2016, 3, 1, 0, 30, 0);
    receive(2048);
    TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kReachableViaWWAN);
    receive(512);

    EXPECT_EQ(dao->mouthWifiByteSizeString(), QStringLiteral("2.00 KB")) << "only the 1st belongs to March";
    EXPECT_EQ(dao->mouthMobileByteSizeString(), QStringLiteral("512.00 B"));
    EXPECT_EQ(dao->dayMobileByteSizeString(), QStringLiteral("512.00 B"));
    // 1000 + 24 + 2048 = 3072 bytes, or 3.00 KB. The 512 mobile bytes are kept apart.
    EXPECT_EQ(dao->allWifiByteSizeString(), QStringLiteral("3.00 KB"));

    // Moves the clock back to February with the March rows still stored. The sum must be 1000 + 24
    // = 1024 bytes, which shows that the month has an upper bound and follows the clock.
    at(2016, 2, 29, 8, 0, 0);
    EXPECT_EQ(dao->mouthWifiByteSizeString(), QStringLiteral("1.00 KB")) << "28th and 29th, not March";
}

TEST_F(TrafficStore, UnreachableNetworkKeepsTheLastKnownType)
{
    at(2016, 6, 1, 9, 0, 0);
    TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kReachableViaWWAN);
    receive(10);
    // With no network there is no type to book under, so the store falls back on the last one it
    // saw. The 5 bytes join the 10 mobile ones, and Wi-Fi stays at 0.
    TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kNotReachable);
    receive(5);
    EXPECT_EQ(dao->lastNetworkType(), PLNetworkTrafficBean::kTypeMobile);
    EXPECT_EQ(dao->dayMobileByteSizeString(), QStringLiteral("15.00 B"));
    EXPECT_EQ(dao->dayWifiByteSizeString(), QStringLiteral("0.00 B"));
}

TEST_F(TrafficStore, EmptyFlushChangesNoRowButAnnouncesIt)
{
    at(2016, 6, 1, 9, 0, 0);
    int announced = 0;
    const NotificationCenter::Token token = NotificationCenter::defaultCenter().addObserver(
        QLatin1String(kNotificationPLNetworkTrafficChanged), [&](const PLNotification &) { ++announced; });
    dao->flushTempByteSize();
    // The observer refers to a local variable, so it has to be removed before the test ends. Since
    // the count is checked without a wait, the notification must arrive during the flush itself.
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(db->rowCount(PLNetworkTrafficBean::tableSchema()), 0) << "a booking of 0 bytes does nothing";
}

TEST_F(TrafficStore, ClearingRemovesHistoryAndLaterBytesGoToTodaysNewRow)
{
    at(2016, 6, 1, 9, 0, 0);
    receive(4096);
    // These 7 bytes are collected but not yet booked. Clearing leaves them in the counter, so the
    // next flush writes them into today's row.
    PLNetworkTrafficDao::addTempByteSize(7);
    dao->clearRecordByteSize();
    // Clearing does not leave an empty table: today's two rows are there again, both with 0 bytes.
    EXPECT_EQ(db->rowCount(PLNetworkTrafficBean::tableSchema()), 2);
    EXPECT_EQ(dao->allWifiByteSizeString(), QStringLiteral("0.00 B"));
    dao->flushTempByteSize();
    EXPECT_EQ(dao->dayWifiByteSizeString(), QStringLiteral("7.00 B"));
}

TEST(TrafficCollector, SixteenThreadsAddingLoseNoByte)
{
    constexpr int kThreads = 16;
    constexpr int kAddsPerThread = 20000;
    PLNetworkTrafficDao::setTempByteSize(0);
    std::atomic<bool> done{false};
    std::atomic<int64_t> taken{0};
    // Takes bytes while the receivers add. Reading the counter and setting it to zero must be one
    // step; an addition that fell between two steps would be lost and the sum would come out too
    // small.
    std::thread flusher([&] {
        while (!done) {
            taken += PLNetworkTrafficDao::takeTempByteSize();
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> receivers;
    for (int t = 0; t < kThreads; ++t) {
        receivers.emplace_back([t] {
            for (int i = 0; i < kAddsPerThread; ++i) {
                // Sizes run from 1 to 1500 and depend on `i` and `t` alone, so the loop below can
                // work out the exact total again without sharing anything with the threads.
                PLNetworkTrafficDao::addTempByteSize(1 + (i + t) % 1500);
            }
        });
    }
    for (std::thread &r : receivers) {
        r.join();
    }
    // The order matters: the receivers are finished, then the flusher stops, and one last take
    // collects what arrived after its final round.
    done = true;
    flusher.join();
    taken += PLNetworkTrafficDao::takeTempByteSize();

    int64_t expected = 0;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kAddsPerThread; ++i) {
            expected += 1 + (i + t) % 1500;
        }
    }
    EXPECT_EQ(taken.load(), expected);
    EXPECT_EQ(PLNetworkTrafficDao::tempByteSize(), 0);
}

} // namespace
