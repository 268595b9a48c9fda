#pragma once
// What the live-screen benches share: the resident size of a process, an event loop that waits for
// a condition, the application in a folder of the run's own, the hue clips recorder-sim streams, one
// a channel, and the pictures the panes draw.
#include "bench_util.h"
#include "live_bench_app.h"
#include "media_fixture.h"

#include "devices/model/PLSDK.h"
#include "foundation/AppIdentity.h"
#include "foundation/PLAppStorage.h"
#include "foundation/TOBRNetworkUtil.h"
#include "media/PLAirPlayerView.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace livebench {

// Resident size of a process (this one for 0), bytes.
inline double ResidentBytesOf(pid_t pid)
{
    std::ifstream statm(pid > 0 ? "/proc/" + std::to_string(pid) + "/statm" : std::string("/proc/self/statm"));
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Runs the event loop until the condition holds; false after a minute.
inline bool WaitFor(const std::function<bool()> &condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        QTest::qWait(5);
    }
    return true;
}

// Runs the event loop for ms milliseconds as the program runs it (asleep until an event), unlike
// QTest::qWait, which wakes every few milliseconds and would add its own wake-ups to what is measured.
inline void RunEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Home, settings, data and caches inside root: the run's own.
inline void PointHomeInto(const QString &root)
{
    for (const auto &[variable, folder] : {std::pair{"HOME", "home"}, std::pair{"XDG_CONFIG_HOME", "config"},
                                           std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CACHE_HOME", "cache"}}) {
        const QString path = root + QLatin1Char('/') + QLatin1String(folder);
        QDir().mkpath(path);
        qputenv(variable, QFile::encodeName(path));
    }
}

// n clips of H.264 at 25 fps (720x576 unless told), a key frame a second, clip c of hue 22 c, in
// folder; and the recorder-sim arguments that stream clip c - 1 on channel c with that password.
// Empty on failure (the reason on standard error).
inline std::vector<std::string> HueRecorderArgs(const std::string &folder, int n, uint32_t seconds,
                                                const char *password, std::vector<mediafix::Clip> *clips,
                                                uint32_t width = 720, uint32_t height = 576)
{
    clips->assign(static_cast<size_t>(n), {});
    for (int c = 0; c < n; ++c) {
        mediafix::ClipSpec spec;
        spec.width = width;
        spec.height = height;
        spec.seconds = seconds;
        spec.hue = c * 22;
        std::string error;
        if (!mediafix::MakeClip(VOLDEX_FFMPEG, folder, spec, &(*clips)[static_cast<size_t>(c)], &error)) {
            std::fprintf(stderr, "live bench: %s\n", error.c_str());
            return {};
        }
    }
    std::vector<std::string> args = {"--sdk-port", "0",      "--http-port", "0",  "--user",  "admin",
                                     "--password", password, "--channels",  "16", "--media", (*clips)[0].path};
    for (int c = 0; c < n; ++c) {
        args.push_back("--channel-media");
        args.push_back(std::to_string(c + 1) + "=" + (*clips)[static_cast<size_t>(c)].path);
    }
    return args;
}

// What the live screen of a bench opens on: the automatic group of channels 1..n of the stores'
// recorder on pages of panesPerPage; no store lookup, Wi-Fi, live mode.
inline void PrepareLiveScreen(RecorderApp &stores, int32_t n, int32_t panesPerPage)
{
    auto group = PLLiveModel::initWithScreenModel(panesPerPage, stores.services());
    for (int32_t c = 1; c <= n; ++c) {
        group->bindChannelInfo(stores.channels.channelInfoWithDeviceId(stores.device->deviceId(), c), c - 1);
    }
    group->favoritesCurrentCellList2AutoFavorites();
    TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kReachableViaWiFi);
    PLAppStorage::sharedInstance().writePlayStyle(0);
}

// The application of a live-screen bench, run in a temporary folder of its own (home, settings,
// data and caches inside it, named after prefix), with the program's identity, and the libraries'
// lines kept off standard output (the figures go to bench::Out()).
class ScreenBenchRun {
public:
    ScreenBenchRun(int &argc, char **argv, const QString &prefix)
        : dir_(QDir::tempPath() + QLatin1Char('/') + prefix + QStringLiteral("-XXXXXX")), home_(pointHome(dir_)),
          app_(argc, argv)
    {
        AppIdentity::apply();
    }
    // False when the folder could not be made.
    bool valid() const { return home_; }
    QString path() const { return dir_.path(); }

private:
    static bool pointHome(const QTemporaryDir &dir)
    {
        if (dir.isValid()) {
            PointHomeInto(dir.path());
        }
        return dir.isValid();
    }

    QTemporaryDir dir_;
    bool home_;
    QApplication app_;
    bench::QuietStdout quiet_;
};

// The pictures a few panes draw, per pane, as each pane's player view counts them (paints that
// showed a picture not shown before).
class PanePictures {
public:
    // Counts these views' pictures from now on.
    void watch(const std::vector<PLAirPlayerView *> &views)
    {
        views_.assign(views.begin(), views.end());
        taken_ = counts();
    }
    // The pictures of each pane since the last call (or the watch); 0 for a view that is gone.
    std::vector<uint64_t> take()
    {
        const std::vector<uint64_t> now = counts();
        std::vector<uint64_t> drawn(now.size());
        for (size_t i = 0; i < now.size(); ++i) {
            drawn[i] = now[i] >= taken_[i] ? now[i] - taken_[i] : 0;
        }
        taken_ = now;
        return drawn;
    }
    // True once every pane has drawn a picture (since its view was made).
    bool allDrew() const
    {
        const std::vector<uint64_t> now = counts();
        return std::all_of(now.begin(), now.end(), [](uint64_t n) { return n > 0; });
    }
    // The pictures all the panes have drawn (since their views were made).
    uint64_t total() const
    {
        uint64_t n = 0;
        for (uint64_t c : counts()) {
            n += c;
        }
        return n;
    }

private:
    std::vector<uint64_t> counts() const
    {
        std::vector<uint64_t> n;
        for (const QPointer<PLAirPlayerView> &view : views_) {
            n.push_back(view ? view->picturesDrawn() : 0);
        }
        return n;
    }

    std::vector<QPointer<PLAirPlayerView>> views_;
    std::vector<uint64_t> taken_;
};

} // namespace livebench
