// ONVIF alarm events, the pure parts: the topic table and the code-to-type rule, state and channel,
// the subscription term and identifier, the host of a reference address, the notification time.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "mw_sdk_event_client.h"

namespace {

// Checks the text and number rules behind alarm events with tables of inputs and expected results,
// with no camera, server or login. Together they follow the path of one notification: topic to
// code, state to raised or cleared code, code to alarm type and channel, and time text to seconds.
// The rest covers a subscription's requested term and the identifier and host read from its
// reference. The functions share no state, so tests and rows can run in any order.
TEST(EventTopicTable, EveryTopicGivesItsCodeAndType)
{
    // The rows stand in table order, which the loop checks through TopicAt. The last three are
    // standard topics that share the codes of raised motion, input and mask alarms, so a code does
    // not lead back to a single topic.
    const struct {
        const char *topic;
        uint32_t code;
        uint16_t type;
    } rows[] = {
        {"tns1:UserAlarm/HighTemperature/AlarmOn", 0x10001, 5},
        {"tns1:UserAlarm/LowTemperature/AlarmOn", 0x10002, 6},
        {"tns1:UserAlarm/Temperature/AlarmOff", 0x10003, 1005},
        {"tns1:UserAlarm/Fan/AlarmOn", 0x10004, 0},
        {"tns1:UserAlarm/Fan/AlarmOff", 0x10005, 0},
        {"tns1:UserAlarm/CpuUsage/AlarmOn", 0x10007, 0},
        {"tns1:UserAlarm/MemUsage/AlarmOn", 0x10008, 0},
        {"tns1:UserAlarm/Reboot/AlarmOn", 0x10009, 0},
        {"tns1:UserAlarm/ConfigUpdate/AlarmOn", 0x1000A, 0},
        {"tns1:UserAlarm/Motion/AlarmOn", 0x40005, 1},
        {"tns1:UserAlarm/Motion/AlarmOff", 0x40006, 1001},
        {"tns1:UserAlarm/MaskImage/AlarmOn", 0x40007, 3},
        {"tns1:UserAlarm/MaskImage/AlarmOff", 0x40008, 1003},
        {"tns1:UserAlarm/InputAlarm/AlarmOn", 0x40009, 4},
        {"tns1:UserAlarm/InputAlarm/AlarmOff", 0x4000A, 1004},
        {"tns1:UserAlarm/StorWillFull/AlarmOn", 0x20010, 0},
        {"tns1:UserAlarm/StorFull/AlarmOn", 0x20011, 201},
        {"tns1:UserAlarm/StorOperFail/AlarmOn", 0x20012, 201},
        {"tns1:UserAlarm/StorageFailure/AlarmOff", 0x20013, 1201},
        {"tns1:UserAlarm/Audio/AlarmOn", 0x4000F, 7},
        {"tns1:UserAlarm/Audio/AlarmOff", 0x40010, 1006},
        {"tns1:VideoSource/MotionAlarm", 0x40005, 1},
        {"tns1:Device/Trigger/DigitalInput", 0x40009, 4},
        {"tns1:VideoSource/GlobalSceneChange/ImagingService", 0x40007, 3},
    };
    // Fatal, because the loop runs to the table's count and would read past rows if the table had
    // grown.
    ASSERT_EQ(std::size(rows), MW_SDK_EVENT_TOPIC_COUNT);
    for (uint32_t i = 0; i < MW_SDK_EVENT_TOPIC_COUNT; ++i) {
        SCOPED_TRACE(rows[i].topic);
        EXPECT_STREQ(rows[i].topic, MW_SDK_EVENT_TopicAt(i)) << "table order";
        uint32_t code = 0;
        ASSERT_TRUE(MW_SDK_EVENT_FindTopic(rows[i].topic, &code));
        EXPECT_EQ(rows[i].code, code);
        EXPECT_EQ(rows[i].type, MW_SDK_EVENT_AlarmTypeOf(code));
    }
    // The first index past the end gives null, so a caller can walk the table until it meets one.
    EXPECT_EQ(nullptr, MW_SDK_EVENT_TopicAt(MW_SDK_EVENT_TOPIC_COUNT));
    uint32_t code = 0;
    // Topics match whole and exactly: a prefix, a trailing space or another letter case is not
    // found.
    for (const char *unknown : {"", "tns1:UserAlarm/Motion", "tns1:UserAlarm/Motion/AlarmOn ",
                                "TNS1:VideoSource/MotionAlarm", "tns1:UserAlarm/Unknown/AlarmOn"}) {
        EXPECT_FALSE(MW_SDK_EVENT_FindTopic(unknown, &code)) << '"' << unknown << '"';
    }
    // Only the first 127 characters count: a longer text can never equal a row.
    const std::string longTopic = std::string("tns1:UserAlarm/Reboot/AlarmOn") + std::string(200, 'x');
    EXPECT_FALSE(MW_SDK_EVENT_FindTopic(longTopic.c_str(), &code));
}

TEST(EventAlarmType, CodesOutsideTheTopicTableFollowTheCompleteRule)
{
    // These codes belong to no topic above but still have a type. The codes are hexadecimal with
    // gaps: 0x20019 gives 201 and 0x20020 gives 1201, while 0x2001A between them is unknown. An
    // unknown code gives 0, not an error.
    const struct {
        uint32_t code;
        uint16_t type;
    } rows[] = {
        {0x20014, 201},  {0x20015, 1201}, {0x20016, 201}, {0x20017, 201}, {0x20018, 201},  {0x20019, 201},
        {0x20020, 1201}, {0x40001, 401},  {0x40002, 402}, {0x40003, 2},   {0x40004, 1002}, {0x2001A, 0},
        {0x40000, 0},    {0x4000B, 0},    {0x12345, 0},   {0, 0},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(r.type, MW_SDK_EVENT_AlarmTypeOf(r.code)) << std::hex << r.code;
    }
}

TEST(EventAlarmState, StateChoosesRaisedOrClearedOfMotionMaskAndInput)
{
    // The codes come in pairs, raised then cleared: 0x40005 and 0x40006, 0x40007 and 0x40008,
    // 0x40009 and 0x4000A. State 0 selects the second of a pair and 1 the first, whichever the
    // topic named. Audio, 0x4000F, has such a pair of topics too, but its state is ignored.
    const struct {
        uint32_t code;
        const char *state;
        uint32_t result;
    } rows[] = {
        {0x40005, "0", 0x40006},     {0x40006, "1", 0x40005}, {0x40007, "0", 0x40008},
        {0x40008, "1", 0x40007},     {0x40009, "0", 0x4000A}, {0x4000A, "1", 0x40009},
        {0x40006, nullptr, 0x40006}, {0x40005, "2", 0x40005}, // other values keep the table's code
        {0x40006, "true", 0x40006},                           // so does a value that is no number
        {0x40006, " 1", 0x40005},    {0x4000F, "0", 0x4000F}, {0x10009, "1", 0x10009},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(r.result, MW_SDK_EVENT_ApplyState(r.code, r.state))
            << std::hex << r.code << " state " << (r.state != nullptr ? r.state : "(none)");
    }
    // Runs one code beyond each end of the channel codes, and across the gap from 0x4000B to
    // 0x4000E, so a range drawn too wide is caught.
    for (uint32_t code = 0x40004; code <= 0x40011; ++code) {
        const bool channel = (code >= 0x40005 && code <= 0x4000A) || code == 0x4000F || code == 0x40010;
        EXPECT_EQ(channel, MW_SDK_EVENT_CodeHasChannel(code)) << std::hex << code;
    }
}

TEST(EventDecimal, ReadsLeadingDecimalNumbers)
{
    // Leading spaces and one sign are accepted and reading stops at the first character that is no
    // digit, so " 7x" gives 7. At least one digit is required. Numbers too large for 32 bits stop
    // at the limit instead of wrapping round to an arbitrary channel.
    const struct {
        const char *text;
        bool ok;
        int32_t value;
    } rows[] = {
        {"2", true, 2},
        {" 7x", true, 7},
        {"-3", true, -3},
        {"+4", true, 4},
        {"abc", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"99999999999", true, INT32_MAX},
        {"-99999999999", true, INT32_MIN},
    };
    for (const auto &r : rows) {
        int32_t v = 0;
        EXPECT_EQ(r.ok, MW_SDK_EVENT_ReadDecimal(r.text, &v)) << '"' << r.text << '"';
        // The value is compared only after success, so what a failed call leaves in v is not part
        // of the contract.
        if (r.ok) {
            EXPECT_EQ(r.value, v) << '"' << r.text << '"';
        }
    }
}

// The subscription lasts until 2037; from then on the term stays positive instead of wrapping.
TEST(EventSubscriptionTerm, YearsUntil2037AndAPositiveTermAfterwards)
{
    // The term is 2037 minus the year, but at least 1: 2025 gives 12, 2036 gives 1, and 2037 would
    // give 0 and is raised to 1, as are later years.
    const struct {
        int64_t year;
        const char *term;
    } rows[] = {{2025, "P12Y"}, {1990, "P47Y"}, {2036, "P1Y"}, {2037, "P1Y"}, {2038, "P1Y"}, {2200, "P1Y"}};
    for (const auto &r : rows) {
        char term[MW_SDK_EVENT_TERM_LEN];
        MW_SDK_EVENT_TerminationTerm(r.year, term, sizeof term);
        EXPECT_STREQ(r.term, term) << r.year;
    }
}

TEST(EventSubscriptionReference, IdentifierIsTheNumberAfterTheFirstEquals)
{
    // Only the first equals sign counts: in a=b=3 a letter follows it, so the result is 0 although
    // a number comes later. Digits end at the first other character, so Idx=12&x=4 gives 12. The
    // value 0 also means "not subscribed", which is why a huge number must not wrap to it.
    const struct {
        const char *ref;
        uint32_t id;
    } rows[] = {
        {"http://10.0.0.5:81/onvif/Subscription?Idx=7", 7},
        {"http://10.0.0.5:81/onvif/Subscription", 0},
        {"http://10.0.0.5/sub?a=b=3", 0},
        {"http://10.0.0.5/sub?Idx=12&x=4", 12},
        {"http://10.0.0.5/sub?Idx=99999999999", UINT32_MAX}, // stays non-zero, never wraps to 0
        {"", 0},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(r.id, MW_SDK_EVENT_ReferenceID(r.ref)) << r.ref;
    }
}

TEST(EventSubscriptionReference, HostIsTheOneTheRequestWouldReach)
{
    // The scheme may be in any case but must be http or https. The host ends at the port, path or
    // query, and the brackets of an IPv6 address are removed. An @ anywhere refuses the address,
    // even in the path, where it would not change the host.
    const struct {
        const char *ref;
        const char *host; // null: no host this client can vouch for
    } rows[] = {
        {"http://10.0.0.5:81/onvif/Subscription?Idx=7", "10.0.0.5"},
        {"http://10.0.0.5/onvif/Subscription", "10.0.0.5"},
        {"HTTP://10.0.0.5?Idx=1", "10.0.0.5"},
        {"https://cam.example:443/s", "cam.example"},
        {"http://[fd00::5]:81/s", "fd00::5"},
        {"http://10.0.0.5@192.0.2.1:81/s", nullptr}, // user-name part: the request would go to 192.0.2.1
        {"http://10.0.0.5:81/s@192.0.2.1/x", nullptr},
        {"10.0.0.5:81/s", nullptr},
        {"ftp://10.0.0.5/s", nullptr},
        {"http://", nullptr},
        {"http://[fd00::5/s", nullptr},
    };
    for (const auto &r : rows) {
        char host[64];
        const bool ok = MW_SDK_EVENT_ReferenceHost(r.ref, host, sizeof host);
        EXPECT_EQ(r.host != nullptr, ok) << r.ref;
        if (ok && r.host != nullptr) {
            EXPECT_STREQ(r.host, host) << r.ref;
        }
    }
    // Eighty characters do not fit into 64. The call has to fail here, since a shortened name
    // could be taken for another host.
    const std::string longHost = "http://" + std::string(80, 'h') + ":81/s";
    char host[64];
    EXPECT_FALSE(MW_SDK_EVENT_ReferenceHost(longHost.c_str(), host, sizeof host));
}

TEST(EventTime, UtcTimesAreSecondsSince1970In64Bits)
{
    // The offset is removed to reach UTC: 14:00 at +02:00 and 07:30 at -04:30 are both 12:00.
    // Fractions are dropped, and times before 1970 are negative, so -1 is a valid result and
    // cannot signal an error.
    const struct {
        const char *text;
        int64_t seconds;
    } rows[] = {
        {"2025-06-01T12:00:00Z", 1748779200},
        {"2025-06-01T12:00:00.250Z", 1748779200},
        {"2025-06-01T14:00:00+02:00", 1748779200},
        {"2025-06-01T07:30:00-04:30", 1748779200},
        {"2025-06-01T12:00:00", 1748779200},    // no zone: UTC
        {"2038-01-19T03:14:08Z", 2147483648LL}, // one second past the 32-bit limit
        {"2040-01-01T00:00:00Z", 2208988800LL},
        {"2106-02-07T06:28:16Z", 4294967296LL}, // past the unsigned 32-bit limit
        {"2024-02-29T00:00:00Z", 1709164800},
        {"1969-12-31T23:59:59Z", -1},
        {"0001-01-01T00:00:00Z", -62135596800LL},
    };
    for (const auto &r : rows) {
        int64_t s = 0;
        ASSERT_TRUE(MW_SDK_EVENT_ParseUtcTime(r.text, &s)) << r.text;
        EXPECT_EQ(r.seconds, s) << r.text;
    }
    // The whole text must be a valid time: month 13, 29 February in a common year, hour 24, year
    // 0, a two-digit year, a point without digits, an offset of 15 hours and trailing text are
    // each refused, not adjusted to a nearby date.
    for (const char *bad : {"", "yesterday", "2025-13-01T00:00:00Z", "2025-02-29T00:00:00Z", "2025-06-01 12:00:00Z",
                            "2025-06-01T12:00:00Zjunk", "0000-01-01T00:00:00Z", "2025-06-01T24:00:00Z",
                            "2025-06-01T12:00:00.Z", "2025-06-01T12:00:00+15:00", "25-06-01T12:00:00Z"}) {
        int64_t s = 0;
        EXPECT_FALSE(MW_SDK_EVENT_ParseUtcTime(bad, &s)) << '"' << bad << '"';
    }
}

} // namespace
