// Annex B clips and their reference decodes, made with ffmpeg.
#include "media_fixture.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <thread>
#include <iterator>
#include <set>
#include <sstream>

namespace mediafix {

namespace {

// Matched as prefixes. Linux keeps at most 15 characters of a thread name, and the second entry is
// exactly that long; a longer string here could never match.
constexpr const char *kPlayerThreadNames[] = {"__XXNetRecvThr", "__XXDecodeThrea", "__XXYuvThread"};

// An empty file counts as missing, so MakeClip makes it again.
bool Exists(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// The name is the cache key: MakeClip reuses whatever file bears it. A new ClipSpec field that
// changes the picture or the encoding must therefore appear here, or a stale clip is returned. For
// example, H.264 at 640x480, 30 fps, 2 seconds, gop 30 and hue 120 gives
// h264_640x480_30fps_2s_gop30_hue120.
std::string Name(const ClipSpec &s)
{
    std::ostringstream n;
    n << (s.h265 ? "h265" : "h264") << '_' << s.width << 'x' << s.height << '_' << s.fps << "fps_" << s.seconds
      << "s_gop" << s.gop << (s.bitrate.empty() ? "" : "_" + s.bitrate);
    if (s.hue >= 0) {
        n << "_hue" << s.hue;
    }
    return n.str();
}

// Runs the command (stdout and stderr to the log file); true on exit 0.
bool Run(const std::string &cmd, const std::string &log)
{
    return std::system((cmd + " >" + log + " 2>&1").c_str()) == 0;
}

} // namespace

// Makes the clip and its per-picture hashes unless both are already in dir, then loads them into
// *out. error may be null; out may not.
bool MakeClip(const std::string &ffmpeg, const std::string &dir, const ClipSpec &spec, Clip *out, std::string *error)
{
    auto fail = [error](const std::string &why) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    // A failure to create the directory is not reported here; it surfaces when the ffmpeg command
    // can't open its log in there.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string base = dir + "/" + Name(spec);
    const std::string clip = base + (spec.h265 ? ".265" : ".264");
    const std::string md5 = base + ".framemd5";
    // Parallel test processes may make the same clip: each writes its own file and renames it.
    const std::string own = ".tmp" + std::to_string(getpid());
    const std::string log = base + own + ".log";
    if (!Exists(clip) || !Exists(md5)) {
        const std::string gop = std::to_string(spec.gop);
        const std::string rate = spec.bitrate.empty() ? "" : " -b:v " + spec.bitrate;
        // The format is named with -f because the output ends in .tmp and a process id, from which
        // ffmpeg can't infer it. Without B-frames, decoding order equals display order, and
        // repeated headers put the parameter sets before each keyframe, so decoding can start at
        // any of them.
        const std::string encoder =
            spec.h265 ? " -c:v libx265 -preset ultrafast" + rate + " -x265-params repeat-headers=1:keyint=" + gop +
                            ":min-keyint=" + gop + ":bframes=0:log-level=error -f hevc "
                      : " -c:v libx264 -preset ultrafast" + rate + " -g " + gop + " -keyint_min " + gop +
                            " -bf 0 -x264-params repeat-headers=1 -f h264 ";
        // A hue replaces the colours (saturation 0.6) and keeps each pixel's lightness.
        const std::string tint =
            spec.hue >= 0 ? " -vf colorize=hue=" + std::to_string(spec.hue % 360) + ":saturation=0.6:mix=0.5" : "";
        // The duration goes into the source: with -t the other outputs would run on.
        const std::string make = ffmpeg + " -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" +
                                 std::to_string(spec.width) + "x" + std::to_string(spec.height) +
                                 ":rate=" + std::to_string(spec.fps) + ":duration=" + std::to_string(spec.seconds) +
                                 tint + " -pix_fmt yuv420p" + encoder + clip + own;
        // The rename runs only after ffmpeg exits 0, so the final name never holds a half-written
        // clip. On failure the log stays behind for the message to point to.
        if (!Run(make, log) || std::rename((clip + own).c_str(), clip.c_str()) != 0) {
            return fail("ffmpeg could not make " + clip + " (see " + log + ")");
        }
        // The reference is decoded from the finished clip, not from the source, so its hashes
        // include the encoder's losses and match what a correct decoder puts out.
        const std::string ref = ffmpeg + " -hide_banner -nostdin -loglevel error -y -i " + clip +
                                " -f framemd5 -pix_fmt yuv420p " + md5 + own;
        if (!Run(ref, log) || std::rename((md5 + own).c_str(), md5.c_str()) != 0) {
            return fail("ffmpeg could not decode " + clip + " (see " + log + ")");
        }
    }
    std::remove(log.c_str());
    out->path = clip;
    std::ifstream in(clip, std::ios::binary);
    out->annexB.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    out->md5.clear();
    std::ifstream ref(md5);
    std::string line;
    while (std::getline(ref, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // stream, dts, pts, duration, size, hash
        const size_t comma = line.rfind(',');
        // A line such as "0, 0, 0, 1, 460800, abc" leaves " abc" after its last comma; the padding
        // is then stripped to give "abc".
        std::string hash = line.substr(comma + 1);
        hash.erase(0, hash.find_first_not_of(' '));
        out->md5.push_back(hash);
    }
    if (out->annexB.empty() || out->md5.empty()) {
        return fail("empty clip or reference for " + clip);
    }
    return true;
}

// Compares sets of hashes, so order and repeats don't affect matched. With reference A, B, C and a
// file listing A, A, X, pictures is 3, foreign 1, matched 1 and reference 3. Identical pictures
// within the clip collapse too, so reference can be below clip.md5.size().
PictureMatch MatchPictures(const std::string &md5File, const Clip &clip, const std::string &viewerOut)
{
    PictureMatch m;
    const std::set<std::string> reference(clip.md5.begin(), clip.md5.end());
    std::set<std::string> distinct;
    std::ifstream in(md5File);
    std::string line;
    while (std::getline(in, line)) {
        const std::string md5 = line.substr(0, line.find(' '));
        ++m.pictures;
        m.foreign += reference.count(md5) == 0 ? 1 : 0;
        distinct.insert(md5);
    }
    for (const std::string &r : reference) {
        m.matched += distinct.count(r);
    }
    m.reference = reference.size();
    // The last " frames " in the output wins; the 8 added below is that text's length. A count of
    // 120 with 118 pictures listed gives unshown 2. The comparison keeps the unsigned subtraction
    // from wrapping when more pictures than frames are listed.
    const size_t at = viewerOut.rfind(" frames ");
    const size_t frames = at == std::string::npos ? 0 : std::strtoul(viewerOut.c_str() + at + 8, nullptr, 10);
    m.unshown = frames > m.pictures ? frames - m.pictures : 0;
    return m;
}

// Counts this process's live threads by name: those starting with prefix or, when it is null, with
// one of kPlayerThreadNames. Returns -1 if the task directory can't be opened.
int PlayerPortThreads(const char *prefix)
{
    int n = 0;
    DIR *dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        return -1;
    }
    while (const dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        // A thread may end between the directory read and this open; its name then stays empty and
        // matches none of the listed names.
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (prefix != nullptr) {
            n += name.rfind(prefix, 0) == 0 ? 1 : 0;
            continue;
        }
        for (const char *p : kPlayerThreadNames) {
            n += name.rfind(p, 0) == 0 ? 1 : 0;
        }
    }
    closedir(dir);
    return n;
}

// Threads start and end asynchronously, so this polls every 5 ms, for 10 seconds or slightly more,
// until the count equals expected. It returns the last count either way; the caller must compare
// it.
int SettledPlayerPortThreads(int expected, const char *prefix)
{
    int n = PlayerPortThreads(prefix);
    for (int i = 0; i < 2000 && n != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        n = PlayerPortThreads(prefix);
    }
    return n;
}

} // namespace mediafix
