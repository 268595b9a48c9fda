/*
 * Counts received bytes and keeps them as daily totals per network type in a database table.
 * Receivers add to an atomic counter in memory; the flush empties it, adds the amount to today's
 * row and announces the change. The day, month and overall figures are sums over rows of one type,
 * formatted as text. Bytes still in the counter are not part of these figures until a flush has
 * booked them. Booking and the sums first make sure that today's rows exist.
 */
#include "foundation/PLNetworkTrafficDao.h"

#include "foundation/PLDateUtil.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/TOBRNetworkUtil.h"

#include <cmath>
#include <cstdlib>

namespace {
constexpr const char *kDayCondition = "dayStartTime = ? and dayEndTime = ? and type = ?";
// Both bounds are inclusive. A row carries the same key in both columns, so this selects the keys
// from the first bound to the second.
constexpr const char *kMonthCondition = "dayStartTime >= ? and dayEndTime <= ? and type = ?";
constexpr const char *kTypeCondition = "type = ?";
constexpr double kUnitStep = 1024.0;
constexpr int kLargestUnit = 4;
constexpr const char *kUnits[] = {"B", "KB", "MB", "GB", "TB"};

// A function-local static is initialised on first use, so the counter is ready for callers on any
// thread, even during static initialisation.
std::atomic<int64_t> &collector()
{
    static std::atomic<int64_t> bytes{0};
    return bytes;
}

int64_t sumOf(const std::vector<PLNetworkTrafficBean> &rows)
{
    int64_t sum = 0;
    for (const PLNetworkTrafficBean &row : rows) {
        sum += row.dayByteSize;
    }
    return sum;
}
} // namespace

// Record ----------------------------------------------------------------------------------------
const PLTableSchema &PLNetworkTrafficBean::tableSchema()
{
    // The column names have to agree with toRow, fromRow and the SQL conditions above, which all
    // refer to columns by name.
    static const PLTableSchema schema{QLatin1String(kTableName),
                                      QStringLiteral("dbID"),
                                      kTableVersion,
                                      PLTableUpgrade::KeepUnchanged,
                                      {{QStringLiteral("dbID"), PLColumnType::Integer},
                                       {QStringLiteral("dayStartTime"), PLColumnType::Integer},
                                       {QStringLiteral("dayEndTime"), PLColumnType::Integer},
                                       {QStringLiteral("dayByteSize"), PLColumnType::Integer},
                                       {QStringLiteral("type"), PLColumnType::Integer}}};
    return schema;
}

PLRow PLNetworkTrafficBean::toRow() const
{
    return {{QStringLiteral("dbID"), QVariant::fromValue<qint64>(dbID)},
            {QStringLiteral("dayStartTime"), QVariant::fromValue<qint64>(dayStartTime)},
            {QStringLiteral("dayEndTime"), QVariant::fromValue<qint64>(dayEndTime)},
            {QStringLiteral("dayByteSize"), QVariant::fromValue<qint64>(dayByteSize)},
            {QStringLiteral("type"), type}};
}

PLNetworkTrafficBean PLNetworkTrafficBean::fromRow(const PLRow &row)
{
    PLNetworkTrafficBean bean;
    bean.dbID = row.value(QStringLiteral("dbID")).toLongLong();
    bean.dayStartTime = row.value(QStringLiteral("dayStartTime")).toLongLong();
    bean.dayEndTime = row.value(QStringLiteral("dayEndTime")).toLongLong();
    bean.dayByteSize = row.value(QStringLiteral("dayByteSize")).toLongLong();
    bean.type = row.value(QStringLiteral("type")).toInt();
    return bean;
}

// Collector -------------------------------------------------------------------------------------
int64_t PLNetworkTrafficDao::tempByteSize()
{
    return collector().load();
}
void PLNetworkTrafficDao::setTempByteSize(int64_t bytes)
{
    collector().store(bytes);
}
void PLNetworkTrafficDao::addTempByteSize(int64_t bytes)
{
    collector().fetch_add(bytes);
}
// Reading and clearing in one exchange keeps bytes added by another thread meanwhile: they land
// either in this result or in the next one.
int64_t PLNetworkTrafficDao::takeTempByteSize()
{
    return collector().exchange(0);
}

// Store -----------------------------------------------------------------------------------------
PLNetworkTrafficDao &PLNetworkTrafficDao::sharedInstance()
{
    static PLNetworkTrafficDao dao(PLDatabase::shared());
    return dao;
}

PLNetworkTrafficDao::PLNetworkTrafficDao(PLDatabase &db) : db_(db)
{
    // Anything other than Wi-Fi starts as mobile, including no connection at all. recordByteSize
    // corrects the type once the network is reachable.
    lastNetworkType_ =
        TOBRNetworkUtil::isConnectedWIFI() ? PLNetworkTrafficBean::kTypeWifi : PLNetworkTrafficBean::kTypeMobile;
    db_.createTable(PLNetworkTrafficBean::tableSchema());
}

// For 1 March 2024 in UTC, midnight is 1709251200 and the key is 1709251199, which is still 29
// February at 23:59:59. Keys depend on the time zone, so rows written under another zone do not
// match today's key.
int64_t PLNetworkTrafficDao::dayKeyOfDate(const QDateTime &date)
{
    return nsdate::dateToday(date).toSecsSinceEpoch() - 1;
}

void PLNetworkTrafficDao::checkDayRecordOfAdd()
{
    const int64_t key = dayKeyOfDate(SystemEnvironment::now());
    for (int32_t type : {PLNetworkTrafficBean::kTypeWifi, PLNetworkTrafficBean::kTypeMobile}) {
        const QVariantList args{QVariant::fromValue<qint64>(key), QVariant::fromValue<qint64>(key), type};
        // Inserting only when the count is zero keeps one row per day and type across repeated
        // calls, and leaves bytes already booked untouched.
        if (db_.rowCount(PLNetworkTrafficBean::tableSchema(), QLatin1String(kDayCondition), args) == 0) {
            PLNetworkTrafficBean bean;
            bean.dayStartTime = key;
            bean.dayEndTime = key;
            bean.type = type;
            insertRecord(db_, bean);
        }
    }
}

void PLNetworkTrafficDao::recordByteSize(int64_t bytes)
{
    if (bytes <= 0) {
        return;
    }
    checkDayRecordOfAdd();
    // The type is refreshed only while connected, so bytes booked just after a connection drops
    // still go to the network they probably came through.
    if (TOBRNetworkUtil::isConnected()) {
        lastNetworkType_ =
            TOBRNetworkUtil::isConnectedWIFI() ? PLNetworkTrafficBean::kTypeWifi : PLNetworkTrafficBean::kTypeMobile;
    }
    const int64_t key = dayKeyOfDate(SystemEnvironment::now());
    const std::vector<PLNetworkTrafficBean> rows = searchRecords<PLNetworkTrafficBean>(
        db_, QLatin1String(kDayCondition),
        {QVariant::fromValue<qint64>(key), QVariant::fromValue<qint64>(key), lastNetworkType_.load()});
    if (rows.empty()) {
        return;
    }
    const PLNetworkTrafficBean &row = rows.front();
    // Only the byte column is written, as the old total plus the new bytes: a row at 1000 that
    // receives 500 becomes 1500. The row is addressed by its id.
    db_.update(PLNetworkTrafficBean::tableSchema(),
               {{QStringLiteral("dayByteSize"), QVariant::fromValue<qint64>(row.dayByteSize + bytes)}},
               QStringLiteral("dbID = ?"), {QVariant::fromValue<qint64>(row.dbID)});
}

void PLNetworkTrafficDao::clearRecordByteSize()
{
    // Bytes waiting in the collector are not cleared here; the next flush books them to the fresh
    // row.
    db_.deleteWhere(PLNetworkTrafficBean::tableSchema(), QStringLiteral("dbID >= ?"), {0});
    checkDayRecordOfAdd();
}

// The counter is emptied before the database work, so bytes arriving during the booking wait for
// the next flush. The notification follows the booking, so observers that read the sums see the
// new total.
void PLNetworkTrafficDao::flushTempByteSize()
{
    recordByteSize(takeTempByteSize());
    NotificationCenter::defaultCenter().postNotificationName(QLatin1String(kNotificationPLNetworkTrafficChanged));
}

int64_t PLNetworkTrafficDao::daySum(int32_t type)
{
    checkDayRecordOfAdd();
    const int64_t key = dayKeyOfDate(SystemEnvironment::now());
    return sumOf(searchRecords<PLNetworkTrafficBean>(
        db_, QLatin1String(kDayCondition), {QVariant::fromValue<qint64>(key), QVariant::fromValue<qint64>(key), type}));
}

// The bounds are day keys, not plain month limits, because the stored times are day keys as well.
// The row of the month's first day carries a time in the previous month and would be missed if the
// bound were midnight of the first.
int64_t PLNetworkTrafficDao::monthSum(int32_t type)
{
    checkDayRecordOfAdd();
    const QDateTime now = SystemEnvironment::now();
    const int64_t first = dayKeyOfDate(nsdate::dateMonthStart(now));
    const int64_t last = dayKeyOfDate(nsdate::dateMonthEnd(now));
    return sumOf(searchRecords<PLNetworkTrafficBean>(
        db_, QLatin1String(kMonthCondition),
        {QVariant::fromValue<qint64>(first), QVariant::fromValue<qint64>(last), type}));
}

int64_t PLNetworkTrafficDao::totalSum(int32_t type)
{
    checkDayRecordOfAdd();
    return sumOf(searchRecords<PLNetworkTrafficBean>(db_, QLatin1String(kTypeCondition), {type}));
}

QString PLNetworkTrafficDao::dayWifiByteSizeString()
{
    return sizeFormat(daySum(PLNetworkTrafficBean::kTypeWifi));
}
QString PLNetworkTrafficDao::dayMobileByteSizeString()
{
    return sizeFormat(daySum(PLNetworkTrafficBean::kTypeMobile));
}
QString PLNetworkTrafficDao::mouthWifiByteSizeString()
{
    return sizeFormat(monthSum(PLNetworkTrafficBean::kTypeWifi));
}
QString PLNetworkTrafficDao::mouthMobileByteSizeString()
{
    return sizeFormat(monthSum(PLNetworkTrafficBean::kTypeMobile));
}
QString PLNetworkTrafficDao::allWifiByteSizeString()
{
    return sizeFormat(totalSum(PLNetworkTrafficBean::kTypeWifi));
}
QString PLNetworkTrafficDao::allMobileByteSizeString()
{
    return sizeFormat(totalSum(PLNetworkTrafficBean::kTypeMobile));
}

// Divides by 1024 until the whole part is below 1024 or TB is reached: 1536 gives "1.50 KB", and
// 2048 TB stays "2048.00 TB". The absolute value lets negative counts scale the same way.
// Multiplying by 1/1024, a power of two, adds no rounding error.
QString PLNetworkTrafficDao::sizeFormat(int64_t bytes)
{
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (std::fabs(std::trunc(value)) >= kUnitStep && unit < kLargestUnit) {
        value = value * (1.0 / kUnitStep);
        ++unit;
    }
    return QString::asprintf("%.2f %s", value, kUnits[unit]);
}
