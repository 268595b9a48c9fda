#pragma once
// A test program's own PulseAudio daemon with one null sink ("nullsink", 8 kHz mono; its monitor
// "nullsink.monitor" records what was played), started before anything asks for sound. The test
// main points XDG_RUNTIME_DIR into the program's private folder, so the daemon and the program's
// sound outputs meet there and nowhere else. The program links voldex_sim_process.

#include "foundation/testing/AppTestSupport.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

namespace apptest {

class PulseTestServer : public ::testing::Environment {
public:
    PulseTestServer(const char *pulseaudio, const char *pactl) : pulseaudio_(pulseaudio), pactl_(pactl) {}

    void SetUp() override
    {
        ASSERT_TRUE(daemon_.Spawn(pulseaudio_, {"--daemonize=no", "--exit-idle-time=-1", "-n", "--log-target=stderr",
                                                "--load=module-native-protocol-unix",
                                                // Without rewinds: a sink that rewinds to mix in a new
                                                // stream has already handed its monitor the rendering
                                                // it throws away, and the start is lost.
                                                "--load=module-null-sink sink_name=nullsink rate=8000 channels=1 "
                                                "norewinds=1"}));
        ASSERT_TRUE(waitUntil([this] { return answers(); }, 30000)) << "no sound server\n" << daemon_.Record();
    }
    void TearDown() override { daemon_.Stop(); }

private:
    bool answers() const
    {
        QProcess pactl;
        pactl.start(QString::fromLocal8Bit(pactl_), {QStringLiteral("info")});
        return pactl.waitForFinished(-1) && pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
    }

    const char *pulseaudio_;
    const char *pactl_;
    sim::SimProcess daemon_;
};

} // namespace apptest
