// Camera time to first picture, with the login already done: VOLDEX_RealPlay (ONVIF GetProfiles and
// GetStreamUri with their digests, RTSP SETUP and PLAY into a player input port) until the first
// decoded picture reaches the application's callback. The camera simulator runs in the process on
// 127.0.0.1 and streams a 320x240 H.264 clip at 25 frames per second starting at its key frame.
//
// Beside it, in the same run and on the same RTSP stream: ffmpeg's wall time to its first decoded
// frame (`ffmpeg -rtsp_transport tcp -i URL -frames:v 1 -f null -`), with ffmpeg's process start
// (a no-op ffmpeg run after each run) shown and taken off. The ONVIF share of ours is
// shown on its own (GetProfiles + GetStreamUri through MW_SDK_ONVIF_GetStreamUriByStream). A
// reference run that failed leaves its figures missing, and the program exits with 1.
//
// Usage: camera_first_picture_bench [runs]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VoldexNetSDK.h"
#include "bench_util.h"
#include "camera_sim.h"
#include "mw_sdk_onvif_client.h"
#include "sdk_client.h"
#include "sdk_user_life.h"
#include "soap_text.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;
namespace fs = std::filesystem;

std::mutex g_mu;
std::condition_variable g_cv;
bool g_picture = false;

int32_t OnPicture(int32_t, tagVOLDEXPictureData *, int64_t, int64_t)
{
    std::lock_guard<std::mutex> g(g_mu);
    g_picture = true;
    g_cv.notify_all();
    return 0;
}

struct Stats {
    double p50 = 0, p95 = 0, min = 0;
};

Stats Summarise(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.min = v.front();
    s.p50 = v[v.size() / 2];
    s.p95 = v[std::min(v.size() - 1, static_cast<size_t>(v.size() * 0.95))];
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const fs::path dir = fs::temp_directory_path() / "camera_first_picture_bench";
    fs::create_directories(dir);
    camsim::Config cfg;
    cfg.port = 0;
    cfg.rtspPort = 0;
    cfg.password = "bench-pass";
    cfg.annexB = bench::TestsrcH264(dir / "clip.264", "-g 25");
    if (cfg.annexB.empty()) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 1;
    }
    camsim::CameraSim sim(cfg);
    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "camera simulator: %s\n", error.c_str());
        return 1;
    }
    // The SDK's and the player's log lines would drown the figures: both go to /dev/null, the
    // figures and failures to the original standard output.
    FILE *out = bench::Out();
    if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr)
        return 1;
    if (VOLDEX_Init() != 1) {
        std::fprintf(out, "VOLDEX_Init failed: %u\n", VOLDEX_GetLastError());
        return 1;
    }
    tagVOLDEXDeviceInfo info{};
    const int32_t user = VOLDEX_Login("127.0.0.1", sim.Port(), cfg.user.c_str(), cfg.password.c_str(), &info);
    if (user < 0) {
        std::fprintf(out, "VOLDEX_Login failed: %u\n", VOLDEX_GetLastError());
        return 1;
    }

    std::vector<double> ours, started, onvif, ffmpeg, ffmpegStart;
    tagVOLDEXPreviewInfo preview{};
    preview.ulStreamType = 1;
    preview.ulLinkMode = 1;
    preview.ulStartDelayMs = 300;
    preview.ulPacketQueue = 500;
    for (int i = 0; i < runs; ++i) {
        {
            std::lock_guard<std::mutex> g(g_mu);
            g_picture = false;
        }
        const auto t0 = Clock::now();
        const int32_t handle = VOLDEX_RealPlay(user, &preview, nullptr, 0);
        started.push_back(Ms(Clock::now() - t0).count());
        if (handle < 0 || VOLDEX_SetDecodeVideoMediaDataCallBack(handle, OnPicture, 0) != 1) {
            std::fprintf(out, "VOLDEX_RealPlay failed: %u\n", VOLDEX_GetLastError());
            return 1;
        }
        {
            std::unique_lock<std::mutex> lk(g_mu);
            if (!g_cv.wait_for(lk, std::chrono::seconds(10), [] { return g_picture; })) {
                std::fprintf(out, "no picture within 10 s\n");
                return 1;
            }
        }
        ours.push_back(Ms(Clock::now() - t0).count());
        VOLDEX_StopRealPlay(handle);
    }

    // The ONVIF share alone.
    SDK_USER_CB_S *record = nullptr;
    SDK_HoldUser(user, &record);
    for (int i = 0; i < runs && record != nullptr; ++i) {
        char uri[MW_SDK_STREAM_URI_LEN];
        const auto t0 = Clock::now();
        if (MW_SDK_ONVIF_GetStreamUriByStream(record, 1, 0, 1, uri) == 0)
            onvif.push_back(Ms(Clock::now() - t0).count());
    }
    SDK_ReleaseUser(record);

    const std::string url =
        "rtsp://" + cfg.user + ":" + cfg.password + "@127.0.0.1:" + std::to_string(sim.RtspPort()) + "/media/video1";
    for (int i = 0; i < runs; ++i) {
        ffmpeg.push_back(bench::TimeCommandMs(bench::FfmpegProgram() +
                                              " -hide_banner -nostdin -loglevel error -rtsp_transport tcp -i " + url +
                                              " -frames:v 1 -f null -"));
        ffmpegStart.push_back(bench::FfmpegStartupMs());
    }
    VOLDEX_Logout(user);
    sim.Stop();

    const Stats st = Summarise(started);
    const size_t lateRuns =
        static_cast<size_t>(std::count_if(ours.begin(), ours.end(), [](double v) { return v > 1000; }));
    const Stats a = Summarise(ours), o = Summarise(onvif), f = Summarise(ffmpeg), fs0 = Summarise(ffmpegStart),
                fw = Summarise(bench::WithoutStartup(ffmpeg, ffmpegStart));
    std::fprintf(out, "camera time to first picture (login done), %d runs, 320x240 H.264 25 fps, 127.0.0.1\n", runs);
    std::fprintf(out, "  %-52s p50 %7.1f ms  p95 %7.1f ms  min %7.1f ms\n",
                 "ours: profiles + URI + RTSP PLAY + first picture", a.p50, a.p95, a.min);
    std::fprintf(out, "  %-52s p50 %7.1f ms  p95 %7.1f ms  min %7.1f ms\n",
                 "  of which VOLDEX_RealPlay (ONVIF + RTSP PLAY)", st.p50, st.p95, st.min);
    std::fprintf(out, "  %-52s p50 %7.1f ms  p95 %7.1f ms  min %7.1f ms\n",
                 "  of which ONVIF (GetProfiles + GetStreamUri)", o.p50, o.p95, o.min);
    std::fprintf(out, "  runs over one second (first key frame missed, next one a GOP later): %zu of %d\n", lateRuns,
                 runs);
    // A failed run of the reference (-1) in its times would be no figure taken for one.
    const bool failed = std::count(ffmpeg.begin(), ffmpeg.end(), -1.0) > 0 ||
                        std::count(ffmpegStart.begin(), ffmpegStart.end(), -1.0) > 0;
    if (failed) {
        bench::Missing("ffmpeg: RTSP (DESCRIBE ... PLAY) + first frame",
                       "a run of " + bench::FfmpegProgram() + " or of its start-up failed");
    } else {
        std::fprintf(out, "  %-52s p50 %7.1f ms  p95 %7.1f ms  min %7.1f ms\n",
                     "ffmpeg: RTSP (DESCRIBE ... PLAY) + first frame", f.p50, f.p95, f.min);
        std::fprintf(out, "  %-52s p50 %7.1f ms  p95 %7.1f ms  min %7.1f ms\n", "  of which ffmpeg's process start",
                     fs0.p50, fs0.p95, fs0.min);
        std::fprintf(out, "  %-52s p50 %7.1f ms  p95 %7.1f ms  min %7.1f ms\n", "ffmpeg without its process start",
                     fw.p50, fw.p95, fw.min);
    }
    std::fflush(out);
    return bench::Status();
}
