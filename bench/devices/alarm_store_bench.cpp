// 1,000 alarm events stored the way a pull stores them (each one an INSERT that carries its own
// duplicate test), beside the same rows written by plain bound INSERTs through PLDatabase, each
// into a fresh database file of its own, in the same run. Twice: with the file on disk, where every
// autocommit waits for the disk, and on /dev/shm, where what is left is the statements' own work. A
// second pull of the same events (every one a duplicate) shows what the test costs when nothing is
// written, also with 20,000 events of other devices stored. Medians of several runs.
#include "devices/model/PLAlarmEventDao.h"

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
constexpr int kOtherDevicesEvents = 20000;

std::vector<PLAlarmEventBean> pulledEvents(const QString &deviceId, int count)
{
    std::vector<PLAlarmEventBean> events;
    for (int i = 0; i < count; ++i) {
        PLAlarmEventBean e;
        e.uid = QStringLiteral("DefaultUID");
        e.mainType = 1 + i % 2;
        e.subType = i % 17;
        e.channelIndex = i % 16;
        e.channelName = QStringLiteral("Channel %1").arg(i % 16);
        e.deviceId = deviceId;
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

struct Figures {
    std::vector<double> pull, plain, repull, repullBeside;
};

void printRow(const char *what, const std::vector<double> &runs)
{
    const double ms = bench::Percentile(runs, 0.5);
    std::printf("  %-52s %9.1f ms  %8.1f us/event\n", what, ms, ms * 1000 / kEvents);
}

// One run into new files of that folder. False when the pull did not store every event.
bool measure(const QString &folder, int run, PLAppStorage &storage, Figures &figures)
{
    const std::vector<PLAlarmEventBean> pulled = pulledEvents(QStringLiteral("17"), kEvents);
    {
        PLDatabase db(folder + QStringLiteral("/pull-%1.sqlite").arg(run));
        PLAlarmEventDao dao(db, storage);
        std::vector<PLAlarmEventBean> events = pulled;
        Clock::time_point start = Clock::now();
        dao.insertAlarmEventList(events, QStringLiteral("17"));
        figures.pull.push_back(millisecondsSince(start));
        if (db.rowCount(PLAlarmEventBean::tableSchema()) != kEvents) {
            return false;
        }
        events = pulled;
        start = Clock::now();
        dao.insertAlarmEventList(events, QStringLiteral("17"));
        figures.repull.push_back(millisecondsSince(start));
    }
    {
        PLDatabase db(folder + QStringLiteral("/plain-%1.sqlite").arg(run));
        db.createTable(PLAlarmEventBean::tableSchema());
        std::vector<PLAlarmEventBean> events = pulled;
        const Clock::time_point start = Clock::now();
        for (PLAlarmEventBean &e : events) {
            insertRecord(db, e);
        }
        figures.plain.push_back(millisecondsSince(start));
    }
    {
        PLDatabase db(folder + QStringLiteral("/crowded-%1.sqlite").arg(run));
        PLAlarmEventDao dao(db, storage);
        std::vector<PLAlarmEventBean> others = pulledEvents(QStringLiteral("99"), kOtherDevicesEvents);
        if (!insertRecords(db, others)) {
            return false;
        }
        std::vector<PLAlarmEventBean> events = pulled;
        dao.insertAlarmEventList(events, QStringLiteral("17"));
        events = pulled;
        const Clock::time_point start = Clock::now();
        dao.insertAlarmEventList(events, QStringLiteral("17"));
        figures.repullBeside.push_back(millisecondsSince(start));
    }
    return true;
}

} // namespace

int main()
{
    QTemporaryDir disk(QDir::tempPath() + QStringLiteral("/voldex-alarm-bench-XXXXXX"));
    QTemporaryDir memory(QStringLiteral("/dev/shm/voldex-alarm-bench-XXXXXX"));
    if (!disk.isValid() || !memory.isValid()) {
        std::fprintf(stderr, "no temporary folders\n");
        return 1;
    }
    FileSecretStore secrets(disk.path() + QStringLiteral("/private"));
    UserDefaults defaults(disk.path() + QStringLiteral("/settings.conf"));
    PLAppStorage storage(defaults, secrets);

    const struct {
        const char *name;
        QString folder;
        int runs;
    } places[] = {{"on disk", disk.path(), 3}, {"on /dev/shm", memory.path(), 7}};
    for (const auto &place : places) {
        Figures figures;
        for (int run = 0; run < place.runs; ++run) {
            if (!measure(place.folder, run, storage, figures)) {
                std::fprintf(stderr, "the pull did not store every event\n");
                return 1;
            }
        }
        std::printf("alarm store %s, %d events, median of %d runs (each into new database files)\n", place.name,
                    kEvents, place.runs);
        printRow("pull: INSERT with its duplicate test", figures.pull);
        printRow("reference: plain bound INSERT (PLDatabase)", figures.plain);
        std::printf("  %-52s %9.2f\n", "ratio pull / plain",
                    bench::Percentile(figures.pull, 0.5) / bench::Percentile(figures.plain, 0.5));
        printRow("second pull, every event a duplicate", figures.repull);
        printRow("the same beside 20,000 events of another device", figures.repullBeside);
    }
    return 0;
}
