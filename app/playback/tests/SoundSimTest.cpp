// Playback sound against recorder-sim sending G.711 beside the video, into a private PulseAudio
// daemon's null sink (started by the program): with the sound on, the sink's monitor records the
// fixture's PCM; with the sound off, silence.
#include "PlaybackSimSupport.h"

#include "foundation/testing/PulseTestServer.h"

#include "playback/PLRecordModel.h"
#include "playback/PLRecordingsController.h"
#include "playback/PLTimeLineView.h"
#include "foundation/PLTimerSource.h"

#include <QFile>
#include <QProcess>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using playtest::PlaybackSim;

int run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

const auto *const g_pulse =
    ::testing::AddGlobalTestEnvironment(new apptest::PulseTestServer(VOLDEX_PULSEAUDIO, VOLDEX_PACTL));

std::vector<int16_t> samplesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    std::vector<int16_t> samples(static_cast<size_t>(bytes.size()) / 2);
    if (!samples.empty()) {
        std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    }
    return samples;
}

size_t loudSamples(const std::vector<int16_t> &samples)
{
    size_t n = 0;
    for (const int16_t s : samples) {
        n += std::abs(s) > 64 ? 1 : 0;
    }
    return n;
}

constexpr size_t kWindow = 800;

// Where a stretch of kWindow samples of sound starts, half a second after the sound began: the first
// one without a gap. A busy machine may leave the sink without sound for a moment, which it records
// as a run of zeros (the tone itself never has two zeros in a row). npos while there is none.
size_t soundStretch(const std::vector<int16_t> &samples)
{
    size_t first = 0;
    while (first < samples.size() && std::abs(samples[first]) <= 64) {
        ++first;
    }
    size_t gapEnd = first + 4000; // no gap before here counts
    for (size_t i = gapEnd; i < samples.size(); ++i) {
        if (samples[i] == 0 && samples[i - 1] == 0) {
            gapEnd = i + 1;
        } else if (i + 1 - gapEnd >= kWindow) {
            return gapEnd;
        }
    }
    return std::string::npos;
}

// The sink's monitor into a raw 8 kHz 16-bit file until `done` holds for what it recorded.
std::vector<int16_t> record(const QString &path, const std::function<bool(const std::vector<int16_t> &)> &done)
{
    QFile::remove(path);
    QProcess parec;
    parec.start(QStringLiteral(VOLDEX_PAREC), {QStringLiteral("-d"), QStringLiteral("nullsink.monitor"),
                                               QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                                               QStringLiteral("--rate=8000"), QStringLiteral("--channels=1"), path});
    EXPECT_TRUE(parec.waitForStarted());
    EXPECT_TRUE(apptest::waitUntil([&] { return done(samplesOf(path)); }, playtest::kEventWaitMs));
    parec.terminate();
    parec.waitForFinished();
    return samplesOf(path);
}

class Sound : public PlaybackSim {
protected:
    void TearDown() override
    {
        controller.reset();
        ruler.reset();
        PlaybackSim::TearDown();
    }

    PLManualTimerSource timers;
    std::unique_ptr<PLTimeLineView> ruler;
    std::unique_ptr<PLRecordingsController> controller;
};

TEST_F(Sound, SoundOnPlaysTheRecordingsPcmAndSoundOffIsSilent)
{
    // Four seconds of a 440 Hz tone as raw mu-law, and its 16-bit PCM as ffmpeg decodes it.
    const QString dir = apptest::tempRoot();
    const QString law = dir + QStringLiteral("/tone.ulaw");
    const QString pcm = dir + QStringLiteral("/tone.pcm");
    ASSERT_EQ(
        run(QStringLiteral(VOLDEX_FFMPEG), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                            "sine=frequency=440:sample_rate=8000:duration=4", "-f", "mulaw", law}),
        0);
    ASSERT_EQ(run(QStringLiteral(VOLDEX_FFMPEG),
                  {"-v", "error", "-y", "-f", "mulaw", "-ar", "8000", "-ac", "1", "-i", law, "-f", "s16le", pcm}),
              0);
    std::vector<int16_t> reference = samplesOf(pcm);
    ASSERT_GT(reference.size(), 8000u);
    reference.insert(reference.end(), reference.begin(), reference.end()); // the recorder loops the file

    startRecorder(40, {}, {"--audio", law.toStdString(), "--audio-law", "mulaw"});
    ruler = std::make_unique<PLTimeLineView>();
    ruler->setHalfHourWidth(48);
    controller = std::make_unique<PLRecordingsController>(ruler.get(), &timers);
    controller->initTime();
    controller->setIsAlram(true);
    controller->setChannelInfoBean(channel);
    controller->setAlarmTime(QStringLiteral("2026-03-10 10:00:00"));
    controller->loadData();
    const auto model = controller->model();
    ASSERT_TRUE(apptest::waitUntil([&] { return model->streamDataWidth() > 0; }, playtest::kEventWaitMs));

    model->initPCMPlayer();
    model->startAudio();
    const std::vector<int16_t> on = record(dir + QStringLiteral("/on.raw"), [](const std::vector<int16_t> &s) {
        return loudSamples(s) >= 12000 && soundStretch(s) != std::string::npos;
    });
    // A stretch well inside what was heard is a stretch of the fixture's PCM.
    const size_t start = soundStretch(on);
    ASSERT_NE(start, std::string::npos) << "no " << kWindow << " samples of sound without a gap";
    const int16_t *window = on.data() + start;
    long long best = -1;
    for (size_t at = 0; at + kWindow <= reference.size(); ++at) {
        long long diff = 0;
        for (size_t i = 0; i < kWindow && (best < 0 || diff < best); ++i) {
            diff += std::abs(static_cast<int>(window[i]) - reference[at + i]);
        }
        if (best < 0 || diff < best) {
            best = diff;
        }
    }
    EXPECT_LE(best, static_cast<long long>(kWindow)) << "at most one step per sample off the fixture's PCM";

    model->stopAudio();
    const std::vector<int16_t> off =
        record(dir + QStringLiteral("/off.raw"), [](const std::vector<int16_t> &s) { return s.size() >= 3 * 8000; });
    ASSERT_GE(off.size(), 3u * 8000);
    const std::vector<int16_t> last(off.end() - 8000, off.end());
    EXPECT_EQ(loudSamples(last), 0u) << "the last second with the sound off is silent";
    EXPECT_GT(count("playback open"), 0u);
}

} // namespace
