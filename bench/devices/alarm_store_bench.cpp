// 1,000 alarm events stored the way a pull stores them (each one an INSERT that carries its own
// duplicate test), beside the same rows written by plain bound INSERTs through PLDatabase, each
// into a fresh database file of its own in the same run. A second pull of the same events (every
// one a duplicate) shows what the test costs when nothing is written. Median of several runs.
#include "devices/PLAlarmEventDao.h"

#include "foundation/PLAppStorage.h"
#include "foundation/SecretStore.h"
#include "foundation/UserDefaults.h"

#include "bench_util.h"

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kEvents = 1000;
constexpr int kRuns = 5;

std::vector<PLAlarmEventBean> pulledEvents()
{
    std::vector<PLAlarmEventBean> events;
    for (int i = 0; i < kEvents; ++i) {
        PLAlarmEventBean e;
        e.uid = QStringLiteral("DefaultUID");
        e.mainType = 1 + i % 2;
        e.subType = i % 17;
        e.channelIndex = i % 16;
        e.channelName = QStringLiteral("Channel %1").arg(i % 16);
        e.deviceId = QStringLiteral("17");
        e.deviceName = QStringLiteral("Recorder");
        e.timestamp = 1700000000 + i;
        e.userName = QStringLiteral("admin");
        e.userAddr = QStringLiteral("192.168.1.20");
        events.push_back(e);
    }
    return events;
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main()
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/voldex-alarm-bench-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    FileSecretStore secrets(dir.path() + QStringLiteral("/private"));
    UserDefaults defaults(dir.path() + QStringLiteral("/settings.conf"));
    PLAppStorage storage(defaults, secrets);
    const std::vector<PLAlarmEventBean> pulled = pulledEvents();

    std::vector<double> tested;
    std::vector<double> plain;
    std::vector<double> duplicates;
    for (int run = 0; run < kRuns; ++run) {
        {
            PLDatabase db(dir.path() + QStringLiteral("/tested-%1.sqlite").arg(run));
            PLAlarmEventDao dao(db, storage);
            std::vector<PLAlarmEventBean> events = pulled;
            Clock::time_point start = Clock::now();
            dao.insertAlarmEventList(events, QStringLiteral("17"));
            tested.push_back(millisecondsSince(start));
            if (db.rowCount(PLAlarmEventBean::tableSchema()) != kEvents) {
                std::fprintf(stderr, "the pull did not store every event\n");
                return 1;
            }
            std::vector<PLAlarmEventBean> again = pulled;
            start = Clock::now();
            dao.insertAlarmEventList(again, QStringLiteral("17"));
            duplicates.push_back(millisecondsSince(start));
        }
        {
            PLDatabase db(dir.path() + QStringLiteral("/plain-%1.sqlite").arg(run));
            db.createTable(PLAlarmEventBean::tableSchema());
            std::vector<PLAlarmEventBean> events = pulled;
            const Clock::time_point start = Clock::now();
            for (PLAlarmEventBean &e : events) {
                insertRecord(db, e);
            }
            plain.push_back(millisecondsSince(start));
        }
    }

    const double t = bench::Percentile(tested, 0.5);
    const double p = bench::Percentile(plain, 0.5);
    const double d = bench::Percentile(duplicates, 0.5);
    std::printf("alarm store, %d events, median of %d runs (each into a new database file)\n", kEvents, kRuns);
    std::printf("  %-44s %9.1f ms  %7.1f us/event\n", "pull: INSERT with its duplicate test", t, t * 1000 / kEvents);
    std::printf("  %-44s %9.1f ms  %7.1f us/event\n", "reference: plain bound INSERT (PLDatabase)", p,
                p * 1000 / kEvents);
    std::printf("  %-44s %9.2f\n", "ratio pull / plain", t / p);
    std::printf("  %-44s %9.1f ms  %7.1f us/event\n", "second pull, every event a duplicate", d, d * 1000 / kEvents);
    return 0;
}
