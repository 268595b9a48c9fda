// sdk-cli's media commands: live, find and playback against a recorder.
#include "sdk_cli_media.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "VoldexNetSDK.h"
#include "sdk_cli_args.h"
#include "sdk_md5.h"

namespace sdkcli {

namespace {

using Clock = std::chrono::steady_clock;

// Runs one media command per process: it parses the arguments, logs in, starts a live view or
// playback or lists recordings, then logs out. For pictures, SDK callbacks count frames and
// pictures in one shared global while the main thread sleeps and prints the rate each second. The
// start time has to be set before the stream is opened, because the first picture is measured
// against it. After the stream is stopped the checksum file is closed and the summary printed.
// Pictures or files found give status 0, none gives 1.
constexpr uint32_t kStartDelayMs = 300; // what the application passes for devices on the LAN
constexpr uint32_t kPacketQueue = 500;
constexpr uint32_t kRecordTypeAll = 10;
constexpr uint32_t kDefaultSeconds = 5;
// Upper limit of --seconds, one day or 86400.
constexpr uint32_t kRunSecondsMax = 24 * 3600;

// What the picture callback gathers; one per run.
struct Pictures {
    // Atomic because Watch and Summary read the counters while callbacks may still be raising
    // them.
    std::atomic<uint32_t> count{0};
    std::atomic<uint32_t> frames{0}; // video frames that reached the player, shown or not
    // Microseconds from start to the first picture; -1 until one has arrived.
    std::atomic<int64_t> firstUs{-1};
    // Not atomic, so it is written before the stream is opened and left alone afterwards.
    Clock::time_point start;
    // Keeps each checksum line whole and guards the closing of the file.
    std::mutex md5Mutex;
    FILE *md5File = nullptr;
};
// Global because the callbacks are registered with 0 as their user value and so get no pointer to
// it. Nothing resets the counters, so a second stream in the same process would add to the first
// one's.
Pictures g_pictures;

// Counts without looking at the data. Its total beside the picture count shows whether frames
// arrived but were not decoded.
int32_t OnFrame(int32_t, tagVOLDEXParseVideoData *, int64_t, int64_t)
{
    g_pictures.frames.fetch_add(1);
    return 0;
}

int32_t OnPicture(int32_t, tagVOLDEXPictureData *pic, int64_t, int64_t)
{
    // fetch_add returns the value before the addition, so exactly one call sees 0 and stores the
    // time, even if callbacks overlap.
    if (g_pictures.count.fetch_add(1) == 0) {
        g_pictures.firstUs.store(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - g_pictures.start).count());
    }
    if (g_pictures.md5File != nullptr && pic != nullptr) {
        // The picture as tight I420 planes, as ffmpeg's framemd5 of a yuv420p decode hashes it.
        SDK_MD5_CTX_S ctx;
        MD5Init(&ctx);
        // Width and height in samples for the Y, U and V planes: 1920x1080 gives 1920x1080,
        // 960x540 and 960x540.
        const uint32_t w[3] = {pic->ulPicWidth, pic->ulPicWidth / 2, pic->ulPicWidth / 2};
        const uint32_t h[3] = {pic->ulPicHeight, pic->ulPicHeight / 2, pic->ulPicHeight / 2};
        for (int p = 0; p < 3; ++p) {
            for (uint32_t row = 0; row < h[p]; ++row) {
                // Rows start ulLineSize bytes apart but only the visible width is hashed. With a
                // line size of 2048 and a width of 1920, the 128 bytes of padding stay out, so the
                // digest does not depend on how the decoder lays out its buffers.
                MD5Update(&ctx, pic->pucData[p] + static_cast<size_t>(row) * pic->ulLineSize[p], w[p]);
            }
        }
        uint8_t digest[MD5_DIGEST_LEN];
        MD5Final(&ctx, digest);
        // Taken after the hashing, so the lock covers no more than the writing of one line.
        std::lock_guard<std::mutex> lock(g_pictures.md5Mutex);
        for (uint8_t b : digest) {
            std::fprintf(g_pictures.md5File, "%02x", b);
        }
        std::fprintf(g_pictures.md5File, " %ux%u\n", pic->ulPicWidth, pic->ulPicHeight);
    }
    return 0;
}

// Converts with the time zone of the machine that runs the tool, so the same number gives another
// wall-clock time elsewhere. Under UTC, 1700000000 becomes 2023-11-14 22:13:20.
tagVOLDEXTime LocalTime(uint32_t seconds)
{
    const time_t t = seconds;
    struct tm tm {};
    localtime_r(&t, &tm);
    // struct tm counts years from 1900 and months from 0, so 123 and 10 become 2023 and 11.
    return tagVOLDEXTime{static_cast<uint32_t>(tm.tm_year + 1900), static_cast<uint32_t>(tm.tm_mon + 1),
                         static_cast<uint32_t>(tm.tm_mday),        static_cast<uint32_t>(tm.tm_hour),
                         static_cast<uint32_t>(tm.tm_min),         static_cast<uint32_t>(tm.tm_sec)};
}

std::string TimeText(const tagVOLDEXTime &t)
{
    char text[32];
    // A time with a four-digit year takes 19 characters plus the terminator; snprintf cuts
    // anything longer than the buffer.
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", t.dwYear, t.dwMonth, t.dwDay, t.dwHour,
                  t.dwMinute, t.dwSecond);
    return text;
}

// The positional arguments and the "--name value" options after them.
struct Parsed {
    std::vector<std::string> positional;
    // The values here hold when the option is not given. One set serves all the commands: the
    // offset is read by playback alone, the wait by cloud-live alone, and the type by find and
    // playback.
    uint32_t stream = 1;
    uint32_t link = 1;
    uint32_t seconds = kDefaultSeconds;
    uint32_t offset = 0;
    uint32_t type = kRecordTypeAll;
    uint32_t wait = 0; /* cloud-live: the tunnel's wait, 0 for the SDK's default */
    std::string md5;
};

// Takes the given number of positional arguments, then name and value pairs. Any option is
// accepted for any command, and one the command does not read has no effect. On false the output
// may be partly filled, and the callers then print the usage and leave.
bool Parse(const Args &args, size_t positional, Parsed *out)
{
    size_t i = 0;
    for (; i < args.size() && i < positional; ++i) {
        out->positional.push_back(args[i]);
    }
    if (out->positional.size() != positional) {
        return false;
    }
    for (; i + 1 < args.size(); i += 2) {
        const std::string &name = args[i];
        const std::string &value = args[i + 1];
        uint32_t n = 0;
        // Handled before the number check, since its value is a path.
        if (name == "--md5") {
            out->md5 = value;
            continue;
        }
        // The other options all take numbers, so a bad value is refused before the name is even
        // looked at.
        if (!ToU32(value, &n)) {
            return false;
        }
        if (name == "--stream" && n >= 1 && n <= 3) {
            out->stream = n;
        } else if (name == "--link" && n <= 1) {
            out->link = n;
        } else if (name == "--seconds" && n <= kRunSecondsMax) {
            out->seconds = n;
        } else if (name == "--offset") {
            out->offset = n;
        } else if (name == "--type") {
            out->type = n;
        } else if (name == "--wait") {
            out->wait = n;
        } else {
            // An unknown name and a value out of range, such as --stream 4, both end here.
            return false;
        }
    }
    // A last name without a value stops the loop one short of the end: with 5 positional arguments
    // of 8, the pair at 5 and 6 is read, i is 7, and 7 is not 8.
    return i == args.size();
}

int Usage(const char *usage)
{
    std::fprintf(stderr, "usage: sdk-cli %s\n", usage);
    return 2;
}

// Logs in with positional arguments 0 to 3; the user ID or -1 (reported).
int32_t Login(const Parsed &p)
{
    uint32_t port = 0;
    // Read as 32 bits and limited here, because the cast below would turn 65536 into 0.
    if (!ToU32(p.positional[1], &port) || port > 0xFFFF) {
        std::fprintf(stderr, "sdk-cli: bad port %s\n", p.positional[1].c_str());
        return -1;
    }
    tagVOLDEXDeviceInfo info{};
    const int32_t user = VOLDEX_Login(p.positional[0].c_str(), static_cast<uint16_t>(port), p.positional[2].c_str(),
                                      p.positional[3].c_str(), &info);
    if (user < 0) {
        Fail("login");
        return -1;
    }
    std::printf("user %d\n", user);
    return user;
}

// No --md5 option counts as success and leaves the file null, which makes OnPicture skip the
// hashing. An existing file is emptied.
bool OpenMd5(const Parsed &p)
{
    if (p.md5.empty()) {
        return true;
    }
    g_pictures.md5File = std::fopen(p.md5.c_str(), "w");
    return g_pictures.md5File != nullptr;
}

// Does nothing when no file was opened. Setting the pointer to null makes a later callback skip
// the hashing.
void CloseMd5()
{
    std::lock_guard<std::mutex> lock(g_pictures.md5Mutex);
    if (g_pictures.md5File != nullptr) {
        std::fclose(g_pictures.md5File);
        g_pictures.md5File = nullptr;
    }
}

// One line per second while the stream runs, then the summary; 0 when pictures arrived.
int Watch(uint32_t seconds)
{
    uint32_t before = 0;
    auto last = Clock::now();
    for (uint32_t s = 0; s < seconds; ++s) {
        // Each deadline is counted from the start time and not from the last wake-up, so delays do
        // not add up. The time spent opening the stream is part of the run: if that took 1.5
        // seconds, the first round does not sleep at all.
        std::this_thread::sleep_until(g_pictures.start + std::chrono::seconds(s + 1));
        const auto now = Clock::now();
        const uint32_t n = g_pictures.count.load();
        // Divides by the time that really passed, not by a nominal second: 20 pictures before and
        // 45 now over 1.0 s give 25.0.
        const double fps = (n - before) / std::chrono::duration<double>(now - last).count();
        std::printf("pictures %u fps %.1f\n", n, fps);
        // Shows the line at once even when the output goes to a pipe or file.
        std::fflush(stdout);
        before = n;
        last = now;
    }
    // Read again after the loop, so with --seconds 0 a picture that is already in still counts.
    return g_pictures.count.load() > 0 ? 0 : 1;
}

void Summary()
{
    const int64_t first = g_pictures.firstUs.load();
    // Microseconds to milliseconds: 412300 prints as 412.3. A run without pictures prints -1.0,
    // not a time of zero.
    std::printf("first_picture_ms %.1f pictures %u frames %u\n", first < 0 ? -1.0 : static_cast<double>(first) / 1000.0,
                g_pictures.count.load(), g_pictures.frames.load());
}

// The channel a media command names, and the span of a search or playback (seconds since 1970).
struct Target {
    // The channel goes to the SDK as typed. Live commands leave begin and end at 0.
    uint32_t ch = 0;
    uint32_t begin = 0;
    uint32_t end = 0;
};

// Searches the target's channel over [begin, end]; the find handle or -1 (reported).
int32_t Find(int32_t user, const Target &t, uint32_t type, uint32_t stream)
{
    tagVOLDEXFindCond cond{};
    cond.ulChannel = t.ch;
    cond.ulRecordType = type;
    // The span is given in local time, the same conversion RunPlayback uses, so search and
    // playback cover the same period.
    cond.stBeginTime = LocalTime(t.begin);
    cond.stEndTime = LocalTime(t.end);
    cond.ulStreamType = stream;
    const int32_t find = VOLDEX_FindFile(user, &cond);
    if (find < 0) {
        Fail("find");
    }
    return find;
}

// Parses the channel (positional argument 4) and, for commands with seven positional arguments,
// the span BEGIN END (5 and 6); false on wrong arguments.
bool ParseTarget(const Args &args, size_t positional, Parsed *p, Target *t)
{
    if (!Parse(args, positional, p) || !ToU32(p->positional[4], &t->ch)) {
        return false;
    }
    // With fewer than seven positional arguments the test ends before 5 and 6 are indexed. The
    // order of BEGIN and END is not compared.
    return positional < 7 || (ToU32(p->positional[5], &t->begin) && ToU32(p->positional[6], &t->end));
}

// Opens the --md5 file and logs in for a stream of pictures: the user ID or -1 (reported).
int32_t LoginForPictures(const Parsed &p)
{
    // The file is opened before the login, so a path that cannot be written ends the command
    // without a session to close.
    if (!OpenMd5(p)) {
        Fail("md5 file");
        return -1;
    }
    return Login(p);
}

// After the stream stopped: closes the --md5 file, prints the summary and logs out; returns rc.
int FinishPictures(int32_t user, int rc)
{
    // Call it once the stream is stopped. A failed logout is not reported here: the result of the
    // run is what decides the exit status.
    CloseMd5();
    Summary();
    VOLDEX_Logout(user);
    return rc;
}

} // namespace

namespace {

// Plays the channel live on a logged-in user until the seconds have passed, then logs out.
int LiveOn(int32_t user, const Parsed &p, const Target &t)
{
    tagVOLDEXPreviewInfo info{};
    info.ulChannel = t.ch;
    info.ulStreamType = p.stream;
    info.ulLinkMode = p.link;
    info.ulStartDelayMs = kStartDelayMs;
    info.ulPacketQueue = kPacketQueue;
    // Set before the call that opens the stream, so the first picture's time includes the opening.
    g_pictures.start = Clock::now();
    const int32_t live = VOLDEX_RealPlay(user, &info, nullptr, 0);
    if (live < 0) {
        Fail("live");
        VOLDEX_Logout(user);
        return 1;
    }
    std::printf("live %d\n", live);
    // If the first registration fails the second is not tried. The run goes on after the error
    // line, and without OnPicture no picture is counted, so Watch returns 1.
    if (VOLDEX_SetParseVideoDataCallBack(live, OnFrame, 0) != 1 ||
        VOLDEX_SetDecodeVideoMediaDataCallBack(live, OnPicture, 0) != 1) {
        Fail("callback");
    }
    const int rc = Watch(p.seconds);
    // A failed stop is printed but leaves rc as Watch gave it.
    if (VOLDEX_StopRealPlay(live) != 1) {
        Fail("stop");
    }
    return FinishPictures(user, rc);
}

} // namespace

int RunLive(const Args &args)
{
    static constexpr char kUsage[] = "live ADDR PORT USER PASS CH [--stream N] [--link 0|1] [--seconds N] [--md5 FILE]";
    Parsed p;
    Target t;
    if (!ParseTarget(args, 5, &p, &t)) {
        return Usage(kUsage);
    }
    const int32_t user = LoginForPictures(p);
    if (user < 0) {
        return 1;
    }
    return LiveOn(user, p, t);
}

int RunCloudLive(const Args &args)
{
    static constexpr char kUsage[] = "cloud-live USER PASS DEVICE CH [--wait S] [--stream N] [--link 0|1] "
                                     "[--seconds N] [--md5 FILE]";
    Parsed p;
    Target t;
    // Uses Parse directly because a cloud device has no address and port: there are four
    // positional arguments and the channel is number 3, where ParseTarget expects it at 4.
    if (!Parse(args, 4, &p) || !ToU32(p.positional[3], &t.ch)) {
        return Usage(kUsage);
    }
    if (!OpenMd5(p)) {
        Fail("md5 file");
        return 1;
    }
    tagVOLDEXCloudLoginInfo login{};
    // snprintf cuts a text that is too long for the field and still terminates it.
    std::snprintf(login.szUserName, sizeof login.szUserName, "%s", p.positional[0].c_str());
    std::snprintf(login.szPassword, sizeof login.szPassword, "%s", p.positional[1].c_str());
    std::snprintf(login.szDevName, sizeof login.szDevName, "%s", p.positional[2].c_str());
    login.ulTunnelWait = p.wait;
    tagVOLDEXDeviceInfo info{};
    const int32_t user = VOLDEX_LoginCloudDevice(&login, &info);
    if (user < 0) {
        Fail("login");
        return 1;
    }
    std::printf("user %d\n", user);
    return LiveOn(user, p, t);
}

int RunFind(const Args &args)
{
    static constexpr char kUsage[] = "find ADDR PORT USER PASS CH BEGIN END [--type N] [--stream N]";
    Parsed p;
    Target t;
    if (!ParseTarget(args, 7, &p, &t)) {
        return Usage(kUsage);
    }
    const int32_t user = Login(p);
    if (user < 0) {
        return 1;
    }
    const int32_t find = Find(user, t, p.type, p.stream);
    uint32_t files = 0;
    // A failed search was already reported in Find. It skips the listing but still reaches the
    // logout, and with no files counted the status is 1.
    if (find >= 0) {
        std::printf("find %d\n", find);
        tagVOLDEXFindData data{};
        // Any result other than 1 ends the list, whether the files ran out or the call failed.
        while (VOLDEX_FindNextFile(find, &data) == 1) {
            ++files;
            // The precision limits the read to the field's length, so a name that fills it without
            // a terminator is printed without running on.
            std::printf("file %.*s %s %s type %u\n", VOLDEX_FILE_NAME_LEN, data.szFileName,
                        TimeText(data.stBeginTime).c_str(), TimeText(data.stEndTime).c_str(), data.ucFileType);
        }
        std::printf("files %u\n", files);
    }
    VOLDEX_Logout(user);
    // A search that worked but found nothing also exits with 1, so a script can test for
    // recordings by the status.
    return files > 0 ? 0 : 1;
}

int RunPlayback(const Args &args)
{
    static constexpr char kUsage[] =
        "playback ADDR PORT USER PASS CH BEGIN END [--offset S] [--seconds N] [--md5 FILE]";
    Parsed p;
    Target t;
    if (!ParseTarget(args, 7, &p, &t)) {
        return Usage(kUsage);
    }
    const int32_t user = LoginForPictures(p);
    if (user < 0) {
        return 1;
    }
    // A playback needs a search of its channel first.
    if (Find(user, t, p.type, p.stream) < 0) {
        VOLDEX_Logout(user);
        return 1;
    }
    // Repeats the channel, stream and span of the search above.
    tagVOLDEXPlayBackCond cond{};
    cond.stBeginTime = LocalTime(t.begin);
    cond.stEndTime = LocalTime(t.end);
    cond.ulChannel = t.ch;
    cond.ulStreamType = p.stream;
    cond.ulStartDelayMs = kStartDelayMs;
    cond.ulPacketQueue = kPacketQueue;
    g_pictures.start = Clock::now();
    const int32_t vod = VOLDEX_PlayBackByTime(user, &cond);
    if (vod < 0) {
        Fail("playback");
        VOLDEX_Logout(user);
        return 1;
    }
    std::printf("playback %d\n", vod);
    // Both callbacks are registered before the START command is sent, so they are in place for the
    // first frames. Their results are not checked; if no picture is counted, Watch returns 1.
    VOLDEX_SetPlayBackParseVideoDataCallBack(vod, OnFrame, 0);
    VOLDEX_SetPlayBackDecodeVideoMediaDataCallBack(vod, OnPicture, 0);
    const uint32_t offset = p.offset;
    // The offset goes in by address together with its size. A failure is printed, and the run
    // still goes through Watch, stop and logout.
    if (VOLDEX_PlayBackControl(vod, VOLDEX_PLAYBACK_START, &offset, sizeof offset, nullptr, nullptr) != 1) {
        Fail("start");
    }
    const int rc = Watch(p.seconds);
    // Asked before the stop, while the playback handle is still open. The length holds the size of
    // the structure on entry. If the query fails, the progress line is left out and the exit
    // status stays as it was.
    tagVOLDEXTime at{};
    uint32_t len = sizeof at;
    if (VOLDEX_PlayBackControl(vod, VOLDEX_PLAYBACK_GET_PROGRESS, nullptr, 0, &at, &len) == 1) {
        std::printf("progress %s\n", TimeText(at).c_str());
    }
    if (VOLDEX_StopPlayBack(vod) != 1) {
        Fail("stop");
    }
    return FinishPictures(user, rc);
}

} // namespace sdkcli
