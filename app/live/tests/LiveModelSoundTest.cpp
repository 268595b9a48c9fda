// Sound of the live model on a private PulseAudio null sink: recorder-sim sends a 1 kHz mu-law tone
// beside its video, and the selected pane's sound, once switched on, comes out of the sink.
#include "LiveModelSimSupport.h"

#include "PulseSinkSupport.h"

#include <cmath>
#include <fstream>

namespace {

using livetest::kEventWaitMs;
using livetest::LiveSimTest;

// A file of raw G.711 made by ffmpeg from a 1 kHz sine of the given length, and its decoding.
struct Tone {
    std::string path;
    std::vector<int16_t> decoded;
};

Tone MakeTone()
{
    Tone tone;
    const std::string dir = std::string(VOLDEX_TEST_TMPDIR) + "/live-model-sound";
    std::filesystem::create_directories(dir);
    tone.path = dir + "/tone.ulaw";
    const std::string pcm = dir + "/tone.s16";
    EXPECT_EQ(pulsetest::Tool(std::string(VOLDEX_FFMPEG) +
                              " -y -v error -f lavfi -i sine=frequency=1000:sample_rate=8000:duration=2 -f mulaw " +
                              tone.path),
              0);
    EXPECT_EQ(pulsetest::Tool(std::string(VOLDEX_FFMPEG) + " -y -v error -f mulaw -ar 8000 -ac 1 -i " + tone.path +
                              " -f s16le " + pcm),
              0);
    std::ifstream in(pcm, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    tone.decoded.resize(bytes.size() / 2);
    std::memcpy(tone.decoded.data(), bytes.data(), tone.decoded.size() * 2);
    return tone;
}

TEST_F(LiveSimTest, SelectedPanesToneReachesTheSink)
{
    const Tone tone = MakeTone();
    ASSERT_GT(tone.decoded.size(), 1600u);
    recorder({"--audio", tone.path, "--audio-law", "mulaw"});
    make(4);
    bindChannels(1, 2);
    const auto cells = model->getLiveCellList();
    model->startCurrentPageCell();
    ASSERT_TRUE(workersEnd());

    pulsetest::Recording recording("live-model-tone");
    ASSERT_TRUE(recording.started());
    ASSERT_TRUE(model->selectLiveCellWithIndex(0));
    cells[0]->setIsPlayAudio(true);
    model->startAudio();
    // 20 ms of the tone, as decoded, arrives on the sink (its zero samples aside: the sink's gaps
    // are silence too).
    std::vector<int16_t> window;
    std::copy_if(tone.decoded.begin() + 800, tone.decoded.begin() + 960, std::back_inserter(window),
                 [](int16_t v) { return v != 0; });
    EXPECT_TRUE(pulsetest::WaitFor([&] { return pulsetest::Recording::Contains(recording.Samples(), window); },
                                   std::chrono::seconds(kEventWaitMs / 1000)));
    model->stopAudio();
}

[[maybe_unused]] const ::testing::Environment *const kPulseServer =
    ::testing::AddGlobalTestEnvironment(new pulsetest::PulseServer);

} // namespace
