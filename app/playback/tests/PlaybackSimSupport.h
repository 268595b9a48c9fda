#pragma once
// Playback against a recorder-sim process: a recorder with an H.264 fixture and recordings of ten
// minutes five minutes apart, one logged-in device in the shared device manager with its channel in
// the shared channel list, a fixed clock (12:00 of the recordings' day, the test main's time zone)
// and Wi-Fi reachability.

#include "DeviceSimSupport.h"

#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLChannelInfoManger.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "devices/model/PLLocalDeviceInfoBean.h"
#include "devices/model/PLSDK.h"
#include "foundation/PLPublicUtil.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/PLTimerSource.h"
#include "foundation/TOBRNetworkUtil.h"
#include "playback/model/PLRecordingsController.h"
#include "playback/screens/PLTimeLineView.h"
#include "foundation/testing/AppTestSupport.h"
#include "media_fixture.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace playtest {

// Bound that only ends a test whose event never comes.
inline constexpr int kEventWaitMs = 90000;

// 2026-03-10 in the test's zone; recordings from 03:55, ten minutes each, every fifteen minutes.
inline QDateTime at(int hour, int minute, int second = 0, int dayOffset = 0)
{
    return QDateTime(QDate(2026, 3, 10).addDays(dayOffset), QTime(hour, minute, second), SystemEnvironment::timeZone());
}
inline constexpr uint32_t kRecordingSeconds = 600;
inline constexpr uint32_t kGapSeconds = 300;
inline uint32_t secs(const QDateTime &date)
{
    return static_cast<uint32_t>(date.toSecsSinceEpoch());
}

inline mediafix::Clip clip(const mediafix::ClipSpec &spec)
{
    const std::string dir = (apptest::tempRoot() + QStringLiteral("/playback-clips")).toStdString();
    std::filesystem::create_directories(dir);
    mediafix::Clip made;
    std::string error;
    EXPECT_TRUE(mediafix::MakeClip(VOLDEX_FFMPEG, dir, spec, &made, &error)) << error;
    return made;
}

class PlaybackSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(devtest::sdkReady());
        SystemEnvironment::setFixedNow(at(12, 0));
        TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kReachableViaWiFi);
    }
    void TearDown() override
    {
        if (device) {
            PLSDK::logout(device.get());
        }
        PLDeviceInfoManager::sharedInstance().setDeviceInfoList({});
        if (device) {
            PLChannelInfoManger::sharedInstance().deleteChannelInfoListByDeviceId(device->deviceId());
        }
        recorder.stop();
        TOBRNetworkUtil::setStatusOverride(std::nullopt);
        SystemEnvironment::reset();
    }

    // The recorder with `count` recordings from 03:55 and the clip; the device logged in.
    void startRecorder(uint32_t count, const mediafix::ClipSpec &spec = {}, std::vector<std::string> extra = {})
    {
        const mediafix::Clip media = clip(spec);
        std::vector<std::string> args = {"--channels",
                                         "1",
                                         "--media",
                                         media.path,
                                         "--codec",
                                         spec.h265 ? "h265" : "h264",
                                         "--fps",
                                         std::to_string(spec.fps),
                                         "--recordings",
                                         std::to_string(count),
                                         "--recording-start",
                                         std::to_string(secs(at(3, 55))),
                                         "--recording-seconds",
                                         std::to_string(kRecordingSeconds),
                                         "--recording-gap",
                                         std::to_string(kGapSeconds)};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(recorder.startRecorder(args));
        const uint16_t loginPort = recorder.loginPort();
        ASSERT_NE(loginPort, 0);
        auto local = std::make_shared<PLLocalDeviceInfoBean>();
        local->setRowid(7);
        local->setDeviceName(QStringLiteral("recorder"));
        local->setIp(QStringLiteral("127.0.0.1"));
        local->setPort(loginPort);
        local->setDeviceUserName(QStringLiteral("admin"));
        local->setPassword(QLatin1String(devtest::kDevicePassword));
        device = std::make_shared<PLDeviceInfoBean>();
        device->setLocalDeviceInfo(local);
        PLSDK::localLogin(device.get());
        ASSERT_TRUE(device->isDeviceOnLine()) << device->lastErrorCode();
        PLDeviceInfoManager::sharedInstance().setDeviceInfoList({device});
        std::vector<std::shared_ptr<PLChannelInfoBean>> channels;
        PLSDK::queryChannerList(channels, device.get());
        ASSERT_FALSE(channels.empty());
        channel = channels.front();
        PLChannelInfoManger::sharedInstance().addChannelInfoList(channels);
    }

    size_t count(const std::string &prefix) const { return recorder.count(prefix); }
    std::vector<std::string> lines(const std::string &prefix) const { return recorder.lines(prefix); }
    // Runs the event loop until the recorder printed n lines of the prefix.
    bool waitCount(const std::string &prefix, size_t n)
    {
        return apptest::waitUntil([&] { return count(prefix) >= n; }, kEventWaitMs);
    }
    // "recording search ch 1 begin A end B" of two dates.
    static std::string search(const QDateTime &begin, const QDateTime &end)
    {
        return "recording search ch 1 begin " + std::to_string(secs(begin)) + " end " + std::to_string(secs(end));
    }
    // The suffix of "playback open ch 1 stream N begin A end B".
    static std::string opened(const QDateTime &begin, const QDateTime &end)
    {
        return " begin " + std::to_string(secs(begin)) + " end " + std::to_string(secs(end));
    }
    static bool endsWith(const std::string &line, const std::string &tail)
    {
        return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    }

    devtest::SimDevice recorder;
    std::shared_ptr<PLDeviceInfoBean> device;
    std::shared_ptr<PLChannelInfoBean> channel;
};

// The playback logic over a ruler of 8 x 48 pixels with manual timers, and what the recorder
// printed of its streams.
class PlaybackLogicSim : public PlaybackSim {
protected:
    void TearDown() override
    {
        controller.reset(); // stops the playback before the recorder goes
        ruler.reset();
        PlaybackSim::TearDown();
    }

    // The logic over a ruler of 8 x 48 pixels, entered from an alarm at the time.
    void enterFromAlarm(const QDateTime &alarm)
    {
        ruler = std::make_unique<PLTimeLineView>();
        ruler->resize(384, 64);
        ruler->setHalfHourWidth(48);
        controller = std::make_unique<PLRecordingsController>(ruler.get(), &timers);
        controller->initTime();
        controller->startPlayback(channel, alarm.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        controller->viewWillAppear(); // the screen comes on
    }

    // Waits for the n-th open and the start of that playback; the open's line.
    std::string waitStarted(size_t n)
    {
        EXPECT_TRUE(waitCount("playback open ch 1", n));
        const auto opens = lines("playback open ch 1");
        EXPECT_GE(opens.size(), n);
        if (opens.size() < n) {
            return {};
        }
        const std::string stream = opens[n - 1].substr(std::string("playback open ch 1 stream ").size());
        const std::string id = stream.substr(0, stream.find(' '));
        EXPECT_TRUE(waitCount("playback control stream " + id + " code 9 ", 1));
        return opens[n - 1];
    }

    // The start's completion has come back: the ruler waits for the first picture.
    void waitFirstPicture()
    {
        ASSERT_TRUE(apptest::waitUntil([&] { return controller->awaitingFirstImage(); }, kEventWaitMs));
        ASSERT_TRUE(apptest::waitUntil(
            [&] {
                timers.fire(QLatin1String(PLRecordingsController::kPlayerTimer));
                return !controller->awaitingFirstImage();
            },
            kEventWaitMs));
        ASSERT_TRUE(timers.isScheduled(QLatin1String(PLRecordingsController::kTimeLineTimer)));
    }

    // "playback control stream N code C value V" lines of the stream that the open line names.
    std::vector<std::string> controlsOf(const std::string &openLine)
    {
        const std::string stream = openLine.substr(std::string("playback open ch 1 stream ").size());
        return lines("playback control stream " + stream.substr(0, stream.find(' ')) + " ");
    }

    // Pans the ruler so its centre shows the date, and ends the drag.
    void dragTo(const QDateTime &date)
    {
        const double step = *controller->xOffsetFromAbsDate(date) - ruler->xOffset();
        ruler->handlePan(PLTimeLineView::kStateBegan, step);
        ruler->handlePan(PLTimeLineView::kStateEnded, 0);
    }

    // Bars and listed files match one for one.
    void expectBarsMatchTheList()
    {
        const auto &files = controller->videoRecordList();
        const auto &bars = ruler->videoRecordList();
        ASSERT_EQ(bars.size(), 2 * files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            const QDateTime start = PLPublicUtil::getDateWithTime(files[i]->startTime);
            const QDateTime stop = PLPublicUtil::getDateWithTime(files[i]->stopTime);
            EXPECT_DOUBLE_EQ(bars[2 * i], *controller->xOffsetFromAbsDate(start)) << i;
            EXPECT_DOUBLE_EQ(bars[2 * i + 1], start.secsTo(stop) * 48.0 / 3600) << i;
        }
        for (size_t i = 1; i < files.size(); ++i) {
            EXPECT_LT(PLPublicUtil::getDateWithTime(files[i - 1]->startTime),
                      PLPublicUtil::getDateWithTime(files[i]->startTime))
                << "no file listed twice";
        }
    }

    PLManualTimerSource timers;
    std::unique_ptr<PLTimeLineView> ruler;
    std::unique_ptr<PLRecordingsController> controller;
};

} // namespace playtest
