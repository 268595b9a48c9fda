#pragma once
// What the live-screen benches share: the resident size of a process, an event loop that waits for
// a condition, settings of the run's own, the hue clips recorder-sim streams, one a channel, and a
// count of the pictures the panes draw.
#include "live_bench_app.h"
#include "media_fixture.h"

#include "devices/model/PLSDK.h"
#include "foundation/PLAppStorage.h"
#include "foundation/TOBRNetworkUtil.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTest>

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

// Paints of a few views, per view: the live screen repaints a pane's player view only for a new
// picture, so a pane's paints are the pictures it drew.
class PaintCounter : public QObject {
public:
    // Counts the paints of these views from now on, each from 0 (views watched before are let go).
    void watch(const std::vector<QObject *> &views)
    {
        for (const QPointer<QObject> &view : views_) {
            if (view) {
                view->removeEventFilter(this);
            }
        }
        views_.assign(views.begin(), views.end());
        paints_.assign(views.size(), 0);
        for (QObject *view : views) {
            view->installEventFilter(this);
        }
    }
    // The paints of each view since the last call (or the watch).
    std::vector<uint64_t> take()
    {
        std::vector<uint64_t> counts = paints_;
        std::fill(paints_.begin(), paints_.end(), 0);
        return counts;
    }
    bool allPainted() const
    {
        return std::all_of(paints_.begin(), paints_.end(), [](uint64_t n) { return n > 0; });
    }
    uint64_t total() const
    {
        uint64_t n = 0;
        for (uint64_t p : paints_) {
            n += p;
        }
        return n;
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            for (size_t i = 0; i < views_.size(); ++i) {
                if (views_[i] == watched) {
                    ++paints_[i];
                }
            }
        }
        return false;
    }

private:
    std::vector<QPointer<QObject>> views_;
    std::vector<uint64_t> paints_;
};

} // namespace livebench
