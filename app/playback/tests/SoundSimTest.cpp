// Playback sound against recorder-sim sending G.711 beside the video, into a private PulseAudio
// daemon's null sink (started by the program): with the sound on, the sink's monitor records the
// fixture's PCM; with the sound off, silence.
#include "PlaybackSimSupport.h"

#include "foundation/testing/PulseTestServer.h"

#include "playback/model/PLRecordModel.h"
#include "playback/model/PLRecordingsController.h"
#include "playback/screens/PLTimeLineView.h"
#include "foundation/PLTimerSource.h"

#include "program_wait.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {


// Four seconds of a 440 Hz tone as raw mu-law in the test's folder.
QString toneFile()
{
    return apptest::tempRoot() + QStringLiteral("/tone.ulaw");
}

int run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!voldextest::WaitForProgram(process, 120000)) {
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

using Sound = playtest::PlaybackLogicSim;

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
    controller->startPlayback(channel, QStringLiteral("2026-03-10 10:00:00"));
    controller->viewWillAppear();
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

TEST_F(Sound, TheSoundButtonAndTheSpeedStepsPlayTheSoundOnlyAtOneTimesWhileTheButtonIsOn)
{
    const QString dir = apptest::tempRoot();
    ASSERT_EQ(run(QStringLiteral(VOLDEX_FFMPEG),
                  {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=4", "-f",
                   "mulaw", toneFile()}),
              0);
    startRecorder(40, {}, {"--audio", toneFile().toStdString(), "--audio-law", "mulaw"});
    enterFromAlarm(playtest::at(10, 0));
    waitStarted(1);
    waitFirstPicture();
    const auto model = controller->model();
    QSignalSpy toasts(controller.get(), &PLRecordingsController::toastAsked);
    auto lastToast = [&] { return toasts.isEmpty() ? QString() : toasts.last().first().toString(); };

    controller->onSoundButtonClick();
    EXPECT_TRUE(controller->soundSelected());
    EXPECT_EQ(lastToast(), QString::fromUtf8(PLRecordingsController::kSoundOnText));
    const auto heard = record(dir + QStringLiteral("/button-on.raw"),
                              [](const std::vector<int16_t> &s) { return loudSamples(s) >= 4000; });
    EXPECT_GE(loudSamples(heard), 4000u);

    struct Step {
        const char *what;
        std::function<void()> act;
        bool selected;
        bool playing;
    };
    const Step steps[] = {
        {"faster: 2X is silent", [&] { controller->onSlowButtonClick(); }, true, false},
        {"back at 1X with the button on", [&] { controller->onPlayBackButtonClick(); }, true, true},
        {"slower: 1/2X is silent", [&] { controller->onPlayBackButtonClick(); }, true, false},
        {"back at 1X again", [&] { controller->onSlowButtonClick(); }, true, true},
        {"the button off", [&] { controller->onSoundButtonClick(); }, false, false},
        {"2X with the button off", [&] { controller->onSlowButtonClick(); }, false, false},
        {"1X with the button off stays silent", [&] { controller->onPlayBackButtonClick(); }, false, false},
        {"the button on", [&] { controller->onSoundButtonClick(); }, true, true},
        {"pause turns it off", [&] { controller->onPauseButtonClick(); }, false, false},
        {"resume leaves it off", [&] { controller->onPauseButtonClick(); }, false, false},
    };
    for (const Step &step : steps) {
        step.act();
        EXPECT_EQ(controller->soundSelected(), step.selected) << step.what;
        EXPECT_EQ(model->isStartAudio(), step.playing) << step.what;
    }
    EXPECT_FALSE(controller->isPause());
    EXPECT_EQ(lastToast(), QString::fromUtf8(PLRecordingsController::kSoundOffText)) << "the pause's sound off";
    const auto off = record(dir + QStringLiteral("/button-off.raw"),
                            [](const std::vector<int16_t> &s) { return s.size() >= 3 * 8000; });
    ASSERT_GE(off.size(), 3u * 8000);
    EXPECT_EQ(loudSamples(std::vector<int16_t>(off.end() - 8000, off.end())), 0u);
}

} // namespace
