// sdk-cli live, find and playback against recorder-sim, both as programs: the pictures of a live
// view over TCP and over UDP are those of an ffmpeg decode of the streamed clip; a search and a
// playback work from the command line.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>
#include <vector>

#include "media_fixture.h"
#include "sdk_cli_run.h"
#include "sim_process.h"

namespace {

using clitest::CliRun;
using clitest::HasLine;
using clitest::RunCli;

std::string Dir()
{
    return std::string(VOLDEX_TEST_TMPDIR) + "/sdk-cli-media";
}

// The recorder with the clip; the HTTP port it listens on, or "" when it did not start.
std::string StartRecorder(sim::SimProcess &recorder, const mediafix::Clip &clip, bool h265,
                          const std::vector<std::string> &more = {})
{
    std::vector<std::string> args = {"--sdk-port", "0",       "--http-port", "0",
                                     "--user",     "admin",   "--password",  "pw-123",
                                     "--media",    clip.path, "--codec",     h265 ? "h265" : "h264"};
    args.insert(args.end(), more.begin(), more.end());
    return clitest::StartRecorder(recorder, args);
}

struct LiveCase {
    const char *name;
    int link;
    bool h265;
};

class SdkCliLive : public ::testing::TestWithParam<LiveCase> {};

TEST_P(SdkCliLive, PicturesAreThoseOfTheClipAndStopReachesTheRecorder)
{
    const LiveCase &c = GetParam();
    mediafix::ClipSpec spec;
    spec.h265 = c.h265;
    spec.seconds = 2;
    mediafix::Clip clip;
    std::string error;
    ASSERT_TRUE(mediafix::MakeClip(VOLDEX_FFMPEG, Dir(), spec, &clip, &error)) << error;

    sim::SimProcess recorder;
    const std::string http = StartRecorder(recorder, clip, c.h265);
    ASSERT_FALSE(http.empty());
    const std::string md5File = Dir() + "/" + c.name + ".md5";
    const CliRun run = RunCli("live 127.0.0.1 " + http + " admin pw-123 1 --link " + std::to_string(c.link) +
                              " --seconds 5 --md5 " + md5File);
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.out;
    EXPECT_NE(run.out.find("live 200000001\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\npictures "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nfirst_picture_ms "), std::string::npos) << run.out;

    // Every picture is one of the clip's, and a whole pass of the clip arrived (the view joins the
    // running stream and starts at its next key frame) but for pictures the player did not show: a
    // loaded machine makes it drop late ones, so a picture missing counts against the frames that
    // reached the player and did not become pictures.
    const mediafix::PictureMatch m = mediafix::MatchPictures(md5File, clip, run.out);
    EXPECT_EQ(m.foreign, 0u) << m.pictures << " pictures";
    ASSERT_NE(run.out.find(" frames "), std::string::npos) << run.out;
    EXPECT_GE((m.matched + m.unshown) * 100, m.reference * 98)
        << m.matched << " of " << m.reference << ", " << m.unshown << " frames not shown";

    recorder.Stop();
    const auto lines = recorder.Lines();
    EXPECT_TRUE(HasLine(lines, "live stop stream 1"));
    EXPECT_TRUE(HasLine(lines, std::string("nat ok stream 1 ") + (c.link == 0 ? "udp" : "tcp")));
}

const LiveCase kLiveCases[] = {
    {"TcpH264", 1, false},
    {"UdpH264", 0, false},
    {"TcpH265", 1, true},
};

INSTANTIATE_TEST_SUITE_P(Links, SdkCliLive, ::testing::ValuesIn(kLiveCases),
                         [](const ::testing::TestParamInfo<LiveCase> &info) { return info.param.name; });

TEST(SdkCliRecordings, FindListsTwoThousandAndPlaybackShowsPictures)
{
    mediafix::ClipSpec spec;
    spec.seconds = 2;
    mediafix::Clip clip;
    std::string error;
    ASSERT_TRUE(mediafix::MakeClip(VOLDEX_FFMPEG, Dir(), spec, &clip, &error)) << error;
    sim::SimProcess recorder;
    const std::string http =
        StartRecorder(recorder, clip, false, {"--recordings", "2500", "--recording-start", "1700000000"});
    ASSERT_FALSE(http.empty());

    const CliRun find = RunCli("find 127.0.0.1 " + http + " admin pw-123 1 1700000000 1800000000");
    EXPECT_EQ(WEXITSTATUS(find.status), 0) << find.out.substr(0, 2000);
    EXPECT_NE(find.out.find("\nfiles 2000\n"), std::string::npos);

    const CliRun play = RunCli("playback 127.0.0.1 " + http +
                               " admin pw-123 1 1700000000 1700000600 --offset 30 "
                               "--seconds 2");
    EXPECT_EQ(WEXITSTATUS(play.status), 0) << play.out;
    EXPECT_NE(play.out.find("playback 300000001\n"), std::string::npos) << play.out;
    recorder.Stop();
    const auto lines = recorder.Lines();
    EXPECT_TRUE(HasLine(lines, "playback control stream 1 code 9 value 1700000000"));
    EXPECT_TRUE(HasLine(lines, "playback control stream 1 code 104 value 1700000030"));
    EXPECT_TRUE(HasLine(lines, "playback stream 1 at 1700000030")) << "the second sent after the seek";
    EXPECT_TRUE(HasLine(lines, "playback close stream 1"));
}

// A recorder that refuses with a failed response whose word is 0, beginning with the login
// parameters every login asks first: every command ends with the refusal's own error and exit 1,
// and the program stays clean (no sanitizer report).
TEST(SdkCliRefusals, RefusalWithoutAWordIsAnErrorOfItsOwn)
{
    const std::vector<std::string> base = {"--sdk-port",   "0",     "--http-port",       "0",
                                           "--user",       "admin", "--password",        "pw-123",
                                           "--recordings", "5",     "--recording-start", "1700000000"};
    auto with = [&base](std::vector<std::string> more) {
        more.insert(more.begin(), base.begin(), base.end());
        return more;
    };
    sim::SimProcess loginRefused;
    const std::string loginHttp = clitest::StartRecorder(loginRefused, with({"--refuse", "6=0", "--refuse", "0=0"}));
    ASSERT_FALSE(loginHttp.empty());
    sim::SimProcess opsRefused;
    const std::string opsHttp = clitest::StartRecorder(
        opsRefused, with({"--refuse", "6=0", "--refuse", "100=0", "--refuse", "202=0", "--refuse", "407=0"}));
    ASSERT_FALSE(opsHttp.empty());

    const struct {
        const char *name;
        std::string args;
        std::string error;
    } cases[] = {
        {"login", "login 127.0.0.1 " + loginHttp + " admin pw-123", "error 36\n"},
        {"live", "live 127.0.0.1 " + opsHttp + " admin pw-123 1 --seconds 1", "error 36 live\n"},
        {"playback", "playback 127.0.0.1 " + opsHttp + " admin pw-123 1 1700000000 1700000600 --seconds 1",
         "error 36 playback\n"},
        {"ptz", "ptz 127.0.0.1 " + opsHttp + " admin pw-123 2 left", "error 36 ptz\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = RunCli(c.args);
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << run.out;
        EXPECT_NE(run.out.find(c.error), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Sanitizer"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("runtime error"), std::string::npos) << run.out;
    }
}

} // namespace
