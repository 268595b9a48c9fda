#pragma once
// Playback against a recorder-sim process: a recorder with an H.264 fixture and recordings of ten
// minutes five minutes apart, one logged-in device in the shared device manager with its channel in
// the shared channel list, a fixed clock (12:00 of the recordings' day, the test main's time zone)
// and Wi-Fi reachability.

#include "DeviceSimSupport.h"

#include "devices/PLChannelInfoBean.h"
#include "devices/PLChannelInfoManger.h"
#include "devices/PLDeviceInfoBean.h"
#include "devices/PLDeviceInfoManager.h"
#include "devices/PLLocalDeviceInfoBean.h"
#include "devices/PLSDK.h"
#include "foundation/PLPublicUtil.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/TOBRNetworkUtil.h"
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
        PLChannelInfoManger::sharedInstance().addChannelInfoList({channel});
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

} // namespace playtest
