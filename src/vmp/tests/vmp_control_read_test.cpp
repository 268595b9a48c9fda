// Control answers read into the public records: channel entries, log entries and their channel
// text, on elements made by the device side of the message classes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "vmp/msg/vmp_msg.h"
#include "vmp/vmp_control_read.h"

namespace {

// A response of the operation's class with n elements of the repeated tag, as a recorder makes it.
VmpMsgPtr Response(uint16_t op, uint16_t tag, uint32_t n)
{
    // The count is set before encoding, and the tests fetch and fill the elements after it. The
    // request half stays unencoded, as the readers under test take response elements only.
    VmpMsgPtr msg(VMP_CreateMsgCls(op, nullptr));
    EXPECT_EQ(VMP_SetRspIECnt(msg.get(), tag, n), 0u);
    EXPECT_EQ(VMP_EncodeRsp(msg.get()), 0u);
    return msg;
}

// Zeroes the whole field and copies at most N bytes. A text of N or more bytes leaves no
// terminator, which is how a full name field arrives.
template <size_t N>
void Fill(char (&field)[N], const std::string &text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size() < N ? text.size() : N);
}

// ---- log entry channel text ----------------------------------------------------------------------

struct ChannelTextCase {
    const char *name;
    std::string text; // may hold NUL bytes
    uint32_t channel;
};

// The cases go through a raw character array instead of a C string, because the field may be full,
// and so unterminated, or hold a NUL in its middle.
class LogChannelText : public ::testing::TestWithParam<ChannelTextCase> {};

TEST_P(LogChannelText, FirstDecimalNumberWithinEightCharacters)
{
    const ChannelTextCase &c = GetParam();
    char field[VMP_LOG_CHANNEL_TEXT_LEN] = {};
    std::memcpy(field, c.text.data(), c.text.size() < sizeof field ? c.text.size() : sizeof field);
    EXPECT_EQ(VMP_LogChannelNumber(field, sizeof field), c.channel);
}

// Only the first eight characters count: in ab123456789 these are ab123456, which gives 123456.
// The first run of digits ends the search, so 12ab34 gives 12. The text with the NUL is built with
// an explicit length of 5 to keep what follows the NUL, and its literal is split so that the
// compiler does not read \012 as one octal escape.
const ChannelTextCase kChannelTexts[] = {
    {"LettersBeforeTheDigits", "CH12", 12},
    {"NoDigits", "camera", 0},
    {"DigitsOnly", "7", 7},
    {"NumberEndsAtANonDigit", "12ab34", 12},
    {"EightDigits", "12345678", 12345678},
    {"EndsAfterTheEighthCharacter", "ab123456789", 123456},
    {"Empty", "", 0},
    {"TerminatorEndsTheSearch",
     std::string("ab\0"
                 "12",
                 5),
     0},
    {"BlanksSkipped", "  3 ", 3},
};

// The row names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, LogChannelText, ::testing::ValuesIn(kChannelTexts),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LogChannelText, NullTextIsChannelZero)
{
    EXPECT_EQ(VMP_LogChannelNumber(nullptr, 8), 0u);
}

// ---- channel list entries ------------------------------------------------------------------------

struct ChannelCase {
    // ip is a plain number whose highest byte is the first part of the address. nameSeen may be
    // shorter than name64, since the public record needs room for a terminator.
    const char *name;
    uint8_t kind;
    uint8_t channel;
    std::string name64; // the name field as sent (64 bytes, not terminated when full)
    uint32_t ip;
    uint32_t isIpc;
    std::string nameSeen;
    const char *addressSeen;
};

class ChannelEntry : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(ChannelEntry, FieldsComeFromTheirOffsets)
{
    const ChannelCase &c = GetParam();
    VmpMsgPtr msg = Response(VMP_OP_CHANNEL_LIST, VMP_TAG_CHANNEL_INFO, 1);
    VMP_IE_CHANNEL_INFO_S info{};
    info.stChannelId.ucKind = c.kind;
    info.stChannelId.ucChannel = c.channel;
    info.ucStatus = 1;
    info.ucStreamCnt = 3;
    info.ucCameraType = 9;
    Fill(info.szName, c.name64);
    info.ulIP = c.ip;
    VMP_WriteIE(VMP_GetRspIE(msg.get(), VMP_TAG_CHANNEL_INFO), info);

    tagVOLDEXVideoChlDetailInfo out;
    // Filling the record with 0xEE first makes a field the reader does not set, or a text it does
    // not terminate, differ from the expected value.
    std::memset(&out, 0xEE, sizeof out);
    VMP_ReadChannelInfo(VMP_GetRspIE(msg.get(), VMP_TAG_CHANNEL_INFO), &out);
    EXPECT_EQ(out.ulChannelID, c.channel);
    EXPECT_EQ(out.ulIsIPC, c.isIpc);
    EXPECT_EQ(std::string(out.szName), c.nameSeen);
    EXPECT_EQ(out.ulStatus, 1u);
    EXPECT_EQ(out.ulStreamCnt, 3u);
    EXPECT_EQ(out.ulCameraType, 9u);
    EXPECT_STREQ(out.szAddress, c.addressSeen);
}

// 0xC0A80164 splits into C0, A8, 01 and 64, which reads 192.168.1.100. Kind 0x12 is neither of the
// two named kinds and must not count as an IP camera. A name of 64 letters comes out as 63 and the
// terminator.
const ChannelCase kChannels[] = {
    {"LocalChannel", VMP_CHANNEL_KIND_LOCAL, 2, "Gate", 0, 0, "Gate", "0.0.0.0"},
    {"IpChannelWithAddress", VMP_CHANNEL_KIND_IP, 20, "Yard", 0xC0A80164, 1, "Yard", "192.168.1.100"},
    {"FullNameCutTo63", VMP_CHANNEL_KIND_LOCAL, 1, std::string(64, 'N'), 0x0A000001, 0, std::string(63, 'N'),
     "10.0.0.1"},
    {"OtherKindIsNoIpCamera", 0x12, 5, "x", 0xFFFFFFFF, 0, "x", "255.255.255.255"},
};

INSTANTIATE_TEST_SUITE_P(Table, ChannelEntry, ::testing::ValuesIn(kChannels),
                         [](const auto &info) { return std::string(info.param.name); });

// A null element must overwrite the 0xEE filling with zeros, so the caller never sees stale
// channel data.
TEST(ChannelEntry, NullElementReadsAsZeros)
{
    tagVOLDEXVideoChlDetailInfo out;
    std::memset(&out, 0xEE, sizeof out);
    VMP_ReadChannelInfo(nullptr, &out);
    EXPECT_EQ(out.ulChannelID, 0u);
    EXPECT_EQ(out.szName[0], '\0');
}

// ---- log entries ---------------------------------------------------------------------------------

class LogEntry : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old value is copied into saved_ before setenv, which may invalidate the pointer from
        // getenv. hadTz_ tells an unset variable from an empty one, so that TearDown can restore
        // either. With UTC set, the expected times do not depend on the machine's zone.
        const char *old = std::getenv("TZ");
        hadTz_ = old != nullptr;
        saved_ = hadTz_ ? old : "";
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    void TearDown() override
    {
        if (hadTz_) {
            setenv("TZ", saved_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        // The C library has to read the restored zone again, or later tests in this process would
        // still run in UTC.
        tzset();
    }

private:
    bool hadTz_ = false;
    std::string saved_;
};

TEST_F(LogEntry, FieldsComeFromTheirOffsetsAndTimesStayRightAfter2038)
{
    struct Case {
        const char *name;
        uint32_t seconds;
        tagVOLDEXTime time;
    };
    // 2147483648 is 2 to the power of 31: taken as a signed 32-bit number it would be negative and
    // fall in 1901. The last row is the largest value the unsigned field can hold.
    const Case cases[] = {
        {"2016", 1467367200u, {2016, 7, 1, 10, 0, 0}},
        {"first second after the signed wrap", 2147483648u, {2038, 1, 19, 3, 14, 8}},
        {"2040", 2208988800u, {2040, 1, 1, 0, 0, 0}},
        {"last unsigned second", 4294967295u, {2106, 2, 7, 6, 28, 15}},
    };
    for (const Case &c : cases) {
        VmpMsgPtr msg = Response(VMP_OP_LOG_QUERY, VMP_TAG_LOG_ENTRY, 1);
        VMP_IE_LOG_ENTRY_S entry{};
        entry.ulTime = c.seconds;
        entry.usMainType = 2;
        entry.usSubType = 0x0101;
        Fill(entry.szChannel, "CH12");
        // Twenty letters are sent and nineteen are expected back, the last place going to the
        // terminator.
        Fill(entry.szUserName, std::string(20, 'u'));
        entry.ulUserIP = 0x7F000001;
        VMP_WriteIE(VMP_GetRspIE(msg.get(), VMP_TAG_LOG_ENTRY), entry);

        tagVOLDEXAlarmLogInfo out;
        std::memset(&out, 0xEE, sizeof out);
        VMP_ReadLogEntry(VMP_GetRspIE(msg.get(), VMP_TAG_LOG_ENTRY), &out);
        // The whole time record is compared as one block of bytes, but a failure prints only the
        // year.
        EXPECT_EQ(std::memcmp(&out.stTime, &c.time, sizeof c.time), 0) << c.name << ": year " << out.stTime.dwYear;
        EXPECT_EQ(out.ulMainType, 2u) << c.name;
        EXPECT_EQ(out.ulSubType, 0x0101u) << c.name;
        EXPECT_EQ(out.ulChannelID, 12u) << c.name;
        EXPECT_EQ(std::string(out.szUserName), std::string(19, 'u')) << c.name;
        EXPECT_STREQ(out.szUserAddr, "127.0.0.1") << c.name;
    }
}

} // namespace
