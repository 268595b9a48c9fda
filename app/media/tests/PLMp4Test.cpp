// Clip recorder: which frames a clip keeps and at what times, when a clip counts as completed, the
// clip file's creation (never through an existing file), the caller's buffer, refusals, and a close
// racing the player thread's writes. Clips are read back with ffprobe and a clean ffmpeg decode.
#include "media/PLMp4.h"

#include "clip_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using cliptest::AccessUnit;
using cliptest::Codec;

// Stamps divided by 90 give milliseconds, so 3600 ticks are the 40 ms steps in the expected packet
// times below.
constexpr int64_t kFrameTicks = 3600; // one frame at 25 fps in 90 kHz ticks
constexpr int32_t kRate = 25;

// The leftover of an earlier run is deleted here because openMP4File refuses a path where
// something already exists. Without the removal, a second run of the same test would fail at its
// open.
std::string ClipPath(const std::string &name)
{
    const std::string path = cliptest::TestDir("plmp4") + "/" + name + ".mp4";
    fs::remove(path);
    return path;
}

// Both streams are prepared on the first call, whichever codec is asked for, and kept for the rest
// of the program. Tests can therefore hold the returned reference, but they share the units and
// must not depend on changing them.
const std::vector<AccessUnit> &Units(Codec codec)
{
    static const std::vector<AccessUnit> h264 = [] {
        cliptest::StreamSpec spec;
        return cliptest::ReadAccessUnits(cliptest::EncodedStream(spec));
    }();
    static const std::vector<AccessUnit> h265 = [] {
        cliptest::StreamSpec spec;
        spec.codec = Codec::H265;
        return cliptest::ReadAccessUnits(cliptest::EncodedStream(spec));
    }();
    return codec == Codec::H264 ? h264 : h265;
}

// Returns what the recorder says about the frame: true when it was stored, false when it was
// dropped or refused. The key flag is passed on as given and is not derived from the bytes.
bool Write(PLMp4 &mp4, const std::vector<uint8_t> &bytes, bool key, int64_t stamp,
           int32_t format = PLMp4::kVideoFormatH264)
{
    return mp4.writeMP4Data(bytes.data(), static_cast<uint32_t>(bytes.size()), format, key, stamp);
}

std::string FileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------------------------
// Frames handed to a fresh clip: what is stored, and at what time.

struct Step {
    // A 'P' uses up a unit even when the recorder drops it. The steps P, P, I, P thus hand over
    // units[1], units[2], units[0] and units[3].
    char kind; // 'I' key frame with parameter sets, 'P' the next frame of the stream
    int64_t stamp;
};

struct TimingCase {
    const char *name;
    std::vector<Step> steps;
    // One entry per step, holding the expected return value of the write. timesMs has entries only
    // for the stored frames, so it can be shorter.
    std::vector<bool> stored;
    std::vector<int64_t> timesMs;
};

class ClipFrames : public ::testing::TestWithParam<TimingCase> {};

// Plays the steps into a new clip and compares two things: the result of every write, and the
// packet times read back from the finished file.
TEST_P(ClipFrames, KeepFramesFromTheFirstKeyFrameOnAtTheirStampTimes)
{
    const TimingCase &c = GetParam();
    const std::vector<AccessUnit> &units = Units(Codec::H264);
    ASSERT_TRUE(units[0].key);
    const std::string path = ClipPath(std::string("frames_") + c.name);
    PLMp4 mp4;
    ASSERT_TRUE(mp4.openMP4File(QString::fromStdString(path), 320, 240, kRate));
    size_t next = 1; // the frames after the key frame, in stream order
    std::vector<bool> stored;
    for (const Step &s : c.steps) {
        const AccessUnit &u = s.kind == 'I' ? units[0] : units[next++];
        stored.push_back(Write(mp4, u.bytes, s.kind == 'I', s.stamp));
    }
    EXPECT_EQ(stored, c.stored);
    // The file has to be closed before it is probed, since closing is what completes the clip and
    // gives it its index.
    ASSERT_TRUE(mp4.closeMP4File());
    EXPECT_EQ(cliptest::VideoPacketTimesMs(path), c.timesMs);
    EXPECT_EQ(cliptest::DecodeErrors(path), "");
}

// The stamps in these cases wrap at this value: the tick after 2^32 - 1 is 0.
constexpr int64_t k2To32 = int64_t{1} << 32;

// Clip time is the distance from the stored key frame, taken across the wrap. In the first case
// the key frame at 8200 becomes 0 and the next at 11800 becomes 40 ms, although two frames came
// earlier. In the third, the stamps 2^32 - 7200, 2^32 - 3600, 0 and 3600 give 0, 40, 80 and 120.
// In the fourth, the dropped frame lies before the wrap and the key frame after it, so time starts
// at stamp 1800.
const TimingCase kTimingCases[] = {
    {"LeadingNonKeyFramesAreDroppedAndLeaveNoLeadIn",
     {{'P', 1000}, {'P', 1000 + kFrameTicks}, {'I', 1000 + 2 * kFrameTicks}, {'P', 1000 + 3 * kFrameTicks}},
     {false, false, true, true},
     {0, 40}},
    {"KeyFrameFirstStartsAtZero", {{'I', 123456}, {'P', 123456 + kFrameTicks}}, {true, true}, {0, 40}},
    {"StampsCrossing2To32KeepRising",
     {{'I', k2To32 - 2 * kFrameTicks}, {'P', k2To32 - kFrameTicks}, {'P', 0}, {'P', kFrameTicks}},
     {true, true, true, true},
     {0, 40, 80, 120}},
    {"WrapBetweenADroppedFrameAndTheKeyFrame",
     {{'P', k2To32 - 1800}, {'I', 1800}, {'P', 1800 + kFrameTicks}},
     {false, true, true},
     {0, 40}},
};

// The case name becomes part of the test name and of the clip's file name, so it must be unique
// and use only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(PLMp4, ClipFrames, ::testing::ValuesIn(kTimingCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ClipFrames, ARecorderStartsEveryClipAtItsOwnFirstFrame)
{
    const std::vector<AccessUnit> &units = Units(Codec::H264);
    PLMp4 mp4;
    for (int clip = 0; clip < 2; ++clip) {
        SCOPED_TRACE(clip);
        const std::string path = ClipPath("reused_" + std::to_string(clip));
        ASSERT_TRUE(mp4.openMP4File(QString::fromStdString(path), 320, 240, kRate));
        // The starts are 900000 and 1800000 ticks, which is 10 s and 20 s. If the recorder kept
        // the first clip's base, the second would begin at 10000 ms instead of 0.
        const int64_t start = 900000 * (clip + 1);
        for (size_t i = 0; i < 30; ++i) {
            ASSERT_TRUE(Write(mp4, units[i].bytes, units[i].key, start + static_cast<int64_t>(i) * kFrameTicks)) << i;
        }
        ASSERT_TRUE(mp4.closeMP4File());
        const std::vector<int64_t> times = cliptest::VideoPacketTimesMs(path);
        ASSERT_EQ(times.size(), 30u);
        EXPECT_EQ(times.front(), 0);
        // Thirty frames span 29 steps of 40 ms, so the last one is at 1160 ms.
        EXPECT_EQ(times.back(), 29 * 40);
        EXPECT_EQ(cliptest::DecodeErrors(path), "");
    }
}

// ---------------------------------------------------------------------------------------------
// closeMP4File: a clip counts only when it was written; an empty file does not stay behind.

struct CloseCase {
    const char *name;
    bool open;
    std::vector<char> frames; // 'I' key frame, 'i' key frame without parameter sets, 'P' other frame
    // Stands for two expectations at once: what closeMP4File returns, and whether the file still
    // exists afterwards.
    bool completed;
};

class ClipClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(ClipClose, ReportsWhetherTheClipWasCompletedAndRemovesAnEmptyFile)
{
    const CloseCase &c = GetParam();
    const std::vector<AccessUnit> &units = Units(Codec::H264);
    std::vector<uint8_t> slicesOnly; // the key frame without its SPS and PPS
    for (const auto &nal : cliptest::SplitNals(units[0].bytes.data(), units[0].bytes.size())) {
        // The pieces start at the NAL header, whose low five bits are the H.264 type: 7 is an SPS
        // and 8 a PPS.
        const uint8_t type = nal[0] & 0x1f;
        if (type != 7 && type != 8) {
            // The split removed the start codes, so each kept NAL gets one back to form a valid
            // byte stream again.
            slicesOnly.insert(slicesOnly.end(), {0, 0, 0, 1});
            slicesOnly.insert(slicesOnly.end(), nal.begin(), nal.end());
        }
    }
    const std::string path = ClipPath(std::string("close_") + c.name);
    PLMp4 mp4;
    if (c.open) {
        ASSERT_TRUE(mp4.openMP4File(QString::fromStdString(path), 320, 240, kRate));
        EXPECT_TRUE(mp4.isOpen());
    }
    int64_t stamp = 0;
    for (char f : c.frames) {
        const std::vector<uint8_t> &bytes = f == 'I' ? units[0].bytes : f == 'i' ? slicesOnly : units[1].bytes;
        // The result is ignored on purpose, because several cases hand over frames that are
        // refused. The verdict comes from closeMP4File below.
        Write(mp4, bytes, f != 'P', stamp += kFrameTicks);
    }
    EXPECT_EQ(mp4.closeMP4File(), c.completed);
    EXPECT_FALSE(mp4.isOpen());
    EXPECT_EQ(fs::exists(path), c.completed);
    if (c.completed) {
        EXPECT_EQ(cliptest::DecodeErrors(path), "");
    }
    EXPECT_FALSE(mp4.closeMP4File()) << "a second close has no clip";
}

// In KeyFrameWithoutParameterSets the frame is flagged as key but carries no SPS or PPS, so it
// does not start the clip, and neither does the frame after it. The file ends up empty and is
// removed, just as with no frames at all.
const CloseCase kCloseCases[] = {
    {"NeverOpened", false, {'I', 'P'}, false},     {"NoFrames", true, {}, false},
    {"OnlyNonKeyFrames", true, {'P', 'P'}, false}, {"KeyFrameWithoutParameterSets", true, {'i', 'P'}, false},
    {"KeyFrameStored", true, {'I', 'P'}, true},
};

INSTANTIATE_TEST_SUITE_P(PLMp4, ClipClose, ::testing::ValuesIn(kCloseCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ClipClose, ReopeningClosesTheRunningClipFirst)
{
    const std::vector<AccessUnit> &units = Units(Codec::H264);
    const std::string first = ClipPath("reopen_first");
    const std::string second = ClipPath("reopen_second");
    PLMp4 mp4;
    ASSERT_TRUE(mp4.openMP4File(QString::fromStdString(first), 320, 240, kRate));
    ASSERT_TRUE(Write(mp4, units[0].bytes, true, 0));
    // Opened without a close in between. The first clip must be finished by this call, which the
    // clean decode of its file shows.
    ASSERT_TRUE(mp4.openMP4File(QString::fromStdString(second), 320, 240, kRate));
    EXPECT_EQ(cliptest::DecodeErrors(first), "") << "the first clip got its index";
    // The second clip received no frame, so its close reports false and its file is removed.
    EXPECT_FALSE(mp4.closeMP4File());
    EXPECT_FALSE(fs::exists(second));
}

// ---------------------------------------------------------------------------------------------
// The clip file: always a new file, 0644, not inherited by child processes.

struct ExistingCase {
    const char *name;
    enum {
        File,
        LinkToFile,
        DanglingLink,
        MissingFolder
    } kind;
};

class ClipFileCreation : public ::testing::TestWithParam<ExistingCase> {};

TEST_P(ClipFileCreation, WhatIsAtThePathIsLeftUntouched)
{
    const ExistingCase &c = GetParam();
    const std::string dir = cliptest::TestDir("plmp4") + "/existing_" + c.name;
    // The folder is emptied first because create_symlink throws when a link from an earlier run is
    // still at the path.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = dir + "/clip.mp4";
    const std::string target = dir + "/target";
    const std::string oldText = "an earlier clip's bytes";
    switch (c.kind) {
    case ExistingCase::File:
        std::ofstream(path) << oldText;
        break;
    case ExistingCase::LinkToFile:
        std::ofstream(target) << oldText;
        fs::create_symlink(target, path);
        break;
    case ExistingCase::DanglingLink:
        // The target does not exist. An open that merely creates missing files would follow the
        // link and create it.
        fs::create_symlink(target, path);
        break;
    case ExistingCase::MissingFolder:
        break;
    }
    const std::string openPath = c.kind == ExistingCase::MissingFolder ? dir + "/no/such/clip.mp4" : path;
    PLMp4 mp4;
    EXPECT_FALSE(mp4.openMP4File(QString::fromStdString(openPath), 320, 240, kRate));
    EXPECT_FALSE(mp4.isOpen());
    EXPECT_FALSE(Write(mp4, Units(Codec::H264)[0].bytes, true, 0)) << "frames find no clip";
    EXPECT_FALSE(mp4.closeMP4File());
    switch (c.kind) {
    case ExistingCase::File:
        EXPECT_EQ(FileText(path), oldText);
        break;
    case ExistingCase::LinkToFile:
        EXPECT_EQ(FileText(target), oldText);
        EXPECT_TRUE(fs::is_symlink(path));
        break;
    case ExistingCase::DanglingLink:
        EXPECT_FALSE(fs::exists(target)) << "nothing is created through the link";
        EXPECT_TRUE(fs::is_symlink(path));
        break;
    case ExistingCase::MissingFolder:
        // Checks the topmost missing folder, so the failed open may not have created even a part
        // of the path.
        EXPECT_FALSE(fs::exists(dir + "/no"));
        break;
    }
}

const ExistingCase kExistingCases[] = {
    {"File", ExistingCase::File},
    {"LinkToFile", ExistingCase::LinkToFile},
    {"DanglingLink", ExistingCase::DanglingLink},
    {"MissingFolder", ExistingCase::MissingFolder},
};

INSTANTIATE_TEST_SUITE_P(PLMp4, ClipFileCreation, ::testing::ValuesIn(kExistingCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The descriptor this process holds on path, or -1.
int DescriptorOf(const std::string &path)
{
    for (const auto &entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // A descriptor can vanish while the folder is being listed. With the error code,
        // read_symlink then yields an empty path that matches nothing, instead of throwing. The
        // comparison needs path in the form the kernel reports, absolute and with links resolved.
        if (fs::read_symlink(entry.path(), ec) == path) {
            return std::stoi(entry.path().filename().string());
        }
    }
    return -1;
}

TEST(ClipFileCreation, NewFileIsReadableByAllAndClosedOnExec)
{
    const std::string path = ClipPath("mode");
    // With this mask, a file created with mode 0644 would come out as 0600, so the check below
    // proves that the result does not depend on the caller's umask.
    const mode_t saved = umask(077);
    PLMp4 mp4;
    const bool opened = mp4.openMP4File(QString::fromStdString(path), 320, 240, kRate);
    // The mask applies to the whole process, so it is restored before the first assertion that
    // could leave the test.
    umask(saved);
    ASSERT_TRUE(opened);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    const int fd = DescriptorOf(path);
    ASSERT_GE(fd, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    // A stored key frame is needed here, otherwise the close would report false and remove the
    // file.
    ASSERT_TRUE(Write(mp4, Units(Codec::H264)[0].bytes, true, 0));
    EXPECT_TRUE(mp4.closeMP4File());
    EXPECT_EQ(DescriptorOf(path), -1);
}

// ---------------------------------------------------------------------------------------------
// The caller's buffer: decoded right after the recorder took it, so it must come back unchanged.

TEST(ClipFrames, KeyFrameWithSeiBeforeItsParameterSetsIsLeftUnchanged)
{
    const std::vector<AccessUnit> &units = Units(Codec::H264);
    std::vector<uint8_t> sps, pps, sei, idr;
    for (const auto &nal : cliptest::SplitNals(units[0].bytes.data(), units[0].bytes.size())) {
        std::vector<uint8_t> *slot = nullptr;
        // H.264 types: 7 SPS, 8 PPS, 6 SEI, 5 IDR slice. Other NALs are left out of the rebuilt
        // frame.
        switch (nal[0] & 0x1f) {
        case 7:
            slot = &sps;
            break;
        case 8:
            slot = &pps;
            break;
        case 6:
            slot = &sei;
            break;
        case 5:
            slot = &idr;
            break;
        }
        // Appending keeps all NALs of one type together in stream order, for example when the
        // picture has several slices.
        if (slot != nullptr) {
            slot->insert(slot->end(), {0, 0, 0, 1});
            slot->insert(slot->end(), nal.begin(), nal.end());
        }
    }
    // If the encoder produced no SEI, the order under test could not be built, so the test stops
    // here instead of passing without meaning.
    ASSERT_FALSE(sps.empty() || pps.empty() || sei.empty() || idr.empty());
    std::vector<uint8_t> frame;
    for (const auto *part : {&sei, &sps, &pps, &idr}) {
        frame.insert(frame.end(), part->begin(), part->end());
    }
    const std::vector<uint8_t> original = frame;

    const std::string path = ClipPath("sei_first");
    PLMp4 mp4;
    ASSERT_TRUE(mp4.openMP4File(QString::fromStdString(path), 320, 240, kRate));
    // The same 30 frames are written twice, the second time from 30 * 3600 = 108000 ticks (1200
    // ms), so the buffer is checked for the clip's first key frame and for a later one.
    for (int gop = 0; gop < 2; ++gop) {
        ASSERT_TRUE(Write(mp4, frame, true, gop * 30 * kFrameTicks));
        EXPECT_EQ(frame, original) << "key frame " << gop;
        for (size_t i = 1; i < 30; ++i) {
            ASSERT_TRUE(Write(mp4, units[i].bytes, false, (gop * 30 + static_cast<int64_t>(i)) * kFrameTicks));
        }
    }
    ASSERT_TRUE(mp4.closeMP4File());
    EXPECT_EQ(cliptest::DecodeErrors(path), "");
}

// ---------------------------------------------------------------------------------------------
// Frames the clip cannot take.

TEST(ClipFrames, FramesTheClipCannotTakeAreRefused)
{
    const std::vector<AccessUnit> &h264 = Units(Codec::H264);
    const std::vector<AccessUnit> &h265 = Units(Codec::H265);
    const std::string path = ClipPath("refusals");
    PLMp4 mp4;
    ASSERT_TRUE(mp4.openMP4File(QString::fromStdString(path), 320, 240, kRate));
    struct Refusal {
        const char *name;
        const uint8_t *data;
        uint32_t length;
        int32_t format;
    };
    // These are tried before anything is stored and with the key flag set, so a refusal cannot
    // come from waiting for a key frame.
    const Refusal before[] = {
        {"no buffer", nullptr, 100, PLMp4::kVideoFormatH264},
        {"length 0", h264[0].bytes.data(), 0, PLMp4::kVideoFormatH264},
        {"MJPEG", h264[0].bytes.data(), static_cast<uint32_t>(h264[0].bytes.size()), PLMp4::kVideoFormatMJPEG},
        {"unknown format", h264[0].bytes.data(), static_cast<uint32_t>(h264[0].bytes.size()), 9},
    };
    for (const Refusal &r : before) {
        EXPECT_FALSE(mp4.writeMP4Data(r.data, r.length, r.format, true, 0)) << r.name;
    }
    // This first stored frame makes it an H.264 clip and sets its time zero, which shows that the
    // refusals above left the clip usable.
    ASSERT_TRUE(Write(mp4, h264[0].bytes, true, 0));
    EXPECT_FALSE(Write(mp4, h265[1].bytes, false, kFrameTicks, PLMp4::kVideoFormatH265))
        << "an H.265 frame in an H.264 clip";
    ASSERT_TRUE(Write(mp4, h264[1].bytes, false, 2 * kFrameTicks));
    ASSERT_TRUE(mp4.closeMP4File());
    // The refused H.265 frame at 3600 ticks leaves a gap: the next stored frame stays at 7200
    // ticks, or 80 ms, and does not move up to 40.
    EXPECT_EQ(cliptest::VideoPacketTimesMs(path), (std::vector<int64_t>{0, 80}));
    EXPECT_EQ(cliptest::DecodeErrors(path), "");
}

TEST(ClipFrames, H265ClipKeepsItsFrames)
{
    const std::vector<AccessUnit> &units = Units(Codec::H265);
    const std::string path = ClipPath("h265");
    PLMp4 mp4;
    ASSERT_TRUE(mp4.openMP4File(QString::fromStdString(path), 320, 240, kRate));
    for (size_t i = 0; i < 60; ++i) {
        // The recorder gets a copy, so a change to the buffer would show up against the shared
        // units instead of altering them.
        std::vector<uint8_t> bytes = units[i].bytes;
        ASSERT_TRUE(Write(mp4, bytes, units[i].key, static_cast<int64_t>(i) * kFrameTicks, PLMp4::kVideoFormatH265));
        EXPECT_EQ(bytes, units[i].bytes);
    }
    ASSERT_TRUE(mp4.closeMP4File());
    const nlohmann::json probe = cliptest::Probe(path);
    ASSERT_TRUE(probe.is_object());
    ASSERT_EQ(probe["streams"].size(), 1u) << "video only";
    EXPECT_EQ(probe["streams"][0]["codec_name"], "hevc");
    // ffprobe writes this count as a JSON string, hence the comparison with text.
    EXPECT_EQ(probe["streams"][0]["nb_read_frames"], "60");
    EXPECT_EQ(cliptest::DecodeErrors(path), "");
}

// ---------------------------------------------------------------------------------------------
// The GUI thread opens and closes clips while the player thread keeps writing.

TEST(ClipLocking, CloseAndOpenWhileFramesArriveFromAnotherThread)
{
    const std::vector<AccessUnit> &units = Units(Codec::H264);
    PLMp4 mp4;
    std::atomic<bool> running{true};
    std::atomic<uint32_t> stored{0};
    std::thread player([&] {
        int64_t stamp = 0;
        // Runs through the stream in a loop without regard to whether a clip is open. Each pass
        // returns to units[0], a key frame, so a newly opened clip can start, while the stamps
        // keep rising across clips.
        for (size_t i = 0; running.load(); i = (i + 1) % units.size()) {
            if (Write(mp4, units[i].bytes, units[i].key, stamp += kFrameTicks)) {
                ++stored;
            }
        }
    });
    constexpr int kClips = 6;
    for (int clip = 0; clip < kClips; ++clip) {
        SCOPED_TRACE(clip);
        const std::string path = ClipPath("locking_" + std::to_string(clip));
        // Reset before the open, so that no frame counted for the new clip is wiped out.
        stored = 0;
        ASSERT_TRUE(mp4.openMP4File(QString::fromStdString(path), 320, 240, kRate));
        // Waiting for 40 stored frames ensures that the clip has its key frame and that the close
        // comes while the player thread is still writing.
        while (stored.load() < 40) {
            std::this_thread::yield();
        }
        EXPECT_TRUE(mp4.closeMP4File());
        EXPECT_EQ(cliptest::DecodeErrors(path), "");
    }
    // The flag must be cleared before the join, as the player's loop has no other end. The join in
    // turn keeps the thread from using mp4 after it is destroyed.
    running = false;
    player.join();
}

} // namespace
