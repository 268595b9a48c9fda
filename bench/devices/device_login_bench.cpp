// Twenty recorders (twenty recorder-sim processes) logged in through the device manager's
// loginAllDevice until every one is online (login, channel list, alarm binding), beside twenty
// direct VOLDEX_Login calls from twenty threads against the same recorders in the same run.
#include "devices/model/PLAlarmEventDao.h"
#include "devices/model/PLChannelInfoManger.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "devices/model/PLLocalDeviceInfoDao.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLDatabase.h"
#include "foundation/SecretStore.h"
#include "foundation/UserDefaults.h"

#include "VoldexNetSDK.h"
#include "bench_util.h"
#include "sim_process.h"

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kDevices = 20;
constexpr int kRuns = 7;
// The same password goes to each recorder-sim on its command line, into the stored device rows and
// into the direct logins, so both sides present identical credentials.
constexpr const char *kPassword = "bench-pw";

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The manager's walk: stored devices, loginAllDevice, until every login task has run.
double managerRun(const QString &folder, int run, const std::vector<uint16_t> &ports, PLAppStorage &storage,
                  FileSecretStore &secrets)
{
    // The run number in the name gives each run its own database file, so the rows inserted below
    // are not added to those of an earlier run.
    PLDatabase db(folder + QStringLiteral("/login-%1.sqlite").arg(run));
    PLLocalDeviceInfoDao devices(db, secrets);
    PLAlarmEventDao events(db, storage);
    PLChannelInfoManger channels;
    for (size_t i = 0; i < ports.size(); ++i) {
        PLLocalDeviceInfoBean local;
        local.setDeviceName(QStringLiteral("rec %1").arg(i));
        local.setIp(QStringLiteral("127.0.0.1"));
        // Every row has the same address, so the port is what tells one recorder from another.
        local.setPort(ports[i]);
        local.setDeviceUserName(QStringLiteral("admin"));
        local.setPassword(QLatin1String(kPassword));
        devices.insertLocalDeviceInfo(local);
    }
    // Declared after the objects it is given, so it is destroyed before them.
    PLDeviceInfoManager manager({devices, events, channels, storage});
    manager.initDeviceList();
    // The inserts and the loading of the list are finished here and stay outside the measured
    // time.
    const auto start = Clock::now();
    manager.loginAllDevice();
    // loginAllDevice queues its work, so the clock may only be read after this wait.
    manager.waitForQueuedWork();
    const double ms = msSince(start);
    const size_t online = manager.loggedDeviceInfoList().size();
    // Logging out comes after the time and the online count are taken, so it affects neither.
    for (const auto &device : manager.deviceInfoList()) {
        manager.logoutDevice(device);
    }
    // A partial success is no measurement: 19 of 20 online gives -1, which main treats as a failed
    // run.
    return online == ports.size() ? ms : -1;
}

// The reference: one thread per recorder, each a bare VOLDEX_Login.
double directRun(const std::vector<uint16_t> &ports)
{
    // Sized before the threads start, so each thread writes its own element without a lock and
    // nothing is reallocated under it.
    std::vector<int32_t> users(ports.size(), -1);
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (size_t i = 0; i < ports.size(); ++i) {
        // The index is captured by value because the loop goes on changing it; the two vectors can
        // be captured by reference since every thread is joined before they go away.
        threads.emplace_back([&users, &ports, i] {
            tagVOLDEXDeviceInfo info{};
            users[i] = VOLDEX_Login("127.0.0.1", ports[i], "admin", kPassword, &info);
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    const double ms = msSince(start);
    bool all = true;
    for (int32_t user : users) {
        // Only a positive id counts as a login. The loop goes on after a failure so that the
        // logins that did succeed are still logged out.
        all = all && user > 0;
        if (user > 0) {
            VOLDEX_Logout(user);
        }
    }
    return all ? ms : -1;
}

} // namespace

int main()
{
    // Results are printed to this handle, obtained before stdout is quieted below.
    FILE *out = bench::Out();
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/voldex-login-bench-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "device_login_bench: no temporary folder\n");
        return 1;
    }
    bench::QuietStdout quiet; // the SDK's and the application's log lines
    if (VOLDEX_Init() != 1) {
        std::fprintf(stderr, "device_login_bench: VOLDEX_Init failed\n");
        return 1;
    }
    std::vector<std::unique_ptr<sim::SimProcess>> recorders;
    std::vector<uint16_t> ports;
    for (int i = 0; i < kDevices; ++i) {
        recorders.push_back(std::make_unique<sim::SimProcess>());
        // Port 0 lets the system pick a free port, so twenty simulators can run side by side; the
        // port chosen is read from the output.
        if (!recorders.back()->Start(VOLDEX_RECORDER_SIM, {"--sdk-port", "0", "--http-port", "0", "--user", "admin",
                                                           "--password", kPassword, "--channels", "4"})) {
            std::fprintf(stderr, "device_login_bench: recorder-sim did not start\n");
            return 1;
        }
        for (const std::string &line : recorders.back()->Lines()) {
            if (line.rfind("ready ", 0) == 0) {
                // The port is the last word of the line that begins with "ready ": a line ending
                // in " 40001" gives 40001.
                ports.push_back(static_cast<uint16_t>(std::stoi(line.substr(line.rfind(' ') + 1))));
            }
        }
    }
    FileSecretStore secrets(dir.path() + QStringLiteral("/private"));
    UserDefaults defaults(dir.path() + QStringLiteral("/settings.conf"));
    PLAppStorage storage(defaults, secrets);

    std::vector<double> managed;
    std::vector<double> direct;
    for (int run = 0; run < kRuns; ++run) {
        // Both sides are measured in turn within each run, so a change in machine load tends to
        // touch both.
        const double m = managerRun(dir.path(), run, ports, storage, secrets);
        const double d = directRun(ports);
        if (m < 0 || d < 0) {
            std::fprintf(stderr, "device_login_bench: a login failed in run %d\n", run);
            return 1;
        }
        managed.push_back(m);
        direct.push_back(d);
    }
    std::fprintf(out, "%d recorders logged in at once (recorder-sim, 4 channels each), %d runs\n", kDevices, kRuns);
    std::fprintf(out, "  %-58s p50 %8.1f ms  p95 %8.1f ms\n", "loginAllDevice until all online (+channels, binding)",
                 bench::Percentile(managed, 0.5), bench::Percentile(managed, 0.95));
    std::fprintf(out, "  %-58s p50 %8.1f ms  p95 %8.1f ms\n", "reference: 20 threads, one VOLDEX_Login each",
                 bench::Percentile(direct, 0.5), bench::Percentile(direct, 0.95));
    // Above 1 the manager took longer: 300 ms against 200 ms prints 1.50.
    std::fprintf(out, "  %-58s %8.2f\n", "ratio manager / direct (p50)",
                 bench::Percentile(managed, 0.5) / bench::Percentile(direct, 0.5));
    std::fflush(out);
    return 0;
}
