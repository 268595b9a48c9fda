// Byte order, time and IPv4 conversions.
#include "sdk_convert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Checks byte order, IPv4 and time conversions against fixed expected values. The address rows run
// from a table through one parameterised test, while round trips, length limits and null arguments
// have tests of their own. The time tests that convert real values share a fixture that switches
// the process's TZ and puts it back, so their results do not depend on the zone of the machine.
// Null arguments are expected to give 5.
TEST(ByteOrder, ReportsTheHostOrder)
{
    const uint32_t one = 1;
    // The byte at the lowest address of the value 1 is 1 on a little-endian host and 0 on a
    // big-endian one.
    const bool little = *reinterpret_cast<const uint8_t *>(&one) == 1;
    EXPECT_EQ(little ? 0u : 1u, SDK_IsBigEndian());
}

struct IpCase {
    const char *name;
    const char *text;
    uint32_t networkWord; // SDK_IPStrToInt
    uint32_t hostWord;    // SDK_IPStrToHostInt
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure messages
// instead of its raw bytes.
void PrintTo(const IpCase &c, std::ostream *os)
{
    *os << c.name;
}


// The network word holds the first piece in its lowest byte and the host word in its highest: 192
// is 0xC0, at the right of 0x0101A8C0 and at the left of 0xC0A80101. With a fifth piece the first
// form stops after four, while the second keeps shifting and loses the 1. Text that is no address
// gives 0 and still reports success.
const IpCase kIpCases[] = {
    {"Private", "192.168.1.1", 0x0101A8C0u, 0xC0A80101u},
    {"Loopback", "127.0.0.1", 0x0100007Fu, 0x7F000001u},
    {"AllZero", "0.0.0.0", 0u, 0u},
    {"Broadcast", "255.255.255.255", 0xFFFFFFFFu, 0xFFFFFFFFu},
    {"Empty", "", 0u, 0u},
    {"HostName", "camera.local", 0u, 0u},
    {"ExtraPieceIgnoredOrShiftedOut", "1.2.3.4.5", 0x04030201u, 0x02030405u},
};

class IpConversions : public ::testing::TestWithParam<IpCase> {};

TEST_P(IpConversions, NetworkAndHostWords)
{
    const IpCase &c = GetParam();
    // A writable copy, so that a parser that cuts the text at its dots would show up in the
    // comparison below.
    char text[64];
    std::snprintf(text, sizeof text, "%s", c.text);
    // A value no row expects: the rows whose result is 0 then prove that the function wrote it. It
    // is set again before the second call for the same reason.
    uint32_t value = 0xDEADBEEF;
    ASSERT_EQ(0u, SDK_IPStrToInt(text, &value));
    EXPECT_EQ(c.networkWord, value);
    // The caller's text is read, not cut up: it can still be copied afterwards.
    EXPECT_STREQ(c.text, text);
    value = 0xDEADBEEF;
    ASSERT_EQ(0u, SDK_IPStrToHostInt(c.text, &value));
    EXPECT_EQ(c.hostWord, value);
}

// The prefix names this suite Table/IpConversions, apart from the plain IpConversions tests below.
// Row names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Table, IpConversions, ::testing::ValuesIn(kIpCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(IpConversions, HostWordRoundTripsThroughText)
{
    uint32_t host = 0;
    ASSERT_EQ(0u, SDK_IPStrToHostInt("192.168.1.1", &host));
    EXPECT_EQ(192u, host >> 24);
    EXPECT_EQ(1u, host & 0xff);
    char text[SDK_IP_STR_LEN];
    ASSERT_EQ(0u, SDK_IPIntToStr(host, text));
    EXPECT_STREQ("192.168.1.1", text);
    // The longest dotted text, 15 characters, which together with its terminator has to fit
    // SDK_IP_STR_LEN.
    ASSERT_EQ(0u, SDK_IPIntToStr(0xFFFFFFFFu, text));
    EXPECT_STREQ("255.255.255.255", text);
}

TEST(IpConversions, HostTextIsReadForAtMost63Characters)
{
    // 60 characters of "0." padding, then a piece that straddles the 63-character limit.
    std::string text;
    for (int i = 0; i < 30; ++i) {
        text += "0.";
    }
    text += "1234"; // only "123" lies within the first 63 characters
    uint32_t value = 0;
    ASSERT_EQ(0u, SDK_IPStrToHostInt(text.c_str(), &value));
    // The thirty zero pieces leave the word at 0, so what remains is the last piece as far as it
    // was read.
    EXPECT_EQ(123u, value);
}

TEST(IpConversions, NullArgumentsRefused)
{
    uint32_t v = 0;
    EXPECT_EQ(5u, SDK_IPStrToInt(nullptr, &v));
    EXPECT_EQ(5u, SDK_IPStrToHostInt(nullptr, &v));
    EXPECT_EQ(5u, SDK_IPIntToStr(1, nullptr));
}

class TimeConversions : public ::testing::Test {
protected:
    // A zone without daylight saving, nine hours east of UTC, so local and UTC differ.
    void SetUp() override
    {
        const char *old = std::getenv("TZ");
        saved = old != nullptr ? old : "";
        // Kept apart from the text, because an unset TZ and an empty one are different states to
        // restore.
        hadTz = old != nullptr;
        // POSIX writes the offset as what is added to local time to get UTC, hence the minus sign
        // for a zone east of it. tzset makes the C library take up the change.
        setenv("TZ", "JST-9", 1);
        tzset();
    }
    void TearDown() override
    {
        if (hadTz) {
            setenv("TZ", saved.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    std::string saved;
    bool hadTz = false;
};

constexpr int32_t k20160701T1000Z = 1467367200;

TEST_F(TimeConversions, LocalCalendarTimeToSeconds)
{
    // Months count from 1 here, so 7 is July. 19:00 in this zone is 10:00 UTC, the same instant
    // the UTC test below uses.
    const tagVOLDEXTime local{2016, 7, 1, 19, 0, 0};
    int32_t secs = 0;
    ASSERT_EQ(0u, SDK_TimeToSeconds(&local, &secs, 0));
    EXPECT_EQ(k20160701T1000Z, secs);
}

TEST_F(TimeConversions, UtcCalendarTimeToSeconds)
{
    const tagVOLDEXTime utc{2016, 7, 1, 10, 0, 0};
    int32_t secs = 0;
    ASSERT_EQ(0u, SDK_TimeToSeconds(&utc, &secs, SDK_TIME_ZONE_UTC));
    EXPECT_EQ(k20160701T1000Z, secs);
}

TEST_F(TimeConversions, SecondsToLocalAndUtcCalendarTime)
{
    tagVOLDEXTime t{};
    ASSERT_EQ(0u, SDK_SecondsToTime(k20160701T1000Z, &t, 0));
    EXPECT_EQ(2016u, t.dwYear);
    EXPECT_EQ(7u, t.dwMonth);
    EXPECT_EQ(1u, t.dwDay);
    EXPECT_EQ(19u, t.dwHour);
    ASSERT_EQ(0u, SDK_SecondsToTime(k20160701T1000Z, &t, SDK_TIME_ZONE_UTC));
    EXPECT_EQ(10u, t.dwHour);
    EXPECT_EQ(0u, t.dwMinute);
    EXPECT_EQ(0u, t.dwSecond);
}

TEST_F(TimeConversions, RoundTripAcrossADayBoundary)
{
    // 23:30 UTC is 08:30 the next day in this zone.
    const int32_t secs = k20160701T1000Z + 13 * 3600 + 30 * 60;
    // The same instant is taken through both zones: the calendar days differ, yet each way back
    // must give the starting seconds.
    for (int32_t zone : {0, SDK_TIME_ZONE_UTC}) {
        tagVOLDEXTime t{};
        ASSERT_EQ(0u, SDK_SecondsToTime(secs, &t, zone));
        int32_t back = 0;
        ASSERT_EQ(0u, SDK_TimeToSeconds(&t, &back, zone));
        EXPECT_EQ(secs, back) << "zone " << zone;
    }
}

// Times right after the 32-bit wrap of 2038 and after 2106 (beyond unsigned 32 bits) keep their year.
TEST_F(TimeConversions, SixtyFourBitSecondsStayRightBeyond2038)
{
    struct Case {
        const char *name;
        int64_t utcSeconds;
        tagVOLDEXTime utc;
    };
    const Case cases[] = {
        {"last 32-bit second", 2147483647, {2038, 1, 19, 3, 14, 7}},
        {"first second after the wrap", 2147483648, {2038, 1, 19, 3, 14, 8}},
        {"2040", 2208988800, {2040, 1, 1, 0, 0, 0}},
        {"after unsigned 32 bits", 4294967296, {2106, 2, 7, 6, 28, 16}},
    };
    for (const Case &c : cases) {
        tagVOLDEXTime t{};
        ASSERT_EQ(0u, SDK_SecondsToTime64(c.utcSeconds, &t, SDK_TIME_ZONE_UTC)) << c.name;
        // Compares the whole record at once, so a wrong month or minute fails as well as a wrong
        // year.
        EXPECT_EQ(0, std::memcmp(&t, &c.utc, sizeof t)) << c.name << ": year " << t.dwYear;
        int64_t back = 0;
        ASSERT_EQ(0u, SDK_TimeToSeconds64(&c.utc, &back, SDK_TIME_ZONE_UTC)) << c.name;
        EXPECT_EQ(c.utcSeconds, back) << c.name;
        // The local pass has no expected calendar values; it checks that the two directions undo
        // each other.
        ASSERT_EQ(0u, SDK_SecondsToTime64(c.utcSeconds, &t, 0)) << c.name;
        ASSERT_EQ(0u, SDK_TimeToSeconds64(&t, &back, 0)) << c.name;
        EXPECT_EQ(c.utcSeconds, back) << c.name << " (local)";
    }
}

TEST(TimeConversionsArgs, NullArgumentsRefused)
{
    int32_t secs = 0;
    tagVOLDEXTime t{};
    EXPECT_EQ(5u, SDK_TimeToSeconds(nullptr, &secs, 0));
    EXPECT_EQ(5u, SDK_TimeToSeconds(&t, nullptr, 0));
    EXPECT_EQ(5u, SDK_SecondsToTime(0, nullptr, 0));
    int64_t secs64 = 0;
    EXPECT_EQ(5u, SDK_TimeToSeconds64(nullptr, &secs64, 0));
    EXPECT_EQ(5u, SDK_TimeToSeconds64(&t, nullptr, 0));
    EXPECT_EQ(5u, SDK_SecondsToTime64(0, nullptr, 0));
}

} // namespace
