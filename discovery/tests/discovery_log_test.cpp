// The discovery log: backup names, the rotation order over seven and eight rotations, the 6 MiB
// limit, the 510-character cut and the line format, and a file that is owner-only and never
// reached through a link.
#include "Discovery_Log.h"
#include "discovery_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

// The stream buffer iterators keep every byte, white space included. A file that cannot be opened
// reads as empty, so a search in a missing backup simply finds nothing.
std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Clears what an earlier run left, since old backups would satisfy or spoil the existence checks.
// Each test needs a name of its own.
std::string FreshDir(const std::string &name)
{
    const std::string dir = discovery_test::TempDir() + "/" + name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// first and last are the names for backup 0 and backup maxBackups. Both numbers are in use, so a
// maximum of 5 means six backup files.
struct NameCase {
    const char *name;
    std::string path;
    int32_t maxBackups;
    std::string base, extension, first, last;
};

class BackupNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(BackupNames, SplitTheFileNameAtItsLastDot)
{
    const NameCase &c = GetParam();
    // The rotator is never opened here: the names follow from the path and the maximum alone.
    FileRotator rotator(kDiscoveryLogMaxBytes, c.path, c.maxBackups);
    EXPECT_EQ(c.base, rotator.Base());
    EXPECT_EQ(c.extension, rotator.Extension());
    EXPECT_EQ(c.first, rotator.BackupName(0));
    EXPECT_EQ(c.last, rotator.BackupName(c.maxBackups));
}

// A dot counts only in the file name itself, not in a folder. Numbers are padded to the width of
// the largest one, so a maximum of 12 gives 00 to 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackupNames,
    ::testing::Values(NameCase{"Common", "common.log", 5, "common", ".log", "common0.log", "common5.log"},
                      NameCase{"NoDot", "/var/x/common", 5, "/var/x/common", "", "/var/x/common0", "/var/x/common5"},
                      NameCase{"DotInAFolderOnly", "/a.b/common", 5, "/a.b/common", "", "/a.b/common0", "/a.b/common5"},
                      NameCase{"DotInFolderAndName", "/a.b/common.log", 5, "/a.b/common", ".log", "/a.b/common0.log",
                               "/a.b/common5.log"},
                      NameCase{"TwoDigitNumbers", "common.log", 12, "common", ".log", "common00.log", "common12.log"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LogRotation, SevenRotationsFillTheSixBackupsThenOverwriteFromTheFirst)
{
    const std::string dir = FreshDir("rotation");
    FileRotator rotator(10, dir + "/common.log", kDiscoveryLogMaxBackups); // every line exceeds 10 bytes
    ASSERT_TRUE(rotator.Open());
    // Line k is written into the file that rotation k moves away (line 1 is in the first file).
    auto holds = [&](const std::string &file, int line) {
        // The newline in the search makes sure that the number ends there and that the line was
        // written completely.
        return ReadAll(dir + "/" + file).find("line " + std::to_string(line) + "\n") != std::string::npos;
    };
    // The first line goes into an empty file. Each later one finds the file over the limit and
    // rotates it before writing, so eight lines cause seven rotations.
    for (int line = 1; line <= 8; ++line) {
        ASSERT_EQ(0, rotator.WriteLine(kDiscoveryLogModuleId, "t.cpp", 1, ("line " + std::to_string(line)).c_str()));
    }
    // Seven rotations: backups 0-5 took lines 1-6, the seventh overwrote backup 0 with line 7.
    EXPECT_TRUE(holds("common0.log", 7));
    for (int n = 1; n <= 5; ++n) {
        EXPECT_TRUE(holds("common" + std::to_string(n) + ".log", n + 1)) << n;
    }
    EXPECT_TRUE(holds("common.log", 8));
    // The eighth overwrites backup 1.
    ASSERT_EQ(0, rotator.WriteLine(kDiscoveryLogModuleId, "t.cpp", 1, "line 9"));
    EXPECT_TRUE(holds("common1.log", 8));
    EXPECT_TRUE(holds("common0.log", 7));
    EXPECT_TRUE(holds("common.log", 9));
    // After backup 5 the numbering returns to 0, so a seventh backup never appears.
    EXPECT_FALSE(fs::exists(dir + "/common6.log"));
}

// A split at the folder's dot would place the number inside the folder name, and the backup would
// leave the folder. The second line causes the rotation that shows where it goes.
TEST(LogRotation, BackupsOfAPathInADottedFolderStayInThatFolder)
{
    const std::string dir = FreshDir("dotted.folder");
    FileRotator rotator(10, dir + "/common", kDiscoveryLogMaxBackups);
    ASSERT_TRUE(rotator.Open());
    rotator.WriteLine(kDiscoveryLogModuleId, "t.cpp", 1, "first");
    rotator.WriteLine(kDiscoveryLogModuleId, "t.cpp", 1, "second");
    EXPECT_TRUE(fs::exists(dir + "/common0"));
}

TEST(LogRotation, ALinkAtABackupNameIsReplacedNotFollowed)
{
    const std::string dir = FreshDir("backup-link");
    const std::string victim = dir + "/victim";
    std::ofstream(victim) << "precious\n";
    // The link stands where the first rotation puts its backup. Writing or copying through it
    // would overwrite the victim file.
    fs::create_symlink(victim, dir + "/common0.log");
    FileRotator rotator(10, dir + "/common.log", kDiscoveryLogMaxBackups);
    ASSERT_TRUE(rotator.Open());
    rotator.WriteLine(kDiscoveryLogModuleId, "t.cpp", 1, "first");
    rotator.WriteLine(kDiscoveryLogModuleId, "t.cpp", 1, "second");
    EXPECT_EQ("precious\n", ReadAll(victim));
    EXPECT_FALSE(fs::is_symlink(dir + "/common0.log"));
    // The backup must also hold the rotated line, so leaving the link in place and dropping the
    // log would fail as well.
    EXPECT_NE(std::string::npos, ReadAll(dir + "/common0.log").find("first"));
}

TEST(DiscoveryLog, FileIsRotatedOnceItExceedsSixMebibytesByAtMostOneLine)
{
    const std::string dir = FreshDir("six-mib");
    const std::string path = dir + "/common.log";
    Discovery_SetLogPath(path.c_str());
    // Shorter than the 510-character cut, so each line is written in full.
    const std::string message(400, 'x');
    size_t lineBytes = 0;
    while (!fs::exists(dir + "/common0.log")) {
        ASSERT_EQ(0, Discovery_Log(DISCOVERY_LOG_INFO, "t.cpp", 1, kDiscoveryLogModuleId, "%s", message.c_str()));
        // The first line's size stands for all of them, because the message, source and process
        // number stay the same and the date has a fixed width.
        if (lineBytes == 0) {
            lineBytes = fs::file_size(path);
        }
    }
    const uintmax_t rotated = fs::file_size(dir + "/common0.log");
    EXPECT_GT(rotated, static_cast<uintmax_t>(kDiscoveryLogMaxBytes));
    // The size is checked before a line is written, so the file can pass the limit by the line
    // that crossed it, but by no more.
    EXPECT_LE(rotated, kDiscoveryLogMaxBytes + lineBytes);
    EXPECT_EQ(lineBytes, fs::file_size(path)); // the new file holds the line that caused the rotation
    // The log path is shared by the whole process, so each test that changes it puts the common
    // one back.
    Discovery_SetLogPath(discovery_test::LogPath().c_str());
}

TEST(DiscoveryLog, LineHasDateModulePidSourceAndTheMessageCutTo510Characters)
{
    const std::string dir = FreshDir("line");
    const std::string path = dir + "/common.log";
    Discovery_SetLogPath(path.c_str());
    // 600 characters, of which the last 90 must be dropped.
    const std::string longMessage(600, 'a');
    ASSERT_EQ(
        0, Discovery_Log(DISCOVERY_LOG_ERROR, "Discovery.cpp", 123, kDiscoveryLogModuleId, "%s", longMessage.c_str()));
    ASSERT_EQ(
        0, Discovery_Log(DISCOVERY_LOG_TRACE, "Discovery.cpp", 9, kDiscoveryLogModuleId, "unknown packet type(%d)", 7));
    std::ifstream in(path);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    // The thr field of a line carries the process number.
    const std::string pid = std::to_string(getpid());
    // regex_match must cover the whole line, so anything besides the letters after the source
    // position fails the test. The group captures the message for the length check.
    const std::regex format(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[id:355\] \[thr:)" + pid +
                            R"(\]\[Discovery\.cpp:123\] (a+))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(first, m, format)) << first;
    EXPECT_EQ(510u, m[1].length());
    EXPECT_NE(std::string::npos, second.find("[Discovery.cpp:9] unknown packet type(7)")) << second;
    Discovery_SetLogPath(discovery_test::LogPath().c_str());
}

TEST(DiscoveryLog, FileIsCreatedOwnerOnly)
{
    const std::string dir = FreshDir("mode");
    const std::string path = dir + "/common.log";
    Discovery_SetLogPath(path.c_str());
    ASSERT_EQ(0, Discovery_Log(DISCOVERY_LOG_INFO, "t.cpp", 1, kDiscoveryLogModuleId, "hello"));
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    // The mask drops the file type and keeps the permission and special bits, so any access for
    // group or others fails.
    EXPECT_EQ(0600u, st.st_mode & 07777);
    Discovery_SetLogPath(discovery_test::LogPath().c_str());
}

TEST(DiscoveryLog, ALinkAtTheLogPathIsNotFollowed)
{
    const std::string dir = FreshDir("link");
    const std::string victim = dir + "/victim";
    std::ofstream(victim) << "precious\n";
    const std::string path = dir + "/common.log";
    fs::create_symlink(victim, path);
    Discovery_SetLogPath(path.c_str());
    // The message is refused with -1 and not written to the link's target.
    EXPECT_EQ(-1, Discovery_Log(DISCOVERY_LOG_INFO, "t.cpp", 1, kDiscoveryLogModuleId, "hello"));
    EXPECT_EQ("precious\n", ReadAll(victim));
    // Once the link is gone, the next message opens a file of its own.
    fs::remove(path);
    EXPECT_EQ(0, Discovery_Log(DISCOVERY_LOG_INFO, "t.cpp", 1, kDiscoveryLogModuleId, "hello"));
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ("precious\n", ReadAll(victim));
    Discovery_SetLogPath(discovery_test::LogPath().c_str());
}

} // namespace
