// Network status from a status file: what a file's text says, and a followed file's changes (written
// in place, replaced by a rename, emptied or left saying nothing) reaching the status and its report.

#include "foundation/TOBRNetworkUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <optional>

namespace {

TEST(NetworkStatusFile, TextSaysAStatusOnlyAsOneDigitOfZeroToTwo)
{
    const struct {
        const char *text;
        std::optional<int> status;
    } rows[] = {
        {"0", 0},
        {"1", 1},
        {"2", 2},
        {" 2\n", 2},
        {"\t0\r\n", 0},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"3", std::nullopt},
        {"-1", std::nullopt},
        {"20", std::nullopt},
        {"2 0", std::nullopt},
        {"wifi", std::nullopt},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(TOBRNetworkUtil::statusInText(QByteArray(row.text)), row.status) << '"' << row.text << '"';
    }
}

class FollowedStatusFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        TOBRNetworkUtil::setStatusOverride(std::nullopt);
    }
    void TearDown() override { TOBRNetworkUtil::followStatusFile(QString()); }

    // In place: the file keeps its inode (truncated, then written).
    void writeInPlace(const QByteArray &text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(text), text.size());
    }
    // Written beside it and renamed over it: a new file.
    void replace(const QByteArray &text)
    {
        QSaveFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(text), text.size());
        ASSERT_TRUE(file.commit());
    }
    // Follows the file; a report of the status it was read with is delivered before this returns.
    void follow()
    {
        TOBRNetworkUtil::followStatusFile(path);
        QCoreApplication::processEvents();
    }
    // The reported statuses once there are `count` of them (a bound only for a report that never comes).
    static QList<int> reportsOnce(QSignalSpy &spy, qsizetype count)
    {
        for (int i = 0; i < 600 && spy.size() < count; ++i) {
            spy.wait(100);
        }
        QList<int> seen;
        for (const QList<QVariant> &args : spy) {
            seen.append(args.at(0).toInt());
        }
        return seen;
    }

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("network-status"));
};

TEST_F(FollowedStatusFile, EachChangeOfWhatTheFileSaysIsTheStatusAndIsReported)
{
    replace("2\n");
    follow();
    QSignalSpy reports(TOBRNetworkUtil::reachability(), &TOBRReachability::statusChanged);
    EXPECT_EQ(TOBRNetworkUtil::currentNetworkStatus(), TOBRNetworkUtil::kReachableViaWiFi) << "read at once";

    replace("0\n");
    EXPECT_EQ(reportsOnce(reports, 1), QList<int>({0})) << "a file renamed over it";
    EXPECT_FALSE(TOBRNetworkUtil::isConnected());

    writeInPlace("1");
    EXPECT_EQ(reportsOnce(reports, 2), QList<int>({0, 1})) << "the file written in place";
    EXPECT_TRUE(TOBRNetworkUtil::isConnectedWWAN());

    // Saying nothing keeps the status: the next report is the next change, not a flap through it.
    writeInPlace("");
    replace("up\n");
    ASSERT_TRUE(QFile::remove(path));
    replace("2");
    EXPECT_EQ(reportsOnce(reports, 3), QList<int>({0, 1, 2}));
    EXPECT_TRUE(TOBRNetworkUtil::isConnectedWIFI());
}

TEST_F(FollowedStatusFile, MissingAtFirstItIsTakenOnceItAppears)
{
    follow();
    QSignalSpy reports(TOBRNetworkUtil::reachability(), &TOBRReachability::statusChanged);
    // The network interfaces never say "mobile": the file's word is a change whatever they say.
    replace("1");
    EXPECT_EQ(reportsOnce(reports, 1), QList<int>({1}));
    EXPECT_EQ(TOBRNetworkUtil::currentNetworkStatus(), TOBRNetworkUtil::kReachableViaWWAN);
}

} // namespace
