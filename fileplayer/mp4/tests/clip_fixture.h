// Test fixtures for MP4 clips: encoded streams made by ffmpeg from testsrc2 (cached on disk per
// parameter set, so parallel test processes share them), access units read back with libavformat,
// ffprobe results, and clips written through the clip writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace cliptest {

enum class Codec {
    H264,
    H265
};

struct StreamSpec {
    Codec codec = Codec::H264;
    int width = 320;
    int height = 240;
    int rate = 25;
    int frames = 250;
    int gop = 30;              // key frame every gop frames (also the minimum)
    bool repeatHeaders = true; // parameter sets in front of every key frame
    std::string encoderParams; // more key=value pairs for -x264-params / -x265-params
};

struct AccessUnit {
    std::vector<uint8_t> bytes; // Annex B, as the encoder wrote it
    bool key = false;
};

// Folder for this suite's files under the test tmp dir (created).
std::string TestDir(const std::string &suite);

// Runs a shell command; returns its exit status, standard output (and error) in *out.
int Run(const std::string &command, std::string *out = nullptr);

// Path of a cached raw elementary stream (.h264 / .hevc) made as the StreamSpec describes.
std::string EncodedStream(const StreamSpec &spec);

// The access units of a raw stream or container file, in decode order.
std::vector<AccessUnit> ReadAccessUnits(const std::string &path);

// NAL units of an Annex-B buffer (payloads without start codes; 3- and 4-byte codes).
std::vector<std::vector<uint8_t>> SplitNals(const uint8_t *data, size_t len);

// The same buffer with every start code written as 00 00 00 01.
std::vector<uint8_t> NormalizeStartCodes(const uint8_t *data, size_t len);

// ffprobe -count_frames -show_streams -show_format as JSON.
nlohmann::json Probe(const std::string &path);

// Presentation times (ms, rounded) of the file's video packets in file order, as ffprobe reads
// them; empty when ffprobe refuses the file.
std::vector<int64_t> VideoPacketTimesMs(const std::string &path);

// What `ffmpeg -v error -i path -f null -` prints (empty when the file decodes cleanly).
std::string DecodeErrors(const std::string &path);

// Writes the access units through MP4ENC_* with time stamps i x 1000 / rate ms.
// creationRate is the clip's rate given at creation (0 = unknown), frameRate the rate carried by
// every frame. Returns true when every call succeeded.
struct ClipOptions {
    Codec codec = Codec::H264;
    int width = 320;
    int height = 240;
    uint32_t creationRate = 25;
    uint32_t frameRate = 25;
    uint32_t timeStampRate = 25; // frames per second the time stamps step by
    bool audioTrack = true;
    bool threeByteStartCodes = false; // rewrite every start code as 00 00 01
};
bool WriteClip(const std::string &path, const std::vector<AccessUnit> &units, const ClipOptions &options);

// File contents.
std::vector<uint8_t> ReadFile(const std::string &path);
bool Contains(const std::vector<uint8_t> &bytes, const char *fourcc);

} // namespace cliptest
