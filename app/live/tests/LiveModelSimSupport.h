#pragma once
// Live model tests against recorder-sim: a device manager over stores of the test's own, a recorder
// child streaming an ffmpeg-made clip, the model over both, and what the test watches (pictures
// drawn by a stand-in redraw, the workers' threads in /proc).
#include "DeviceSimSupport.h"

#include "devices/model/PLFavoritesChannelDao.h"
#include "devices/model/PLFavoritesDao.h"
#include "live/model/PLLiveModel.h"

#include "devices/model/PLChannelDetailInfoBean.h"
#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLPreviewInfoBean.h"
#include "foundation/testing/AppTestSupport.h"
#include "media_fixture.h"

#include <QDir>
#include <QThreadPool>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace livetest {

inline constexpr int kEventWaitMs = 90000; // ends only a test whose event never comes

// Names of this process's threads.
inline std::vector<std::string> threadNames()
{
    std::vector<std::string> names;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        std::ifstream comm("/proc/self/task/" + task.toStdString() + "/comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

inline bool workerThreadsGone()
{
    const auto names = threadNames();
    return std::none_of(names.begin(), names.end(),
                        [](const std::string &n) { return n == "liveStartThread" || n == "liveStopThread"; });
}

// The channel of each live stream recorder-sim started ("live start ch C stream S ..."), by stream.
inline std::map<std::string, int> liveStreamChannels(const devtest::SimDevice &rec)
{
    static const std::string kStart = "live start ch ";
    std::map<std::string, int> channelOfStream;
    for (const std::string &line : rec.lines(kStart)) {
        const size_t at = line.find("stream ") + 7;
        channelOfStream[line.substr(at, line.find(' ', at) - at)] = std::stoi(line.substr(kStart.size()));
    }
    return channelOfStream;
}

// The id of the stream a "live stop stream S" line ended.
inline std::string stoppedStream(const std::string &line)
{
    static const size_t kAt = std::string("live stop stream ").size();
    return line.substr(kAt, line.find(' ', kAt) - kAt);
}

// Channels of the live streams the recorder serves now, one entry a stream.
inline std::multiset<int> servedChannels(const devtest::SimDevice &rec)
{
    std::map<std::string, int> open = liveStreamChannels(rec);
    for (const std::string &line : rec.lines("live stop stream ")) {
        open.erase(stoppedStream(line));
    }
    std::multiset<int> served;
    for (const auto &[stream, channel] : open) {
        served.insert(channel);
    }
    return served;
}

// A port on 127.0.0.1 bound and never listening: a connection to it is refused.
class RefusingPort {
public:
    RefusingPort()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof bound;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr *>(&bound), sizeof bound) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&bound), &length) == 0) {
            port_ = ntohs(bound.sin_port);
        }
    }
    ~RefusingPort()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;
    // 0 when no port could be bound.
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// The test clip: H.264 at 25 fps with a key frame a second.
inline const mediafix::Clip &clip(uint32_t width = 320, uint32_t height = 240)
{
    static std::map<std::pair<uint32_t, uint32_t>, mediafix::Clip> clips;
    auto &c = clips[{width, height}];
    if (c.path.empty()) {
        mediafix::ClipSpec spec;
        spec.width = width;
        spec.height = height;
        spec.seconds = 4;
        std::string error;
        EXPECT_TRUE(
            mediafix::MakeClip(VOLDEX_FFMPEG, std::string(VOLDEX_TEST_TMPDIR) + "/live-model", spec, &c, &error))
            << error;
    }
    return c;
}

class LiveSimTest : public devtest::ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        favorites = std::make_unique<PLFavoritesDao>(*db, account->storage());
        favoritesChannels = std::make_unique<PLFavoritesChannelDao>(*db);
    }
    void TearDown() override
    {
        if (model) {
            model->stopCurrentPageCell();
            EXPECT_TRUE(apptest::waitUntil([&] { return !model->workersRunning(); }, kEventWaitMs));
        }
        model.reset();
        QThreadPool::globalInstance()->waitForDone();
        favoritesChannels.reset();
        favorites.reset();
        ManagerTest::TearDown();
    }

    // A recorder with 16 channels streaming the clip, logged in through the manager.
    devtest::SimDevice &recorder(const std::vector<std::string> &extra = {}, const mediafix::Clip &media = clip())
    {
        std::vector<std::string> args = {"--channels", "16", "--media", media.path};
        args.insert(args.end(), extra.begin(), extra.end());
        devtest::SimDevice &sim = this->sim();
        EXPECT_TRUE(sim.startRecorder(args));
        device = loggedIn(QStringLiteral("recorder"), sim.loginPort());
        return sim;
    }
    std::shared_ptr<PLChannelInfoBean> channel(int32_t index) const
    {
        return channels.channelInfoWithDeviceId(device->deviceId(), index);
    }
    PLLiveModel &make(int32_t panesPerPage)
    {
        model = PLLiveModel::initWithScreenModel(
            panesPerPage, PLLiveModel::Services{*manager, channels, *favorites, *favoritesChannels});
        return *model;
    }
    // Channels first..last at logical numbers 0, 1, ...
    void bindChannels(int32_t first, int32_t last)
    {
        for (int32_t c = first; c <= last; ++c) {
            auto ch = channel(c);
            ASSERT_NE(ch, nullptr) << c;
            model->bindChannelInfo(ch, c - first);
        }
    }
    bool workersEnd()
    {
        return apptest::waitUntil([&] { return !model->workersRunning() && workerThreadsGone(); }, kEventWaitMs);
    }
    std::shared_ptr<PLLiveCellBean> paneOfChannel(int32_t index) const
    {
        for (const auto &cell : model->getLiveCellList()) {
            const auto c = cell->channelInfo();
            if (c && c->channelDetailInfo() && c->channelDetailInfo()->channelIndex() == index) {
                return cell;
            }
        }
        return nullptr;
    }

    std::unique_ptr<PLFavoritesDao> favorites;
    std::unique_ptr<PLFavoritesChannelDao> favoritesChannels;
    PLDeviceInfoManager::DevicePtr device;
    std::shared_ptr<PLLiveModel> model;
};

// The stand-in for the screen's redraw: takes each pane's lock 30 times a second and counts the
// pictures it found (per pane, by list position at start).
class Redraw {
public:
    explicit Redraw(std::vector<std::shared_ptr<PLLiveCellBean>> cells)
        : cells_(std::move(cells)), counts_(cells_.size())
    {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                for (size_t i = 0; i < cells_.size(); ++i) {
                    if (cells_[i]->tryReadPicture(
                            [](const uint8_t *, const uint8_t *, const uint8_t *, int32_t, int32_t) {})) {
                        counts_[i].fetch_add(1);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(33));
            }
        });
    }
    ~Redraw()
    {
        stop_.store(true);
        thread_.join();
    }
    uint64_t drawn(size_t i) const { return counts_[i].load(); }

private:
    std::vector<std::shared_ptr<PLLiveCellBean>> cells_;
    std::vector<std::atomic<uint64_t>> counts_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace livetest
