// bench_util.h - small pieces the benchmark programs share: percentiles of timings, shell commands
// run and timed and ffmpeg's own start-up (to take off a reference tool's share), CPU seconds of this
// process, its children or another one, a log sink that drops the SDK's lines, a guard that keeps a
// library's chatter off standard output while the figures still reach it (Out), a test clip made
// by ffmpeg (VOLDEX_FFMPEG, defined for every bench program), a display for the programs that draw,
// ffmpeg decodes and ffplay windows measured in their steady state (a reference's CPU and pictures
// without its process start), the report of a figure that could not be measured (Missing, Status),
// and goals judged met or missed (Goal).
#ifndef BENCH_UTIL_H
#define BENCH_UTIL_H

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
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

// Shell commands that failed so far (RunCommand and the timings below): a figure over a failed run
// of a reference tool is no figure.
inline int &FailedCommands()
{
    static int count = 0;
    return count;
}

// Runs one shell command; false when it failed, told on standard error with the command and counted
// in FailedCommands().
inline bool RunCommand(const std::string &cmd)
{
    const int status = std::system(cmd.c_str());
    if (status != 0) {
        std::fprintf(stderr, "command failed (%d): %s\n", status, cmd.c_str());
        ++FailedCommands();
    }
    return status == 0;
}

// Wall time of one shell command in milliseconds, its output dropped; -1 when it failed (told and
// counted as RunCommand does).
inline double TimeCommandMs(const std::string &cmd)
{
    const auto t0 = std::chrono::steady_clock::now();
    if (!RunCommand(cmd + " >/dev/null 2>&1")) {
        return -1;
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The same in seconds; -1 when it failed.
inline double TimeCommandSeconds(const std::string &cmd)
{
    const double ms = TimeCommandMs(cmd);
    return ms < 0 ? -1 : ms / 1e3;
}

// CPU seconds (user + system) of this process (RUSAGE_SELF) or of its children waited for so far
// (RUSAGE_CHILDREN).
inline double CpuSeconds(int who = RUSAGE_SELF)
{
    rusage ru{};
    getrusage(who, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The ffmpeg program a reference runs: VOLDEX_BENCH_FFMPEG when set (a missing program there shows
// how a bench reports a reference without figures), else the one the build found.
inline std::string FfmpegProgram()
{
    const char *asked = std::getenv("VOLDEX_BENCH_FFMPEG");
    return asked != nullptr ? std::string(asked) : std::string(VOLDEX_FFMPEG);
}

// ffmpeg's own start-up (process, libraries, option parsing, one muxer): the same program turning
// one 16x16 frame of a colour source into nothing. A reference run is measured beside it in the
// same run, and shown both whole and without it.
inline double FfmpegStartupMs()
{
    return TimeCommandMs(FfmpegProgram() +
                         " -hide_banner -nostdin -loglevel error -f lavfi -i color=size=16x16:rate=25:duration=0.04"
                         " -frames:v 1 -f null -");
}

// Each whole[i] less startup[i] (the two measured one after the other, run by run): a reference
// tool's own work without its process start. Failed runs (-1 in either) are left out.
inline std::vector<double> WithoutStartup(const std::vector<double> &whole, const std::vector<double> &startup)
{
    std::vector<double> rest;
    for (size_t i = 0; i < whole.size() && i < startup.size(); ++i) {
        if (whole[i] >= 0 && startup[i] >= 0) {
            rest.push_back(std::max(whole[i] - startup[i], 0.0));
        }
    }
    return rest;
}

// An SDK log sink that drops every line, so that the figures are not held up by logging.
inline void QuietLog(uint32_t, uint32_t, const char *, uint32_t, const char *) {}

// Where the figures go: standard output as the program found it, which a QuietStdout leaves open.
// A program that prints its figures here while libraries print on standard output calls it (or
// makes a QuietStdout) before anything is sent to /dev/null.
inline FILE *Out()
{
    static FILE *const out = [] {
        std::fflush(stdout);
        const int fd = dup(STDOUT_FILENO);
        FILE *copy = fd >= 0 ? fdopen(fd, "w") : nullptr;
        return copy != nullptr ? copy : stdout;
    }();
    return out;
}

// Sends standard output to /dev/null while it lives (libraries that print as they work); Out()
// still reaches the original.
class QuietStdout {
public:
    QuietStdout()
    {
        Out();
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

// A figure the bench could not produce, of its own side or of its reference tool (a tool that
// failed or is missing, a run that gave no value): the bench says so on standard output (Out(), so
// a QuietStdout does not hide it), in place of the figure, and ends with a non-zero status (Status
// below). scripts/run-benches fails the run on either, so a goal is never printed as met beside a
// measurement that did not happen.
inline int &MissingCount()
{
    static int count = 0;
    return count;
}

inline void Missing(const std::string &figure, const std::string &why)
{
    ++MissingCount();
    std::fflush(stdout); // what the bench printed before stays before
    std::fprintf(Out(), "MISSING: %s: %s\n", figure.c_str(), why.c_str());
    std::fflush(Out());
}

// True when value is a measurement (finite and not negative: the helpers above give -1 for a failed
// run); otherwise reports the figure missing.
inline bool Measured(double value, const std::string &figure, const std::string &why = "no measurement")
{
    if (std::isfinite(value) && value >= 0) {
        return true;
    }
    Missing(figure, why);
    return false;
}

// A figure's goal, judged: each Goal() call is kept and listed by Status() as a line
// "GOAL met: <figure>: <value> (goal <goal>)" or "GOAL missed: ...", which scripts/run-benches
// copies to the head of the bench's section. A missed goal does not fail the bench; a figure
// that was not measured is no figure to judge (Missing, not Goal).
struct GoalVerdict {
    std::string figure;
    std::string value;
    std::string goal;
    bool met;
};

inline std::vector<GoalVerdict> &Goals()
{
    static std::vector<GoalVerdict> goals;
    return goals;
}

// Keeps the verdict and returns the words to print beside the figure: "(goal <goal>: met)" or
// "(goal <goal>: missed)".
inline std::string Goal(const std::string &figure, const std::string &value, bool met, const std::string &goal)
{
    Goals().push_back({figure, value, goal, met});
    return "(goal " + goal + ": " + (met ? "met" : "missed") + ")";
}

// A number as the goal lines show it, with `decimals` places and a unit.
inline std::string Figure(double value, int decimals, const std::string &unit = "")
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return std::string(text) + (unit.empty() ? "" : " " + unit);
}

// Values as the goal lines show them, one after the other: "0.92 0.96 1.01".
inline std::string Listed(const std::vector<double> &values, int decimals)
{
    std::string text;
    for (double v : values) {
        if (!text.empty()) {
            text += ' ';
        }
        text += Figure(v, decimals);
    }
    return text;
}

// A figure judged over runs: their median with the spread, "1.42 (min 1.38, max 1.51)"; the values
// must not be empty.
inline std::string MedianSpread(const std::vector<double> &values, int decimals)
{
    return Figure(Percentile(values, 0.5), decimals) + " (min " +
           Figure(*std::min_element(values.begin(), values.end()), decimals) + ", max " +
           Figure(*std::max_element(values.begin(), values.end()), decimals) + ")";
}

// The goals judged since the last call, one line each, then how many of them were met (nothing
// when there were none: a bench that calls Status() more than once lists each goal once).
inline void PrintGoals()
{
    static size_t printed = 0;
    if (Goals().size() == printed) {
        return;
    }
    std::fflush(stdout);
    int met = 0;
    for (size_t i = printed; i < Goals().size(); ++i) {
        const GoalVerdict &g = Goals()[i];
        met += g.met ? 1 : 0;
        std::fprintf(Out(), "GOAL %s: %s: %s (goal %s)\n", g.met ? "met" : "missed", g.figure.c_str(), g.value.c_str(),
                     g.goal.c_str());
    }
    std::fprintf(Out(), "goals: %d met, %d missed\n", met, static_cast<int>(Goals().size() - printed) - met);
    std::fflush(Out());
    printed = Goals().size();
}

// What a bench's main() returns: its own status, or 1 when a figure was missing. The goals judged
// are listed first; a missed goal leaves the status as it is.
inline int Status(int status = 0)
{
    PrintGoals();
    if (MissingCount() > 0) {
        std::fflush(stdout);
        std::fprintf(Out(), "bench: %d figure(s) missing\n", MissingCount());
        std::fflush(Out());
        return 1;
    }
    return status;
}

// Resident memory of the processes PIDS, in bytes, added up.
inline double ResidentBytes(const std::vector<pid_t> &pids)
{
    double resident = 0;
    for (pid_t pid : pids) {
        std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
        long pages = 0;
        long residentPages = 0;
        statm >> pages >> residentPages;
        resident += static_cast<double>(residentPages) * static_cast<double>(sysconf(_SC_PAGESIZE));
    }
    return resident;
}

// CPU seconds (user + system) a process has used so far, -1 when it cannot be read.
inline double ProcessCpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) { // fields from 3 on after the name; 14 utime, 15 stime
        if (i == 14) {
            utime = std::stoull(field);
        } else if (i == 15) {
            stime = std::stoull(field);
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The last "frame=N" ffmpeg wrote to its -progress file: pictures decoded so far; -1 for none.
inline long long ProgressFrames(const std::filesystem::path &file)
{
    std::ifstream in(file);
    long long frames = -1;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("frame=", 0) == 0) {
            frames = std::atoll(line.c_str() + 6);
        }
    }
    return frames;
}

// ffmpeg decodes in their steady state: each process's CPU (from /proc) and its pictures (its own
// -progress count) are taken at the start and the end of a window that opens `warmSeconds` after the
// processes start, so that process start, probing and the decoder's opening stay out.
struct SteadyDecodes {
    bool ok = false;
    std::string error; // why there is no figure
    int decodes = 0;   // processes that gave both figures
    double cpuPercentPerDecode = 0;
    double picturesPerSecondPerDecode = 0; // counted by ffmpeg
    double cpuMsPerPicture = 0;
    double residentMiBPerDecode = 0;
};

// Seconds a steady window may open late (a decode slow to its first picture on a busy machine).
constexpr int kStartMarginSeconds = 5;

// n decodes at the clips' own rate (-re), decode i of clips[i % size], with `threads` decoding threads
// each, to null; progress files in `scratch`. Every clip must last warmSeconds + windowSeconds + 1
// + kStartMarginSeconds.
inline SteadyDecodes SteadyFfmpegDecodes(const std::vector<std::string> &clips, int n, int threads, int warmSeconds,
                                         int windowSeconds, const std::filesystem::path &scratch)
{
    SteadyDecodes result;
    const std::string program = FfmpegProgram();
    const std::string threadText = std::to_string(threads);
    const std::string limit = std::to_string(warmSeconds + windowSeconds + 1 + kStartMarginSeconds);
    std::filesystem::create_directories(scratch);
    std::vector<pid_t> pids;
    std::vector<std::filesystem::path> progress;
    for (int i = 0; i < n; ++i) {
        progress.push_back(scratch / ("progress_" + std::to_string(i) + ".txt"));
        std::filesystem::remove(progress.back());
        const std::string &clip = clips[static_cast<size_t>(i) % clips.size()];
        const pid_t pid = fork();
        if (pid == 0) {
            execl(program.c_str(), program.c_str(), "-hide_banner", "-nostdin", "-loglevel", "error", "-stats_period",
                  "0.1", "-progress", progress.back().c_str(), "-threads", threadText.c_str(), "-re", "-t",
                  limit.c_str(), "-i", clip.c_str(), "-f", "null", "-", static_cast<char *>(nullptr));
            _exit(127);
        }
        if (pid < 0) {
            break; // no process: the decodes started so far end below, and the figure is missing
        }
        pids.push_back(pid);
    }
    if (pids.size() != static_cast<size_t>(n)) {
        for (pid_t pid : pids) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        result.error = "could not start " + std::to_string(n) + " ffmpeg decodes (" + program + "): fork failed";
        return result;
    }
    std::this_thread::sleep_for(std::chrono::seconds(warmSeconds));
    // On a busy machine a process may take longer to its first picture: the window opens once each
    // has counted one (or after the margin, without the ones that have not).
    constexpr int kProgressWaitSeconds = kStartMarginSeconds;
    const auto waitUntil = std::chrono::steady_clock::now() + std::chrono::seconds(kProgressWaitSeconds);
    const auto allCounting = [&] {
        return std::all_of(progress.begin(), progress.end(), [](const auto &file) { return ProgressFrames(file) > 0; });
    };
    while (!allCounting() && std::chrono::steady_clock::now() < waitUntil) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::vector<double> cpu0;
    std::vector<long long> frames0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        cpu0.push_back(ProcessCpuSeconds(pids[static_cast<size_t>(i)]));
        frames0.push_back(ProgressFrames(progress[static_cast<size_t>(i)]));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(windowSeconds * 500));
    const double resident = ResidentBytes(pids);
    std::this_thread::sleep_for(std::chrono::milliseconds(windowSeconds * 500));
    double cpu = 0;
    long long pictures = 0;
    for (int i = 0; i < n; ++i) {
        const double c1 = ProcessCpuSeconds(pids[static_cast<size_t>(i)]);
        const long long f1 = ProgressFrames(progress[static_cast<size_t>(i)]);
        if (cpu0[static_cast<size_t>(i)] < 0 || c1 < 0 || frames0[static_cast<size_t>(i)] < 0 || f1 <= 0) {
            continue;
        }
        cpu += c1 - cpu0[static_cast<size_t>(i)];
        pictures += f1 - frames0[static_cast<size_t>(i)];
        ++result.decodes;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (pid_t pid : pids) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    if (result.decodes != n) {
        result.error = std::to_string(n - result.decodes) + " of " + std::to_string(n) + " ffmpeg decodes (" + program +
                       ") gave no CPU or picture count";
        return result;
    }
    if (pictures <= 0 || cpu <= 0) {
        result.error = "the ffmpeg decodes (" + program + ") counted no picture in the window";
        return result;
    }
    result.ok = true;
    result.cpuPercentPerDecode = cpu / wall * 100 / n;
    result.picturesPerSecondPerDecode = static_cast<double>(pictures) / wall / n;
    result.cpuMsPerPicture = cpu * 1000 / static_cast<double>(pictures);
    result.residentMiBPerDecode = resident / n / (1024 * 1024);
    return result;
}

// The ffplay program a player reference runs: VOLDEX_BENCH_FFPLAY when set, else the ffplay beside
// the build's ffmpeg (the same package ships both).
inline std::string FfplayProgram()
{
    const char *asked = std::getenv("VOLDEX_BENCH_FFPLAY");
    return asked != nullptr ? std::string(asked)
                            : (std::filesystem::path(VOLDEX_FFMPEG).parent_path() / "ffplay").string();
}

// ffplay's last status line in its log (-stats writes one every 30 ms, ended by a carriage return):
// the master clock in seconds of the stream and the frames it dropped so far; false before the
// clock runs.
inline bool FfplayStatus(const std::filesystem::path &log, double *clock, long long *dropped)
{
    std::ifstream in(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t end = text.rfind('\r');
    while (end != std::string::npos && end > 0) {
        const size_t begin = text.rfind('\r', end - 1);
        const std::string line =
            text.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1));
        const size_t fd = line.find("fd=");
        double c = std::strtod(line.c_str(), nullptr);
        if (fd != std::string::npos && std::isfinite(c) && line.find("nan") == std::string::npos) {
            *clock = c;
            *dropped = std::atoll(line.c_str() + fd + 3);
            return true;
        }
        if (begin == std::string::npos) {
            break;
        }
        end = begin;
    }
    return false;
}

// Players showing the clips in windows: n ffplay processes under the display of this process, each
// window width x height with no border, laid out `columns` to a row from the top left (as the panes
// of a grid), `threads` decoding threads each, no sound, at the clips' own rate. Each raw clip is
// first put into a Matroska file with `fps` time stamps, kPlayerClipCopies times over (a player needs
// the time stamps to pace; the stream is copied, not coded again). Measured in their steady state: each process's CPU (from /proc) and the
// X server's (xServer, 0 for none) over a window that opens `warmSeconds` after the start; the
// pictures shown are the stream time each player's clock advanced in the window times fps, less the
// frames it dropped (its -stats line).
struct SteadyPlayers {
    bool ok = false;
    std::string error; // why there is no figure
    int players = 0;
    double cpuPercentPerWindow = 0;
    double xCpuPercentPerWindow = -1; // -1 without an X server found
    double picturesPerSecondPerWindow = 0;
    double residentMiBPerWindow = 0;
};

// Seconds the players may take to start, and the copies of a clip one after the other in a player's
// file (a looping player's clock would start again inside the window): clips of the decodes' length
// then outlast the players' start and window.
constexpr int kPlayerStartSeconds = 30;
constexpr int kPlayerClipCopies = 4;

inline SteadyPlayers SteadyFfplayWindows(const std::vector<std::string> &clips, int n, int threads, int width,
                                         int height, int columns, int fps, int warmSeconds, int windowSeconds,
                                         const std::filesystem::path &scratch, pid_t xServer)
{
    SteadyPlayers result;
    const std::string program = FfplayProgram();
    std::filesystem::create_directories(scratch);
    std::vector<std::string> files;
    for (size_t c = 0; c < clips.size() && c < static_cast<size_t>(n); ++c) {
        const std::string once = (scratch / ("player_clip_" + std::to_string(c) + "_once.mkv")).string();
        files.push_back((scratch / ("player_clip_" + std::to_string(c) + ".mkv")).string());
        const std::string ffmpeg = std::string(VOLDEX_FFMPEG) + " -hide_banner -nostdin -loglevel error -y ";
        if (!RunCommand(ffmpeg + "-r " + std::to_string(fps) + " -i " + clips[c] + " -c copy " + once) ||
            !RunCommand(ffmpeg + "-stream_loop " + std::to_string(kPlayerClipCopies - 1) + " -i " + once + " -c copy " +
                        files.back())) {
            result.error = "ffmpeg could not put the clip " + clips[c] + " into a Matroska file";
            return result;
        }
    }
    if (files.empty()) {
        result.error = "no clip";
        return result;
    }
    const std::string threadText = std::to_string(threads);
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    std::vector<pid_t> pids;
    std::vector<std::filesystem::path> logs;
    for (int i = 0; i < n; ++i) {
        logs.push_back(scratch / ("player_" + std::to_string(i) + ".txt"));
        const std::string left = std::to_string((i % columns) * width);
        const std::string top = std::to_string((i / columns) * height);
        const std::string &file = files[static_cast<size_t>(i) % files.size()];
        const pid_t pid = fork();
        if (pid == 0) {
            const int log = open(logs.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
            execl(program.c_str(), program.c_str(), "-hide_banner", "-loglevel", "error", "-stats", "-an", "-sn",
                  "-noborder", "-x", w.c_str(), "-y", h.c_str(), "-left", left.c_str(), "-top", top.c_str(), "-loop",
                  "0", "-threads", threadText.c_str(), file.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        if (pid < 0) {
            break;
        }
        pids.push_back(pid);
    }
    // ffplay can hang in its exit on SIGTERM (its threads and SDL's at exit): it is killed, it keeps
    // nothing to write.
    const auto stopAll = [&] {
        for (pid_t pid : pids) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    };
    if (pids.size() != static_cast<size_t>(n)) {
        stopAll();
        result.error = "could not start " + std::to_string(n) + " players (" + program + "): fork failed";
        return result;
    }
    std::this_thread::sleep_for(std::chrono::seconds(warmSeconds));
    // A player slow to its first picture on a busy machine (sixteen starting at once take over ten
    // seconds there): the window opens once every clock runs, or after kPlayerStartSeconds without
    // the ones that do not (they fail the figure below).
    const auto waitUntil = std::chrono::steady_clock::now() + std::chrono::seconds(kPlayerStartSeconds);
    const auto allRunning = [&] {
        return std::all_of(logs.begin(), logs.end(), [](const auto &log) {
            double clock = 0;
            long long dropped = 0;
            return FfplayStatus(log, &clock, &dropped);
        });
    };
    while (!allRunning() && std::chrono::steady_clock::now() < waitUntil) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::vector<double> cpu0, clock0;
    std::vector<long long> dropped0;
    std::vector<bool> running;
    const double x0 = xServer > 0 ? ProcessCpuSeconds(xServer) : -1;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        double clock = 0;
        long long dropped = 0;
        running.push_back(FfplayStatus(logs[static_cast<size_t>(i)], &clock, &dropped));
        cpu0.push_back(ProcessCpuSeconds(pids[static_cast<size_t>(i)]));
        clock0.push_back(clock);
        dropped0.push_back(dropped);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(windowSeconds * 500));
    const double resident = ResidentBytes(pids);
    std::this_thread::sleep_for(std::chrono::milliseconds(windowSeconds * 500));
    double cpu = 0;
    double pictures = 0;
    for (int i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>(i);
        double clock = 0;
        long long dropped = 0;
        const double c1 = ProcessCpuSeconds(pids[k]);
        if (!running[k] || !FfplayStatus(logs[k], &clock, &dropped) || clock <= clock0[k] || cpu0[k] < 0 || c1 < 0) {
            continue;
        }
        cpu += c1 - cpu0[k];
        pictures += std::max(0.0, (clock - clock0[k]) * fps - static_cast<double>(dropped - dropped0[k]));
        ++result.players;
    }
    const double x1 = xServer > 0 ? ProcessCpuSeconds(xServer) : -1;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stopAll();
    if (result.players != n) {
        result.error = std::to_string(n - result.players) + " of " + std::to_string(n) + " players (" + program +
                       ") gave no CPU or running clock in the window (their logs: " + scratch.string() + ")";
        return result;
    }
    if (pictures <= 0 || cpu <= 0) {
        result.error = "the players (" + program + ") showed no picture in the window";
        return result;
    }
    result.ok = true;
    result.cpuPercentPerWindow = cpu / wall * 100 / n;
    result.xCpuPercentPerWindow = x0 >= 0 && x1 >= 0 ? (x1 - x0) / wall * 100 / n : -1;
    result.picturesPerSecondPerWindow = pictures / wall / n;
    result.residentMiBPerWindow = resident / n / (1024 * 1024);
    return result;
}

} // namespace bench

#endif // BENCH_UTIL_H
