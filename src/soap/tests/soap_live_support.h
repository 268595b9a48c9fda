// Shared parts of the camera live-view tests: what the player hands out, and a fixture with a
// logged-in camera user whose simulator streams an H.264 or H.265 clip.
#ifndef SOAP_LIVE_SUPPORT_H
#define SOAP_LIVE_SUPPORT_H

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "SOAP_IF.h"
#include "mw_sdk_xp_client.h"
#include "player_sdk_func.h"
#include "sdk_live_list.h"
#include "soap_test_support.h"

namespace soaptest {

// What the player hands out (one sink for the process: the player keeps 32 bits of user value).
struct Sink {
    std::mutex mu;
    std::condition_variable cv;
    size_t frames = 0, keyFrames = 0, pictures = 0;
    uint32_t format = 0, width = 0, height = 0;

    static Sink &Get()
    {
        static Sink *s = new Sink;
        return *s;
    }
    void Reset()
    {
        std::lock_guard<std::mutex> g(mu);
        frames = keyFrames = pictures = 0;
        format = width = height = 0;
    }
    static int32_t OnParsed(uint32_t, tagVOLDEXParseVideoData *d, int64_t, int64_t)
    {
        Sink &s = Get();
        std::lock_guard<std::mutex> g(s.mu);
        ++s.frames;
        s.keyFrames += d->ulFrameType == 0 ? 1 : 0;
        s.format = d->ulVideoFormat;
        s.cv.notify_all();
        return 0;
    }
    static int32_t OnPicture(uint32_t, tagVOLDEXPictureData *p, int64_t, int64_t)
    {
        Sink &s = Get();
        std::lock_guard<std::mutex> g(s.mu);
        ++s.pictures;
        s.width = p->ulPicWidth;
        s.height = p->ulPicHeight;
        s.cv.notify_all();
        return 0;
    }
    bool WaitFrames(size_t n, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lk(mu);
        return cv.wait_for(lk, timeout, [&] { return frames >= n; });
    }
    bool WaitPictures(size_t n, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lk(mu);
        return cv.wait_for(lk, timeout, [&] { return pictures >= n; });
    }
};

// A live record of the user as the SDK's live start fills it; null when none could be added.
inline SDK_LIVE_CB_S *NewLiveOf(SDK_USER_CB_S *user, uint32_t streamType, uint32_t linkMode)
{
    SDK_LIVE_CB_S *live = nullptr;
    EXPECT_EQ(0u, SDK_AddLiveCB(user, &live));
    if (live != nullptr) {
        live->ulStreamType = streamType;
        live->ulLinkMode = linkMode;
        live->ulLocalIP = user->ulLocalIP;
    }
    return live;
}

struct LiveCase {
    const char *name;
    camsim::Codec codec;
    uint32_t format;
};

class CameraLiveBase : public CameraTest, public ::testing::WithParamInterface<LiveCase> {
protected:
    camsim::Config SimConfig() override
    {
        camsim::Config cfg = CameraTest::SimConfig();
        cfg.codec = GetParam().codec;
        cfg.annexB = MakeClip(cfg.codec);
        return cfg;
    }
    void SetUp() override
    {
        Sink::Get().Reset();
        MW_SDK_XP_ResetLiveHandles(); // as in a process of its own
        CameraTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_GT(Login("cam-pass1", &user_), 0);
    }
    SDK_LIVE_CB_S *NewLive(uint32_t streamType, uint32_t linkMode) { return NewLiveOf(user_, streamType, linkMode); }
    // Starts the live view of camera stream 1 over link mode 1 (TCP) or 0 (UDP): its parsed frames
    // reach the sink, and with pictures its decoded pictures too.
    void StartLive(uint32_t linkMode, bool pictures, SDK_LIVE_CB_S **live, int32_t *handle)
    {
        *live = NewLive(1, linkMode);
        ASSERT_NE(nullptr, *live);
        ASSERT_EQ(0u, XPlayer_SetParseVideoDataCB((*live)->ulPlayerPort, Sink::OnParsed, 1, nullptr));
        if (pictures) {
            ASSERT_EQ(0u, XPlayer_SetDecodeVideoMediaDataCB((*live)->ulPlayerPort, Sink::OnPicture, 1, nullptr));
        }
        ASSERT_EQ(0u, SOAP_RealPlay(user_, *live, handle));
    }
    SDK_USER_CB_S *user_ = nullptr;
};

} // namespace soaptest

#endif // SOAP_LIVE_SUPPORT_H
