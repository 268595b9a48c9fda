// Device control through the public functions against the simulated recorder: preset and PTZ codes
// and channel IDs on the wire, refused and unknown commands, the channel list, the alarm log, stream
// capability and configuration (also more streams than the record holds), recorder-only operations
// for IP-camera users, and device reports pushed through the simulator's control port reaching the
// callbacks after a bind.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>

#include "recorder_control.h"
#include "sdk_alloc_hook.h"
#include "SOAP_IF.h"
#include "sdk_driver.h"
#include "sdk_ptz.h"
#include "sdk_ctx.h"
#include "sdk_vmp_test_support.h"

namespace {

using std::chrono::milliseconds;
using ChannelId = std::array<uint8_t, 8>;

// Channels 1 to 16 are the recorder's own and higher numbers are IP channels. The expected IDs and
// the cases with channels 20 and 21 depend on this limit.
constexpr uint32_t kLocalChannels = 16;

uint32_t LastError()
{
    return VOLDEX_GetLastError();
}

// The time zone is UTC while a test runs, so local calendar times are UTC on the wire.
class UtcZone {
public:
    UtcZone()
    {
        const char *old = std::getenv("TZ");
        // Remembers whether the variable existed, since an unset TZ and an empty one are different
        // states to restore.
        had_ = old != nullptr;
        saved_ = had_ ? old : "";
        setenv("TZ", "UTC0", 1);
        // The C library keeps its own copy of the zone; without this call conversions could go on
        // using the old one.
        tzset();
    }
    ~UtcZone()
    {
        if (had_) {
            setenv("TZ", saved_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool had_ = false;
    std::string saved_;
};

// Starts a simulated recorder with its control part and logs one user in, so a test can call the
// public functions and then look at what arrived on the recorder's side.
class SdkControl : public VmpNetTest {
protected:
    void SetUp() override
    {
        VmpNetTest::SetUp();
        recsim::Config config = SimConfig();
        config.channels = kLocalChannels;
        sim_ = std::make_unique<recsim::RecorderSim>(config);
        recsim::ControlConfig control = recsim::DefaultControl(kLocalChannels);
        control.serveControlPort = true;
        // The control part is attached to the simulator before either is started, so it is in
        // place when the login below sends its first request.
        control_ = std::make_unique<recsim::RecorderControl>(*sim_, control);
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
        ASSERT_TRUE(control_->Start(&error)) << error;
        user_ = Login(*sim_);
        ASSERT_GT(user_, 0);
    }

    // The most recent control request. An empty list fails the test but still returns a default
    // record, because back() on an empty vector is undefined.
    recsim::ControlRequest LastRequest() const
    {
        const auto seen = control_->Requests();
        EXPECT_FALSE(seen.empty());
        return seen.empty() ? recsim::ControlRequest{} : seen.back();
    }

    // Makes the recorder answer one operation with a result code. Code 0 hands over an empty fault
    // set, which serves cases that expect the recorder's normal behaviour.
    void SetResult(uint16_t op, uint16_t code)
    {
        recsim::Faults faults;
        if (code != 0) {
            faults.resultCodes[op] = code;
        }
        sim_->SetFaults(faults);
    }

    // A user record of an IP camera (ID given, nothing logged in behind it).
    int32_t CameraUser()
    {
        // Changing the protocol and the ID of a raw record is enough to send later calls down the
        // camera path. The recorder's port stays in the record, so a request sent by mistake would
        // show up in the simulator.
        SDK_USER_CB_S *cam = RawUser(sim_->SdkPort());
        cam->ulProtocol = SDK_PROTOCOL_IPC;
        cam->ulUserID = kCameraUserID;
        return static_cast<int32_t>(kCameraUserID);
    }

    // One line to the simulator's control port and its answer.
    std::string Command(const std::string &line)
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(control_->ControlPort());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string answer;
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
            const std::string out = line + "\n";
            // MSG_NOSIGNAL turns a connection closed by the peer into an error return; otherwise
            // SIGPIPE could end the whole test program.
            send(fd, out.data(), out.size(), MSG_NOSIGNAL);
            char c;
            // Reads byte by byte up to the newline, which is not kept. A closed connection ends
            // the loop too, and a failed connect leaves the answer empty, so callers see a
            // mismatch instead of a hang.
            while (recv(fd, &c, 1, 0) == 1 && c != '\n') {
                answer.push_back(c);
            }
        }
        close(fd);
        return answer;
    }

    static constexpr uint32_t kCameraUserID = 199999000;
    std::unique_ptr<recsim::RecorderSim> sim_;
    // Declared after sim_, so it is destroyed first, while the simulator it was built on still
    // exists.
    std::unique_ptr<recsim::RecorderControl> control_;
    int32_t user_ = -1;
};

// The expected wire ID of a local channel, with the channel number in the third and the last byte:
// channel 2 gives 16, 0, 2, 0, 1, 0, 0, 2.
ChannelId Local(uint8_t c)
{
    return {16, 0, c, 0, 1, 0, 0, c};
}

// The expected wire ID of an IP channel. The third byte counts from the end of the local channels
// while the last keeps the full number: channel 20 gives 17, 0, 4, 0, 1, 0, 0, 20.
ChannelId Ip(uint8_t c)
{
    // The subtraction is done in 32 bits, and a braced list does not accept the narrowing to a
    // byte without the cast.
    return {17, 0, static_cast<uint8_t>(c - kLocalChannels), 0, 1, 0, 0, c};
}

// ---- presets and PTZ -----------------------------------------------------------------------------

TEST_F(SdkControl, PresetCommandsCarryTheZeroBasedPresetAndTheChannelID)
{
    struct Case {
        const char *name;
        uint32_t cmd;
        uint32_t index;
        uint32_t channel;
        uint16_t op;
        uint16_t command; // element 560 (407 only)
        uint8_t preset;
        ChannelId id;
    };
    // The index is counted from 1 by the caller and from 0 on the wire, so 3 becomes 2 and 5
    // becomes 4. Index 0 has no predecessor and stays 0 instead of wrapping to 255.
    const Case cases[] = {
        {"set index 1 is preset 0", VOLDEX_PRESET_SET, 1, 2, VMP_OP_SET_PRESET, 0, 0, Local(2)},
        {"set on the last local channel", VOLDEX_PRESET_SET, 3, 16, VMP_OP_SET_PRESET, 0, 2, Local(16)},
        {"go to index 1 asks for preset 0", VOLDEX_PRESET_GOTO, 1, 2, VMP_OP_PTZ, 0x0602, 0, Local(2)},
        {"go to index 0 stays 0", VOLDEX_PRESET_GOTO, 0, 2, VMP_OP_PTZ, 0x0602, 0, Local(2)},
        {"delete on an IP channel", VOLDEX_PRESET_DELETE, 5, 20, VMP_OP_PTZ, 0x0603, 4, Ip(20)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Going to a preset that does not exist is refused, so the preset is stored first for the
        // go-to and delete cases.
        if (c.cmd != VOLDEX_PRESET_SET) {
            ASSERT_EQ(1, VOLDEX_PTZPreset(user_, c.channel, VOLDEX_PRESET_SET, c.index));
        }
        // Drops the request of the preparing call; the size check below then counts the tested
        // call alone.
        control_->ClearRequests();
        ASSERT_EQ(1, VOLDEX_PTZPreset(user_, c.channel, c.cmd, c.index)) << LastError();
        const auto seen = control_->Requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].op, c.op);
        EXPECT_EQ(seen[0].channelId, c.id);
        EXPECT_EQ(seen[0].param1, c.preset);
        // Setting a preset has an operation of its own, while go-to and delete travel as PTZ
        // requests and are told apart by their command code.
        if (c.op == VMP_OP_PTZ) {
            EXPECT_EQ(seen[0].command, c.command);
        }
    }
    // Three cases store on channel 2, with index 1 twice and index 0 once. All of them land on
    // preset 0, so the set holds a single element.
    EXPECT_EQ(control_->Presets(2), std::set<uint8_t>({0}));
    EXPECT_EQ(control_->Presets(20), std::set<uint8_t>{}) << "deleted again";
}

TEST_F(SdkControl, PtzCommandsCarryTheCodeAndTheSpeedInItsLowByte)
{
    const uint32_t codes[] = {VOLDEX_PTZ_TILT_UP,
                              VOLDEX_PTZ_TILT_DOWN,
                              VOLDEX_PTZ_PAN_LEFT,
                              VOLDEX_PTZ_PAN_RIGHT,
                              VOLDEX_PTZ_UP_LEFT,
                              VOLDEX_PTZ_DOWN_LEFT,
                              VOLDEX_PTZ_UP_RIGHT,
                              VOLDEX_PTZ_DOWN_RIGHT,
                              VOLDEX_PTZ_STOP_ALL,
                              VOLDEX_PTZ_ZOOM_IN,
                              VOLDEX_PTZ_ZOOM_OUT,
                              VOLDEX_PTZ_FOCUS_NEAR,
                              VOLDEX_PTZ_FOCUS_FAR,
                              VOLDEX_PTZ_IRIS_OPEN,
                              VOLDEX_PTZ_IRIS_CLOSE,
                              0x0403 /* stop form */,
                              0x0A01 /* auxiliary switch */};
    // Each code must pass through unchanged, including the stop form and the auxiliary code, which
    // are given as plain numbers.
    for (const uint32_t code : codes) {
        SCOPED_TRACE(code);
        control_->ClearRequests();
        ASSERT_EQ(1, VOLDEX_PTZControl(user_, 3, code, 0, 6)) << LastError();
        const recsim::ControlRequest seen = LastRequest();
        EXPECT_EQ(seen.op, VMP_OP_PTZ);
        EXPECT_EQ(seen.command, code);
        // The speed is expected in both parameter bytes, not just in the first.
        EXPECT_EQ(seen.param1, 6);
        EXPECT_EQ(seen.param2, 6);
        EXPECT_EQ(seen.channelId, Local(3));
    }
    // The stop option is not sent; a speed beyond 8 bits goes out cut.
    control_->ClearRequests();
    // 0x105 loses its upper bits and leaves 5 in both bytes. The command stays the pan code
    // although the stop option is 1, and channel 21 also covers the ID of an IP channel.
    ASSERT_EQ(1, VOLDEX_PTZControl(user_, 21, VOLDEX_PTZ_PAN_LEFT, 1, 0x105));
    const recsim::ControlRequest seen = LastRequest();
    EXPECT_EQ(seen.command, VOLDEX_PTZ_PAN_LEFT);
    EXPECT_EQ(seen.param1, 5);
    EXPECT_EQ(seen.param2, 5);
    EXPECT_EQ(seen.channelId, Ip(21));
}

TEST_F(SdkControl, UnknownPresetAndPtzCommandsAreInvalidParametersAndSendNothing)
{
    struct Case {
        const char *name;
        bool preset;
        uint32_t cmd;
    };
    // 0x0602 and 0x0603 are the codes that presets use on the wire, yet as PTZ commands they are
    // refused. 0x10402 would shrink to 0x0402 in a 16-bit field, so its refusal shows that the
    // check looks at the full value before it is cut.
    const Case cases[] = {
        {"preset command 3", true, 3},
        {"preset command 0xFFFFFFFF", true, 0xFFFFFFFF},
        {"go-to-preset code as a PTZ command", false, 0x0602},
        {"delete-preset code as a PTZ command", false, 0x0603},
        {"PTZ command 0", false, 0},
        {"PTZ command 0x0905", false, 0x0905},
        {"PTZ command 0x10402", false, 0x10402},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The same table drives both functions; the flag picks which one gets the command.
        const int32_t rc = c.preset ? VOLDEX_PTZPreset(user_, 1, c.cmd, 1) : VOLDEX_PTZControl(user_, 1, c.cmd, 0, 5);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(LastError(), static_cast<uint32_t>(VOLDEX_ERR_INVALID_PARAM));
    }
    // Checked once after the loop without clearing in between, so a request from a single case is
    // enough to fail.
    EXPECT_TRUE(control_->Requests().empty());
    EXPECT_TRUE(Logged("PTZPreset failed"));
    EXPECT_TRUE(Logged("PTZControl failed"));
}

TEST_F(SdkControl, ControlOfAUserThatIsNotLoggedInGives104)
{
    // The ID was never given out by a login, so the lookup fails before the channel or the command
    // matters.
    EXPECT_EQ(0, VOLDEX_PTZControl(123, 1, VOLDEX_PTZ_TILT_UP, 0, 5));
    EXPECT_EQ(LastError(), static_cast<uint32_t>(VOLDEX_ERR_NO_USER));
    EXPECT_TRUE(Logged("SDK_FindUserCB failed"));
    tagVOLDEXVideoCfg cfg{};
    EXPECT_EQ(0, VOLDEX_SetStreamCfg(123, 1, &cfg));
    EXPECT_EQ(LastError(), static_cast<uint32_t>(VOLDEX_ERR_NO_USER));
    EXPECT_TRUE(Logged("UserCB is not exist"));
    // After the logout, an ID that was valid until then must fail in the same way as one that
    // never existed.
    ASSERT_EQ(1, VOLDEX_Logout(user_));
    EXPECT_EQ(0, VOLDEX_PTZPreset(user_, 1, VOLDEX_PRESET_GOTO, 1));
    EXPECT_EQ(LastError(), static_cast<uint32_t>(VOLDEX_ERR_NO_USER));
}

TEST_F(SdkControl, RefusedRequestsKeepTheTranslatedRecorderCode)
{
    struct Case {
        const char *name;
        uint16_t op;
        uint16_t result;
        uint32_t lastError;
        std::function<int32_t(int32_t)> call;
    };
    // These records live outside the table because the calls capture them by reference; the list
    // is looked at again after the loop.
    tagVOLDEXVideoCfg cfg{};
    cfg.iStreamCnt = 1;
    tagVOLDEXVideoChlList list{};
    int32_t cap = 0;
    // Recorder codes above 50000 are translated: 50500 becomes the preset error, and 50810, which
    // has no entry of its own, becomes the general one. 49999 lies below that range and reaches
    // the caller as it is.
    const Case cases[] = {
        {"set preset refused", VMP_OP_SET_PRESET, 50500, VOLDEX_ERR_PRESET_SET,
         [](int32_t u) { return VOLDEX_PTZPreset(u, 1, VOLDEX_PRESET_SET, 1); }},
        {"PTZ refused", VMP_OP_PTZ, 50507, VOLDEX_ERR_PTZ,
         [](int32_t u) { return VOLDEX_PTZControl(u, 1, VOLDEX_PTZ_ZOOM_IN, 0, 3); }},
        {"stream settings refused with 50002", VMP_OP_SET_STREAM_INFO, 50002, VOLDEX_ERR_BUILD_MSG,
         [&cfg](int32_t u) { return VOLDEX_SetStreamCfg(u, 1, &cfg); }},
        {"code of 50000 or less passes unchanged", VMP_OP_CHANNEL_LIST, 49999, 49999,
         [&list](int32_t u) { return VOLDEX_QueryVideoChlDetailList(u, &list); }},
        {"code outside the table is a general error", VMP_OP_CHANNEL_CAP, 50810, VOLDEX_ERR_FAIL,
         [&cap](int32_t u) { return VOLDEX_GetStreamCap(u, 1, &cap); }},
        {"go to a preset the recorder does not have", 0, 0, VOLDEX_ERR_PRESET_QUERY,
         [](int32_t u) { return VOLDEX_PTZPreset(u, 1, VOLDEX_PRESET_GOTO, 9); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The last case passes 0 for both values, so no fault is injected. Its error comes from
        // asking for index 9, which nobody has stored.
        SetResult(c.op, c.result);
        EXPECT_EQ(0, c.call(user_));
        EXPECT_EQ(LastError(), c.lastError);
    }
    // A refused query leaves no array behind, so the caller has nothing to free.
    EXPECT_EQ(list.pstChannels, nullptr);
    EXPECT_EQ(list.ulChannelCnt, 0u);
}

TEST_F(SdkControl, RefusalsWithoutAWordFailEveryRequest)
{
    struct Case {
        const char *name;
        uint16_t op;
        std::function<int32_t(int32_t)> call;
    };
    tagVOLDEXVideoCfg cfg{};
    cfg.iStreamCnt = 1;
    tagVOLDEXVideoChlList list{};
    int32_t cap = 0;
    tagVOLDEXAlarmLogCond cond{};
    cond.ulMainType = 1;
    // The first number is the page size and matches the ten records of info; the function learns
    // the capacity of the array from nowhere else.
    uint32_t page[2] = {10, 1};
    uint32_t out[2] = {};
    tagVOLDEXAlarmLogInfo info[10];
    const Case cases[] = {
        {"set preset", VMP_OP_SET_PRESET, [](int32_t u) { return VOLDEX_PTZPreset(u, 1, VOLDEX_PRESET_SET, 1); }},
        {"PTZ", VMP_OP_PTZ, [](int32_t u) { return VOLDEX_PTZControl(u, 1, VOLDEX_PTZ_ZOOM_IN, 0, 3); }},
        {"channel list", VMP_OP_CHANNEL_LIST, [&list](int32_t u) { return VOLDEX_QueryVideoChlDetailList(u, &list); }},
        {"stream capability", VMP_OP_CHANNEL_CAP, [&cap](int32_t u) { return VOLDEX_GetStreamCap(u, 1, &cap); }},
        {"stream settings", VMP_OP_SET_STREAM_INFO, [&cfg](int32_t u) { return VOLDEX_SetStreamCfg(u, 1, &cfg); }},
        {"log", VMP_OP_LOG_QUERY, [&](int32_t u) { return VOLDEX_FindAlarmLog(u, &cond, page, out, info); }},
        {"alarm bind", VMP_OP_BIND_ALARM, [](int32_t u) { return VOLDEX_BindAlarmEvent(u); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recsim::Faults faults;
        // The entry marks the operation as refused and its value 0 means that no reason is given.
        // The SDK then has no code to translate and must report its own refusal error.
        faults.refusals[c.op] = 0;
        sim_->SetFaults(faults);
        EXPECT_EQ(0, c.call(user_));
        EXPECT_EQ(LastError(), static_cast<uint32_t>(VOLDEX_ERR_DEVICE_REFUSED));
    }
    EXPECT_EQ(list.pstChannels, nullptr);
    // The refused bind was the last case; it must not leave an alarm connection open at the
    // recorder.
    EXPECT_EQ(sim_->AlarmConnections(), 0);
    // A bound user whose unbind is refused stays bound.
    sim_->SetFaults({});
    ASSERT_EQ(1, VOLDEX_BindAlarmEvent(user_));
    recsim::Faults unbindRefused;
    unbindRefused.refusals[VMP_OP_UNBIND_ALARM] = 0;
    sim_->SetFaults(unbindRefused);
    EXPECT_EQ(0, VOLDEX_UnbindAlarmEvent(user_));
    EXPECT_EQ(LastError(), static_cast<uint32_t>(VOLDEX_ERR_DEVICE_REFUSED));
    // The connection surviving shows that the refusal did not tear down the binding on one side
    // only.
    EXPECT_EQ(sim_->AlarmConnections(), 1);
}

// ---- channel list --------------------------------------------------------------------------------

TEST_F(SdkControl, ChannelListHasOneRecordPerChannelInOrder)
{
    // The three channels cover a connected local one, one with status 0, and an IP channel with an
    // overlong name and a real address.
    std::vector<recsim::ChannelSpec> channels(3);
    channels[0] = {1, false, "Gate", 1, 3, 2, 0};
    channels[1] = {2, false, "Hall", 0, 1, 0, 0};
    // The address is a number in host order: C0, A8, 01 and 64 are 192, 168, 1 and 100, which
    // gives the text expected below.
    channels[2] = {20, true, std::string(70, 'Y'), 1, 2, 5, 0xC0A80164};
    control_->SetChannels(channels);
    tagVOLDEXVideoChlList list{};
    ASSERT_EQ(1, VOLDEX_QueryVideoChlDetailList(user_, &list)) << LastError();
    ASSERT_EQ(list.ulChannelCnt, 3u);
    ASSERT_NE(list.pstChannels, nullptr);
    const tagVOLDEXVideoChlDetailInfo *c = list.pstChannels;
    EXPECT_EQ(c[0].ulChannelID, 1u);
    EXPECT_EQ(c[0].ulIsIPC, 0u);
    EXPECT_STREQ(c[0].szName, "Gate");
    EXPECT_EQ(c[0].ulStatus, 1u);
    EXPECT_EQ(c[0].ulStreamCnt, 3u);
    EXPECT_EQ(c[0].ulCameraType, 2u);
    // An address of 0 is still written as text, not left as an empty string.
    EXPECT_STREQ(c[0].szAddress, "0.0.0.0");
    EXPECT_EQ(c[1].ulStatus, 0u);
    EXPECT_EQ(c[2].ulChannelID, 20u);
    EXPECT_EQ(c[2].ulIsIPC, 1u);
    // The 70 characters are cut to 63, and the terminator follows them.
    EXPECT_EQ(std::string(c[2].szName), std::string(63, 'Y'));
    EXPECT_STREQ(c[2].szAddress, "192.168.1.100");
    // The array belongs to the caller after a successful query and is released with free.
    std::free(list.pstChannels);
}

TEST_F(SdkControl, EmptyChannelListIsSuccessWithoutAnArray)
{
    control_->SetChannels({});
    tagVOLDEXVideoChlList list{};
    // A count left over from earlier use must be overwritten, not just left alone because there
    // are no channels.
    list.ulChannelCnt = 7;
    ASSERT_EQ(1, VOLDEX_QueryVideoChlDetailList(user_, &list));
    EXPECT_EQ(list.ulChannelCnt, 0u);
    EXPECT_EQ(list.pstChannels, nullptr);
}

// Fails those allocations whose element size is that of a channel record and passes the others on,
// so the request and its answer still work and the failure hits the result array.
void *RefuseChannelArrays(size_t count, size_t size)
{
    return size == sizeof(tagVOLDEXVideoChlDetailInfo) ? nullptr : std::calloc(count, size);
}

TEST_F(SdkControl, ChannelListThatCannotBeBuiltIsAnErrorWithoutACount)
{
    tagVOLDEXVideoChlList list{};
    const SDK_CALLOC_FN old = SDK_SetCallocHook(RefuseChannelArrays);
    const int32_t rc = VOLDEX_QueryVideoChlDetailList(user_, &list);
    // The former hook is restored before the first check, so the checks and the teardown allocate
    // normally even if one of them fails.
    SDK_SetCallocHook(old);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(LastError(), static_cast<uint32_t>(VOLDEX_ERR_MALLOC));
    // The answer held channels, but a count without an array would lead the caller to read through
    // a null pointer.
    EXPECT_EQ(list.ulChannelCnt, 0u);
    EXPECT_EQ(list.pstChannels, nullptr);
    EXPECT_TRUE(Logged("malloc failed"));
}

// ---- alarm and operation log ---------------------------------------------------------------------

TEST_F(SdkControl, LogEntriesOfTheAskedTypeAndRangeWithTimesBeyond2038)
{
    // The calendar times below are local times; with the zone fixed to UTC they match the seconds
    // expected on the wire on any machine.
    UtcZone utc;
    control_->SetLog({
        {2208988800u, 1, 257, "CH12", "admin", 0xC0A80002}, // 2040-01-01
        {1700000000u, 2, 3, "CH01", "system", 0},           // an exception: not asked for
        {4294967295u, 1, 2, "ab3", "operator", 0x7F000001}, // 2106-02-07 06:28:15
        {1700000100u, 1, 1, "", std::string(25, 'n'), 0},
    });
    tagVOLDEXAlarmLogCond cond{};
    cond.ulMainType = 1;
    cond.ulSubType = 257;
    cond.stBeginTime = {2023, 1, 1, 0, 0, 0};
    // The year 2200 lies beyond what 32 unsigned bits of seconds can hold, so the end must be
    // limited to 4294967295. Cutting off the upper bits instead would give some earlier, unrelated
    // time.
    cond.stEndTime = {2200, 1, 1, 0, 0, 0};
    uint32_t page[2] = {50, 1};
    uint32_t out[2] = {0, 0};
    std::vector<tagVOLDEXAlarmLogInfo> info(50);
    ASSERT_EQ(1, VOLDEX_FindAlarmLog(user_, &cond, page, out, info.data())) << LastError();

    const recsim::ControlRequest seen = LastRequest();
    EXPECT_EQ(seen.op, VMP_OP_LOG_QUERY);
    EXPECT_FALSE(seen.hadSession) << "the log query carries no session";
    EXPECT_EQ(seen.mainType, 1);
    EXPECT_EQ(seen.subType, 257);
    // 2023-01-01 00:00:00 in UTC.
    EXPECT_EQ(seen.begin, 1672531200u);
    EXPECT_EQ(seen.end, 4294967295u) << "an end beyond the wire's range is its last second";
    EXPECT_EQ(seen.page[0], 50u);
    EXPECT_EQ(seen.page[1], 1u);

    // The entries of main type 1 come back in their order whatever their sub type; the one of main
    // type 2 is left out. The second number gives the total, which here equals the number written.
    ASSERT_EQ(out[0], 3u);
    EXPECT_EQ(out[1], 3u);
    const tagVOLDEXTime t2040{2040, 1, 1, 0, 0, 0};
    const tagVOLDEXTime t2106{2106, 2, 7, 6, 28, 15};
    // Comparing the memory checks all parts of the time at once. 2208988800 is above the signed
    // 32-bit limit, so a signed conversion would give a date before 1970.
    EXPECT_EQ(std::memcmp(&info[0].stTime, &t2040, sizeof t2040), 0) << info[0].stTime.dwYear;
    EXPECT_EQ(info[0].ulMainType, 1u);
    EXPECT_EQ(info[0].ulSubType, 257u);
    // The channel number is taken from the digits in the text: CH12 gives 12, ab3 gives 3, and an
    // empty text gives 0.
    EXPECT_EQ(info[0].ulChannelID, 12u);
    EXPECT_STREQ(info[0].szUserName, "admin");
    EXPECT_STREQ(info[0].szUserAddr, "192.168.0.2");
    EXPECT_EQ(std::memcmp(&info[1].stTime, &t2106, sizeof t2106), 0) << info[1].stTime.dwYear;
    EXPECT_EQ(info[1].ulChannelID, 3u);
    EXPECT_STREQ(info[1].szUserAddr, "127.0.0.1");
    EXPECT_EQ(info[2].ulChannelID, 0u) << "a channel text without digits";
    // The 25 characters are cut to 19, followed by the terminator.
    EXPECT_EQ(std::string(info[2].szUserName), std::string(19, 'n'));
}

TEST_F(SdkControl, LogEntriesBeyondThePageSizeAreNotWritten)
{
    UtcZone utc;
    std::vector<recsim::LogEntrySpec> log;
    for (uint32_t i = 0; i < 5; ++i) {
        log.push_back({1700000000u + i, 1, 1, "CH" + std::to_string(i + 1), "admin", 0});
    }
    control_->SetLog(log, true); // the recorder answers every entry, whatever the page size
    tagVOLDEXAlarmLogCond cond{};
    cond.ulMainType = 1;
    cond.stBeginTime = {2023, 1, 1, 0, 0, 0};
    cond.stEndTime = {2030, 1, 1, 0, 0, 0};
    // A page of two, although five entries will arrive and the array has room for three.
    uint32_t page[2] = {2, 1};
    uint32_t out[2] = {0, 0};
    tagVOLDEXAlarmLogInfo info[3];
    // The third record lies beyond the page and works as a guard: if the function trusted the
    // number of entries in the answer, the pattern would be overwritten.
    std::memset(info, 0xAB, sizeof info);
    ASSERT_EQ(1, VOLDEX_FindAlarmLog(user_, &cond, page, out, info));
    EXPECT_EQ(out[0], 2u) << "the count says what was written";
    // The total still tells the caller that there is more than this page.
    EXPECT_EQ(out[1], 5u);
    EXPECT_EQ(info[0].ulChannelID, 1u);
    EXPECT_EQ(info[1].ulChannelID, 2u);
    const auto *canary = reinterpret_cast<const uint8_t *>(&info[2]);
    for (size_t i = 0; i < sizeof info[2]; ++i) {
        // A fatal check stops at the first changed byte instead of reporting each one.
        ASSERT_EQ(canary[i], 0xAB) << "byte " << i << " past the page";
    }
}

TEST_F(SdkControl, LogQueryWithANullPointerIsRefusedBeforeTheUserIsLookedUp)
{
    tagVOLDEXAlarmLogCond cond{};
    uint32_t page[2] = {50, 1};
    uint32_t out[2] = {};
    tagVOLDEXAlarmLogInfo info[1];
    // No user has the ID -5, so getting the null-pointer error instead of the missing-user error
    // proves which check comes first.
    EXPECT_EQ(0, VOLDEX_FindAlarmLog(-5, &cond, page, out, nullptr));
    EXPECT_EQ(LastError(), static_cast<uint32_t>(VOLDEX_ERR_NULL_PTR));
    EXPECT_EQ(0, VOLDEX_FindAlarmLog(user_, nullptr, page, out, info));
    EXPECT_EQ(LastError(), static_cast<uint32_t>(VOLDEX_ERR_NULL_PTR));
    EXPECT_TRUE(Logged("param is null"));
    EXPECT_TRUE(control_->Requests().empty());
}

// ---- stream capability and configuration ---------------------------------------------------------

recsim::StreamSpec Streams(uint32_t n, int32_t bitRate, bool v2 = true, bool vin = true)
{
    // Starts from the default answer and replaces the streams and the input video, so the
    // capability value stays at its default.
    recsim::StreamSpec spec = recsim::DefaultStreams();
    spec.streams.clear();
    for (uint32_t i = 0; i < n; ++i) {
        VMP_STREAM_CFG_S s{};
        s.byIndex = static_cast<uint8_t>(i);
        s.byEnable = 1;
        s.byCodeType = 1;
        s.byCodeMode = 2;
        s.iImageQuality = 4;
        s.iSmoothLevel = 3;
        s.iFrameRate = 20;
        s.iBitRate = bitRate;
        s.iGopSize = 40;
        // Each stream is 16 narrower than the one before: 1280, 1264, 1248 and so on. The width
        // thus identifies the stream, and a mixed-up order is noticed.
        s.iWidth = 1280 - static_cast<int32_t>(i) * 16;
        s.iHeight = 720;
        s.iVinWidth = 2560;
        s.iVinHeight = 1440;
        s.iVinFrameRate = 30;
        spec.streams.push_back(s);
    }
    // The two flags leave out the version-2 entries or the input video, to test how the SDK deals
    // with an answer that lacks them.
    spec.sendV2 = v2;
    spec.sendVideoInput = vin;
    // The channel's input size differs from the 2560 by 1440 given in the streams, so a value
    // taken from the wrong place would show.
    spec.vinWidth = 3840;
    spec.vinHeight = 2160;
    spec.vinFrameRate = 15;
    return spec;
}

TEST_F(SdkControl, StreamConfigurationFromTheEntriesOfTheChannelsKind)
{
    struct Case {
        const char *name;
        uint8_t channel;
        recsim::StreamSpec spec;
        int32_t streams;
        int32_t bitRate;  // of the first stream
        int32_t vinWidth; // of the configuration
    };
    // Version 1 has 16 bits for the bit rate, so 100000 arrives as 34464, while version 2 carries
    // it whole. An IP channel does not fall back to version 1: without version-2 entries it has no
    // streams, and the call still succeeds.
    const Case cases[] = {
        {"local channel reads version 1", 2, Streams(3, 100000), 3, 100000 & 0xFFFF, 3840},
        {"seven entries are cut to five", 3, Streams(7, 2048), 5, 2048, 3840},
        {"IP channel reads version 2", 20, Streams(2, 100000), 2, 100000, 3840},
        {"IP channel without version 2 has no streams", 21, Streams(2, 512, false), 0, 0, 3840},
        {"no input video keeps the caller's values", 4, Streams(1, 512, true, false), 1, 512, -7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        control_->SetStreams(c.channel, c.spec);
        tagVOLDEXVideoCfg cfg{};
        // Negative markers that the recorder never sends here. They show which parts of the
        // caller's record the function leaves alone.
        cfg.iVinWidth = -7;
        cfg.astStreamInfo[4].iBitRate = -9;
        ASSERT_EQ(1, VOLDEX_GetStreamCfg(user_, c.channel, &cfg)) << LastError();
        EXPECT_EQ(LastRequest().channelId, c.channel > kLocalChannels ? Ip(c.channel) : Local(c.channel));
        EXPECT_EQ(cfg.iStreamCnt, c.streams);
        EXPECT_EQ(cfg.iVinWidth, c.vinWidth);
        if (c.streams > 0) {
            const tagVOLDEXStreamCfg &s = cfg.astStreamInfo[0];
            EXPECT_EQ(s.iBitRate, c.bitRate);
            EXPECT_EQ(s.byEnable, 1);
            EXPECT_EQ(s.byCodeMode, 2);
            EXPECT_EQ(s.iImageQuality, 4);
            EXPECT_EQ(s.iSmoothLevel, 3);
            EXPECT_EQ(s.iFrameRate, 20);
            EXPECT_EQ(s.iGopSize, 40);
            EXPECT_EQ(s.iWidth, 1280);
            EXPECT_EQ(s.iHeight, 720);
            EXPECT_EQ(s.iVinWidth, 2560);
            EXPECT_EQ(s.iVinHeight, 1440);
            EXPECT_EQ(s.iVinFrameRate, 30);
            // Checks the last stream by its width: with five streams, index 4 must have 1280 - 64
            // = 1216.
            EXPECT_EQ(cfg.astStreamInfo[c.streams - 1].iWidth, 1280 - (c.streams - 1) * 16);
        }
        // With five streams the last entry is filled, so its marker can be expected only for
        // smaller counts.
        if (c.streams < VOLDEX_MAX_STREAMS) {
            EXPECT_EQ(cfg.astStreamInfo[4].iBitRate, -9) << "entries beyond the count stay";
        }
    }
    // Of the seven entries offered, the record has room for five; the cut is not an error but must
    // be logged.
    EXPECT_TRUE(Logged("limit stream cnt 7 to 5"));
}

TEST_F(SdkControl, StreamSettingsSendTheirStreamsAndMoreThanTheRecordHoldsIsRefused)
{
    struct Case {
        const char *name;
        int32_t count;
        bool sent;
    };
    // Five is the largest count the record can hold and zero is allowed. The negative and the huge
    // count would make a loop over the streams leave the record, so they have to be refused before
    // anything is built.
    const Case cases[] = {
        {"two streams", 2, true},  {"five streams", 5, true},       {"no stream", 0, true},
        {"six streams", 6, false}, {"a negative count", -1, false}, {"a huge count", 0x7FFFFFFF, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        control_->ClearRequests();
        tagVOLDEXVideoCfg cfg{};
        cfg.iStreamCnt = c.count;
        for (int32_t i = 0; i < VOLDEX_MAX_STREAMS; ++i) {
            cfg.astStreamInfo[i].byIndex = static_cast<uint8_t>(i);
            cfg.astStreamInfo[i].byEnable = 1;
            // 70000 does not fit into 16 bits and would be cut to 4464, so reading it back
            // unchanged proves that the wide field is used. Adding the index keeps the streams
            // apart.
            cfg.astStreamInfo[i].iBitRate = 70000 + i;
            cfg.astStreamInfo[i].iWidth = 640;
            cfg.astStreamInfo[i].iHeight = 480;
        }
        const int32_t rc = VOLDEX_SetStreamCfg(user_, 20, &cfg);
        if (!c.sent) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(LastError(), static_cast<uint32_t>(VOLDEX_ERR_INVALID_PARAM));
            // The refusal happens in the SDK; the recorder must not see the request at all.
            EXPECT_TRUE(control_->Requests().empty());
            continue;
        }
        ASSERT_EQ(rc, 1) << LastError();
        const recsim::ControlRequest seen = LastRequest();
        EXPECT_EQ(seen.op, VMP_OP_SET_STREAM_INFO);
        EXPECT_EQ(seen.channelId, Ip(20));
        // The streams go out twice, as version-1 and as version-2 entries, with the same count in
        // both.
        EXPECT_EQ(seen.v1Entries, static_cast<uint32_t>(c.count));
        EXPECT_EQ(seen.v2Entries, static_cast<uint32_t>(c.count));
        for (int32_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(seen.streams[i].iBitRate, 70000 + i);
            EXPECT_EQ(seen.streams[i].iWidth, 640);
            EXPECT_EQ(seen.streams[i].iHeight, 480);
        }
    }
    // What was set comes back (the IP channel reads the version-2 entries the recorder keeps).
    tagVOLDEXVideoCfg back{};
    ASSERT_EQ(1, VOLDEX_GetStreamCfg(user_, 20, &back));
    // The five streams of the second case are still there: the later call without streams
    // succeeded but did not remove them from the recorder.
    ASSERT_EQ(back.iStreamCnt, 5);
    EXPECT_EQ(back.astStreamInfo[4].iBitRate, 70004);
}

TEST_F(SdkControl, StreamCapabilityIsTheFirstWordOfItsElement)
{
    recsim::StreamSpec spec = recsim::DefaultStreams();
    // Wider than 16 bits, so a value read from a shorter field would come back as 0x2345.
    spec.streamCap = 0x12345;
    control_->SetStreams(5, spec);
    int32_t cap = 0;
    ASSERT_EQ(1, VOLDEX_GetStreamCap(user_, 5, &cap)) << LastError();
    EXPECT_EQ(cap, 0x12345);
    const recsim::ControlRequest seen = LastRequest();
    EXPECT_EQ(seen.op, VMP_OP_CHANNEL_CAP);
    EXPECT_EQ(seen.capMask, 1u);
    EXPECT_EQ(seen.channelId, Local(5));
    EXPECT_TRUE(Logged("lUserID " + std::to_string(user_)));
}

// ---- IP-camera users ----------------------------------------------------------------------------

uint32_t g_subscribeCalls = 0;
// Stands in for the camera's subscription: it counts its calls and reports success with 0, so a
// bind can succeed without a camera.
uint32_t FakeSubscribe(SDK_USER_CB_S *)
{
    ++g_subscribeCalls;
    return 0;
}
uint32_t FakeUnsubscribeFails(SDK_USER_CB_S *)
{
    return 472; // a SOAP-side code: kept untranslated
}

TEST_F(SdkControl, RecorderOnlyOperationsRefuseCameraUsersWithoutSendingAnything)
{
    const int32_t cam = CameraUser();
    tagVOLDEXVideoChlList list{};
    tagVOLDEXAlarmLogCond cond{};
    uint32_t page[2] = {50, 1};
    uint32_t out[2] = {};
    tagVOLDEXAlarmLogInfo info[1];
    int32_t cap = 0;
    tagVOLDEXVideoCfg cfg{};
    // The calls take no arguments and keep their records by reference, which lets functions with
    // different parameters share one loop.
    const std::pair<const char *, std::function<int32_t()>> calls[] = {
        {"channel list", [&] { return VOLDEX_QueryVideoChlDetailList(cam, &list); }},
        {"alarm log", [&] { return VOLDEX_FindAlarmLog(cam, &cond, page, out, info); }},
        {"stream capability", [&] { return VOLDEX_GetStreamCap(cam, 1, &cap); }},
        {"stream configuration", [&] { return VOLDEX_GetStreamCfg(cam, 1, &cfg); }},
        {"stream settings", [&] { return VOLDEX_SetStreamCfg(cam, 1, &cfg); }},
    };
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), 0);
        // The error says that the operation is not offered for this kind of user, which differs
        // from a user that is not found.
        EXPECT_EQ(LastError(), static_cast<uint32_t>(VOLDEX_ERR_NOT_SUPPORT));
    }
    // An unknown PTZ command is refused for cameras too, before anything is sent.
    EXPECT_EQ(0, VOLDEX_PTZControl(cam, 1, 0x0603, 0, 1));
    EXPECT_EQ(LastError(), static_cast<uint32_t>(VOLDEX_ERR_INVALID_PARAM));
    EXPECT_EQ(0, VOLDEX_PTZPreset(cam, 1, 3, 1));
    EXPECT_EQ(LastError(), static_cast<uint32_t>(VOLDEX_ERR_INVALID_PARAM));
    // The record points at the recorder's port, so a request that slipped through would be listed
    // here.
    EXPECT_TRUE(control_->Requests().empty());
    EXPECT_EQ(sim_->GetStats().connections, 2u) << "the login's two requests only";
}

TEST_F(SdkControl, CameraAlarmBindingGoesToTheCameraSide)
{
    const int32_t cam = CameraUser();
    EXPECT_EQ(0, VOLDEX_BindAlarmEvent(cam)) << "the camera side refuses a user without login information";
    EXPECT_EQ(LastError(), 1u) << "the camera side's result, untranslated";
    // Starts from the regular camera driver and replaces just the two alarm functions. It is
    // registered by address, and static storage keeps it valid beyond this test.
    static SDK_DRIVER_S camera = SOAP_Driver();
    camera.pfnBindAlarm = FakeSubscribe;
    camera.pfnUnbindAlarm = FakeUnsubscribeFails;
    SDK_RegisterDriver(SDK_PROTOCOL_IPC, &camera);
    // The counter is global, so it is reset to count this test's call alone.
    g_subscribeCalls = 0;
    EXPECT_EQ(1, VOLDEX_BindAlarmEvent(cam));
    EXPECT_EQ(g_subscribeCalls, 1u);
    EXPECT_EQ(0, VOLDEX_UnbindAlarmEvent(cam));
    EXPECT_EQ(LastError(), 472u);
    // Puts the regular driver back; otherwise later tests in the same process would get the fakes.
    SOAP_RegisterDriver();
    EXPECT_EQ(sim_->AlarmConnections(), 0);
}

// ---- device reports -------------------------------------------------------------------------------

TEST_F(SdkControl, ReportsPushedByTheRecorderReachTheCallbacksWithChannelTypeAndTime)
{
    ASSERT_EQ(1, VOLDEX_BindAlarmEvent(user_)) << LastError();
    // The recorder may register the alarm connection a little after the bind returns. A report
    // pushed before that would have no receiver and be answered with "sent 0", so the test waits
    // until one binding is known.
    ASSERT_TRUE(WaitFor([&] { return Command("bound") == "bound 1"; }, milliseconds(3000)));
    struct Case {
        const char *name;
        std::string command;
        bool alarm;
        uint32_t channel;
        uint32_t type;
        int64_t time; // alarms
    };
    // The times test the limits: 2147483648 is the first value beyond signed 32 bits, and
    // 4294967301 is 5 more than 32 bits can count, so a cut would give 5. The exception code
    // 305419896 is 0x12345678 and must keep all of its four bytes.
    const Case cases[] = {
        {"alarm on a local channel", "alarm 3 7 1700000000", true, 3, 7, 1700000000},
        {"alarm right after the 2038 wrap", "alarm 20 1 2147483648", true, 20, 1, 2147483648LL},
        {"alarm in 2040", "alarm 1 2 2208988800", true, 1, 2, 2208988800LL},
        {"alarm beyond unsigned 32 bits", "alarm 255 65535 4294967301", true, 255, 65535, 4294967301LL},
        {"exception with a wide code", "exception 2 305419896", false, 2, 0x12345678, 0},
        {"exception on channel 0", "exception 0 9", false, 0, 9, 0},
    };
    for (const Case &c : cases) {
        // The answer gives the number of receivers, so a lost binding is noticed here and not
        // first by the wait below.
        ASSERT_EQ(Command(c.command), "sent 1") << c.name;
    }
    // Reports arrive on another thread, so the test has to wait for them. The check is fatal
    // because the loop below uses the position in the table for the reports as well, which also
    // requires that they arrive in the order sent.
    ASSERT_TRUE(WaitReports(std::size(cases), milliseconds(5000)));
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const ReportSeen &r = reports[i];
        EXPECT_EQ(r.alarm, c.alarm);
        EXPECT_EQ(r.userID, user_);
        EXPECT_EQ(static_cast<uint32_t>(r.value), c.channel);
        if (c.alarm) {
            // The size must be right before the bytes are copied into the structure; a shorter
            // record would be read past its end.
            ASSERT_EQ(r.info.size(), sizeof(tagVOLDEXAlarmInfo));
            tagVOLDEXAlarmInfo info;
            std::memcpy(&info, r.info.data(), sizeof info);
            EXPECT_EQ(info.llAlarmTime, c.time);
            EXPECT_EQ(info.usAlarmType, c.type);
            EXPECT_EQ(std::memcmp(info.aucReserved, "\0\0\0\0\0\0", 6), 0);
        } else {
            EXPECT_EQ(r.type, c.type);
        }
    }

    ASSERT_EQ(1, VOLDEX_UnbindAlarmEvent(user_));
    // The recorder notices the closed connection with some delay, so the pushed report below must
    // wait for it to be gone.
    EXPECT_TRUE(WaitFor([&] { return sim_->AlarmConnections() == 0; }, milliseconds(3000)));
    EXPECT_EQ(Command("alarm 1 1"), "sent 0");
    // The first unbind ended the binding, so there is nothing left and the second one has to fail.
    EXPECT_EQ(0, VOLDEX_UnbindAlarmEvent(user_));
    EXPECT_EQ(LastError(), 33u);
}

TEST_F(SdkControl, BindRefusedByTheRecorderKeepsItsCodeUntranslated)
{
    SetResult(VMP_OP_BIND_ALARM, 50803);
    EXPECT_EQ(0, VOLDEX_BindAlarmEvent(user_));
    // Unlike the ordinary requests, binding does not pass the code through the translation,
    // although 50803 is above 50000.
    EXPECT_EQ(LastError(), 50803u);
    EXPECT_EQ(sim_->AlarmConnections(), 0);
}

TEST(SdkControlWithoutInit, EveryFunctionFailsAndKeepsNoLastError)
{
    // Everything below depends on there being no context; one left over from an earlier test would
    // change the results.
    ASSERT_EQ(SDK_GetCtx(), nullptr);
    tagVOLDEXVideoChlList list{};
    tagVOLDEXAlarmLogCond cond{};
    uint32_t page[2] = {50, 1};
    uint32_t out[2] = {};
    tagVOLDEXAlarmLogInfo info[1];
    int32_t cap = 0;
    tagVOLDEXVideoCfg cfg{};
    EXPECT_EQ(0, VOLDEX_PTZPreset(100000001, 1, VOLDEX_PRESET_GOTO, 1));
    EXPECT_EQ(0, VOLDEX_PTZControl(100000001, 1, VOLDEX_PTZ_TILT_UP, 0, 1));
    EXPECT_EQ(0, VOLDEX_QueryVideoChlDetailList(100000001, &list));
    EXPECT_EQ(0, VOLDEX_BindAlarmEvent(100000001));
    EXPECT_EQ(0, VOLDEX_UnbindAlarmEvent(100000001));
    EXPECT_EQ(0, VOLDEX_FindAlarmLog(100000001, &cond, page, out, info));
    // The missing condition makes no difference to the result: the call fails just as it does with
    // complete arguments.
    EXPECT_EQ(0, VOLDEX_FindAlarmLog(100000001, nullptr, page, out, info));
    EXPECT_EQ(0, VOLDEX_GetStreamCap(100000001, 1, &cap));
    EXPECT_EQ(0, VOLDEX_GetStreamCfg(100000001, 1, &cfg));
    EXPECT_EQ(0, VOLDEX_SetStreamCfg(100000001, 1, &cfg));
    // The last error is kept in the context, so without one the query has no stored code and
    // reports the missing initialisation itself.
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_NOT_INIT));
}

TEST_F(SdkControl, ControlPortRefusesWhatItDoesNotKnow)
{
    // Covers missing and surplus arguments, an unknown word, and numbers just outside their range:
    // 256 for an alarm channel, 65536 for an alarm type and 4294967296 for an exception code. The
    // last time does not even fit into 64 bits and must not wrap to a valid one.
    const char *bad[] = {"",
                         "alarm",
                         "alarm 1",
                         "alarm 256 1",
                         "alarm 1 65536",
                         "alarm -1 1",
                         "alarm 1 1 1 1",
                         "exception 1 4294967296",
                         "ptz 1",
                         "alarm 1 1 99999999999999999999"};
    for (const char *line : bad) {
        EXPECT_EQ(Command(line), "error") << line;
    }
    // A correct line is accepted even without a receiver: the answer is a count of zero, not an
    // error.
    EXPECT_EQ(Command("alarm 1 1"), "sent 0") << "no alarm connection yet";
}

} // namespace
