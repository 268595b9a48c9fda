// bench_util.h - small pieces the benchmark programs share: percentiles of timings, a log sink
// that drops the SDK's lines, a guard that keeps a library's chatter off standard output, a test
// clip made by ffmpeg (VOLDEX_FFMPEG, defined for every bench program), and a display for the
// programs that draw.
#ifndef BENCH_UTIL_H
#define BENCH_UTIL_H

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

// The value at fraction p (0.5 the median, 0.95 the 95th percentile) of v, nearest rank; -1 for
// no values.
inline double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) {
        return -1;
    }
    std::sort(v.begin(), v.end());
    const size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// An SDK log sink that drops every line, so that the figures are not held up by logging.
inline void QuietLog(uint32_t, const char *, uint32_t, const char *) {}

// Sends standard output to /dev/null while it lives (libraries that print as they work).
class QuietStdout {
public:
    QuietStdout()
    {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    QuietStdout(const QuietStdout &) = delete;
    QuietStdout &operator=(const QuietStdout &) = delete;

private:
    int saved_;
};

// Four seconds of testsrc2 at 320x240, 25 fps, as a raw H.264 stream with the parameter sets in
// front of every key frame, written to file with the x264 options given (GOP, tuning) and read
// back; empty when ffmpeg fails.
inline std::vector<uint8_t> TestsrcH264(const std::filesystem::path &file, const std::string &x264Options)
{
    const std::string cmd =
        std::string(VOLDEX_FFMPEG) +
        " -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=4"
        " -c:v libx264 -preset ultrafast " +
        x264Options + " -x264-params repeat-headers=1 -f h264 " + file.string();
    if (std::system(cmd.c_str()) != 0) {
        return {};
    }
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the program again under xvfb-run with the xcb platform when there is no display (guard: an
// environment variable of the program's own, set for the second run); returns only when there is one.
inline void EnsureDisplay(int argc, char **argv, const char *guard, const char *screen = "1920x1200x24")
{
    if (std::getenv("DISPLAY") != nullptr || std::getenv(guard) != nullptr) {
        return;
    }
    setenv(guard, "1", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const std::string screenArg = std::string("-screen 0 ") + screen;
    std::vector<char *> args = {const_cast<char *>("xvfb-run"), const_cast<char *>("-a"), const_cast<char *>("-s"),
                                const_cast<char *>(screenArg.c_str())};
    for (int i = 0; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::perror("xvfb-run");
    std::exit(1);
}

} // namespace bench

#endif // BENCH_UTIL_H
