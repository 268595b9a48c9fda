#include "soap_test_support.h"

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "SOAP_IF.h"
#include "mw_sdk_xp_client.h"
#include "player_sdk_func.h"

namespace soaptest {

namespace fs = std::filesystem;

std::vector<uint8_t> MakeClip(camsim::Codec codec, double seconds)
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "_" + info->name() : "clip";
    for (char &c : name)
        if (c == '/')
            c = '_';
    const fs::path dir = fs::path(VOLDEX_TEST_TMPDIR) / "soap";
    fs::create_directories(dir);
    const bool h265 = codec == camsim::Codec::H265;
    const fs::path clip = dir / (name + (h265 ? ".265" : ".264"));
    const std::string encoder =
        h265 ? " -c:v libx265 -preset ultrafast -x265-params repeat-headers=1:keyint=25:log-level=error -f hevc "
             : " -c:v libx264 -preset ultrafast -g 25 -x264-params repeat-headers=1 -f h264 ";
    const std::string cmd =
        std::string(VOLDEX_FFMPEG) +
        " -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=" +
        std::to_string(seconds) + encoder + clip.string();
    if (std::system(cmd.c_str()) != 0)
        return {};
    std::ifstream in(clip, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int64_t NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

camsim::Config CameraTest::SimConfig()
{
    camsim::Config cfg;
    cfg.port = 0;
    cfg.rtspPort = 0;
    cfg.user = "admin";
    cfg.password = "cam-pass1";
    return cfg;
}

void CameraTest::SetUp()
{
    // The keep-alive thread stays out of the way unless a test sets its own period.
    SDK_KEEPALIVE_TIMINGS_S timings = SDK_KEEPALIVE_DEFAULT_TIMINGS;
    timings.ulPeriodMs = KeepAlivePeriodMs();
    SDK_SetKeepAliveTimings(&timings);
    ASSERT_EQ(1, VOLDEX_Init());

    sim_ = std::make_unique<camsim::CameraSim>(SimConfig());
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
}

void CameraTest::TearDown()
{
    if (sim_)
        sim_->Stop();
    SDK_CtxResetForTest();
    SDK_SetKeepAliveTimings(nullptr);
}

int32_t CameraTest::Login(const std::string &password, SDK_USER_CB_S **ppUser, const std::string &user, uint16_t port)
{
    SDK_USER_CB_S *record = nullptr;
    if (SDK_CreateUserCB(&record) != 0)
        return -1;
    record->ulProtocol = SDK_PROTOCOL_IPC;
    record->usMediaPort = sim_->RtspPort();
    const int32_t id = SOAP_Login("127.0.0.1", port == 0xFFFF ? sim_->Port() : port, user.c_str(), password.c_str(),
                                  record, &devInfo_);
    if (id < 0) {
        SDK_FreeUserCB(record);
        record = nullptr;
    }
    if (ppUser != nullptr)
        *ppUser = record;
    return id;
}

SDK_USER_CB_S *CameraTest::UserAt(const std::string &ip, uint16_t port, const std::string &password)
{
    SDK_USER_CB_S *record = nullptr;
    if (SDK_CreateUserCB(&record) != 0)
        return nullptr;
    record->ulProtocol = SDK_PROTOCOL_IPC;
    SDK_LOGIN_INFO_S &info = *record->pstLoginInfo;
    std::snprintf(info.szUserName, sizeof info.szUserName, "admin");
    std::snprintf(info.szPassword, sizeof info.szPassword, "%s", password.c_str());
    std::snprintf(info.szServerIP, sizeof info.szServerIP, "%s", ip.c_str());
    info.usServerPort = port;
    return record;
}

} // namespace soaptest
