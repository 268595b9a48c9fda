// The one log output: what reaches an installed output, and the plain lines without one.
#include "sdk_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds copies of one call's arguments. The strings own their text, so a test can read them after
// the logging call has returned and its buffer is gone.
struct Line {
    uint32_t level;
    uint32_t code;
    std::string file;
    uint32_t line;
    std::string text;
};

// Global because Keep is installed as a plain function pointer and gets no context argument to
// find a container by.
std::vector<Line> g_lines;

void Keep(uint32_t ulLevel, uint32_t ulCode, const char *pcFile, uint32_t ulLine, const char *pcText)
{
    g_lines.push_back({ulLevel, ulCode, pcFile, ulLine, pcText});
}

// The installed output outlives a single test, so TearDown removes it again. Otherwise later tests
// that expect no output would still deliver to Keep.
class LogOutput : public testing::Test {
protected:
    void SetUp() override
    {
        g_lines.clear();
        SDK_SetLogOutput(Keep);
    }
    void TearDown() override { SDK_SetLogOutput(nullptr); }
};

struct NameCase {
    const char *name;
    const char *path;
    const char *expected;
};

// A null path gives an empty string, not null; EXPECT_STREQ tells the two apart. A path that ends
// in a slash also gives an empty name.
TEST(SourceName, IsThePartAfterTheLastSlash)
{
    const NameCase cases[] = {
        {"BuildMachinePath", "/home/builder/voldex/src/play/module_net.cpp", "module_net.cpp"},
        {"RelativePath", "src/mp4_parse", "mp4_parse"},
        {"NameAlone", "sdk_user.cpp", "sdk_user.cpp"},
        {"FolderOnly", "src/", ""},
        {"Empty", "", ""},
        {"Null", nullptr, ""},
    };
    for (const NameCase &c : cases) {
        EXPECT_STREQ(c.expected, SDK_SourceName(c.path)) << c.name;
    }
}

struct LevelCase {
    const char *name;
    uint32_t given;
    uint32_t delivered;
};

// Levels outside 1 to 4 move to the nearest end: 0 arrives as debug and 5 as error. Code, line
// number and text pass through unchanged.
TEST_F(LogOutput, LinesArriveWithTheirLevelClampedAndTheSourcesOwnName)
{
    const LevelCase cases[] = {
        {"BelowDebug", 0, SDK_LOG_LEVEL_DEBUG}, {"Debug", 1, SDK_LOG_LEVEL_DEBUG},
        {"Information", 2, SDK_LOG_LEVEL_INFO}, {"Warning", 3, SDK_LOG_LEVEL_WARN},
        {"Error", 4, SDK_LOG_LEVEL_ERROR},      {"AboveError", 5, SDK_LOG_LEVEL_ERROR},
    };
    for (const LevelCase &c : cases) {
        // Emptied for each case, so the size check below counts this case's line alone and index 0
        // is that line.
        g_lines.clear();
        EXPECT_TRUE(SDK_LogOutput(c.given, 17, "/build/src/sdk_user.cpp", 57, "user 42 not found")) << c.name;
        ASSERT_EQ(1u, g_lines.size()) << c.name;
        EXPECT_EQ(c.delivered, g_lines[0].level) << c.name;
        EXPECT_EQ(17u, g_lines[0].code) << c.name;
        EXPECT_EQ("sdk_user.cpp", g_lines[0].file) << c.name;
        EXPECT_EQ(57u, g_lines[0].line) << c.name;
        EXPECT_EQ("user 42 not found", g_lines[0].text) << c.name;
    }
}

TEST_F(LogOutput, TraceFormatsIntoTheOutputAndPrintsNothing)
{
    testing::internal::CaptureStdout();
    SDK_TRACE(SDK_LOG_LEVEL_DEBUG, "close ThreadID %d", 7);
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    ASSERT_EQ(1u, g_lines.size());
    EXPECT_EQ(SDK_LOG_LEVEL_DEBUG, g_lines[0].level);
    // SDK_TRACE takes no code from its caller; its lines arrive with code 0.
    EXPECT_EQ(0u, g_lines[0].code);
    EXPECT_EQ("sdk_log_test.cpp", g_lines[0].file);
    EXPECT_EQ("close ThreadID 7", g_lines[0].text);
}

TEST_F(LogOutput, LongTraceTextIsCut)
{
    // The text is 100 characters too long. Exactly SDK_TRACE_TEXT_MAX characters must remain, so
    // that constant counts the text without its terminating zero.
    const std::string text(SDK_TRACE_TEXT_MAX + 100, 'x');
    SDK_TRACE(SDK_LOG_LEVEL_INFO, "%s", text.c_str());
    ASSERT_EQ(1u, g_lines.size());
    EXPECT_EQ(std::string(SDK_TRACE_TEXT_MAX, 'x'), g_lines[0].text);
}

// Without an output, SDK_LogOutput returns false and leaves the line to its caller. SDK_TRACE then
// prints the bare text and a newline, with no level or file name.
TEST(LogWithoutOutput, TracePrintsThePlainLineAndLogOutputRefuses)
{
    SDK_SetLogOutput(nullptr);
    EXPECT_FALSE(SDK_LogOutput(SDK_LOG_LEVEL_ERROR, 1, "f.cpp", 1, "kept by the caller"));
    testing::internal::CaptureStdout();
    SDK_TRACE(SDK_LOG_LEVEL_ERROR, "Unhandled error: %d.", 5);
    EXPECT_EQ("Unhandled error: 5.\n", testing::internal::GetCapturedStdout());
}

} // namespace
