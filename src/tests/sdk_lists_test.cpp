// Users, live views, playbacks, searches with their found files, voice talk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sdk_alloc_hook.h"
#include "sdk_convert.h"
#include "sdk_live_list.h"
#include "sdk_talk_list.h"
#include "sdk_test_support.h"
#include "sdk_user.h"
#include "sdk_user_life.h"
#include "sdk_vod_find.h"
#include "sdk_vod_list.h"

namespace {

using SdkUsers = SdkTest;

TEST_F(SdkUsers, CreatedUsersAreFoundByIdNewestFirst)
{
    SDK_USER_CB_S *a = AddUser(SDK_PROTOCOL_VMP, 100000001);
    SDK_USER_CB_S *b = AddUser(SDK_PROTOCOL_IPC, 100000002);
    EXPECT_EQ(2u, Ctx()->ulUserCount);
    // New records go in at the head, so the first link belongs to b although a was created
    // earlier. The lookups below show that the position does not matter for finding a user.
    EXPECT_EQ(&b->stLinks, Ctx()->stUserList.pstNext);
    SDK_USER_CB_S *found = nullptr;
    ASSERT_EQ(0u, SDK_FindUserCB(100000001, &found));
    EXPECT_EQ(a, found);
    ASSERT_EQ(0u, SDK_FindUserCB(100000002, &found));
    EXPECT_EQ(b, found);
    // An unknown ID gives 104, while a null output pointer gives 5 even for an ID that exists.
    EXPECT_EQ(104u, SDK_FindUserCB(100000003, &found));
    EXPECT_EQ(5u, SDK_FindUserCB(100000001, nullptr));
}

// A login still under way (ID 0) is not handed out by number.
TEST_F(SdkUsers, LoginInProgressIsNotFound)
{
    AddUser(SDK_PROTOCOL_VMP, 0);
    SDK_USER_CB_S *found = nullptr;
    // The list does hold a record whose ID equals the number asked for, so a plain comparison
    // would find it; 0 has to be refused as such.
    EXPECT_EQ(104u, SDK_FindUserCB(0, &found));
}

struct LogoutMarkCase {
    const char *name;
    uint32_t protocol;
};

// Found by GoogleTest through the argument's namespace. Without it a failing case would be shown
// as the raw bytes of the struct, including a pointer value.
void PrintTo(const LogoutMarkCase &c, std::ostream *os)
{
    *os << c.name;
}

class LogoutMark : public SdkTest, public ::testing::WithParamInterface<LogoutMarkCase> {};

// A user being logged out is refused with 104 while its record is still in the list, whatever
// its protocol.
TEST_P(LogoutMark, MarkedUserIsRefusedWith104)
{
    const LogoutMarkCase &c = GetParam();
    SDK_USER_CB_S *user = AddUser(c.protocol, 100000010);
    // The mark alone must block the lookup: the ID stays as it was and the record is neither
    // unlinked nor freed, as the count of 1 below confirms.
    SDK_MarkLogout(user);
    SDK_USER_CB_S *found = nullptr;
    EXPECT_EQ(104u, SDK_FindUserCB(100000010, &found));
    EXPECT_EQ(nullptr, found);
    EXPECT_EQ(1u, Ctx()->ulUserCount);
}

INSTANTIATE_TEST_SUITE_P(Protocols, LogoutMark,
                         ::testing::Values(LogoutMarkCase{"RecorderLoggedOut", SDK_PROTOCOL_VMP},
                                           LogoutMarkCase{"CameraLoggedOut", SDK_PROTOCOL_IPC},
                                           LogoutMarkCase{"UndeterminedLoggedOut", SDK_PROTOCOL_UNKNOWN}),
                         [](const auto &info) { return std::string(info.param.name); });

// The link must stay the first member: the close function gets a pointer to the link and casts it
// back to the whole FakeConn. The counter belongs to the test, so it can still be read after the
// connection has deleted itself.
struct FakeConn {
    SDK_CONN_LINK_S link;
    int *closed;
};

TEST_F(SdkUsers, FreeClosesEveryConnectionAndUnlinksTheUser)
{
    SDK_USER_CB_S *keep = AddUser(SDK_PROTOCOL_VMP, 100000001);
    SDK_USER_CB_S *gone = AddUser(SDK_PROTOCOL_VMP, 100000002);
    int closed = 0;
    for (int i = 0; i < 3; ++i) {
        auto *conn = new FakeConn{};
        conn->closed = &closed;
        // Closing also frees the connection, so its link must not be read after this call. A walk
        // over the list has to move on from a connection before closing it.
        conn->link.pfnClose = [](SDK_CONN_LINK_S *c) {
            auto *fake = reinterpret_cast<FakeConn *>(c);
            ++*fake->closed;
            delete fake;
        };
        SDK_ListInsertTail(&gone->pstVmp->stConnList, &conn->link.stLinks);
        // The insert call sees just the list and the link, so the user's connection count is kept
        // in step by hand.
        ++gone->pstVmp->lConnCount;
    }
    // Three connections give three closes, and each deletes its own object, so a second close of
    // the same one would touch freed memory. The other user must stay in the list and be found.
    EXPECT_EQ(0u, SDK_FreeUserCB(gone));
    EXPECT_EQ(3, closed);
    EXPECT_EQ(1u, Ctx()->ulUserCount);
    SDK_USER_CB_S *found = nullptr;
    EXPECT_EQ(104u, SDK_FindUserCB(100000002, &found));
    ASSERT_EQ(0u, SDK_FindUserCB(100000001, &found));
    EXPECT_EQ(keep, found);
    EXPECT_EQ(5u, SDK_FreeUserCB(nullptr));
}

TEST_F(SdkUsers, CreateWithoutMemoryLeavesTheListUnchanged)
{
    // Every allocation that goes through the hook now fails. The hook stays until it is replaced,
    // so it is taken out right after the call and before anything else needs memory.
    SDK_SetCallocHook([](size_t, size_t) -> void * { return nullptr; });
    SDK_USER_CB_S *user = nullptr;
    testing::internal::CaptureStdout();
    const uint32_t rc = SDK_CreateUserCB(&user);
    const std::string out = testing::internal::GetCapturedStdout();
    SDK_SetCallocHook(nullptr);
    EXPECT_EQ(12u, rc);
    EXPECT_NE(std::string::npos, out.find("pstUserCB malloc memory err"));
    EXPECT_EQ(0u, Ctx()->ulUserCount);
    // Memory is available again here, so the 5 comes from the null output pointer.
    EXPECT_EQ(5u, SDK_CreateUserCB(nullptr));
}

using SdkLiveViews = SdkTest;

TEST_F(SdkLiveViews, NodesAreFoundByHandlePortAndStream)
{
    SDK_USER_CB_S *user = AddUser(SDK_PROTOCOL_IPC, 100000001);
    SDK_LIVE_CB_S *live = nullptr;
    ASSERT_EQ(0u, SDK_AddLiveCB(user, &live));
    // A new live view has no stream yet, marked by -1 because 0 and above can be real stream
    // numbers. It copies the user's ID and has its player port already, but its handle stays 0
    // until the start succeeds.
    EXPECT_EQ(-1, live->lRmStream);
    EXPECT_EQ(100000001u, live->ulUserID);
    EXPECT_EQ(0u, live->ulLocalMediaPort); // IP cameras get their media through RTSP
    EXPECT_EQ(1u, Ctx()->ulLiveCount);

    SDK_LIVE_CB_S *found = nullptr;
    // Still starting: handle 0 is not found by handle.
    EXPECT_EQ(153u, SDK_FindLiveCB(0, &found));
    // The test fills in the handle and stream itself, since adding the node does not. The port is
    // the one the fake player gave out, so all three keys lead to the same node.
    live->ulLiveHandle = 7;
    live->lRmStream = 3;
    ASSERT_EQ(0u, SDK_FindLiveCB(7, &found));
    EXPECT_EQ(live, found);
    ASSERT_EQ(0u, SDK_FindLiveCBByPort(live->ulPlayerPort, &found));
    EXPECT_EQ(live, found);
    ASSERT_EQ(0u, SDK_FindLiveCBByStream(3, &found));
    EXPECT_EQ(live, found);
    EXPECT_EQ(153u, SDK_FindLiveCB(8, &found));
    EXPECT_EQ(153u, SDK_FindLiveCBByPort(99, &found));
    EXPECT_EQ(153u, SDK_FindLiveCBByStream(4, &found));
    EXPECT_EQ(5u, SDK_FindLiveCB(7, nullptr));
}

TEST_F(SdkLiveViews, DeleteReleasesThePlayerPortAndIgnoresAbsentHandles)
{
    SDK_USER_CB_S *user = AddUser(SDK_PROTOCOL_IPC, 100000001);
    SDK_LIVE_CB_S *live = nullptr;
    ASSERT_EQ(0u, SDK_AddLiveCB(user, &live));
    live->ulLiveHandle = 200000001;
    // Saved now because the delete frees the node, and the port is needed afterwards to check what
    // went back to the player.
    const uint32_t port = live->ulPlayerPort;

    // Deleting an unknown handle reports success, unlike finding one, which gives 153. The count
    // and the list of freed ports show that nothing was touched.
    EXPECT_EQ(0u, SDK_DelLiveCB(200000099));
    EXPECT_EQ(1u, Ctx()->ulLiveCount);
    EXPECT_TRUE(FakePlayer::freed.empty());

    EXPECT_EQ(0u, SDK_DelLiveCB(200000001));
    EXPECT_EQ(0u, Ctx()->ulLiveCount);
    EXPECT_EQ(std::vector<uint32_t>{port}, FakePlayer::freed);
    SDK_LIVE_CB_S *found = nullptr;
    EXPECT_EQ(153u, SDK_FindLiveCB(200000001, &found));
}

TEST_F(SdkLiveViews, NoPlayerPortGives400AndNoNode)
{
    FakePlayer::refuseGetPort = true;
    SDK_USER_CB_S *user = AddUser(SDK_PROTOCOL_VMP, 100000001);
    SDK_LIVE_CB_S *live = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(400u, SDK_AddLiveCB(user, &live));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("XPlayer_GetPort failed"));
    EXPECT_EQ(0u, Ctx()->ulLiveCount);
    // The player still refuses ports here, so getting 5 and not 400 shows that the arguments are
    // checked before a port is requested.
    EXPECT_EQ(5u, SDK_AddLiveCB(nullptr, &live));
    EXPECT_EQ(5u, SDK_AddLiveCB(user, nullptr));
}

TEST_F(SdkLiveViews, OutOfMemoryGives12)
{
    // The user is created before the hook goes in, because its own record needs memory too.
    SDK_USER_CB_S *user = AddUser(SDK_PROTOCOL_IPC, 100000001);
    SDK_SetCallocHook([](size_t, size_t) -> void * { return nullptr; });
    SDK_LIVE_CB_S *live = nullptr;
    SDK_VOD_CB_S *vod = nullptr;
    const uint32_t liveRc = SDK_AddLiveCB(user, &live);
    const uint32_t vodRc = SDK_AddVodCB(user, &vod);
    SDK_SetCallocHook(nullptr);
    EXPECT_EQ(12u, liveRc);
    EXPECT_EQ(12u, vodRc);
    // The node's memory is obtained before the player port, so a failed allocation leaves no port
    // to give back.
    EXPECT_TRUE(FakePlayer::allocated.empty());
}

using SdkPlaybacks = SdkTest;

TEST_F(SdkPlaybacks, NodesAreFoundByHandleAndPortAndDeleted)
{
    SDK_USER_CB_S *user = AddUser(SDK_PROTOCOL_IPC, 100000001);
    SDK_VOD_CB_S *vod = nullptr;
    ASSERT_EQ(0u, SDK_AddVodCB(user, &vod));
    SDK_VOD_CB_S *found = nullptr;
    // As with live views, a playback whose handle is still 0 is not found by handle. The code for
    // a missing playback is 251, where live views use 153.
    EXPECT_EQ(251u, SDK_FindVodCB(0, &found));
    vod->ulVodHandle = 300000001;
    ASSERT_EQ(0u, SDK_FindVodCB(300000001, &found));
    EXPECT_EQ(vod, found);
    ASSERT_EQ(0u, SDK_FindVodCBByPort(vod->ulPlayerPort, &found));
    EXPECT_EQ(vod, found);
    EXPECT_EQ(5u, SDK_FindVodCBByPort(0, nullptr));
    EXPECT_EQ(0u, SDK_DelVodCB(300000002));
    EXPECT_EQ(1u, Ctx()->ulVodCount);
    EXPECT_EQ(0u, SDK_DelVodCB(300000001));
    EXPECT_EQ(0u, Ctx()->ulVodCount);
    EXPECT_EQ(251u, SDK_FindVodCB(300000001, &found));
    // One port freed after two deletes: the one with the unknown handle returned 0 without
    // releasing anything.
    EXPECT_EQ(1u, FakePlayer::freed.size());
}

using SdkSearches = SdkTest;

TEST_F(SdkSearches, FoundFilesComeBackInTheOrderAddedThen4)
{
    SDK_VOD_FIND_S *find = nullptr;
    ASSERT_EQ(0u, SDK_AddVodFind(&find, 3));
    EXPECT_EQ(3u, find->ulChannel);
    SDK_VOD_FILE_S *file = nullptr;
    EXPECT_EQ(4u, SDK_GetNextVodFileNode(find, &file)); // nothing found yet

    // Three files of one hour each (1467370800 - 1467367200 = 3600 s), each starting where the one
    // before ends, with different types so that a wrong order would show.
    struct {
        uint32_t type, begin, end;
    } found[] = {{1, 1467367200, 1467370800}, {2, 1467370800, 1467374400}, {4, 1467374400, 1467378000}};
    for (const auto &f : found) {
        char name[SDK_VOD_FILE_NAME_LEN];
        // Filled without a terminating zero, so the string comparison below holds only if the call
        // writes the terminator itself. The first file must come out as 3B1467367200E1467370800,
        // in the caller's buffer and in the node alike.
        std::memset(name, 'Z', sizeof name);
        ASSERT_EQ(0u, SDK_AddVodFileNode(find, f.type, f.begin, f.end, name, &file));
        const std::string expected = "3B" + std::to_string(f.begin) + "E" + std::to_string(f.end);
        EXPECT_STREQ(expected.c_str(), name);
        EXPECT_STREQ(expected.c_str(), file->szName);
        // The search takes over the type of the file added last, so it changes with each round: 1,
        // 2, then 4.
        EXPECT_EQ(f.type, find->ulRecordType);
    }
    // Reading moves a position kept in the search, so it is set back to the start before the files
    // are read from the first one.
    SDK_RewindVodFind(find);
    for (const auto &f : found) {
        ASSERT_EQ(0u, SDK_GetNextVodFileNode(find, &file));
        EXPECT_EQ(f.type, file->ulRecordType);
        tagVOLDEXTime begin{};
        // The node keeps its times as broken-down fields, so the expected value is made with the
        // same conversion and a zero offset. It starts zeroed because memcmp compares every byte.
        SDK_SecondsToTime(static_cast<int32_t>(f.begin), &begin, 0);
        EXPECT_EQ(0, std::memcmp(&begin, &file->stBeginTime, sizeof begin));
    }
    EXPECT_EQ(4u, SDK_GetNextVodFileNode(find, &file));
    EXPECT_EQ(5u, SDK_GetNextVodFileNode(nullptr, &file));
}

TEST_F(SdkSearches, FindAndDeleteByHandle)
{
    SDK_VOD_FIND_S *a = nullptr;
    SDK_VOD_FIND_S *b = nullptr;
    ASSERT_EQ(0u, SDK_AddVodFind(&a, 1));
    ASSERT_EQ(0u, SDK_AddVodFind(&b, 2));
    char name[SDK_VOD_FILE_NAME_LEN];
    SDK_VOD_FILE_S *file = nullptr;
    // Gives the first search a file, so that the delete below works on a search that is not empty.
    ASSERT_EQ(0u, SDK_AddVodFileNode(a, 1, 10, 20, name, &file));
    SDK_VOD_FIND_S *found = nullptr;
    ASSERT_EQ(0u, SDK_FindVodFind(static_cast<int32_t>(a->ulFindHandle), &found));
    EXPECT_EQ(a, found);
    EXPECT_EQ(253u, SDK_FindVodFind(500000099, &found));
    EXPECT_EQ(2u, Ctx()->ulFindCount);
    // The handle is copied first because a is freed by the delete. Searches have their handle from
    // creation, so unlike live views and playbacks none is set by the test.
    const int32_t handleA = static_cast<int32_t>(a->ulFindHandle);
    EXPECT_EQ(0u, SDK_DelVodFind(handleA));
    EXPECT_EQ(1u, Ctx()->ulFindCount);
    EXPECT_EQ(253u, SDK_FindVodFind(handleA, &found));
    EXPECT_EQ(0u, SDK_DelVodFind(500000099));
    EXPECT_EQ(5u, SDK_AddVodFind(nullptr, 1));
}

using SdkTalk = SdkTest;

TEST_F(SdkTalk, StopReportsThePlayersCodeAndClosesOnlyAfterAStop)
{
    // The talk record lives on the stack and is in no list; stopping needs just its player port.
    SDK_TALK_CB_S talk{};
    talk.ulPlayerPort = 4;
    testing::internal::CaptureStdout();
    // The fake player's stop fails with 7 and that code is passed on unchanged. The voice service
    // is then not closed, which the second call, with a stop that succeeds, does exactly once.
    EXPECT_EQ(7u, SDK_StopTalkXp(&talk));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("XPlayer_StopVoiceSvc  failed"));
    EXPECT_EQ(1, FakePlayer::stopVoiceCalls);
    EXPECT_EQ(0, FakePlayer::closeVoiceCalls);

    FakePlayer::stopVoiceResult = 0;
    FakePlayer::closeVoiceResult = 0;
    EXPECT_EQ(0u, SDK_StopTalkXp(&talk));
    EXPECT_EQ(1, FakePlayer::closeVoiceCalls);
}

} // namespace
