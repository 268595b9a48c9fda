// Clips recorded from a live view: recorder-sim streams an ffmpeg-made clip, the SDK's encoded-frame
// callback hands every frame to a PLMp4 as the live pane does, and the 250 frames stored make a
// 10-second clip, starting with its first picture at 0, that ffprobe reads and ffmpeg decodes
// without a message. The callback's buffer is left as the player gave it.
#include "media/PLMp4.h"

#include "VoldexNetSDK.h"
#include "clip_fixture.h"
#include "media_fixture.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kClipFrames = 250; // 10 s at 25 fps
constexpr int32_t kRate = 25;

// What the frame callback does with each frame, as the live pane's recording does.
struct Recording {
    PLMp4 mp4;
    std::mutex mutex;
    std::condition_variable done;
    uint32_t stored = 0;
    uint32_t changedBuffers = 0;
    bool full = false;
};
Recording *g_recording = nullptr;

int32_t OnFrame(int32_t, tagVOLDEXParseVideoData *frame, int64_t, int64_t)
{
    Recording &r = *g_recording;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.full) {
            return 0;
        }
    }
    const std::vector<uint8_t> before(frame->pucData, frame->pucData + frame->ulDataLen);
    const bool stored = r.mp4.writeMP4Data(frame->pucData, frame->ulDataLen, static_cast<int32_t>(frame->ulVideoFormat),
                                           frame->ulFrameType == 0, static_cast<int64_t>(frame->ullTimeStamp));
    const bool changed = before != std::vector<uint8_t>(frame->pucData, frame->pucData + frame->ulDataLen);
    std::lock_guard<std::mutex> lock(r.mutex);
    r.changedBuffers += changed ? 1 : 0;
    if (stored && ++r.stored == kClipFrames) {
        r.full = true;
        r.done.notify_all();
    }
    return 0;
}

std::string HttpPort(const sim::SimProcess &recorder)
{
    for (const std::string &l : recorder.Lines()) {
        if (l.rfind("ready ", 0) == 0) {
            return l.substr(l.rfind(' ') + 1);
        }
    }
    return "";
}

struct LiveCase {
    const char *name;
    bool h265;
};

class LiveClip : public ::testing::TestWithParam<LiveCase> {};

TEST_P(LiveClip, TenSecondsFromTheFrameCallbackPassFfprobeAndDecodeCleanly)
{
    const LiveCase &c = GetParam();
    const std::string dir = cliptest::TestDir("plmp4-live");
    mediafix::ClipSpec spec;
    spec.h265 = c.h265;
    spec.seconds = 4;
    mediafix::Clip clip;
    std::string error;
    ASSERT_TRUE(mediafix::MakeClip(VOLDEX_FFMPEG, dir, spec, &clip, &error)) << error;

    sim::SimProcess recorder;
    ASSERT_TRUE(recorder.Start(VOLDEX_RECORDER_SIM,
                               {"--sdk-port", "0", "--http-port", "0", "--user", "admin", "--password", "pw-123",
                                "--channels", "4", "--media", clip.path, "--codec", c.h265 ? "h265" : "h264"}));
    const std::string http = HttpPort(recorder);
    ASSERT_FALSE(http.empty());

    static const bool sdkReady = VOLDEX_Init() == 1; // once per process
    ASSERT_TRUE(sdkReady);
    tagVOLDEXDeviceInfo device{};
    const int32_t user = VOLDEX_Login("127.0.0.1", static_cast<uint16_t>(std::stoi(http)), "admin", "pw-123", &device);
    ASSERT_GE(user, 0) << VOLDEX_GetLastError();

    const std::string path = dir + "/" + c.name + ".mp4";
    std::filesystem::remove(path);
    Recording recording;
    g_recording = &recording;
    ASSERT_TRUE(recording.mp4.openMP4File(QString::fromStdString(path), 320, 240, kRate));

    tagVOLDEXPreviewInfo info{};
    info.ulChannel = 1;
    info.ulStreamType = 1;
    info.ulLinkMode = 1;
    info.ulStartDelayMs = 300;
    info.ulPacketQueue = 500;
    const int32_t live = VOLDEX_RealPlay(user, &info, nullptr, 0);
    ASSERT_GT(live, 0) << VOLDEX_GetLastError();
    ASSERT_EQ(VOLDEX_SetParseVideoDataCallBack(live, OnFrame, 0), 1);
    {
        std::unique_lock<std::mutex> lock(recording.mutex);
        // Ten seconds of stream; the bound only ends a test whose stream never comes.
        EXPECT_TRUE(recording.done.wait_for(lock, std::chrono::seconds(120), [&] { return recording.full; }))
            << recording.stored << " frames stored";
    }
    EXPECT_EQ(VOLDEX_StopRealPlay(live), 1);
    EXPECT_EQ(VOLDEX_Logout(user), 1);
    EXPECT_TRUE(recording.mp4.closeMP4File());
    g_recording = nullptr;
    EXPECT_EQ(recording.changedBuffers, 0u) << "the player's frame buffers came back changed";

    const nlohmann::json probe = cliptest::Probe(path);
    ASSERT_TRUE(probe.is_object()) << "ffprobe refused " << path;
    ASSERT_EQ(probe["streams"].size(), 1u) << "one video stream, no audio track";
    const auto &video = probe["streams"][0];
    EXPECT_EQ(video["codec_type"], "video");
    EXPECT_EQ(video["codec_name"], c.h265 ? "hevc" : "h264");
    EXPECT_EQ(video["width"], 320);
    EXPECT_EQ(video["height"], 240);
    EXPECT_EQ(video["nb_read_frames"], std::to_string(kClipFrames));
    // The view joined the stream between two key frames and the frames before the first key frame
    // were dropped: the clip still starts with its first picture, at 0, and lasts as long as its
    // frames do (frames / rate, within one frame), the file as well as the track.
    constexpr double kFrame = 1.0 / kRate;
    const double frames = static_cast<double>(kClipFrames) / kRate;
    EXPECT_EQ(std::stod(video["start_time"].get<std::string>()), 0.0);
    const std::vector<int64_t> times = cliptest::VideoPacketTimesMs(path);
    ASSERT_EQ(times.size(), kClipFrames);
    EXPECT_EQ(times.front(), 0) << "ms, the first picture";
    EXPECT_NEAR(std::stod(video["duration"].get<std::string>()), frames, kFrame);
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), frames, kFrame);
    EXPECT_EQ(cliptest::DecodeErrors(path), "");
    EXPECT_EQ(recorder.Stop(), 0);
}

const LiveCase kLiveCases[] = {
    {"H264", false},
    {"H265", true},
};

INSTANTIATE_TEST_SUITE_P(PLMp4, LiveClip, ::testing::ValuesIn(kLiveCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
