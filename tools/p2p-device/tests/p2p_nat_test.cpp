// A tunnelled cloud login and live view across two NATs (p2p_lab.h): sdk-cli logs in through the
// tunnel, whose UDP goes straight from one NAT to the other, and watches the recorder's clip.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "p2p_lab.h"

namespace {

class NatPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        NETNS_SKIP_WITHOUT_NAMESPACES();
        folder_ = "/tmp/p2pnat-" + std::to_string(getpid());
        ASSERT_EQ(0, system(("mkdir -p " + folder_).c_str()));
        mediafix::ClipSpec spec;
        spec.seconds = 2;
        std::string error;
        ASSERT_TRUE(mediafix::MakeClip(VOLDEX_FFMPEG, folder_, spec, &clip_, &error)) << error;
        ASSERT_TRUE(lab_.Up({VOLDEX_CLOUD_SIM, VOLDEX_RECORDER_SIM, VOLDEX_P2P_DEVICE}, folder_, clip_, 0, &error))
            << error;
    }
    void TearDown() override
    {
        if (HasFailure()) {
            for (const std::string &l : lab_.Lines()) {
                std::fprintf(stderr, "%s\n", l.c_str());
            }
        }
        lab_.Down();
        if (!folder_.empty()) {
            (void)!system(("rm -rf " + folder_).c_str());
        }
    }

    // Runs sdk-cli in the phone namespace with the cloud's URL and STUN server.
    int SdkCli(const std::vector<std::string> &args, std::string *out)
    {
        std::vector<std::string> cmd = {VOLDEX_SDK_CLI, "--stun", p2plab::kStun, "--cloud-url", p2plab::kCloudUrl};
        cmd.insert(cmd.end(), args.begin(), args.end());
        return lab_.RunInPhone(cmd, out);
    }

    p2plab::Lab lab_{"p2pn"};
    std::string folder_;
    mediafix::Clip clip_;
};

TEST_F(NatPath, CloudLoginGoesThroughTheTunnelStraightBetweenTheNats)
{
    std::string out;
    ASSERT_EQ(0, SdkCli({"cloud-login", p2plab::kUser, p2plab::kPassword, p2plab::kDevice, "30"}, &out)) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(user \d+)"))) << out;
    const nlohmann::json p2p = lab_.P2P();
    EXPECT_EQ(1, p2p.value("trystun", -1)) << p2p.dump();
    EXPECT_EQ(0, p2p.value("tryturn", -1)) << p2p.dump();
    EXPECT_GT(lab_.WanUdpCounter(), 0); // punched UDP from nat-a straight to nat-b
}

// The live view's media connection goes through the tunnel's media listener to the recorder's live
// port: every picture is one of the clip's, and a whole pass of the clip arrives.
TEST_F(NatPath, CloudLiveShowsTheClipsPicturesThroughTheTunnel)
{
    const std::string md5File = folder_ + "/live.md5";
    std::string out;
    ASSERT_EQ(0, SdkCli({"cloud-live", p2plab::kUser, p2plab::kPassword, p2plab::kDevice, "1", "--wait", "30", "--link",
                         "1", "--seconds", "5", "--md5", md5File},
                        &out))
        << out;
    const mediafix::PictureMatch m = mediafix::MatchPictures(md5File, clip_, out);
    EXPECT_EQ(0u, m.foreign) << m.pictures << " pictures";
    EXPECT_GE((m.matched + m.unshown) * 100, m.reference * 98)
        << m.matched << " of " << m.reference << ", " << m.unshown << " frames not shown\n"
        << out;
    const nlohmann::json p2p = lab_.P2P();
    EXPECT_EQ(1, p2p.value("trystun", -1)) << p2p.dump();
    EXPECT_EQ(0, p2p.value("tryturn", -1)) << p2p.dump();
}

// Each punch takes one of the device's STUN mappings; the next login's punch needs the one that
// replaced it, registered anew, and tunnels as straight as the first.
TEST_F(NatPath, NextCloudLoginPunchesAgain)
{
    for (int login = 1; login <= 2; ++login) {
        SCOPED_TRACE(login);
        std::string out;
        ASSERT_EQ(0, SdkCli({"cloud-login", p2plab::kUser, p2plab::kPassword, p2plab::kDevice, "30"}, &out)) << out;
        const nlohmann::json p2p = lab_.P2P();
        EXPECT_EQ(login, p2p.value("trystun", -1)) << p2p.dump();
        EXPECT_EQ(0, p2p.value("tryturn", -1)) << p2p.dump();
    }
}

} // namespace
