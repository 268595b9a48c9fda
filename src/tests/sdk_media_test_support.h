// Shared fixture of the live-view and playback tests: a fresh SDK per test (VmpNetTest), a recorder
// simulated in this process with its media side streaming an ffmpeg-made clip, and the stream
// callbacks' records of what reached the application.
#ifndef SDK_MEDIA_TEST_SUPPORT_H
#define SDK_MEDIA_TEST_SUPPORT_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VoldexNetSDK.h"
#include "media_fixture.h"
#include "recorder_media.h"
#include "sdk_vmp_test_support.h"

// What the stream callbacks saw, across all handles.
struct StreamSeen {
    std::mutex mutex;
    std::vector<int32_t> handles; // every handle any callback received
    std::vector<int64_t> users;   // every user value
    std::vector<uint32_t> sourceKinds;
    std::vector<uint32_t> frameFormats;
    std::atomic<uint32_t> pictures{0};
    std::atomic<uint32_t> frames{0};
    std::atomic<uint32_t> packets{0};
    std::atomic<uint32_t> audio{0};

    void Reset();
    void Note(int32_t handle, int64_t user);
};
extern StreamSeen g_seen;

int32_t SeenSource(int32_t handle, uint8_t *data, uint32_t len, uint32_t kind, int64_t user, int64_t reserved);
int32_t SeenFrame(int32_t handle, tagVOLDEXParseVideoData *frame, int64_t user, int64_t reserved);
int32_t SeenPicture(int32_t handle, tagVOLDEXPictureData *pic, int64_t user, int64_t reserved);
int32_t SeenAudio(int32_t handle, tagVOLDEXAudioData *audio, int64_t user, int64_t reserved);

class SdkMediaTest : public VmpNetTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The clip every test streams: H.264, 320x240, 25 fps, 2 s, one key frame a second.
    static const mediafix::Clip &TestClip();
    // A recorder with the clip and the given recordings; the media side listens too.
    void StartRecorder(recsim::MediaConfig media = {});
    int32_t LoginUser();
    int32_t StartLive(int32_t user, uint32_t link, uint32_t channel = 1);
    static bool WaitPictures(uint32_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    static uint32_t LiveCount();
    static uint32_t VodCount();

    std::unique_ptr<recsim::RecorderSim> sim_;
    std::unique_ptr<recsim::RecorderMedia> media_;
};

// A local port that nobody listens on (bound a moment ago and closed).
uint16_t ClosedPort();

// Whether the operation codes (as a recorder saw them) hold op.
bool Contains(const std::vector<uint16_t> &ops, uint16_t op);

#endif // SDK_MEDIA_TEST_SUPPORT_H
