/*
 * Records what the stream callbacks deliver in the shared g_seen, and gives media tests a fixture
 * that streams a clip from a simulated recorder. A test calls StartRecorder first, then LoginUser,
 * which needs the running simulator, and then StartLive with the user it got. The Seen callbacks
 * fill g_seen while WaitPictures polls its picture count. The lists in g_seen are guarded by its
 * mutex, whereas the counters are raised outside it.
 */
#include "sdk_media_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "sdk_ctx.h"

StreamSeen g_seen;

void StreamSeen::Reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    handles.clear();
    users.clear();
    sourceKinds.clear();
    frameFormats.clear();
    pictures = 0;
    frames = 0;
    packets = 0;
    audio = 0;
}

void StreamSeen::Note(int32_t handle, int64_t user)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The cap bounds memory on long streams. The counters go on past it, so list sizes are no
    // substitute for them. Both lists grow together, so one index means one call in each.
    if (handles.size() < 10000) {
        handles.push_back(handle);
        users.push_back(user);
    }
}

int32_t SeenSource(int32_t handle, uint8_t *, uint32_t, uint32_t kind, int64_t user, int64_t)
{
    g_seen.Note(handle, user);
    {
        // Note has already released this mutex, which is not recursive, so it must not be called
        // with the lock held. Since handles also collects calls from the other callbacks, an index
        // in sourceKinds need not match one in handles.
        std::lock_guard<std::mutex> lock(g_seen.mutex);
        if (g_seen.sourceKinds.size() < 10000) {
            g_seen.sourceKinds.push_back(kind);
        }
    }
    ++g_seen.packets;
    return 0;
}

int32_t SeenFrame(int32_t handle, tagVOLDEXParseVideoData *frame, int64_t user, int64_t)
{
    g_seen.Note(handle, user);
    {
        std::lock_guard<std::mutex> lock(g_seen.mutex);
        if (g_seen.frameFormats.size() < 10000) {
            g_seen.frameFormats.push_back(frame->ulVideoFormat);
        }
    }
    ++g_seen.frames;
    return 0;
}

int32_t SeenPicture(int32_t handle, tagVOLDEXPictureData *, int64_t user, int64_t)
{
    g_seen.Note(handle, user);
    // Raised after Note, so once WaitPictures sees n pictures, their handles and users are already
    // stored, up to the cap.
    ++g_seen.pictures;
    return 0;
}

int32_t SeenAudio(int32_t handle, tagVOLDEXAudioData *, int64_t user, int64_t)
{
    g_seen.Note(handle, user);
    ++g_seen.audio;
    return 0;
}

void SdkMediaTest::SetUp()
{
    // Cleared before the base set-up, so counts from an earlier test cannot satisfy a wait in this
    // one.
    g_seen.Reset();
    VmpNetTest::SetUp();
}

void SdkMediaTest::TearDown()
{
    // The SDK first: its ports stop reading before the simulator stops sending.
    VmpNetTest::TearDown();
    media_.reset();
    sim_.reset();
}

const mediafix::Clip &SdkMediaTest::TestClip()
{
    // Built once per process and shared by later tests. A failure is kept too, and StartRecorder
    // then stops on the empty stream.
    static const mediafix::Clip clip = [] {
        mediafix::ClipSpec spec;
        spec.seconds = 2;
        mediafix::Clip c;
        std::string error;
        EXPECT_TRUE(mediafix::MakeClip(VOLDEX_FFMPEG, std::string(VOLDEX_TEST_TMPDIR) + "/media", spec, &c, &error))
            << error;
        return c;
    }();
    return clip;
}

void SdkMediaTest::StartRecorder(recsim::MediaConfig media)
{
    if (media.annexB.empty()) {
        media.annexB = TestClip().annexB;
        ASSERT_FALSE(media.annexB.empty()) << "no clip to stream";
    }
    // The simulator comes first because media_ is built on a reference to it; TearDown destroys
    // them in the opposite order. A failed ASSERT here only leaves this function, so the calling
    // test goes on unless it checks.
    sim_ = StartSim(SimConfig());
    media_ = std::make_unique<recsim::RecorderMedia>(*sim_, std::move(media));
    std::string error;
    ASSERT_TRUE(media_->Start(&error)) << error;
}

int32_t SdkMediaTest::LoginUser()
{
    return Login(*sim_);
}

int32_t SdkMediaTest::StartLive(int32_t user, uint32_t link, uint32_t channel)
{
    tagVOLDEXPreviewInfo info{};
    info.ulChannel = channel;
    info.ulStreamType = 1;
    info.ulLinkMode = link;
    info.ulStartDelayMs = 300;
    info.ulPacketQueue = 500;
    return VOLDEX_RealPlay(user, &info, nullptr, 0);
}

bool SdkMediaTest::WaitPictures(uint32_t n, std::chrono::milliseconds timeout)
{
    return WaitFor([n] { return g_seen.pictures.load() >= n; }, timeout);
}

uint32_t SdkMediaTest::LiveCount()
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    SDK_ReadLock(&ctx->stLiveLock);
    const uint32_t n = ctx->ulLiveCount;
    SDK_Unlock(&ctx->stLiveLock);
    return n;
}

uint32_t SdkMediaTest::VodCount()
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    SDK_ReadLock(&ctx->stVodLock);
    const uint32_t n = ctx->ulVodCount;
    SDK_Unlock(&ctx->stVodLock);
    return n;
}

uint16_t ClosedPort()
{
    // Port 0 in the zeroed address lets the system pick a free port, which getsockname reads back.
    // Once closed, nothing listens there, but the system may hand the port out again, so it should
    // be used soon.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

bool Contains(const std::vector<uint16_t> &ops, uint16_t op)
{
    return std::find(ops.begin(), ops.end(), op) != ops.end();
}
