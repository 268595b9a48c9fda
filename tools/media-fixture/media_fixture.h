// media_fixture.h - Annex B clips for media tests and benchmarks, made with ffmpeg from its
// testsrc2 source, and the reference decode of each: the MD5 of every picture as ffmpeg's
// framemd5 of a yuv420p decode gives it.
#ifndef MEDIA_FIXTURE_H
#define MEDIA_FIXTURE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mediafix {

struct ClipSpec {
    bool h265 = false;
    uint32_t width = 320;
    uint32_t height = 240;
    uint32_t fps = 25;
    uint32_t seconds = 3;
    uint32_t gop = 25;   // pictures from one key frame to the next
    std::string bitrate; // e.g. "4M"; empty: the encoder's default quality
    // 0-359: the picture takes this hue (HSL degrees, its lightness and motion kept), so clips of
    // different hues tell apart in a grab; -1: testsrc2's own colours.
    int hue = -1;
};

struct Clip {
    std::string path;             // the Annex B file
    std::vector<uint8_t> annexB;  // its bytes
    std::vector<std::string> md5; // reference picture MD5s, in order
};

// Makes the clip in dir (named after its ClipSpec, made only once) with the ffmpeg program; false with
// the reason when ffmpeg fails.
bool MakeClip(const std::string &ffmpeg, const std::string &dir, const ClipSpec &spec, Clip *out,
              std::string *error = nullptr);

// What a viewer's picture MD5 file (one "<md5> <w>x<h>" line per picture, sdk-cli's --md5) holds
// against the clip's reference decode.
struct PictureMatch {
    size_t pictures = 0;  // lines of the file
    size_t foreign = 0;   // pictures that are none of the clip's
    size_t matched = 0;   // distinct reference pictures that arrived
    size_t reference = 0; // distinct reference pictures
    size_t unshown = 0;   // frames that reached the player and did not become pictures
};
// viewerOut is the viewer's output, whose summary "... frames N" gives the frames it received; a
// loaded machine makes the player drop late pictures, which count with the matched ones.
PictureMatch MatchPictures(const std::string &md5File, const Clip &clip, const std::string &viewerOut);

// Threads of this process whose name starts with one of the stream player's port-thread names
// (the decoder's own worker threads inherit the decode thread's name), or with the given prefix.
int PlayerPortThreads(const char *prefix = nullptr);
// The same once it equals `expected` (threads name themselves as they start and leave the process
// a moment after they are joined), or after 10 s of waiting.
int SettledPlayerPortThreads(int expected, const char *prefix = nullptr);
constexpr const char *kReceiveThread = "__XXNetRecvThr";
constexpr const char *kRenderThread = "__XXYuvThread";

} // namespace mediafix

#endif // MEDIA_FIXTURE_H
