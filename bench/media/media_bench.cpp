// Media output benchmarks on 1080p testsrc2 frames made by ffmpeg:
//
//  1. OpenGLView20 by both drawing paths (OpenGL and image), under Xvfb with Mesa, per frame: taking
//     the picture (texture upload until the GL work is done, or the copy into the kept planes), and
//     drawing it into the window and showing it (the window's repaint, until the GL work is done).
//     No reference for a draw; the two paths are each other's.
//  2. qmvo_write_JPEG_file at quality 100 (raw 4:2:0 input, fast integer DCT, file written), per
//     frame; beside ffmpeg's mjpeg encoder at its best quantiser (-q:v 1) on the same raw frames,
//     from ffmpeg's own -benchmark time.
//
// Without a display the program runs itself again under xvfb-run with the xcb platform.
//
// Usage: media_bench [draw-frames] [jpeg-frames]
#include "media/OpenGLView20.h"
#include "media/qmvo_jpeg.h"

#include "bench_util.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTest>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kSourceFrames = 10;
constexpr size_t kFrameBytes = kWidth * kHeight * 3 / 2;
constexpr const char *kXvfbGuard = "VOLDEX_MEDIA_BENCH_XVFB";

std::vector<uint8_t> ReadAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// kSourceFrames frames of 1080p testsrc2 as raw I420.
std::vector<uint8_t> Frames(const fs::path &raw)
{
    const std::string cmd = std::string(VOLDEX_FFMPEG) +
                            " -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25"
                            " -frames:v " +
                            std::to_string(kSourceFrames) + " -pix_fmt yuv420p -f rawvideo " + raw.string();
    if (!bench::RunCommand(cmd)) {
        return {};
    }
    return ReadAll(raw);
}

void Row(const char *what, std::vector<double> ms)
{
    std::printf("  %-44s p50 %7.2f ms  p95 %7.2f ms  (%zu frames)\n", what, bench::Percentile(ms, 0.5),
                bench::Percentile(ms, 0.95), ms.size());
}

void Finish(YuvGLView &view)
{
    if (view.context() != nullptr) {
        view.makeCurrent();
        view.context()->functions()->glFinish();
        view.doneCurrent();
    }
}

const char *PathName(YuvGLView::DrawPath path)
{
    return path == YuvGLView::DrawPath::Image ? "image" : "OpenGL";
}

// False when the view could not be shown or drew nothing.
bool DrawBench(const std::vector<uint8_t> &frames, int n, YuvGLView::DrawPath path)
{
    YuvGLView::setDrawPath(path);
    OpenGLView20 view;
    view.resize(kWidth + 2, kHeight + 2);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view) || view.hasShaderError()) {
        bench::Missing(std::string("OpenGLView20 1080p by ") + PathName(path), "the view could not be shown");
        return false;
    }
    std::printf("OpenGLView20 1080p by %s (GL renderer \"%s\"), on its own\n", PathName(path),
                YuvGLView::glRendererName().toUtf8().constData());
    std::vector<double> total, take, window;
    for (int i = -5; i < n; ++i) { // five frames to warm up
        const uint8_t *frame = frames.data() + static_cast<size_t>((i + kSourceFrames) % kSourceFrames) * kFrameBytes;
        const auto t0 = Clock::now();
        view.displayYUV420pData(frame, kWidth, kHeight, kFrameBytes);
        Finish(view);
        const auto t1 = Clock::now();
        view.repaint(); // drawn into the window and shown
        Finish(view);
        const auto t2 = Clock::now();
        if (i >= 0) {
            total.push_back(Ms(t2 - t0).count());
            take.push_back(Ms(t1 - t0).count());
            window.push_back(Ms(t2 - t1).count());
        }
    }
    Row("take the picture, draw it and show it", total);
    Row("  of which taking the picture", take);
    Row("  of which drawing and showing", window);
    if (view.picturesDrawn() == 0) {
        bench::Missing(std::string("OpenGLView20 1080p by ") + PathName(path), "no picture drawn");
        return false;
    }
    return true;
}

// False when a side gave no figure.
bool JpegBench(const std::vector<uint8_t> &frames, const fs::path &dir, const fs::path &raw, int n)
{
    std::printf("JPEG snapshot 1080p, quality 100, beside ffmpeg mjpeg -q:v 1 on the same raw frames\n");
    const fs::path out = dir / "snapshot.jpg";
    std::vector<double> ours;
    for (int i = 0; i < n; ++i) {
        const uint8_t *frame = frames.data() + static_cast<size_t>(i % kSourceFrames) * kFrameBytes;
        const auto t0 = Clock::now();
        if (qmvo_write_JPEG_file(out.c_str(), frame, 100, kWidth, kHeight, kFrameBytes) != 1) {
            bench::Missing("qmvo_write_JPEG_file", "writing the file failed");
            return false;
        }
        ours.push_back(Ms(Clock::now() - t0).count());
    }
    Row("qmvo_write_JPEG_file (file written)", ours);
    std::printf("  %-44s %7.0f bytes\n", "the last file's size", static_cast<double>(fs::file_size(out)));

    // ffmpeg on the same frames, repeated to n frames; its own time for the encoding run.
    const fs::path log = dir / "ffmpeg_bench.txt";
    const std::string cmd = bench::FfmpegProgram() + " -hide_banner -nostdin -benchmark -stream_loop " +
                            std::to_string(n / kSourceFrames - 1) + " -f rawvideo -pix_fmt yuvj420p -s 1920x1080 -i " +
                            raw.string() + " -c:v mjpeg -q:v 1 -threads 1 -f null - > " + log.string() + " 2>&1";
    if (!bench::RunCommand(cmd)) {
        bench::Missing("ffmpeg mjpeg -q:v 1", "it failed (" + log.string() + ")");
        return false;
    }
    std::ifstream in(log);
    std::string line;
    double rtime = -1;
    while (std::getline(in, line)) {
        const size_t at = line.find("rtime=");
        if (at != std::string::npos) {
            rtime = std::stod(line.substr(at + 6));
        }
    }
    if (rtime <= 0) {
        bench::Missing("ffmpeg mjpeg -q:v 1", "no -benchmark time in its output (" + log.string() + ")");
        return false;
    }
    std::printf("  %-44s mean %7.2f ms  (%d frames, one thread)\n", "ffmpeg mjpeg -q:v 1 (reference)",
                rtime * 1000 / (n / kSourceFrames * kSourceFrames), n / kSourceFrames * kSourceFrames);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    bench::EnsureDisplay(argc, argv, kXvfbGuard);
    const int drawFrames = argc > 1 ? std::atoi(argv[1]) : 200;
    const int jpegFrames = argc > 2 ? std::atoi(argv[2]) : 100;
    QApplication app(argc, argv);
    const fs::path dir = fs::path(VOLDEX_BINARY_DIR) / "bench-tmp" / "media";
    fs::create_directories(dir);
    const fs::path raw = dir / "testsrc2_1080p.yuv";
    const std::vector<uint8_t> frames = Frames(raw);
    if (frames.size() != kFrameBytes * kSourceFrames) {
        std::printf("media_bench: ffmpeg could not make the frames\n");
        return 1;
    }
    bool ok = DrawBench(frames, drawFrames, YuvGLView::DrawPath::OpenGL);
    ok = DrawBench(frames, drawFrames, YuvGLView::DrawPath::Image) && ok;
    ok = JpegBench(frames, dir, raw, jpegFrames) && ok;
    return bench::Status(ok ? 0 : 1);
}
