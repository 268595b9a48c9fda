// The fixed tables of the IP-camera side: camera and ONVIF faults to result codes, the PTZ
// commands as the camera takes them, and the search of a local port scope.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "SOAP_IF.h"
#include "mw_sdk_newclient_shell.h"
#include "mw_sdk_onvif_client.h"
#include "soap_codes.h"
#include "soapH.h"
#include "soap_pending.h"

namespace {

// One fault text and the result code expected for it, used for both the camera's and the ONVIF
// mapping.
struct FaultCase {
    const char *text;
    uint32_t code;
};

TEST(CameraFaults, SubcodeDecidesTheResultCode)
{
    // The texts are compared character by character, so odd spellings such as "commond", "piont"
    // and "roadcast" are part of the key, and correcting them would break the match. Whatever
    // isn't in the mapping becomes 357, as the trailing space and the empty text show.
    const FaultCase cases[] = {
        {"SOAP-ENC:InputParamInvalid", 358},
        {"SOAP-ENC:CommonFail", 357},
        {"SOAP-ENC:Server not init", 462},
        {"SOAP-ENC:sdk user full", 458},
        {"SOAP-ENC:user password invalid", 460},
        {"SOAP-ENC:sdk user invalid", 459},
        {"SOAP-ENC:sys memory out", 359},
        {"SOAP-ENC:sys commond fail", 360},
        {"SOAP-ENC:No enough buffer", 467},
        {"SOAP-ENC:Get file stat fail", 361},
        {"SOAP-ENC:File not exist", 362},
        {"SOAP-ENC:This cruise track in use", 612},
        {"SOAP-ENC:This cruise track not exist", 618},
        {"SOAP-ENC:Serial mode don't match", 614},
        {"SOAP-ENC:Mode cruise piont full", 626},
        {"SOAP-ENC:Device stream non exist", 261},
        {"SOAP-ENC:Biaudio or roadcast full", 557},
        {"SOAP-ENC:Stor resource not init", 558},
        {"SOAP-ENC:Remote user with weak passwd", 456},
        {"Timeout", 472},
        {"[no reason]", 357},
        {"connect failed in tcp_connect()", 357},
        {"SOAP-ENC:sdk user invalid ", 357}, // exact text only
        {"", 357},
    };
    for (const FaultCase &c : cases) {
        EXPECT_EQ(c.code, MW_SDK_MapFaultText(c.text)) << '"' << c.text << '"';
    }
    EXPECT_EQ(357u, MW_SDK_MapFaultText(nullptr));
}

TEST(OnvifFaults, SubcodeDecidesTheResultCode)
{
    // Four of the ter: texts and "Timeout" have a code of their own and the rest fall back to 357.
    // The last row has the code 358 in the camera's mapping but 357 here, so the two mappings must
    // stay separate.
    const FaultCase cases[] = {
        {"ter:InvalidArgs", 358},
        {"ter:NotAuthorized", 457},
        {"ter:OutofMemory", 359},
        {"ter:Serial mode don't match", 614},
        {"ter:ActionNotSupported", 357},
        {"ter:InvalidArgVal", 357},
        {"ter:WellFormed", 357},
        {"ter:TagMismatch", 357},
        {"ter:Tag", 357},
        {"ter:Namespace", 357},
        {"ter:MissingAttr", 357},
        {"ter:ProhibAttr", 357},
        {"ter:UnknownAction", 357},
        {"ter:OperationProhibited", 357},
        {"ter:Action", 357},
        {"ter:CriticalError", 357},
        {"wsrf-r:ResourceUnknownFault", 357},
        {"Timeout", 472},
        {"[no reason]", 357},
        {"SOAP-ENC:InputParamInvalid", 357},
    };
    for (const FaultCase &c : cases) {
        EXPECT_EQ(c.code, MW_SDK_ONVIF_MapFaultText(c.text)) << '"' << c.text << '"';
    }
}

// One command with its stop flag and the message expected for it. When sent is false nothing is
// built, and id and the parameters aren't compared.
struct PtzCase {
    uint32_t command;
    uint32_t stop;
    bool sent;
    uint32_t id;
    int32_t para1, para2;
};

TEST(PtzCommands, AreSentAsTheCameraTakesThem)
{
    constexpr uint32_t kSpeed = 5;
    // Where the speed goes depends on the direction: tilt uses the second parameter, pan the
    // first, and diagonals both. For example 0x0502 at speed 5 is sent with 5 and 0, but 0x0402
    // with 0 and 5.
    std::vector<PtzCase> cases = {
        {0x0402, 0, true, 0x0402, 0, kSpeed},
        {0x0404, 0, true, 0x0404, 0, kSpeed}, // tilt
        {0x0502, 0, true, 0x0502, kSpeed, 0},
        {0x0504, 0, true, 0x0504, kSpeed, 0}, // pan
        {0x0702, 0, true, 0x0702, kSpeed, kSpeed},
        {0x0704, 0, true, 0x0704, kSpeed, kSpeed}, // diagonals
        {0x0802, 0, true, 0x0802, kSpeed, kSpeed},
        {0x0804, 0, true, 0x0804, kSpeed, kSpeed},
        {0x0402, 1, true, 0x0901, 0, 0}, // the stop flag stops whatever the command
        {0x0600, 0, false, 0, 0, 0},
        {0x0000, 0, false, 0, 0, 0},
        {0x0E01, 0, false, 0, 0, 0},
    };
    // These commands are stops of single movements, and the camera gets the one general stop
    // 0x0901 for each of them, without a speed: 0x0403 goes out as 0x0901 even though the stop
    // flag is 0.
    for (uint32_t c : {0x0101u, 0x0103u, 0x0201u, 0x0203u, 0x0301u, 0x0303u, 0x0401u, 0x0403u, 0x0501u, 0x0503u,
                       0x0701u, 0x0703u, 0x0801u, 0x0803u, 0x0901u}) {
        cases.push_back({c, 0, true, 0x0901, 0, 0});
    }
    // These go out under their own number and without a speed. 0x0A01 and its like end in 01 but
    // aren't turned into the general stop, so the low byte alone doesn't decide.
    for (uint32_t c : {0x0102u, 0x0104u, 0x0202u, 0x0204u, 0x0302u, 0x0304u, 0x0A01u, 0x0A02u, 0x0B01u, 0x0B02u,
                       0x0C01u, 0x0C02u, 0x0D01u, 0x0D02u}) {
        cases.push_back({c, 0, true, c, 0, 0});
    }
    for (const PtzCase &c : cases) {
        MW_SDK_PTZ_COMMAND_S cmd{};
        EXPECT_EQ(c.sent, SOAP_BuildPtzCommand(c.command, c.stop, kSpeed, &cmd)) << std::hex << c.command;
        if (c.sent) {
            EXPECT_EQ(c.id, cmd.ulPTZCmdID) << std::hex << c.command;
            EXPECT_EQ(c.para1, cmd.lPTZCmdPara1) << std::hex << c.command;
            EXPECT_EQ(c.para2, cmd.lPTZCmdPara2) << std::hex << c.command;
            EXPECT_EQ(0, cmd.lPTZCmdPara3);
        }
    }
}

TEST(PtzCommands, UnknownCommandSendsNothingAndSucceeds)
{
    SDK_USER_CB_S user{}; // no camera behind it: nothing may be sent
    EXPECT_EQ(0u, SOAP_PTZControl(0, 0x0600, 0, 5, &user));
    // A known command needs a user, so null is refused as a parameter error before anything is
    // built for the camera.
    EXPECT_EQ(SOAP_ERR_PARAM, SOAP_PTZControl(0, 0x0402, 0, 5, nullptr));
}

// A scope whose ports are taken when listed.
struct Taken {
    std::set<uint16_t> ports;
    // Ports in the order they were asked for, so a test can count the attempts.
    std::vector<uint16_t> tried;
};

// The probe that MW_SDK_SearchScope calls for each candidate; ctx carries the Taken of the test.
// True means that the port is free and ends the search.
bool TryTaken(uint16_t port, void *ctx)
{
    auto *t = static_cast<Taken *>(ctx);
    t->tried.push_back(port);
    return t->ports.count(port) == 0;
}

TEST(PortScope, HandsOutEvenPortsFromTheFirstAndWraps)
{
    Taken none;
    // The cursor goes in as the place to start and comes back as the start of the next search:
    // after 53000 is handed out it stands at 53002.
    uint16_t cursor = 53000, port = 0;
    for (uint16_t expected : {53000, 53002, 53004}) {
        ASSERT_EQ(0u, MW_SDK_SearchScope(53000, 53999, &cursor, TryTaken, &none, &port));
        EXPECT_EQ(expected, port);
    }
    // 53998 is the highest even port of the scope; the next one, 54000, would lie outside.
    cursor = 53998;
    ASSERT_EQ(0u, MW_SDK_SearchScope(53000, 53999, &cursor, TryTaken, &none, &port));
    EXPECT_EQ(53998, port);
    EXPECT_EQ(53000, cursor) << "after the highest even port the next search starts at the first";
}

TEST(PortScope, SkipsTakenPortsAndWrapsOnceBeforeGivingUp)
{
    Taken taken;
    // The search starts at 53996, finds it and 53998 taken, wraps to 53000, which is taken too,
    // and settles on 53002. The cursor then moves on to 53004.
    taken.ports = {53996, 53998, 53000};
    uint16_t cursor = 53996, port = 0;
    ASSERT_EQ(0u, MW_SDK_SearchScope(53000, 53999, &cursor, TryTaken, &taken, &port));
    EXPECT_EQ(53002, port);
    EXPECT_EQ(53004, cursor);

    Taken all;
    for (uint32_t p = 53000; p < 54000; p += 2)
        all.ports.insert(static_cast<uint16_t>(p));
    // Starting in the middle proves the wrap: 250 ports from 53500 to 53998 and then 250 from
    // 53000 to 53498. After the failed round the cursor is at its starting place.
    cursor = 53500;
    EXPECT_EQ(SOAP_ERR_NO_PORT, MW_SDK_SearchScope(53000, 53999, &cursor, TryTaken, &all, &port));
    EXPECT_EQ(53500, cursor);
    EXPECT_EQ(500u, all.tried.size()) << "every even port of the scope once";
}

TEST(PortScope, UnknownScopeAndSocketKindAreRefused)
{
    uint16_t port = 0;
    int fd = -1;
    // The refusals differ: a scope that isn't known is a parameter error, while an unknown socket
    // kind in a known scope ends as if no port were free.
    EXPECT_EQ(SOAP_ERR_PARAM, MW_SDK_BindPortInScope(MW_SDK_SOCK_UDP, 55000, 55999, &port, &fd));
    EXPECT_EQ(SOAP_ERR_NO_PORT, MW_SDK_BindPortInScope(7, 53000, 53999, &port, &fd));
    EXPECT_EQ(SOAP_ERR_PARAM, MW_SDK_GetUsablePort(MW_SDK_SOCK_UDP, 53000, 53999, nullptr));
}

TEST(LogRouter, EachLevelGoesToItsSink)
{
    // The index is the log level. Level 0 is dropped, 4 and 5 go to the main sink, 1 to the
    // second, and the others to the third.
    const SOAP_LOG_ROUTE_E expected[] = {SOAP_LOG_DROP, SOAP_LOG_SECOND, SOAP_LOG_THIRD, SOAP_LOG_THIRD,
                                         SOAP_LOG_MAIN, SOAP_LOG_MAIN,   SOAP_LOG_THIRD, SOAP_LOG_THIRD};
    for (uint32_t level = 0; level < std::size(expected); ++level) {
        EXPECT_EQ(expected[level], SOAP_LogRouteOf(level)) << "level " << level;
    }
}

TEST(PresetTokens, NumberFollowedByTheTwoLetters)
{
    char token[16];
    // Preset requests carry this same token. A preset stored in a camera is found again by its
    // token, so changing the format would lose the presets already set.
    MW_SDK_ONVIF_PresetToken(12, token, sizeof token);
    EXPECT_STREQ("12ld", token);
    MW_SDK_ONVIF_PresetToken(5, token, sizeof token);
    EXPECT_STREQ("5ld", token);
}

TEST(ProfileList, CopiesOnlyProfilesWithNameTokenAndFixedAttribute)
{
    // The generated structure holds fixed as a pointer: null means that the attribute was absent,
    // while a pointer to no means that it was present and false. Only the absent one disqualifies
    // a profile.
    xsd__boolean yes = xsd__boolean__true_, no = xsd__boolean__false_;
    char main[] = "media_profile1", mainToken[] = "token_main", sub[] = "media_profile2", subToken[] = "token_sub";
    std::string longName(80, 'n');
    // Zero-initialised, so each field that isn't set below is a null pointer and stands for
    // something missing from the answer.
    tt__Profile profiles[5]{};
    profiles[0].Name = main; // no fixed attribute: skipped
    profiles[0].token = mainToken;
    profiles[1].token = subToken; // no name: skipped
    profiles[1].fixed = &yes;
    profiles[2].Name = sub; // no token: skipped
    profiles[2].fixed = &yes;
    // The first complete profile, so it lands at index 0 of the copy although it is number 3 in
    // the answer.
    profiles[3].Name = sub;
    profiles[3].token = subToken;
    profiles[3].fixed = &no;
    profiles[4].Name = longName.data();
    profiles[4].token = mainToken;
    profiles[4].fixed = &yes;
    _trt__GetProfilesResponse answer{};
    answer.__sizeProfiles = 5;
    answer.Profiles = profiles;

    MW_SDK_ONVIF_PROFILE_LIST_S list{};
    ASSERT_EQ(0u, MW_SDK_ONVIF_CopyProfiles(&answer, &list));
    // The count stays at 5 although two profiles were copied, so a reader of the list has to
    // expect entries with an empty name and token at its end.
    ASSERT_EQ(5, list.lCount) << "the answer's count, copied ones first";
    EXPECT_STREQ("media_profile2", list.pstProfiles[0].szName);
    EXPECT_STREQ("token_sub", list.pstProfiles[0].szToken);
    EXPECT_EQ(0, list.pstProfiles[0].lFixed);
    EXPECT_EQ(std::string(63, 'n'), list.pstProfiles[1].szName) << "names are cut to 63 characters";
    EXPECT_EQ(1, list.pstProfiles[1].lFixed);
    for (int i = 2; i < 5; ++i) {
        EXPECT_STREQ("", list.pstProfiles[i].szName);
        EXPECT_STREQ("", list.pstProfiles[i].szToken);
    }
    // The list must be freed before it is used again, because the next copy overwrites its
    // pointer.
    MW_SDK_ONVIF_FreeProfiles(&list);

    _trt__GetProfilesResponse empty{};
    // A failed copy leaves a null pointer, so there is nothing to free afterwards.
    EXPECT_EQ(SOAP_ERR_COMMON, MW_SDK_ONVIF_CopyProfiles(&empty, &list));
    EXPECT_EQ(nullptr, list.pstProfiles);
}

} // namespace

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b)
{
    return std::vector<uint8_t>(b);
}

TEST(PendingPackets, FirstPacketsOfAStartingSessionReachItsNodeInOrder)
{
    MwPendingPackets pending;
    const std::vector<uint8_t> a = Bytes({1, 2}), b = Bytes({3});
    // Packets are held only between BeginStart and EndStart; outside that span Hold returns false
    // and keeps nothing.
    EXPECT_FALSE(pending.Hold(7, a.data(), 2)) << "no start in flight: dropped as before";
    pending.BeginStart();
    EXPECT_TRUE(pending.Hold(7, a.data(), 2));
    EXPECT_TRUE(pending.Hold(7, b.data(), 1));
    // Belongs to a session that is never attached here, to show that Attach for session 7 leaves
    // other sessions' packets alone.
    EXPECT_TRUE(pending.Hold(9, b.data(), 1));
    std::vector<std::vector<uint8_t>> delivered;
    bool attached = false;
    // Attach first hands each held packet of the session to the first function, in order of
    // arrival, and then calls the second. In the reverse order a new packet could overtake the
    // held ones.
    pending.Attach(
        7, [&](const uint8_t *p, uint32_t n) { delivered.emplace_back(p, p + n); },
        [&] {
            EXPECT_EQ(2u, delivered.size()) << "held packets go before the session is attached";
            attached = true;
        });
    EXPECT_TRUE(attached);
    EXPECT_EQ((std::vector<std::vector<uint8_t>>{a, b}), delivered);
    // The three bytes of session 7 have been delivered, and the single byte of session 9 is still
    // waiting.
    EXPECT_EQ(1u, pending.HeldBytes());
    pending.EndStart();
    EXPECT_EQ(0u, pending.HeldBytes()) << "what no start took is dropped with the last start";
}

TEST(PendingPackets, HoldingIsBounded)
{
    MwPendingPackets pending;
    pending.BeginStart();
    // One byte more than half the limit for a session, so one packet fits and two don't: with a
    // limit of 10 it would be 6, and 12 is too many.
    const std::vector<uint8_t> big(MW_SDK_PENDING_SESSION_BYTES / 2 + 1, 0x55);
    EXPECT_TRUE(pending.Hold(1, big.data(), static_cast<uint32_t>(big.size())));
    EXPECT_FALSE(pending.Hold(1, big.data(), static_cast<uint32_t>(big.size()))) << "per session";
    // Fourteen more sessions each try one packet. Single results are ignored, since packets may be
    // refused once the common limit is reached; what counts is the total afterwards.
    for (uint64_t s = 2; s < 16; ++s)
        pending.Hold(s, big.data(), static_cast<uint32_t>(big.size()));
    EXPECT_LE(pending.HeldBytes(), MW_SDK_PENDING_TOTAL_BYTES) << "for all sessions together";
    pending.EndStart();
}

} // namespace
