// Recording search and remote playback through the public functions, against the simulated
// recorder: paging, the search a playback needs, playback commands and their buffers, stops.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "sdk_convert.h"
#include "sdk_ctx.h"
#include "sdk_media_test_support.h"
#include "sdk_vod_list.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr uint32_t kFirst = 1700000000; // the simulator's first recording
constexpr uint32_t kLength = 60;        // seconds of each recording
constexpr uint32_t kAll = 10;           // recording type: every type
constexpr uint32_t kNone = 0xFFFFFFFFu; // the value of pause, resume and speed

// Local and Seconds pass the same last argument to the two SDK conversions, so a time sent through
// both comes back as the same count of seconds. The tests rely on this to compare SDK times as
// plain numbers.
tagVOLDEXTime Local(uint32_t seconds)
{
    tagVOLDEXTime t{};
    SDK_SecondsToTime(static_cast<int32_t>(seconds), &t, 0);
    return t;
}

uint32_t Seconds(const tagVOLDEXTime &t)
{
    // Starts at 0 because the conversion's own result is not looked at.
    int32_t s = 0;
    SDK_TimeToSeconds(&t, &s, 0);
    return static_cast<uint32_t>(s);
}

// The helpers have an order: StartWithRecordings sets user_, which Find and Open read, and Open on
// a channel succeeds only after a Find on that channel by the same user.
class SdkPlayback : public SdkMediaTest {
protected:
    // Recordings lie back to back, number i covering kFirst + 60 * i to kFirst + 60 * (i + 1). The
    // types are dealt out in turn: four recordings with {1, 2} get the types 1, 2, 1, 2.
    void StartWithRecordings(uint32_t count, std::vector<uint32_t> types = {1})
    {
        recsim::MediaConfig media;
        media.recordingsPerChannel = count;
        media.recordingStart = kFirst;
        media.recordingSeconds = kLength;
        media.recordingTypes = std::move(types);
        // The recorder has to be up before the login, which needs something to connect to.
        StartRecorder(media);
        user_ = LoginUser();
        // A failed ASSERT leaves only this helper, not the test that called it. The test then goes
        // on with a user_ that is not positive, and its first search fails.
        ASSERT_GT(user_, 0);
    }

    // Gives the search's handle, or -1 with the reason in the last error. The SDK reads the result
    // pages from the recorder within this call, so the handle stands for a finished list.
    int32_t Find(uint32_t channel, uint32_t from, uint32_t to, uint32_t type = kAll)
    {
        tagVOLDEXFindCond cond{};
        cond.ulChannel = channel;
        cond.ulRecordType = type;
        cond.stBeginTime = Local(from);
        cond.stEndTime = Local(to);
        cond.ulStreamType = 1;
        return VOLDEX_FindFile(user_, &cond);
    }

    // Stops at the first answer other than 1, so an error and the end of the list look alike here.
    // A test that cares which it was reads VOLDEX_GetLastError right after the walk.
    std::vector<tagVOLDEXFindData> Walk(int32_t find)
    {
        std::vector<tagVOLDEXFindData> files;
        tagVOLDEXFindData data{};
        while (VOLDEX_FindNextFile(find, &data) == 1) {
            files.push_back(data);
        }
        return files;
    }

    // Only opens the playback: nothing plays until VOLDEX_PLAYBACK_START is sent. The result is
    // the playback handle, or -1.
    int32_t Open(uint32_t channel, uint32_t from, uint32_t to)
    {
        tagVOLDEXPlayBackCond cond{};
        cond.stBeginTime = Local(from);
        cond.stEndTime = Local(to);
        cond.ulChannel = channel;
        cond.ulStreamType = 1;
        cond.ulSpare1 = 72;
        cond.ulSpare2 = 168;
        cond.ulStartDelayMs = 300;
        cond.ulPacketQueue = 500;
        return VOLDEX_PlayBackByTime(user_, &cond);
    }

    // Stays -1 until a login. The camera test puts the number of a hand-made user here, so that
    // Find and Open act for that user.
    int32_t user_ = -1;
};

// The window spans all 2500 recordings, so it is the SDK's limit of 2000 and not the end of the
// data that stops the search: ten pages of 200.
TEST_F(SdkPlayback, SearchStopsAtTwoThousandAndEachPageStartsAfterTheLastEndTime)
{
    StartWithRecordings(2500);
    const int32_t find = Find(1, kFirst, kFirst + 2500 * kLength);
    // The exact handle can be expected because each test begins with a fresh SDK, whose first
    // search gets this number.
    ASSERT_EQ(find, 500000001);
    const auto files = Walk(find);
    ASSERT_EQ(files.size(), 2000u);
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_NULL_PTR));
    tagVOLDEXFindData data{};
    EXPECT_EQ(VOLDEX_FindNextFile(find, &data), 0) << "the end stays the end";
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_NULL_PTR));

    for (size_t i = 0; i < files.size(); ++i) {
        // Checking every begin and end shows that no recording is skipped or doubled where two
        // pages meet. Recording 200, the first of the second page, must begin at kFirst + 12000.
        ASSERT_EQ(Seconds(files[i].stBeginTime), kFirst + i * kLength) << i;
        ASSERT_EQ(Seconds(files[i].stEndTime), kFirst + (i + 1) * kLength) << i;
    }
    char name[VOLDEX_FILE_NAME_LEN];
    // For the first recording this gives 1B1700000000E1700000060.
    std::snprintf(name, sizeof name, "1B%uE%u", kFirst, kFirst + kLength);
    EXPECT_STREQ(files[0].szFileName, name);
    EXPECT_EQ(files[0].ucFileType, 1);

    const auto queries = media_->Queries();
    ASSERT_EQ(queries.size(), 10u);
    for (size_t page = 1; page < queries.size(); ++page) {
        // Worked for page 1: files[199] ends at 1700012000, so the query starts at 1700012001.
        // That leaves recording 199 out, while recording 200, which runs from 1700012000 to
        // 1700012060, still overlaps the window and is returned.
        EXPECT_EQ(queries[page].start, Seconds(files[page * 200 - 1].stEndTime) + 1) << "page " << page;
        EXPECT_EQ(queries[page].end, kFirst + 2500 * kLength);
    }
    EXPECT_FALSE(queries[0].typeGiven) << "type 10 asks for every type";
}

// A logout while a long search is still reading pages: the search ends with no handle or with a
// handle the logout closed, and no search of the user is left listed (nor freed under the search).
TEST_F(SdkPlayback, LogoutDuringASearchLeavesNoSearchBehind)
{
    StartWithRecordings(2500);
    // Atomic because the search thread stores it while this thread lives on. The starting 0 is
    // neither a handle nor the failure value -1.
    std::atomic<int32_t> result{0};
    std::thread search([&] { result.store(Find(1, kFirst, kFirst + 2500 * kLength)); });
    // The first query seen at the recorder proves that the search is under way. Logging out sooner
    // could end the user before the search began, and the overlap would go untested.
    ASSERT_TRUE(WaitFor([&] { return !media_->Queries().empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(VOLDEX_Logout(user_), 1);
    // Joined before the checks, since a search still running could add its entry after the count
    // was read.
    search.join();
    EXPECT_EQ(SDK_GetCtx()->ulFindCount, 0u) << "search result " << result.load();
    // A positive result means the search got its handle before the logout took effect. The handle
    // must then be dead, which is what the failing read shows.
    if (result.load() > 0) {
        tagVOLDEXFindData data{};
        EXPECT_EQ(VOLDEX_FindNextFile(result.load(), &data), 0) << "closed with its user";
    }
}

// A page of exactly 200 does not tell whether more follow, so the SDK has to query again and take
// the empty answer as the end. Hence two queries for 200 files.
TEST_F(SdkPlayback, AFullLastPageAsksOnceMore)
{
    StartWithRecordings(200);
    const int32_t find = Find(3, kFirst, kFirst + 1000 * kLength);
    ASSERT_GT(find, 0);
    EXPECT_EQ(Walk(find).size(), 200u);
    EXPECT_EQ(media_->Queries().size(), 2u);
}

TEST_F(SdkPlayback, PlaybackOfAChannelNeverSearchedFailsWith253)
{
    StartWithRecordings(10);
    // The search on channel 2 makes sure that a search by the same user on another channel does
    // not count for channel 1.
    ASSERT_GT(Find(2, kFirst, kFirst + 10 * kLength), 0);
    EXPECT_EQ(Open(1, kFirst, kFirst + kLength), -1);
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_NO_FIND));
    // The SDK finds the missing search by itself: no open request reaches the recorder, and no
    // playback record is left behind.
    EXPECT_FALSE(Contains(media_->Operations(), VMP_OP_VOD_OPEN));
    EXPECT_EQ(VodCount(), 0u);
}

// Two searches of the same channel are made to disagree: the older ends on a file of type 2, the
// newer holds type 1 alone. An open request carrying type 1 therefore shows that the newer one was
// used.
TEST_F(SdkPlayback, PlaybackTakesTheRecordingTypeOfTheNewestSearchOfTheChannel)
{
    StartWithRecordings(4, {1, 2});                         // types 1, 2, 1, 2
    ASSERT_GT(Find(1, kFirst, kFirst + 4 * kLength), 0);    // last file: type 2
    ASSERT_GT(Find(1, kFirst, kFirst + 4 * kLength, 1), 0); // type 1 only
    const int32_t vod = Open(1, kFirst, kFirst + kLength);
    ASSERT_EQ(vod, 300000001);
    const auto opens = media_->Opens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].type, 1u);
    EXPECT_EQ(opens[0].start, kFirst);
    EXPECT_EQ(opens[0].end, kFirst + kLength);
    EXPECT_EQ(VOLDEX_StopPlayBack(vod), 1);
}

// One playback command and what it must send and give back.
struct ControlCase {
    const char *name;
    uint32_t command;
    std::vector<uint8_t> in; // empty: no in buffer
    // Kept apart from in.size() so that a case can announce fewer bytes than it holds, such as the
    // four bytes of U32(30) with a length of 2.
    uint32_t inLen;
    bool out; // an out buffer of outCap bytes and an out length
    uint32_t outCap;
    int32_t result;
    // With a result of 0, a value of 0 here leaves the last error unchecked, as for the unknown
    // command.
    uint32_t lastError;                              // when result is 0
    std::vector<std::pair<uint32_t, uint32_t>> sent; // (status, value) in the order sent
    bool statusAsked;                                // a playback status request went out
};

// Copies the bytes in the machine's own order, as a caller would who passes the address of a
// uint32_t.
std::vector<uint8_t> U32(uint32_t v)
{
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

std::vector<uint8_t> TimeBytes(uint32_t seconds)
{
    const tagVOLDEXTime t = Local(seconds);
    std::vector<uint8_t> b(sizeof t);
    std::memcpy(b.data(), &t, sizeof t);
    return b;
}

class SdkPlaybackControl : public SdkPlayback, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(SdkPlaybackControl, SendsTheCommandsStatusesAndChecksItsBuffers)
{
    const ControlCase &c = GetParam();
    StartWithRecordings(10);
    ASSERT_GT(Find(1, kFirst, kFirst + 10 * kLength), 0);
    // Opened one recording after the first, so the begin, kFirst + 60, differs from kFirst. A
    // command that used the start of the recordings instead of the opened begin would be caught.
    const int32_t vod = Open(1, kFirst + kLength, kFirst + 3 * kLength);
    ASSERT_GT(vod, 0);
    // The search and the open have already sent operations. Those up to this count are cut off
    // below, so that only what the command itself sent is judged.
    const size_t opsBefore = media_->Operations().size();

    // Eight guard bytes follow the announced capacity. They must still read 0xEE after the call,
    // also when the command fails or has no out buffer.
    std::vector<uint8_t> out(c.outCap + 8, 0xEE);
    // Goes in as the buffer's capacity and comes back as the number of bytes written, 24 for a
    // time and 4 for a speed.
    uint32_t outLen = c.outCap;
    const int32_t result = VOLDEX_PlayBackControl(vod, c.command, c.in.empty() ? nullptr : c.in.data(), c.inLen,
                                                  c.out ? out.data() : nullptr, c.out ? &outLen : nullptr);
    EXPECT_EQ(result, c.result);
    if (c.result == 0 && c.lastError != 0) {
        EXPECT_EQ(VOLDEX_GetLastError(), c.lastError);
    }
    std::vector<std::pair<uint32_t, uint32_t>> sent;
    for (const recsim::ControlSeen &s : media_->Controls()) {
        sent.emplace_back(s.code, s.value);
    }
    // Compares order as well as content: a start with an offset must send the start before the
    // jump.
    EXPECT_EQ(sent, c.sent);
    const auto ops = media_->Operations();
    const std::vector<uint16_t> after(ops.begin() + static_cast<long>(opsBefore), ops.end());
    EXPECT_EQ(Contains(after, VMP_OP_VOD_STATUS), c.statusAsked);
    EXPECT_TRUE(std::all_of(out.begin() + c.outCap, out.end(), [](uint8_t b) { return b == 0xEE; }))
        << "nothing written past the out buffer";
    if (c.result == 1 && c.command == VOLDEX_PLAYBACK_GET_PROGRESS) {
        EXPECT_EQ(outLen, 24u);
        tagVOLDEXTime at{};
        std::memcpy(&at, out.data(), sizeof at);
        EXPECT_EQ(Seconds(at), kFirst + kLength) << "a playback not started yet stands at its begin";
    }
    if (c.result == 1 && c.command == VOLDEX_PLAYBACK_GET_SPEED) {
        EXPECT_EQ(outLen, 4u);
        uint32_t speed = 0;
        std::memcpy(&speed, out.data(), sizeof speed);
        // 9 is the code of normal speed, which a playback has before any speed was set.
        EXPECT_EQ(speed, 9u);
    }
    EXPECT_EQ(VOLDEX_StopPlayBack(vod), 1);
}

constexpr uint32_t kBegin = kFirst + kLength; // the opened begin time

// A start sends status 9 with the opened begin, and a non-zero offset adds a jump, status 104: an
// offset of 30 gives 1700000060 and then 1700000090. A speed is sent as its own code with no
// value. The failing cases expect an empty list, so buffers must be checked before anything goes
// out.
const ControlCase kControlCases[] = {
    {"StartAtTheBeginSendsOnlyTheStart", VOLDEX_PLAYBACK_START, U32(0), 4, false, 0, 1, 0, {{9, kBegin}}, false},
    {"StartWithAnOffsetThenJumps",
     VOLDEX_PLAYBACK_START,
     U32(30),
     4,
     false,
     0,
     1,
     0,
     {{9, kBegin}, {104, kBegin + 30}},
     false},
    {"Pause", VOLDEX_PLAYBACK_PAUSE, {}, 0, false, 0, 1, 0, {{100, kNone}}, false},
    {"Resume", VOLDEX_PLAYBACK_RESUME, {}, 0, false, 0, 1, 0, {{101, kNone}}, false},
    {"SetProgressJumps",
     VOLDEX_PLAYBACK_SET_PROGRESS,
     TimeBytes(kBegin + 90),
     24,
     false,
     0,
     1,
     0,
     {{104, kBegin + 90}},
     false},
    {"SetSpeedSendsTheSpeedCode", VOLDEX_PLAYBACK_SET_SPEED, U32(11), 4, false, 0, 1, 0, {{11, kNone}}, false},
    {"GetProgressGivesTheTime", VOLDEX_PLAYBACK_GET_PROGRESS, {}, 0, true, 24, 1, 0, {}, true},
    {"GetSpeedGivesTheCode", VOLDEX_PLAYBACK_GET_SPEED, {}, 0, true, 4, 1, 0, {}, true},
    {"UnknownCommandSendsNothing", 7, {}, 0, false, 0, 0, 0, {}, false},
    {"StartWithoutOffsetFails", VOLDEX_PLAYBACK_START, {}, 0, false, 0, 0, VOLDEX_ERR_NULL_PTR, {}, false},
    {"ShortStartOffsetFails", VOLDEX_PLAYBACK_START, U32(30), 2, false, 0, 0, VOLDEX_ERR_INVALID_PARAM, {}, false},
    {"ShortProgressTimeFails",
     VOLDEX_PLAYBACK_SET_PROGRESS,
     TimeBytes(kBegin),
     20,
     false,
     0,
     0,
     VOLDEX_ERR_INVALID_PARAM,
     {},
     false},
    {"ShortProgressBufferFails", VOLDEX_PLAYBACK_GET_PROGRESS, {}, 0, true, 23, 0, VOLDEX_ERR_INVALID_PARAM, {}, false},
    {"ShortSpeedBufferFails", VOLDEX_PLAYBACK_GET_SPEED, {}, 0, true, 3, 0, VOLDEX_ERR_INVALID_PARAM, {}, false},
};

// The case names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Commands, SdkPlaybackControl, ::testing::ValuesIn(kControlCases),
                         [](const ::testing::TestParamInfo<ControlCase> &info) { return info.param.name; });

TEST_F(SdkPlayback, PicturesFlowOnceStartedAndLogoutClosesPlaybackAndLiveView)
{
    StartWithRecordings(10);
    ASSERT_GT(Find(1, kFirst, kFirst + 10 * kLength), 0);
    const int32_t vod = Open(1, kFirst, kFirst + 5 * kLength);
    ASSERT_EQ(vod, 300000001);
    ASSERT_EQ(VOLDEX_SetPlayBackDecodeVideoMediaDataCallBack(vod, SeenPicture, 9), 1);
    ASSERT_EQ(VOLDEX_SetPlayBackDecodeAudioMediaDataCallBack(vod, SeenAudio, 9), 1);
    // A null callback is accepted as well and takes the place of the one just set.
    ASSERT_EQ(VOLDEX_SetPlayBackDecodeAudioMediaDataCallBack(vod, nullptr, 0), 1);
    EXPECT_EQ(VOLDEX_SetSourceMediaDataCallBack(vod, SeenSource, 0), 0) << "no raw data for playbacks";
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_NO_LIVE));

    // Long enough for about seven pictures of the 25 fps clip, so a playback that ran without a
    // start would show itself.
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(g_seen.pictures.load(), 0u) << "nothing plays before the start";
    const uint32_t offset = 0;
    ASSERT_EQ(VOLDEX_PlayBackControl(vod, VOLDEX_PLAYBACK_START, &offset, sizeof offset, nullptr, nullptr), 1);
    ASSERT_TRUE(WaitPictures(15));
    {
        // Playback is still running, so the callbacks may be adding handles while the vector is
        // read.
        std::lock_guard<std::mutex> lock(g_seen.mutex);
        EXPECT_TRUE(
            std::all_of(g_seen.handles.begin(), g_seen.handles.end(), [](int32_t h) { return h == 300000001; }));
    }
    tagVOLDEXTime at{};
    uint32_t len = sizeof at;
    ASSERT_EQ(VOLDEX_PlayBackControl(vod, VOLDEX_PLAYBACK_GET_PROGRESS, nullptr, 0, &at, &len), 1);
    // Only a lower bound, since the position moves on while the test asks for it.
    EXPECT_GE(Seconds(at), kFirst);

    const int32_t live = StartLive(user_, 1);
    ASSERT_GT(live, 0);
    // One receive thread and one render thread for each of the two streams, the playback and the
    // live view.
    EXPECT_EQ(mediafix::SettledPlayerPortThreads(2, mediafix::kReceiveThread), 2);
    EXPECT_EQ(mediafix::SettledPlayerPortThreads(2, mediafix::kRenderThread), 2);
    EXPECT_EQ(VOLDEX_Logout(user_), 1);
    const auto ops = media_->Operations();
    EXPECT_TRUE(Contains(ops, VMP_OP_STOP_LIVE));
    EXPECT_TRUE(Contains(ops, VMP_OP_VOD_CLOSE));
    EXPECT_EQ(media_->ActiveStreams(), 0u);
    EXPECT_EQ(mediafix::SettledPlayerPortThreads(0), 0);
    EXPECT_EQ(LiveCount(), 0u);
    EXPECT_EQ(VodCount(), 0u);
}

TEST_F(SdkPlayback, StopRefusedByTheRecorderStillRemovesThePlaybackAndReportsIt)
{
    StartWithRecordings(10);
    ASSERT_GT(Find(1, kFirst, kFirst + 10 * kLength), 0);
    const int32_t vod = Open(1, kFirst, kFirst + kLength);
    ASSERT_GT(vod, 0);
    recsim::Faults faults;
    // Set only after the open, so the close is answered with an error code while everything before
    // it ran normally.
    faults.resultCodes[VMP_OP_VOD_CLOSE] = 50403;
    sim_->SetFaults(faults);
    EXPECT_EQ(VOLDEX_StopPlayBack(vod), 0);
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_NO_PLAYBACK)); // 50403 translated
    EXPECT_EQ(VodCount(), 0u);
    EXPECT_EQ(mediafix::SettledPlayerPortThreads(0), 0);
    // The second stop fails on this side because the record is gone. It gives the same error code
    // as the first, so VodCount above is what proves the removal.
    EXPECT_EQ(VOLDEX_StopPlayBack(vod), 0);
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_NO_PLAYBACK));
}

TEST_F(SdkPlayback, RefusalsWithoutAWordFailEveryStep)
{
    StartWithRecordings(10);
    // Stays listed through all the rounds. Without it the refused open would fail with
    // VOLDEX_ERR_NO_FIND before it reached the recorder.
    ASSERT_GT(Find(1, kFirst, kFirst + 10 * kLength), 0);
    const int32_t vod = Open(1, kFirst, kFirst + kLength);
    ASSERT_GT(vod, 0);
    struct Case {
        const char *name;
        uint16_t op;
        std::function<int32_t()> call;
        // Calls that return a handle fail with -1, calls that return success or failure fail with
        // 0.
        int32_t failed;
    };
    tagVOLDEXTime at{};
    uint32_t len = sizeof at;
    const Case cases[] = {
        {"search", VMP_OP_VOD_QUERY, [this] { return Find(1, kFirst, kFirst + 10 * kLength); }, -1},
        {"open", VMP_OP_VOD_OPEN, [this] { return Open(1, kFirst, kFirst + kLength); }, -1},
        {"pause", VMP_OP_VOD_CONTROL,
         [vod] { return VOLDEX_PlayBackControl(vod, VOLDEX_PLAYBACK_PAUSE, nullptr, 0, nullptr, nullptr); }, 0},
        {"progress", VMP_OP_VOD_STATUS,
         [vod, &at, &len] { return VOLDEX_PlayBackControl(vod, VOLDEX_PLAYBACK_GET_PROGRESS, nullptr, 0, &at, &len); },
         0},
        {"stop", VMP_OP_VOD_CLOSE, [vod] { return VOLDEX_StopPlayBack(vod); }, 0},
    };
    // The stop has to be the last case, because even when refused it removes the playback that the
    // pause and progress cases use.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new object each round, so that just one operation is refused at a time.
        recsim::Faults faults;
        faults.refusals[c.op] = 0;
        sim_->SetFaults(faults);
        EXPECT_EQ(c.call(), c.failed);
        EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_DEVICE_REFUSED));
    }
    // The refused stop still removed the playback; nothing else is left open.
    EXPECT_EQ(VodCount(), 0u);
    EXPECT_EQ(mediafix::SettledPlayerPortThreads(0), 0);
}

TEST_F(SdkPlayback, PlayerHalfFailureClosesTheDevicePlaybackAndRemovesTheRecord)
{
    recsim::MediaConfig media;
    media.recordingsPerChannel = 10;
    media.recordingStart = kFirst;
    // Done by hand instead of through StartWithRecordings, which logs in at once: here the port
    // has to be changed between the recorder's start and the login.
    StartRecorder(media);
    device_http::PagesConfig pages = sim_->Pages().Get();
    pages.ports.livePort = ClosedPort();
    sim_->Pages().Set(pages);
    user_ = LoginUser();
    ASSERT_GT(Find(1, kFirst, kFirst + 10 * kLength), 0);
    EXPECT_EQ(Open(1, kFirst, kFirst + kLength), -1);
    EXPECT_NE(VOLDEX_GetLastError(), 0u);
    // The whole list is compared: the recorder accepted the open, so the SDK must send a close
    // once its own player cannot connect, or the recorder would keep a stream nobody reads.
    EXPECT_EQ(media_->Operations(), (std::vector<uint16_t>{VMP_OP_VOD_QUERY, VMP_OP_VOD_OPEN, VMP_OP_VOD_CLOSE}));
    EXPECT_EQ(VodCount(), 0u);
    EXPECT_EQ(mediafix::SettledPlayerPortThreads(0), 0);
}

// Calls the simulator's static function directly, without SDK or network. A recording is found
// whole as soon as it overlaps the window: back to back, a window up to 150 returns 120 to 180
// uncut. With a gap of 30 the starts lie 90 apart, at 0, 90 and 180.
TEST(RecorderRecordings, GapsLieBetweenRecordingsAndBoundTheSearch)
{
    const struct {
        const char *name;
        uint32_t gap;
        uint32_t from;
        uint32_t to;
        std::vector<std::pair<uint32_t, uint32_t>> found; // (start, end) relative to kFirst
    } cases[] = {
        {"back to back", 0, kFirst, kFirst + 150, {{0, 60}, {60, 120}, {120, 180}}},
        {"gaps of 30 s", 30, kFirst, kFirst + 150, {{0, 60}, {90, 150}}},
        {"a window inside a gap finds nothing", 30, kFirst + 65, kFirst + 85, {}},
        {"a window over a gap finds both sides", 30, kFirst + 59, kFirst + 91, {{0, 60}, {90, 150}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        recsim::MediaConfig media;
        // One more than any case finds, so the window and not the number of recordings ends each
        // result.
        media.recordingsPerChannel = 4;
        media.recordingStart = kFirst;
        media.recordingSeconds = kLength;
        media.recordingGap = c.gap;
        std::vector<std::pair<uint32_t, uint32_t>> found;
        for (const auto &r : recsim::RecorderMedia::RecordingsOf(media, c.from, c.to, nullptr, 200)) {
            found.emplace_back(r.start - kFirst, r.end - kFirst);
        }
        EXPECT_EQ(found, c.found);
    }
}

// The position a status request reports, in seconds since 1970.
uint32_t PlayedSeconds(int32_t vod)
{
    tagVOLDEXTime at{};
    uint32_t len = sizeof at;
    // 0 stands for a failed request. It cannot be mistaken for a position, as the recordings begin
    // at kFirst.
    return VOLDEX_PlayBackControl(vod, VOLDEX_PLAYBACK_GET_PROGRESS, nullptr, 0, &at, &len) == 1 ? Seconds(at) : 0;
}

// Waits for an exact second by polling every 20 ms, so it suits positions where the playback comes
// to rest, such as the opened end. A second that is merely passed through could be missed at high
// speed.
bool WaitPlayedSeconds(int32_t vod, uint32_t seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (PlayedSeconds(vod) != seconds) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    return true;
}

TEST_F(SdkPlayback, PositionAndPicturesStopAtTheOpenedEnd)
{
    StartWithRecordings(10);
    ASSERT_GT(Find(1, kFirst, kFirst + 10 * kLength), 0);
    const int32_t vod = Open(1, kFirst, kFirst + 2);
    ASSERT_GT(vod, 0);
    const uint32_t offset = 0;
    ASSERT_EQ(VOLDEX_PlayBackControl(vod, VOLDEX_PLAYBACK_START, &offset, sizeof offset, nullptr, nullptr), 1);
    // The code for 16X, not the factor itself. The two opened seconds then pass in about an eighth
    // of a second.
    const uint32_t sixteen = 13;
    ASSERT_EQ(VOLDEX_PlayBackControl(vod, VOLDEX_PLAYBACK_SET_SPEED, &sixteen, sizeof sixteen, nullptr, nullptr), 1);
    ASSERT_TRUE(WaitPlayedSeconds(vod, kFirst + 2));
    // The end was reached under the stream's lock after its last frame went out: nothing follows.
    const uint64_t packets = media_->GetStats().packetsSent;
    EXPECT_EQ(PlayedSeconds(vod), kFirst + 2);
    EXPECT_EQ(media_->GetStats().packetsSent, packets);

    const tagVOLDEXTime back = Local(kFirst);
    // No new start is sent: a playback that ran to its end without being paused goes on by itself
    // after a jump back.
    ASSERT_EQ(VOLDEX_PlayBackControl(vod, VOLDEX_PLAYBACK_SET_PROGRESS, &back, sizeof back, nullptr, nullptr), 1);
    EXPECT_TRUE(WaitPlayedSeconds(vod, kFirst + 2)) << "a jump back plays up to the end again";
    EXPECT_GT(media_->GetStats().packetsSent, packets);
    EXPECT_EQ(VOLDEX_StopPlayBack(vod), 1);
}

// Setting 1X on a paused playback also makes it play again, while any other tested speed only
// changes the speed. Each case pauses at the end, sets its speed, jumps back and watches whether
// the stream moves.
TEST_F(SdkPlayback, NormalSpeedPlaysWhereItStandsOtherSpeedsKeepAPause)
{
    const struct {
        const char *name;
        uint32_t speed;
        bool plays;
    } cases[] = {
        {"1X plays", 9, true},
        {"16X keeps the pause", 13, false},
        {"1/4X keeps the pause", 7, false},
    };
    StartWithRecordings(10);
    ASSERT_GT(Find(1, kFirst, kFirst + 10 * kLength), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Played to the opened end, the stream sends nothing more: paused there and moved back to
        // the begin, it stands still until something makes it play.
        const int32_t vod = Open(1, kFirst, kFirst + 2);
        ASSERT_GT(vod, 0);
        const uint32_t offset = 0;
        ASSERT_EQ(VOLDEX_PlayBackControl(vod, VOLDEX_PLAYBACK_START, &offset, sizeof offset, nullptr, nullptr), 1);
        const uint32_t fast = 13;
        ASSERT_EQ(VOLDEX_PlayBackControl(vod, VOLDEX_PLAYBACK_SET_SPEED, &fast, sizeof fast, nullptr, nullptr), 1);
        // Resting at the end keeps the checks exact: even when 1X lifts the pause, there is
        // nothing left to play, so position and packet count hold still until the jump.
        ASSERT_TRUE(WaitPlayedSeconds(vod, kFirst + 2));
        ASSERT_EQ(VOLDEX_PlayBackControl(vod, VOLDEX_PLAYBACK_PAUSE, nullptr, 0, nullptr, nullptr), 1);
        ASSERT_EQ(VOLDEX_PlayBackControl(vod, VOLDEX_PLAYBACK_SET_SPEED, &c.speed, sizeof c.speed, nullptr, nullptr),
                  1);
        uint32_t speed = 0;
        uint32_t len = sizeof speed;
        ASSERT_EQ(VOLDEX_PlayBackControl(vod, VOLDEX_PLAYBACK_GET_SPEED, nullptr, 0, &speed, &len), 1);
        EXPECT_EQ(speed, c.speed);
        EXPECT_EQ(PlayedSeconds(vod), kFirst + 2) << "the position is kept";
        // Counted before the jump, so that a single packet sent because of it would show below.
        const uint64_t packets = media_->GetStats().packetsSent;
        const tagVOLDEXTime back = Local(kFirst);
        ASSERT_EQ(VOLDEX_PlayBackControl(vod, VOLDEX_PLAYBACK_SET_PROGRESS, &back, sizeof back, nullptr, nullptr), 1);
        if (c.plays) {
            EXPECT_TRUE(WaitPlayedSeconds(vod, kFirst + 2)) << "plays on from where it stands";
        } else {
            EXPECT_EQ(PlayedSeconds(vod), kFirst);
            EXPECT_EQ(media_->GetStats().packetsSent, packets);
        }
        EXPECT_EQ(VOLDEX_StopPlayBack(vod), 1);
    }
}

TEST_F(SdkPlayback, CameraUsersHaveNoRecordingsToSearchOrPlay)
{
    StartWithRecordings(10);
    // The user record is made directly and marked as a camera, with no login. It needs its own
    // number, because Find and Open look the user up by user_.
    SDK_USER_CB_S *camera = RawUser(sim_->SdkPort());
    camera->ulProtocol = SDK_PROTOCOL_IPC;
    camera->ulUserID = 100000099;
    user_ = 100000099;
    EXPECT_EQ(Find(1, kFirst, kFirst + 10 * kLength), -1);
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_NOT_SUPPORT));
    EXPECT_EQ(Open(1, kFirst, kFirst + kLength), -1);
    // No search exists either, yet the error is not VOLDEX_ERR_NO_FIND: the kind of user is
    // checked before the search is looked for.
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_NOT_SUPPORT));
    EXPECT_TRUE(media_->Operations().empty());
}

} // namespace
