#pragma once
// A private PulseAudio daemon with a null sink of 8000 Hz mono for the program's tests (a global
// test environment), its tools, and parec recording the sink's monitor into a file.
#include "foundation/testing/PulseTestServer.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace pulsetest {

using namespace std::chrono_literals;

inline constexpr const char *kSink = "nullsink";

// Runs a PulseAudio tool; its exit status.
inline int Tool(const std::string &command, std::string *out = nullptr)
{
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) {
        return -1;
    }
    std::string text;
    std::array<char, 512> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) {
        text.append(buf.data(), n);
    }
    const int status = pclose(p);
    if (out != nullptr) {
        *out = text;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool WaitFor(const std::function<bool()> &condition, std::chrono::seconds limit = 30s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The sound server of this test program (apptest::PulseTestServer, with this program's tools).
class PulseServer : public apptest::PulseTestServer {
public:
    PulseServer() : apptest::PulseTestServer(VOLDEX_PULSEAUDIO, VOLDEX_PACTL) {}
};

inline void Suspend(bool on)
{
    ASSERT_EQ(Tool(std::string(VOLDEX_PACTL) + " suspend-sink " + kSink + (on ? " 1" : " 0")), 0);
}

inline int SinkInputs()
{
    std::string out;
    Tool(std::string(VOLDEX_PACTL) + " list short sink-inputs", &out);
    return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
}

// parec on the null sink's monitor, into a file.
class Recording {
public:
    explicit Recording(const char *name) : path_(std::string(VOLDEX_TEST_TMPDIR) + "/pcm/" + name + ".raw")
    {
        std::filesystem::create_directories(std::string(VOLDEX_TEST_TMPDIR) + "/pcm");
        std::filesystem::remove(path_);
        std::string before;
        Tool(std::string(VOLDEX_PACTL) + " list short source-outputs", &before);
        const auto outputs = std::count(before.begin(), before.end(), '\n');
        started_ = parec_.Spawn(VOLDEX_PAREC, {"-d", std::string(kSink) + ".monitor", "--format=s16le", "--rate=8000",
                                               "--channels=1", "--raw", path_});
        // Recording has begun once its stream exists.
        started_ = started_ && WaitFor([&] {
                       std::string now;
                       Tool(std::string(VOLDEX_PACTL) + " list short source-outputs", &now);
                       return std::count(now.begin(), now.end(), '\n') > outputs;
                   });
    }
    bool started() const { return started_; }

    std::vector<int16_t> Samples() const
    {
        std::ifstream in(path_, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<int16_t> s(bytes.size() / 2);
        if (!s.empty()) {
            std::memcpy(s.data(), bytes.data(), s.size() * 2);
        }
        return s;
    }

    // Waits until the recording holds the samples in order, silence (the sink's underruns) allowed
    // between them; true when they all arrived.
    bool WaitForSignal(const std::vector<int16_t> &signal) const
    {
        return WaitFor([&] { return Contains(Samples(), signal); });
    }

    // signal appears in recorded with nothing but zeros between its samples.
    static bool Contains(const std::vector<int16_t> &recorded, const std::vector<int16_t> &signal)
    {
        std::vector<int16_t> sound;
        std::copy_if(recorded.begin(), recorded.end(), std::back_inserter(sound), [](int16_t v) { return v != 0; });
        return std::search(sound.begin(), sound.end(), signal.begin(), signal.end()) != sound.end();
    }

private:
    std::string path_;
    sim::SimProcess parec_;
    bool started_ = false;
};

} // namespace pulsetest
