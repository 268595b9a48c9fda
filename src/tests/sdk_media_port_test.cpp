// Local media ports of recorder live views and playbacks (the fixed range 10000 - 29999).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sdk_client.h"
#include "sdk_live_list.h"
#include "sdk_ports.h"
#include "sdk_test_support.h"
#include "sdk_vod_list.h"

namespace {

// Holds a TCP port of the wildcard address, listening, for the life of the object.
class HeldPort {
public:
    explicit HeldPort(uint16_t port)
    {
        // A constructor cannot return a failure, so the outcome of socket, bind and listen is
        // folded into held_, stopping at the first that fails. Tests assert held() before they
        // count on the port being taken.
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(port);
        held_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 && listen(fd_, 1) == 0;
    }
    ~HeldPort()
    {
        // After a failed bind or listen there is still a descriptor to close; only a failed
        // socket() leaves -1.
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

class SdkMediaPorts : public SdkTest {
protected:
    // Gives 0 when no record came back, so the caller's comparison with a real port fails as well
    // instead of a null pointer being read.
    uint32_t AddLivePort(SDK_USER_CB_S *user)
    {
        SDK_LIVE_CB_S *live = nullptr;
        EXPECT_EQ(0u, SDK_AddLiveCB(user, &live));
        return live != nullptr ? live->ulLocalMediaPort : 0;
    }
};

// The cursor ends one step past the last port given out: 10004 is held, so the third view gets
// 10006 and the cursor stands at 10006 + 2 = 10008.
TEST_F(SdkMediaPorts, ConsecutiveLiveViewsGetAscendingEvenPortsSkippingAHeldOne)
{
    HeldPort held(10004);
    ASSERT_TRUE(held.held());
    SDK_USER_CB_S *user = AddUser(SDK_PROTOCOL_VMP, 100000001);
    EXPECT_EQ(10000u, AddLivePort(user));
    EXPECT_EQ(10002u, AddLivePort(user));
    EXPECT_EQ(10006u, AddLivePort(user));
    EXPECT_EQ(10008u, Ctx()->ulLivePortCursor);
}

TEST_F(SdkMediaPorts, LiveRangeStartsOverAfter19998)
{
    SDK_USER_CB_S *user = AddUser(SDK_PROTOCOL_UNKNOWN, 100000001); // undetermined: spoken to as a recorder
    // 19998 is the last even port below the playback range, so the step to 20000 has to wrap to
    // 10000.
    Ctx()->ulLivePortCursor = 19998;
    EXPECT_EQ(19998u, AddLivePort(user));
    EXPECT_EQ(10000u, AddLivePort(user));
}

TEST_F(SdkMediaPorts, NoFreePortLeftGives24AndReleasesThePlayerPort)
{
    // The search starts at the held 19998 and is expected to fail there, not to wrap to 10000
    // within the same call.
    HeldPort held(19998);
    ASSERT_TRUE(held.held());
    SDK_USER_CB_S *user = AddUser(SDK_PROTOCOL_VMP, 100000001);
    Ctx()->ulLivePortCursor = 19998;
    SDK_LIVE_CB_S *live = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(24u, SDK_AddLiveCB(user, &live));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("SDK_GetFreeXpPort failed"));
    // A failed add must leave nothing behind: no counted live view and no player port still
    // allocated.
    EXPECT_EQ(0u, Ctx()->ulLiveCount);
    EXPECT_TRUE(FakePlayer::allocated.empty());
}

TEST_F(SdkMediaPorts, PlaybacksUseTheirOwnRange)
{
    SDK_USER_CB_S *user = AddUser(SDK_PROTOCOL_VMP, 100000001);
    SDK_VOD_CB_S *vod = nullptr;
    ASSERT_EQ(0u, SDK_AddVodCB(user, &vod));
    EXPECT_EQ(20000u, vod->ulLocalMediaPort);
    ASSERT_EQ(0u, SDK_AddVodCB(user, &vod));
    EXPECT_EQ(20002u, vod->ulLocalMediaPort);
    Ctx()->ulVodPortCursor = 29998;
    ASSERT_EQ(0u, SDK_AddVodCB(user, &vod));
    EXPECT_EQ(29998u, vod->ulLocalMediaPort);
    ASSERT_EQ(0u, SDK_AddVodCB(user, &vod));
    EXPECT_EQ(20000u, vod->ulLocalMediaPort);

    // No port left: the probe's own code.
    HeldPort held(29998);
    ASSERT_TRUE(held.held());
    Ctx()->ulVodPortCursor = 29998;
    EXPECT_EQ(9u, SDK_AddVodCB(user, &vod));
}

TEST_F(SdkMediaPorts, ProbeBindsTheFirstFreeEvenPortAndKeepsItsSocket)
{
    HeldPort held(10000);
    ASSERT_TRUE(held.held());
    uint16_t port = 0;
    int fd = -1;
    ASSERT_EQ(0u, SDK_BindFreePort(SDK_PORT_KIND_TCP, 10000, 10010, &port, &fd));
    EXPECT_EQ(10002u, port);
    EXPECT_GE(fd, 0);
    // The caller owns the returned socket and closes it before the next probe overwrites fd.
    close(fd);
    ASSERT_EQ(0u, SDK_BindFreePort(SDK_PORT_KIND_UDP, 10000, 10010, &port, &fd));
    EXPECT_EQ(10000u, port); // UDP 10000 is free: only TCP is held
    close(fd);
    // Free ports remain in this range, so the 9 comes from the kind 2. The next call gets 9
    // because 10000, the only even port in 10000 - 10001, is held.
    EXPECT_EQ(9u, SDK_BindFreePort(2, 10000, 10010, &port, &fd));
    EXPECT_EQ(9u, SDK_GetFreeXpPort(SDK_PORT_KIND_TCP, 10000, 10001, &port));
    EXPECT_EQ(5u, SDK_GetFreeXpPort(SDK_PORT_KIND_TCP, 10000, 10010, nullptr));
}

} // namespace
