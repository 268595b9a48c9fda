// ffmpeg as fixture maker and reference for the player's tests: running it, reading its
// framemd5 listings, splitting a stream copy into its access units.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace playtest {

namespace fs = std::filesystem;

inline const std::string &Ffmpeg()
{
    static const std::string s = std::string(VOLDEX_FFMPEG) + " -hide_banner -nostdin -loglevel error -y";
    return s;
}

// Runs one ffmpeg command line (prefixed with the program and its quiet options).
inline void RunFfmpeg(const std::string &args)
{
    std::string cmd = Ffmpeg() + " " + args;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

inline std::vector<uint8_t> ReadFile(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The rows of a framemd5 listing: packet size and hash.
struct FrameMd5Row {
    size_t size;
    std::string hash;
};
inline std::vector<FrameMd5Row> FrameMd5Rows(const fs::path &p)
{
    std::ifstream in(p);
    std::vector<FrameMd5Row> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::stringstream ss(line);
        std::string field;
        FrameMd5Row row{};
        for (int i = 0; i < 6 && std::getline(ss, field, ','); ++i) {
            if (i == 4)
                row.size = std::stoul(field);
            if (i == 5)
                row.hash = field.substr(field.find_first_not_of(' '));
        }
        rows.push_back(row);
    }
    return rows;
}

inline std::vector<size_t> FrameSizes(const fs::path &p)
{
    std::vector<size_t> sizes;
    for (const auto &r : FrameMd5Rows(p))
        sizes.push_back(r.size);
    return sizes;
}

inline std::vector<std::string> FrameHashes(const fs::path &p)
{
    std::vector<std::string> hashes;
    for (const auto &r : FrameMd5Rows(p))
        hashes.push_back(r.hash);
    return hashes;
}

// Cuts a byte stream into consecutive pieces of the given sizes.
inline std::vector<std::vector<uint8_t>> Split(const std::vector<uint8_t> &all, const std::vector<size_t> &sizes)
{
    std::vector<std::vector<uint8_t>> out;
    size_t pos = 0;
    for (size_t s : sizes) {
        if (pos + s > all.size())
            break;
        out.emplace_back(all.begin() + (long)pos, all.begin() + (long)(pos + s));
        pos += s;
    }
    return out;
}

// The access units of a video file, as ffmpeg's Annex-B muxer writes them with stream copy
// (rawFormat "h264" or "hevc", bsf the filter that muxer inserts).
inline std::vector<std::vector<uint8_t>> AccessUnits(const fs::path &src, const fs::path &dir,
                                                     const std::string &rawFormat, const std::string &bsf)
{
    fs::path es = dir / "units.es", md5 = dir / "units.md5";
    RunFfmpeg("-i " + src.string() + " -c:v copy -f " + rawFormat + " " + es.string() + " -c:v copy -bsf:v " + bsf +
              " -f framemd5 " + md5.string());
    return Split(ReadFile(es), FrameSizes(md5));
}

// The hashes of every decoded picture of a file, as 8-bit I420.
inline std::vector<std::string> DecodedHashes(const fs::path &src, const fs::path &dir)
{
    fs::path md5 = dir / "decoded.md5";
    RunFfmpeg("-i " + src.string() + " -pix_fmt yuv420p -f framemd5 " + md5.string());
    return FrameHashes(md5);
}

// A fresh folder for one test's files.
inline fs::path TestDir(const std::string &prefix, const std::string &name)
{
    fs::path d = fs::path(VOLDEX_TEST_TMPDIR) / (prefix + "_" + name);
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

inline std::string RtpUrl(uint16_t port)
{
    return "rtp://127.0.0.1:" + std::to_string(port);
}

} // namespace playtest
