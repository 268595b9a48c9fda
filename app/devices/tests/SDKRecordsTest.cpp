// The SDK's records as the bridge reads and fills them: texts within their fixed fields, the
// stream diagnosis text, channel rows and alarm-log entries.
#include "devices/model/PLSDKRecords.h"

#include "foundation/PLPublicUtil.h"
#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Reading stops at the first zero byte or at the field's end, whichever comes first. Bytes that
// are not valid UTF-8 make the whole text empty: "ab" before a bad byte is not kept.
TEST(SdkFieldText, ReadsWithinTheFieldWithOrWithoutTerminator)
{
    const struct {
        const char *name;
        std::string bytes; // the field's bytes (the rest of the 8-byte field zero)
        QString text;
    } cases[] = {
        {"terminated", std::string("cam\0zz", 6), QStringLiteral("cam")},
        {"full field, no terminator", "ABCDEFGH", QStringLiteral("ABCDEFGH")},
        {"two-byte characters", "\xC3\xA9t\xC3\xA9", QStringLiteral("été")},
        {"invalid UTF-8", "ab\xFF", QStringLiteral("")},
        {"character cut by the field end", "abcdef\xE6\x91", QStringLiteral("")},
        {"empty", "", QStringLiteral("")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        char field[8] = {};
        // At most 8 bytes fit. "ABCDEFGH" fills the field and leaves no zero, and "abcdef" plus
        // the first two bytes of a three-byte character also makes exactly 8.
        std::memcpy(field, c.bytes.data(), c.bytes.size());
        const QString text = sdkFieldText(field);
        EXPECT_EQ(text, c.text);
        // QString's == treats a null and an empty text as equal, so the check above cannot tell
        // them apart.
        EXPECT_FALSE(text.isNull()) << "never the null text";
    }
}

// An 8-byte field holds 7 bytes of text and the terminator. "abcde中" takes 5 + 3 = 8 bytes, one
// too many, so the whole character is dropped and 5 bytes remain.
TEST(SdkFieldText, WritingCutsAtTheFieldNeverInsideACharacter)
{
    const struct {
        const char *name;
        QString text;
        std::string stored;
    } cases[] = {
        {"fits", QStringLiteral("abc"), "abc"},
        {"exactly size - 1", QStringLiteral("abcdefg"), "abcdefg"},
        {"longer: cut", QStringLiteral("abcdefghij"), "abcdefg"},
        {"a three-byte character across the cut goes whole", QStringLiteral("abcde中"), "abcde"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        char field[8];
        // Filled with 'x' so that a terminator can only come from putSdkText; in a zeroed field a
        // missing one would go unnoticed.
        std::memset(field, 'x', sizeof field);
        putSdkText(field, c.text);
        EXPECT_EQ(std::string(field), c.stored);
        // The last byte must be zero for short texts too, not just the byte after the text.
        EXPECT_EQ(field[sizeof field - 1], '\0');
    }

    // The network test's URL: 255 characters and the terminator.
    tagVOLDEXNetworkDiag diag{};
    putSdkText(diag.szUrl, QString(300, QLatin1Char('u')));
    EXPECT_EQ(std::strlen(diag.szUrl), 255u);
}

// Units are steps of 1024: 51200 / 1024 gives 50.0Kbps and 2097152 / 1024 / 1024 gives 2.00Mbps,
// with fewer decimals as the number grows. The share appears only when packets were lost: 3 lost
// beside 200 received gives 1.5%, and 7 lost with none received gives 100.0% without a division by
// zero.
TEST(StreamDiagnosisText, RateAndLostShare)
{
    const struct {
        uint32_t bitRate;
        int32_t received;
        int32_t lost;
        const char *text;
    } cases[] = {
        {51200, 100, 0, "50.0Kbps"},   {500 * 1024, 100, 0, "500Kbps"},
        {2097152, 200, 0, "2.00Mbps"}, {2097152, 200, 3, "2.00Mbps 1.5%"},
        {0, 0, 0, "0.0Kbps"},          {0, 0, 7, "0.0Kbps 100.0%"}, // lost and none received
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        tagVOLDEXStreamDiag diag{};
        diag.ulBitRate = c.bitRate;
        diag.lPackets = c.received;
        diag.lLostPackets = c.lost;
        EXPECT_EQ(streamDiagnosisText(diag), QString::fromUtf8(c.text));
    }
}

TEST(SdkRecords, ChannelRowsAndLogEntries)
{
    const struct {
        // Only status 1 is stored as 1; other values, 0xFFFFFFFF included, become 0 and are not
        // passed on.
        uint32_t status;
        int32_t stored;
    } statuses[] = {{1, 1}, {0, 0}, {2, 0}, {0xFFFFFFFF, 0}};
    for (const auto &s : statuses) {
        SCOPED_TRACE(s.status);
        tagVOLDEXVideoChlDetailInfo row{};
        row.ulChannelID = 7;
        // A value other than 1, to show that the flag counts as set when it is not zero.
        row.ulIsIPC = 3;
        row.ulStatus = s.status;
        row.ulStreamCnt = 2;
        row.ulCameraType = 5;
        std::memset(row.szName, 'n', sizeof row.szName); // no terminator
        std::strcpy(row.szAddress, "192.168.1.9");
        PLChannelDetailInfoBean detail;
        fillChannelDetail(detail, row);
        EXPECT_EQ(detail.channelIndex(), 7);
        EXPECT_TRUE(detail.isIPC());
        EXPECT_EQ(detail.statusCode(), s.stored);
        EXPECT_EQ(detail.streamNum(), 2);
        EXPECT_EQ(detail.cameraTypeCode(), 5);
        // The name has no terminator, so its full field length must come back and nothing from the
        // fields behind it.
        EXPECT_EQ(detail.channelName(), QString(sizeof row.szName, QLatin1Char('n')));
        EXPECT_EQ(detail.ipAddress(), QStringLiteral("192.168.1.9"));
    }

    tagVOLDEXAlarmLogInfo entry{};
    // The record holds a broken-down time. Converting 1700000000 to it and back must give the same
    // second, so both directions have to use the same time zone.
    entry.stTime = PLPublicUtil::getTimeStructWithTimestamp(1700000000);
    entry.ulMainType = 2;
    entry.ulSubType = 3;
    entry.ulChannelID = 4;
    std::memset(entry.szUserName, 'a', sizeof entry.szUserName);
    // 0xC0 is never valid in UTF-8, so the whole address is expected to read as empty, though the
    // text around it is plain ASCII.
    std::strcpy(entry.szUserAddr, "bad \xC0 text");
    const PLAlarmEventBean event = alarmEventFromLogEntry(entry);
    EXPECT_EQ(event.timestamp, 1700000000);
    EXPECT_EQ(event.mainType, 2);
    EXPECT_EQ(event.subType, 3);
    EXPECT_EQ(event.channelIndex, 4);
    EXPECT_EQ(event.userName, QString(sizeof entry.szUserName, QLatin1Char('a')));
    EXPECT_EQ(event.userAddr, QStringLiteral(""));
}

} // namespace
