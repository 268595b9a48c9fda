// A recorder that goes away and comes back, seen by the live model with the program's own services
// (device manager, stores, SDK) against recorder-sim running as its own process, four panes playing:
//
//  - killed: the recorder process is killed (SIGKILL, as a device losing power), stays down D
//    seconds (or until every pane said so, when that takes longer: a quick restart, such as a
//    firmware update's), and starts again on the same ports, having forgotten the program's
//    session; the same down C seconds;
//  - cut: its path is cut silently for C seconds: nftables drops every packet to and from its ports
//    on the loopback interface (no reset), in a table of the bench's own that goes at the end.
//
// What the program does around the model is done here as it does it: the live screen's redraw tick
// every 1/30 s (the pane's ticks and quiet ticks, PLLiveModel::paneTrouble) and its lost panes'
// restarts every second (PLLiveModel::restartLostStreams), the SDK's exception for a lost device
// (its keep-alive, or a request refused as an unknown session) marks the device offline and logs it
// in again at once, the re-login timer's period, and a login of the device restarts its panes
// (restartOfflineChannelWithDevice).
//
// Figures over N outages of each kind, outage n started n/N of a re-login period late so that the
// returns meet the re-login timer and the keep-alive's checks at phases spread over their periods:
//  - loss to message: from the kill or the cut to every pane saying the connection was lost
//    (median and worst);
//  - return to moving: from the recorder answering again (listening again, or the cut lifted) to a
//    new picture in every pane (median and worst; after the quick restart, goal: at most 10 s);
//  - streams opened minus closed at the recorder (its "live start", "live stop stream" and "media
//    gone stream" lines): after each outage, those open beyond the panes' own once the panes moved
//    again (worst); at the end, once the panes stopped, those of the last recorder still open. A
//    killed recorder's streams end with it and are not counted.
//
// Then playback: one recording of the same recorder played by the playback logic
// (PLRecordingsController, its redraw and ruler timers the event loop's) over the application's
// shared device manager, which tells it the device is back; the recorder killed, down D seconds and
// started again on its ports, N times:
//  - loss to message: from the kill to the playback saying the connection was lost;
//  - return to moving: from the recorder started again to a new picture;
//  - recording skipped: seconds between the last second of recording the killed recorder sent
//    ("playback stream N at T") and the second the new playback opens at, when it opens later
//    (worst; goal 0); played again: the same when it opens earlier (median and worst).
//
// A figure that could not be measured (nft missing, panes that never said so or never moved again)
// is reported and the program exits with 1.
//
// Then a camera: camera-sim in one pane, its RTSP port cut silently for C seconds while its control
// port stays (its login never drops), N times: loss to the message, return to new pictures.
//
// Usage: outage_bench [outages] [down_seconds] [cut_seconds] [live|playback|camera|all]   (10 5 60 all)
// (cut_seconds is also the length of the long kill)
#include "live/model/PLLiveModel.h"
#include "live/screens/PLLiveViewController.h"
#include "playback/model/PLRecordingsController.h"
#include "playback/screens/PLTimeLineView.h"
#include "shell/PLAppDelegate.h"

#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLChannelInfoManger.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "devices/model/PLLocalDeviceInfoBean.h"
#include "foundation/PLPublicUtil.h"
#include "foundation/TOBRNetworkUtil.h"

#include "VoldexNetSDK.h"
#include "bench_util.h"
#include "live/live_bench_app.h"
#include "media_fixture.h"
#include "sim_process.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPanes = 4;
constexpr const char *kPassword = "bench-pw";
// How long a step may take before the outage counts as failed: the keep-alive's bound (45 s), the
// re-login period (30 s) and a first picture, with room for a busy machine.
constexpr auto kStepLimit = std::chrono::seconds(180);
// Pictures that move for this long between two outages.
constexpr auto kPlayBetween = std::chrono::seconds(3);
// How long the recorder may take to see the old streams closed once the panes moved again.
constexpr auto kCloseLimit = std::chrono::seconds(20);

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs the event loop until the condition holds; false past the limit.
bool waitFor(const std::function<bool()> &condition, std::chrono::seconds limit = kStepLimit)
{
    const auto until = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > until) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void runFor(Clock::duration span)
{
    const auto until = Clock::now() + span;
    waitFor([&] { return Clock::now() >= until; }, std::chrono::seconds(3600));
}

// The live screen's redraw tick without the screen: each pane's ticks since its start and quiet
// ticks counted as the screen counts them, what its overlay would say, and pictures taken.
class Redraw {
public:
    explicit Redraw(std::vector<std::shared_ptr<PLLiveCellBean>> cells)
        : cells_(std::move(cells)), trouble_(cells_.size(), PLLiveModel::PaneTrouble::None), drawn_(cells_.size(), 0)
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(static_cast<int>(PLLiveViewController::kPlayInterval * 1000));
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start();
    }
    PLLiveModel::PaneTrouble trouble(size_t i) const { return trouble_[i]; }
    uint64_t drawn(size_t i) const { return drawn_[i]; }
    bool all(PLLiveModel::PaneTrouble t) const
    {
        return std::all_of(trouble_.begin(), trouble_.end(), [t](auto each) { return each == t; });
    }

private:
    void tick()
    {
        for (size_t i = 0; i < cells_.size(); ++i) {
            const auto &cell = cells_[i];
            if (!cell->lock().try_lock()) {
                continue; // the frame writer holds it: this pane waits for the next tick
            }
            std::unique_lock<PLPaneLock> held(cell->lock(), std::adopt_lock);
            const auto channel = cell->channelInfo();
            const auto preview = channel ? channel->previewInfoBean() : nullptr;
            if (!preview) {
                continue;
            }
            const int32_t ticks = preview->loadingTimeOutCnt();
            preview->setLoadingTimeOutCnt(ticks + 1);
            const int32_t quiet = cell->hasVideoData() ? 0 : cell->quietTicks() + 1;
            cell->setQuietTicks(quiet);
            trouble_[i] = PLLiveModel::paneTrouble(ticks, quiet, preview->lastErrorCode(), cell->streamLost());
            cell->setStreamLost(trouble_[i] == PLLiveModel::PaneTrouble::StreamLost);
            if (cell->hasVideoData()) {
                ++drawn_[i];
                cell->setHasVideoData(false);
            }
        }
    }

    std::vector<std::shared_ptr<PLLiveCellBean>> cells_;
    std::vector<PLLiveModel::PaneTrouble> trouble_;
    std::vector<uint64_t> drawn_;
    QTimer timer_;
};

// The device whose keep-alive the SDK gave up: marked offline and logged in again at once, as the
// program's exception handler does.
PLDeviceInfoManager *g_manager = nullptr;
std::shared_ptr<PLDeviceInfoBean> g_device;
std::atomic<int> g_keepAliveLost{0};

void OnException(uint32_t type, int32_t userId, int32_t, void *)
{
    if (type != VOLDEX_EXCEPTION_KEEPALIVE || g_manager == nullptr || !g_device || userId != g_device->userId()) {
        return;
    }
    g_keepAliveLost.fetch_add(1);
    g_manager->offlineDeviceWithUserId(userId);
    g_manager->updateLoginAllDevice();
}

// The ports a recorder-sim printed: "ready SDK HTTP", "live P", "control P".
struct Ports {
    int sdk = 0;
    int http = 0;
    int live = 0;
    int control = 0;
    std::vector<int> all() const
    {
        std::vector<int> v;
        for (int p : {sdk, http, live, control}) {
            if (p > 0) {
                v.push_back(p);
            }
        }
        return v;
    }
};

Ports portsOf(const sim::SimProcess &recorder)
{
    Ports ports;
    for (const std::string &line : recorder.Lines()) {
        if (std::sscanf(line.c_str(), "ready %d %d", &ports.sdk, &ports.http) == 2) {
            continue;
        }
        if (std::sscanf(line.c_str(), "live %d", &ports.live) == 1) {
            continue;
        }
        std::sscanf(line.c_str(), "control %d", &ports.control);
    }
    return ports;
}

// Streams the recorder started that neither a stop nor their connection's end closed.
size_t openStreams(const sim::SimProcess &recorder)
{
    static const std::regex start(R"(^live start ch \d+ stream (\d+))");
    static const std::regex stop(R"(^live stop stream (\d+))");
    static const std::regex gone(R"(^media gone stream (\d+))");
    std::set<std::string> opened;
    std::set<std::string> closed;
    std::smatch m;
    for (const std::string &line : recorder.Lines()) {
        if (std::regex_search(line, m, start)) {
            opened.insert(m[1]);
        } else if (std::regex_search(line, m, stop) || std::regex_search(line, m, gone)) {
            closed.insert(m[1]);
        }
    }
    size_t open = 0;
    for (const std::string &id : opened) {
        open += closed.count(id) == 0 ? 1 : 0;
    }
    return open;
}

// Packets to and from the recorder's ports on the loopback interface dropped while it is in force,
// in a table of its own.
class PathCut {
public:
    explicit PathCut(std::vector<int> ports) : ports_(std::move(ports)) {}
    ~PathCut() { end(); }
    PathCut(const PathCut &) = delete;
    PathCut &operator=(const PathCut &) = delete;

    bool begin()
    {
        std::string set;
        for (int p : ports_) {
            set += (set.empty() ? "" : ", ") + std::to_string(p);
        }
        std::string rules;
        for (const char *proto : {"tcp", "udp"}) {
            for (const char *end : {"sport", "dport"}) {
                rules += std::string("    oifname \"lo\" ") + proto + " " + end + " { " + set + " } drop\n";
            }
        }
        const std::string script = "table inet " + table_ +
                                   " {\n  chain out {\n    type filter hook output priority 0; policy accept;\n" +
                                   rules + "  }\n}\n";
        FILE *nft = popen("nft -f - 2>&1", "w");
        if (nft == nullptr) {
            return false;
        }
        std::fputs(script.c_str(), nft);
        active_ = pclose(nft) == 0;
        return active_;
    }
    void end()
    {
        if (active_) {
            active_ = false;
            bench::RunCommand("nft delete table inet " + table_);
        }
    }

private:
    std::vector<int> ports_;
    std::string table_ = "voldex_outage_bench_" + std::to_string(getpid());
    bool active_ = false;
};

struct Kind {
    explicit Kind(const char *what) : name(what) {}
    const char *name;
    std::vector<double> lossToMessage;
    std::vector<double> returnToMoving;
    std::vector<size_t> leftOpen;    // streams open at the recorder beyond the panes', after each outage
    std::vector<size_t> heldByModel; // stream handles the model holds beyond its panes, after each outage
    int failed = 0;
    std::string why;
};

// Playback's figures over its outages.
struct PlaybackKind {
    std::vector<double> lossToMessage;
    std::vector<double> returnToMoving;
    std::vector<double> skipped;     // seconds of recording after the last one sent, where it opened again
    std::vector<double> playedAgain; // seconds of recording before it, played twice
    std::string why;
};

// The recording the recorders serve: one of a day, from an hour before the bench started.
constexpr int kRecordingBefore = 3600;
constexpr int kRecordingSeconds = 86400;

// The playback streams a recorder opened, in order: (stream, the second it opened at).
std::vector<std::pair<std::string, uint32_t>> playbackOpens(const sim::SimProcess &recorder)
{
    static const std::regex open(R"(^playback open ch \d+ stream (\d+) begin (\d+) )");
    std::vector<std::pair<std::string, uint32_t>> opens;
    std::smatch m;
    for (const std::string &line : recorder.Lines()) {
        if (std::regex_search(line, m, open)) {
            opens.emplace_back(m[1], static_cast<uint32_t>(std::stoul(m[2])));
        }
    }
    return opens;
}

// The last second of recording the recorder sent on a playback stream; 0 when it told none.
uint32_t lastSecondSent(const sim::SimProcess &recorder, const std::string &stream)
{
    const std::regex at("^playback stream " + stream + R"( at (\d+)$)");
    uint32_t last = 0;
    std::smatch m;
    for (const std::string &line : recorder.Lines()) {
        if (std::regex_search(line, m, at)) {
            last = static_cast<uint32_t>(std::stoul(m[1]));
        }
    }
    return last;
}

// The program around the model until context goes: what the live screen does when it hears of the
// device's state (online restarts its panes, another state goes to the model's panes, a re-login
// pass and its timer of a second restart the lost panes of a device still logged in after their
// back-off; `model` is read when a signal comes, and once it is gone nothing is done) and the
// re-login timer, started, which it returns.
QTimer &programAround(QObject &context, PLDeviceInfoManager &manager, const std::shared_ptr<PLLiveModel> &model,
                      const std::shared_ptr<PLDeviceInfoBean> &device)
{
    PLDeviceStates &states = manager.states();
    QObject::connect(&states, &PLDeviceStates::stateChanged, &context,
                     [&model, device](const QString &deviceId, PLDeviceState state) {
                         if (!model) {
                             return;
                         }
                         if (state.isOnline()) {
                             model->restartOfflineChannelWithDevice(device);
                         } else {
                             model->showDeviceState(deviceId, state);
                         }
                     });
    const auto restartLost = [&model] {
        if (model) {
            model->restartLostStreams();
        }
    };
    QObject::connect(&states, &PLDeviceStates::reloginPass, &context, restartLost);
    auto *lostRestarts = new QTimer(&context);
    lostRestarts->setInterval(1000);
    QObject::connect(lostRestarts, &QTimer::timeout, &context, restartLost);
    lostRestarts->start();
    auto *relogin = new QTimer(&context);
    relogin->setInterval(PLAppDelegate::kReloginIntervalMs);
    QObject::connect(relogin, &QTimer::timeout, &context, [&manager] { manager.updateLoginAllDevice(); });
    relogin->start();
    return *relogin;
}

// One figure's row over the outages ("label  median .. s  worst .. s  (n outages)", its line not
// ended); fewer than `outages` measured is a missing figure named "what: label", with why. True
// when the row was printed.
bool printSpread(FILE *out, const std::string &what, const char *label, const std::vector<double> &s, int outages,
                 const std::string &why)
{
    if (s.size() != static_cast<size_t>(outages)) {
        bench::Missing(what + ": " + label, std::to_string(s.size()) + " of " + std::to_string(outages) +
                                                " outages measured" + (why.empty() ? "" : " (" + why + ")"));
        return false;
    }
    std::fprintf(out, "    %-44s median %7.2f s  worst %7.2f s  (%zu outages)", label, bench::Percentile(s, 0.5),
                 *std::max_element(s.begin(), s.end()), s.size());
    return true;
}

// The camera's figures over its outages.
struct CameraKind {
    std::vector<double> lossToMessage;
    std::vector<double> returnToMoving;
    int logins = 0; // of the camera after its first, over all the outages (its login never drops)
    std::string why;
};

// A TCP port on 127.0.0.1 that was free a moment ago (camera-sim names no RTSP port it took).
int freeTcpPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length) == 0) {
        port = ntohs(addr.sin_port);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

// camera-sim streaming the clip over RTSP, logged in through a device manager of its own, its one
// channel in a pane, the program around the model as for the recorder (the re-login pass restarts
// a lost pane of a device still logged in); its RTSP port cut silently for cutSeconds while its
// control port stays, outages times, each started n / outages of a re-login period late.
CameraKind cameraStreamCuts(int outages, int cutSeconds, const mediafix::Clip &clip, const QString &folder)
{
    CameraKind kind;
    const int rtsp = freeTcpPort();
    sim::SimProcess camera;
    if (rtsp == 0 || !camera.Start(VOLDEX_CAMERA_SIM,
                                   {"--port", "0", "--rtsp-port", std::to_string(rtsp), "--bind", "127.0.0.1", "--user",
                                    "admin", "--password", kPassword, "--h264", clip.path, "--print-requests"})) {
        kind.why = "camera-sim did not start";
        return kind;
    }
    const auto logins = [&] {
        const std::vector<std::string> lines = camera.Lines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string &line) {
            return line.rfind("request SDK-Login", 0) == 0;
        }));
    };
    livebench::RecorderApp stores(folder);
    if (!stores.LogIn(static_cast<uint16_t>(camera.Port()), kPassword)) {
        kind.why = "the camera did not log in";
        return kind;
    }
    const std::shared_ptr<PLDeviceInfoBean> device = stores.device;
    auto model = PLLiveModel::initWithScreenModel(kPanes, stores.services());
    model->bindChannelInfo(stores.channels.channelInfoWithDeviceId(device->deviceId(), 0), 0);
    const auto cell = model->getLiveCellList().front();
    QObject context;
    QTimer &relogin = programAround(context, *stores.manager, model, device);
    Redraw redraw({cell});
    model->startCurrentPageCell();
    if (!waitFor([&] { return redraw.drawn(0) > 0; })) {
        kind.why = "the pane never showed a picture";
    }
    // By the first picture the camera has printed the login (it prints what it received every
    // 100 ms).
    const int firstLogins = logins();
    for (int n = 0; kind.why.empty() && n < outages; ++n) {
        runFor(kPlayBetween);
        runFor(std::chrono::milliseconds(static_cast<int64_t>(PLAppDelegate::kReloginIntervalMs) * n / outages));
        PathCut path({rtsp});
        const auto loss = Clock::now();
        if (!path.begin()) {
            kind.why = "nft could not cut the path";
            break;
        }
        const bool said = waitFor([&] { return redraw.trouble(0) == PLLiveModel::PaneTrouble::StreamLost; });
        const double message = secondsSince(loss);
        runFor(std::max(Clock::duration(std::chrono::seconds(cutSeconds)) - (Clock::now() - loss),
                        Clock::duration::zero()));
        path.end();
        const auto back = Clock::now();
        const uint64_t before = redraw.drawn(0);
        const bool moved = waitFor([&] { return redraw.drawn(0) > before; });
        const double moving = secondsSince(back);
        std::fprintf(stderr, "outage_bench: camera %d: message %.2f s, moving %.2f s\n", n + 1, message, moving);
        if (!said || !moved) {
            kind.why = "outage " + std::to_string(n + 1) +
                       (said ? ": the pane did not move again" : ": the pane did not say the connection was lost");
            break;
        }
        kind.lossToMessage.push_back(message);
        kind.returnToMoving.push_back(moving);
    }
    kind.logins = logins() - firstLogins;
    relogin.stop();
    model->stopCurrentPageCell();
    waitFor([&] { return !model->workersRunning(); }, std::chrono::seconds(60));
    stores.manager->logoutDevice(device);
    model.reset();
    PLLiveModel::waitForWorkerThreads();
    return kind;
}

} // namespace

int main(int argc, char **argv)
{
    const int outages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int downSeconds = argc > 2 ? std::max(0, std::atoi(argv[2])) : 5;
    const int cutSeconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 60;
    const std::string which = argc > 4 ? argv[4] : "all";
    const bool runLive = which == "all" || which == "live";
    const bool runPlayback = which == "all" || which == "playback";
    const bool runCamera = which == "all" || which == "camera";
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/voldex-outage-bench-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "outage_bench: no temporary folder\n");
        return 1;
    }
    // The application's shared stores (the playback's device manager) keep their files in the
    // bench's folder; the playback's ruler is a widget, drawn nowhere.
    for (const char *folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        qputenv(folder, (dir.path() + QLatin1Char('/') + QLatin1String(folder)).toUtf8());
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    FILE *out = bench::Out();
    bench::QuietStdout quiet;
    mediafix::ClipSpec spec;
    spec.width = 352;
    spec.height = 288;
    spec.seconds = 10;
    mediafix::Clip clip;
    std::string error;
    if (!mediafix::MakeClip(VOLDEX_FFMPEG, dir.path().toStdString(), spec, &clip, &error)) {
        std::fprintf(stderr, "outage_bench: %s\n", error.c_str());
        return 1;
    }
    // Each start of the recorder is a process of its own (a killed one keeps its lines).
    std::vector<std::unique_ptr<sim::SimProcess>> recorders;
    recorders.push_back(std::make_unique<sim::SimProcess>());
    const std::vector<std::string> recording = {
        "--recordings",        "1",
        "--recording-start",   std::to_string(std::time(nullptr) - kRecordingBefore),
        "--recording-seconds", std::to_string(kRecordingSeconds)};
    std::vector<std::string> args = {"--sdk-port", "0",       "--http-port", "0", "--user",  "admin",
                                     "--password", kPassword, "--channels",  "4", "--media", clip.path};
    args.insert(args.end(), recording.begin(), recording.end());
    const uint16_t sdkPort = livebench::StartRecorder(*recorders.back(), args);
    if (sdkPort == 0 || VOLDEX_Init() != 1) {
        std::fprintf(stderr, "outage_bench: no recorder or no SDK\n");
        return 1;
    }
    const Ports ports = portsOf(*recorders.back());
    if (ports.live == 0) {
        std::fprintf(stderr, "outage_bench: the recorder did not print its live port\n");
        return 1;
    }
    args = {"--sdk-port",  std::to_string(ports.sdk),
            "--http-port", std::to_string(ports.http),
            "--live-port", std::to_string(ports.live),
            "--user",      "admin",
            "--password",  kPassword,
            "--channels",  "4",
            "--media",     clip.path};
    if (ports.control > 0) {
        args.insert(args.end(), {"--control-port", std::to_string(ports.control)});
    }
    args.insert(args.end(), recording.begin(), recording.end());

    livebench::RecorderApp stores(dir.path());
    if (!stores.LogIn(sdkPort, kPassword)) {
        std::fprintf(stderr, "outage_bench: login failed\n");
        return 1;
    }
    const std::shared_ptr<PLDeviceInfoBean> device = stores.device;
    g_manager = &*stores.manager;
    g_device = device;
    VOLDEX_SetExceptionCallBack(0, nullptr, OnException, nullptr);

    auto model = PLLiveModel::initWithScreenModel(kPanes, stores.services());
    for (int32_t c = 1; c <= kPanes; ++c) {
        model->bindChannelInfo(stores.channels.channelInfoWithDeviceId(device->deviceId(), c), c - 1);
    }
    const auto cells = model->getLiveCellList();

    QObject context;
    QTimer &relogin = programAround(context, *stores.manager, model, device);

    Redraw redraw(cells);
    model->startCurrentPageCell();
    const auto allMovedSince = [&](const std::vector<uint64_t> &before) {
        for (size_t i = 0; i < cells.size(); ++i) {
            if (redraw.drawn(i) <= before[i]) {
                return false;
            }
        }
        return true;
    };
    const auto drawnNow = [&] {
        std::vector<uint64_t> v;
        for (size_t i = 0; i < cells.size(); ++i) {
            v.push_back(redraw.drawn(i));
        }
        return v;
    };
    if (!waitFor([&] { return allMovedSince(std::vector<uint64_t>(cells.size(), 0)); })) {
        std::fprintf(stderr, "outage_bench: the panes never showed a picture\n");
        return 1;
    }
    runFor(kPlayBetween);

    const std::string quickName =
        "recorder killed for " + std::to_string(downSeconds) + " s, started again on its ports";
    const std::string longName = "recorder killed for " + std::to_string(cutSeconds) + " s, started again on its ports";
    Kind killed(quickName.c_str());
    Kind killedLong(longName.c_str());
    Kind cut("path cut silently (nftables drop)");
    const auto lost = [&] { return redraw.all(PLLiveModel::PaneTrouble::StreamLost); };
    // After the panes moved again: the recorder's streams beyond the panes' once the old ones
    // closed (or the limit passed), and the model's handles beyond its panes.
    const auto settle = [&](Kind &kind) {
        const sim::SimProcess &recorder = *recorders.back();
        waitFor([&] { return openStreams(recorder) <= static_cast<size_t>(kPanes); }, kCloseLimit);
        const size_t open = openStreams(recorder);
        kind.leftOpen.push_back(open > kPanes ? open - kPanes : 0);
        const size_t held = model->openStreamHandles().size();
        kind.heldByModel.push_back(held > kPanes ? held - kPanes : 0);
        runFor(kPlayBetween);
    };
    // Outage n starts n / outages of a re-login period later than the play between outages alone
    // would start it, so that the re-login timer and the keep-alive's checks meet the returns at
    // phases spread over their periods (an outage otherwise lasts about a whole number of periods,
    // and every return would meet them alike).
    const auto stagger = [&](int n) {
        runFor(std::chrono::milliseconds(static_cast<int64_t>(PLAppDelegate::kReloginIntervalMs) * n / outages));
    };
    const auto fail = [](Kind &kind, int n, const std::string &why) {
        ++kind.failed;
        kind.why = "outage " + std::to_string(n + 1) + ": " + why;
        std::fprintf(stderr, "outage_bench: %s: %s\n", kind.name, kind.why.c_str());
    };
    // The device answers again: waits for every pane to move, records outage n's two times; false
    // when the panes did not move (the kind's outages end there).
    const auto recordReturn = [&](Kind &kind, const char *name, int n, bool said, double message) {
        const auto back = Clock::now();
        const auto before = drawnNow();
        const bool moved = waitFor([&] { return allMovedSince(before); });
        const double moving = secondsSince(back);
        std::fprintf(stderr, "outage_bench: %s %d: message %.2f s, moving %.2f s\n", name, n + 1, message, moving);
        if (!said) {
            fail(kind, n, "not every pane said the connection was lost");
        } else {
            kind.lossToMessage.push_back(message);
        }
        if (!moved) {
            fail(kind, n, "not every pane moved again");
            return false;
        }
        kind.returnToMoving.push_back(moving);
        settle(kind);
        return true;
    };

    // The recorder killed, down `down` seconds (or until told lost, when longer), started again on
    // its ports; false when it did not start.
    const auto killAndRestart = [&](const std::function<bool()> &told, bool *said, double *message, int down) {
        const auto loss = Clock::now();
        kill(recorders.back()->Pid(), SIGKILL);
        recorders.back()->Stop(); // reaps it
        *said = waitFor(told);
        *message = secondsSince(loss);
        runFor(std::max(Clock::duration(std::chrono::seconds(down)) - (Clock::now() - loss), Clock::duration::zero()));
        recorders.push_back(std::make_unique<sim::SimProcess>());
        // The ports were just given up: the system may hold one a moment longer.
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (livebench::StartRecorder(*recorders.back(), args) != 0) {
                return true;
            }
            runFor(std::chrono::milliseconds(200));
        }
        return false;
    };

    const auto killedOutages = [&](Kind &kind, const char *name, int down) {
        for (int n = 0; n < outages; ++n) {
            stagger(n);
            bool said = false;
            double message = 0;
            if (!killAndRestart(lost, &said, &message, down)) {
                fail(kind, n, "the recorder did not start again on its ports");
                break;
            }
            if (!recordReturn(kind, name, n, said, message)) {
                break;
            }
        }
    };
    if (runLive) {
        killedOutages(killed, "killed", downSeconds);
    }
    if (!runLive) {
        killedLong.why = "not run";
    } else if (killed.returnToMoving.size() == static_cast<size_t>(outages)) {
        killedOutages(killedLong, "killed long", cutSeconds);
    } else {
        killedLong.why = "not run: the quick restarts did not all end";
    }

    if (!runLive) {
        killed.why = cut.why = "not run";
    } else if (killedLong.returnToMoving.size() == static_cast<size_t>(outages)) {
        for (int n = 0; n < outages; ++n) {
            stagger(n);
            PathCut path(ports.all());
            const auto loss = Clock::now();
            if (!path.begin()) {
                fail(cut, n, "nft could not cut the path");
                break;
            }
            const bool said = waitFor(lost);
            const double message = secondsSince(loss);
            runFor(std::max(Clock::duration(std::chrono::seconds(cutSeconds)) - (Clock::now() - loss),
                            Clock::duration::zero()));
            path.end();
            if (!recordReturn(cut, "cut", n, said, message)) {
                break;
            }
        }
    } else {
        cut.why = "not run: the killed recorder's outages did not all end";
    }
    // The quick restart's goal: every pane moving within 10 s of the recorder listening again.
    constexpr double kQuickReturnGoalSeconds = 10;

    // The end: the panes stop, the recorder sees their streams closed.
    relogin.stop();
    model->stopCurrentPageCell();
    waitFor([&] { return !model->workersRunning(); }, std::chrono::seconds(60));
    waitFor([&] { return openStreams(*recorders.back()) == 0; }, kCloseLimit);
    const size_t openAtEnd = openStreams(*recorders.back());
    stores.manager->logoutDevice(device);
    VOLDEX_SetExceptionCallBack(0, nullptr, nullptr, nullptr);
    g_manager = nullptr;
    g_device.reset();
    model.reset();
    PLLiveModel::waitForWorkerThreads();

    // Playback of the recorder's recording over the application's shared device manager (the one the
    // playback logic hears), its device a copy of the live part's, logged in afresh.
    PlaybackKind playback;
    const auto playbackFail = [&](int n, const std::string &why) {
        playback.why = "outage " + std::to_string(n + 1) + ": " + why;
        std::fprintf(stderr, "outage_bench: playback: %s\n", playback.why.c_str());
    };
    PLDeviceInfoManager &shared = PLDeviceInfoManager::sharedInstance();
    const auto played = std::make_shared<PLDeviceInfoBean>();
    {
        const auto from = device->localDeviceInfo();
        auto local = std::make_shared<PLLocalDeviceInfoBean>();
        local->setDeviceName(from->deviceName());
        local->setIp(from->ip());
        local->setPort(from->port());
        local->setDeviceUserName(from->deviceUserName());
        local->setPassword(from->password());
        played->setLocalDeviceInfo(local);
    }
    TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kReachableViaWiFi);
    PLTimeLineView ruler;
    ruler.resize(384, 64);
    ruler.setHalfHourWidth(48);
    std::optional<PLRecordingsController> controller;
    QTimer playbackRelogin;
    if (runPlayback) {
        shared.setDeviceInfoList({played});
        shared.loginDevice(played);
        g_manager = &shared;
        g_device = played;
        VOLDEX_SetExceptionCallBack(0, nullptr, OnException, nullptr);
        playbackRelogin.setInterval(PLAppDelegate::kReloginIntervalMs);
        QObject::connect(&playbackRelogin, &QTimer::timeout, [&] { shared.updateLoginAllDevice(); });
        playbackRelogin.start();
        controller.emplace(&ruler);
        controller->initTime();
        const auto channel = PLChannelInfoManger::sharedInstance().channelInfoWithDeviceId(played->deviceId(), 1);
        const QDateTime from = QDateTime::currentDateTime().addSecs(-kRecordingBefore + 60);
        if (!played->isDeviceOnLine() || !channel) {
            playback.why = "the recorder did not log in for playback";
        } else {
            controller->startPlayback(channel, PLPublicUtil::getDateStringWithDate(from));
            controller->viewWillAppear();
            if (!waitFor([&] { return controller->picturesShown() > 0 && !controller->awaitingFirstImage(); })) {
                playback.why = "the playback never showed a picture";
            }
        }
    }
    for (int n = 0; runPlayback && playback.why.empty() && n < outages; ++n) {
        runFor(kPlayBetween);
        stagger(n);
        const auto opens = playbackOpens(*recorders.back());
        if (opens.empty()) {
            playbackFail(n, "the recorder opened no playback");
            break;
        }
        const std::string stream = opens.back().first;
        const sim::SimProcess *before = recorders.back().get();
        bool said = false;
        double message = 0;
        if (!killAndRestart([&] { return controller->streamLost(); }, &said, &message, downSeconds)) {
            playbackFail(n, "the recorder did not start again on its ports");
            break;
        }
        const uint32_t sent = lastSecondSent(*before, stream);
        const auto back = Clock::now();
        const quint64 shownBefore = controller->picturesShown();
        const bool moved = waitFor([&] {
            return !playbackOpens(*recorders.back()).empty() && !controller->streamLost() &&
                   controller->picturesShown() > shownBefore;
        });
        const double moving = secondsSince(back);
        std::fprintf(stderr, "outage_bench: playback %d: message %.2f s, moving %.2f s", n + 1, message, moving);
        if (!said) {
            playbackFail(n, "the playback did not say the connection was lost");
            break;
        }
        if (!moved || sent == 0) {
            playbackFail(n, moved ? "the killed recorder told no position" : "the pictures did not move again");
            break;
        }
        const uint32_t begin = playbackOpens(*recorders.back()).front().second;
        std::fprintf(stderr, ", last second sent %u, opened again at %u\n", sent, begin);
        playback.lossToMessage.push_back(message);
        playback.returnToMoving.push_back(moving);
        playback.skipped.push_back(begin > sent ? begin - sent : 0.0);
        playback.playedAgain.push_back(begin < sent ? sent - begin : 0.0);
    }
    playbackRelogin.stop();
    controller.reset();
    if (runPlayback) {
        shared.logoutDevice(played);
        VOLDEX_SetExceptionCallBack(0, nullptr, nullptr, nullptr);
        g_manager = nullptr;
        g_device.reset();
    }

    std::fprintf(out,
                 "%d panes of 352x288 H.264 at 25 fps from recorder-sim, %d outages of each kind (killed: down %d s"
                 " and %d s; cut: %d s); the redraw every %.1f ms, the re-login every %d s\n",
                 kPanes, outages, downSeconds, cutSeconds, cutSeconds, PLLiveViewController::kPlayInterval * 1000,
                 PLAppDelegate::kReloginIntervalMs / 1000);
    for (Kind *kind : {&killed, &killedLong, &cut}) {
        if (!runLive) {
            break;
        }
        std::fprintf(out, "  %s\n", kind->name);
        const auto row = [&](const char *label, const std::vector<double> &s) {
            if (printSpread(out, kind->name, label, s, outages, kind->why)) {
                std::fprintf(out, "\n");
            }
        };
        row("loss to the message in every pane", kind->lossToMessage);
        if (kind == &killed) {
            const char *label = "return to new pictures in every pane";
            if (printSpread(out, kind->name, label, kind->returnToMoving, outages, kind->why)) {
                const double median = bench::Percentile(kind->returnToMoving, 0.5);
                const double worst = *std::max_element(kind->returnToMoving.begin(), kind->returnToMoving.end());
                const std::string goal = "at most " + bench::Figure(kQuickReturnGoalSeconds, 0, "s");
                const bool medianMet = median <= kQuickReturnGoalSeconds;
                const bool worstMet = worst <= kQuickReturnGoalSeconds;
                bench::Goal(std::string(kind->name) + ": return to new pictures, median", bench::Figure(median, 2, "s"),
                            medianMet, goal);
                bench::Goal(std::string(kind->name) + ": return to new pictures, worst", bench::Figure(worst, 2, "s"),
                            worstMet, goal);
                std::fprintf(out, " (goal %s: median %s, worst %s)\n", goal.c_str(), medianMet ? "met" : "missed",
                             worstMet ? "met" : "missed");
            }
        } else {
            row("return to new pictures in every pane", kind->returnToMoving);
        }
        if (!kind->leftOpen.empty()) {
            std::fprintf(out, "    %-44s worst %zu at the recorder, %zu stream handles in the model beyond the panes\n",
                         "streams opened - closed after an outage",
                         *std::max_element(kind->leftOpen.begin(), kind->leftOpen.end()),
                         *std::max_element(kind->heldByModel.begin(), kind->heldByModel.end()));
        }
    }
    if (runPlayback) {
        std::fprintf(out, "  playback of a recording, recorder killed (down %d s), started again on its ports\n",
                     downSeconds);
        const auto row = [&](const char *label, const std::vector<double> &s) {
            return printSpread(out, "playback", label, s, outages, playback.why);
        };
        if (row("loss to the message", playback.lossToMessage)) {
            std::fprintf(out, "\n");
        }
        if (row("return to new pictures", playback.returnToMoving)) {
            std::fprintf(out, "\n");
        }
        if (row("recording skipped at the return", playback.skipped)) {
            const double worst = *std::max_element(playback.skipped.begin(), playback.skipped.end());
            std::fprintf(out, " %s\n",
                         bench::Goal("playback: recording skipped at the return", bench::Figure(worst, 0, "s"),
                                     worst == 0, "0 s")
                             .c_str());
        }
        if (row("recording played again at the return", playback.playedAgain)) {
            std::fprintf(out, "\n");
        }
    }
    std::fprintf(out, "  %-46s %zu (the last recorder, panes stopped); keep-alive losses reported: %d\n",
                 "streams opened - closed at the end", openAtEnd, g_keepAliveLost.load());
    if (runCamera) {
        QTemporaryDir cameraDir(dir.path() + QStringLiteral("/camera-XXXXXX"));
        const CameraKind camera = cameraStreamCuts(outages, cutSeconds, clip, cameraDir.path());
        std::fprintf(out, "  camera-sim, one pane, its RTSP port cut silently (%d s), its control port kept\n",
                     cutSeconds);
        const auto row = [&](const char *label, const std::vector<double> &s) {
            if (printSpread(out, "camera", label, s, outages, camera.why)) {
                std::fprintf(out, "\n");
            }
        };
        row("loss to the message", camera.lossToMessage);
        row("return to new pictures", camera.returnToMoving);
        std::fprintf(out, "    %-44s %d\n", "logins of the camera during the outages", camera.logins);
    }
    std::fflush(out);
    return bench::Status();
}
