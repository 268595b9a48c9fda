// The PCM player against a private PulseAudio daemon with a null sink of 8000 Hz mono, whose monitor
// parec records: a 1 kHz tone in 640-byte blocks comes back with its frequency and level, a
// 5000-byte block plays whole, the fourth of four quick blocks waits for room, a suspended sink
// makes play() give up after its bound, and stop or reset from another thread during play is safe.
#include "media/PCMDataPlayer.h"

#include "PulseSinkSupport.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <QString>

#include <sys/wait.h>

#include "foundation/testing/AppTestSupport.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace pulsetest;

constexpr double kPi = 3.14159265358979323846;

// Blocks of bytes of the samples (16-bit little endian), blockBytes each.
std::vector<std::vector<uint8_t>> Blocks(const std::vector<int16_t> &samples, size_t blockBytes)
{
    std::vector<uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    std::vector<std::vector<uint8_t>> blocks;
    for (size_t at = 0; at < bytes.size(); at += blockBytes) {
        blocks.emplace_back(bytes.begin() + static_cast<ptrdiff_t>(at),
                            bytes.begin() + static_cast<ptrdiff_t>(std::min(bytes.size(), at + blockBytes)));
    }
    return blocks;
}

// Samples that are never zero and never repeat within the run: a ramp from first.
std::vector<int16_t> Ramp(int16_t first, size_t n)
{
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i) {
        s[i] = static_cast<int16_t>(first + static_cast<int>(i));
    }
    return s;
}

bool Play(PCMDataPlayer &player, const std::vector<uint8_t> &block)
{
    return player.play(block.data(), static_cast<uint32_t>(block.size()));
}

// ---------------------------------------------------------------------------------------------

// Every test leaves the sink running, whatever it did to it.
class PCMDataPlayerSound : public ::testing::Test {
protected:
    void TearDown() override { Tool(std::string(VOLDEX_PACTL) + " suspend-sink " + kSink + " 0"); }
};

TEST_F(PCMDataPlayerSound, ToneInSmallBlocksComesBackWithItsFrequencyAndLevel)
{
    constexpr double kFrequency = 1000;
    constexpr double kAmplitude = 8000;
    std::vector<int16_t> tone(16000); // 2 s
    for (size_t i = 0; i < tone.size(); ++i) {
        // A phase that never lands on zero keeps every sample of the tone audible.
        tone[i] = static_cast<int16_t>(std::lround(kAmplitude * std::sin(2 * kPi * kFrequency * i / 8000 + kPi / 8)));
    }
    Recording recording("tone");
    ASSERT_TRUE(recording.started());
    PCMDataPlayer player(30s); // a loaded machine may start the sound late; no block may be lost

    for (const auto &block : Blocks(tone, 640)) {
        ASSERT_TRUE(Play(player, block));
    }
    ASSERT_TRUE(recording.WaitForSignal(tone)) << "every sample played, in order";
    EXPECT_EQ(player.stats().blocksDropped, 0u);

    // Frequency and level over 20 ms windows of the recorded tone.
    std::vector<int16_t> sound;
    for (int16_t v : recording.Samples()) {
        if (v != 0) {
            sound.push_back(v);
        }
    }
    std::vector<double> frequencies, levels;
    for (size_t at = 0; at + 160 <= sound.size(); at += 160) {
        int crossings = 0;
        double energy = 0;
        for (size_t i = at; i < at + 160; ++i) {
            energy += double(sound[i]) * sound[i];
            if (i > at && (sound[i] > 0) != (sound[i - 1] > 0)) {
                ++crossings;
            }
        }
        frequencies.push_back(crossings / 2.0 / 0.02);
        levels.push_back(std::sqrt(energy / 160));
    }
    ASSERT_GE(frequencies.size(), 90u);
    std::sort(frequencies.begin(), frequencies.end());
    std::sort(levels.begin(), levels.end());
    EXPECT_NEAR(frequencies[frequencies.size() / 2], kFrequency, 50);
    EXPECT_NEAR(levels[levels.size() / 2], kAmplitude / std::sqrt(2.0), kAmplitude * 0.02);
}

TEST_F(PCMDataPlayerSound, BlockLargerThanABufferPlaysWhole)
{
    const std::vector<int16_t> ramp = Ramp(1000, 2500); // 5000 bytes
    Recording recording("large_block");
    ASSERT_TRUE(recording.started());
    PCMDataPlayer player;
    ASSERT_TRUE(Play(player, Blocks(ramp, 5000)[0]));
    EXPECT_EQ(player.stats().blocksQueued, 3u) << "2000 + 2000 + 1000 bytes";
    ASSERT_TRUE(recording.WaitForSignal(ramp));
}

TEST_F(PCMDataPlayerSound, FourthOfFourQuickBlocksWaitsForRoom)
{
    const std::vector<int16_t> ramp = Ramp(-3000, 1280); // four blocks of 640 bytes
    const auto blocks = Blocks(ramp, 640);
    Recording recording("fourth_block");
    ASSERT_TRUE(recording.started());
    PCMDataPlayer player(60s);
    // A suspended sink plays nothing: three blocks fill the three buffers and stay there.
    Suspend(true);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Play(player, blocks[static_cast<size_t>(i)]));
    }
    EXPECT_EQ(player.stats().roomWaits, 0u);
    EXPECT_TRUE(player.checkBufferHasUsed());
    std::atomic<bool> fourth{false};
    std::thread decoder([&] { fourth = Play(player, blocks[3]); });
    ASSERT_TRUE(WaitFor([&] { return player.stats().waiting; }));
    Suspend(false);
    decoder.join();
    EXPECT_TRUE(fourth.load()) << "the fourth got a buffer once the first had played";
    const PCMDataPlayer::Stats stats = player.stats();
    EXPECT_EQ(stats.roomWaits, 1u);
    EXPECT_EQ(stats.blocksDropped, 0u);
    // The monitor misses the first milliseconds after the sink resumes: from the second block on,
    // every sample arrives in order.
    EXPECT_TRUE(recording.WaitForSignal(std::vector<int16_t>(ramp.begin() + 320, ramp.end())));
}

TEST_F(PCMDataPlayerSound, SuspendedSinkMakesPlayGiveUpWithinItsBound)
{
    constexpr auto kLimit = 300ms;
    const auto blocks = Blocks(Ramp(500, 1600), 640);
    PCMDataPlayer player(kLimit);
    Suspend(true);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Play(player, blocks[static_cast<size_t>(i)]));
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Play(player, blocks[3])) << "no room within the bound: dropped";
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, kLimit);
    EXPECT_LT(waited, 30s) << "play() came back";
    EXPECT_FALSE(Play(player, blocks[4])) << "a stalled output drops blocks without waiting";
    PCMDataPlayer::Stats stats = player.stats();
    EXPECT_EQ(stats.roomWaits, 1u);
    EXPECT_EQ(stats.blocksDropped, 2u);

    Suspend(false);
    ASSERT_TRUE(WaitFor([&] { return !player.checkBufferHasUsed(); })) << "the queued blocks play";
    EXPECT_TRUE(Play(player, blocks[3])) << "playing again once the output moves";
}

TEST_F(PCMDataPlayerSound, ResetGivesANewOutputWithFreeBuffersAndFreesTheOld)
{
    const auto blocks = Blocks(Ramp(700, 1280), 640);
    PCMDataPlayer player(60s);
    Suspend(true);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Play(player, blocks[static_cast<size_t>(i)]));
    }
    EXPECT_EQ(SinkInputs(), 1);
    for (int round = 0; round < 3; ++round) {
        player.reset();
        EXPECT_FALSE(player.checkBufferHasUsed()) << "the old output's buffers do not keep the new one busy";
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(Play(player, blocks[static_cast<size_t>(i)]));
        }
    }
    EXPECT_EQ(player.stats().roomWaits, 0u);
    EXPECT_EQ(SinkInputs(), 1) << "the replaced outputs are gone";
    player.stop();
    EXPECT_TRUE(WaitFor([] { return SinkInputs() == 0; })) << "stop drops the output";
    Suspend(false);
}

TEST_F(PCMDataPlayerSound, StopAndResetFromAnotherThreadDuringPlay)
{
    const auto blocks = Blocks(Ramp(100, 4000), 640);
    PCMDataPlayer player(200ms);
    std::atomic<bool> running{true};
    std::atomic<uint32_t> played{0};
    std::thread decoder([&] {
        for (size_t i = 0; running.load(); i = (i + 1) % blocks.size()) {
            if (Play(player, blocks[i])) {
                ++played;
            }
        }
    });
    for (int i = 0; i < 40; ++i) {
        const uint32_t before = played.load();
        ASSERT_TRUE(WaitFor([&] { return played.load() > before; }));
        if (i % 2 == 0) {
            player.stop();
        } else {
            player.reset();
        }
    }
    running = false;
    decoder.join();
    EXPECT_LE(SinkInputs(), 1);
}

TEST_F(PCMDataPlayerSound, BlocksWithoutSoundAreRefused)
{
    PCMDataPlayer player;
    const std::vector<uint8_t> one(1, 7);
    EXPECT_FALSE(player.play(nullptr, 640));
    EXPECT_FALSE(player.play(one.data(), 0));
    EXPECT_FALSE(player.play(one.data(), 1)) << "half a sample";
    EXPECT_EQ(player.stats().blocksQueued, 0u);
    EXPECT_FALSE(player.checkBufferHasUsed());
}

[[maybe_unused]] const ::testing::Environment *const kPulseServer =
    ::testing::AddGlobalTestEnvironment(new PulseServer);

} // namespace
