// The sound libraries' own messages reach the application log at the information level and none
// of them the terminal: ALSA's (a device no configuration names, opened) and OpenAL's (its start-up
// lines, asked for at its trace level, the library loaded after the routes were installed, as the
// media players load it), which its unflushed stream hands over when the program ends.
#include "media/PLSoundSystemLog.h"

#include "foundation/TOBRLogger.h"
#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {


// Standard error led into a file while it lives.
class StderrToFile {
public:
    explicit StderrToFile(const QString &path) : path_(path)
    {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int file = open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, STDERR_FILENO);
        close(file);
    }
    ~StderrToFile() { restore(); }
    // Standard error back; what was written meanwhile.
    QString restore()
    {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QString path_;
    int saved_ = -1;
};

struct Line {
    spdlog::level::level_enum level;
    std::string text;
};

std::vector<Line> linesStartingWith(spdlog::sinks::ringbuffer_sink_mt &sink, const std::string &prefix)
{
    std::vector<Line> found;
    for (const spdlog::details::log_msg_buffer &msg : sink.last_raw()) {
        const std::string text(msg.payload.data(), msg.payload.size());
        if (text.rfind(prefix, 0) == 0) {
            found.push_back({msg.level, text});
        }
    }
    return found;
}

} // namespace

TEST(SoundSystemLog, AlsaAndOpenAlLinesGoToTheLogAndNotToTheTerminal)
{
    ASSERT_EQ(setenv("ALSOFT_LOGLEVEL", "3", 1), 0); // OpenAL's start-up lines, at its trace level
    ASSERT_EQ(unsetenv("ALSOFT_LOGFILE"), 0);
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096);
    TOBRLogger::addOutput(sink);
    PLSoundSystemLog::install();
    StderrToFile terminal(QDir(apptest::tempRoot()).filePath(QStringLiteral("sound-stderr.txt")));

    snd_pcm_t *pcm = nullptr;
    EXPECT_LT(snd_pcm_open(&pcm, "voldex_no_such_device", SND_PCM_STREAM_PLAYBACK, 0), 0);

    void *openal = dlopen("libopenal.so.1", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(openal, nullptr) << dlerror();
    using AlcOpenDevice = void *(*)(const char *);
    auto alcOpenDevice = reinterpret_cast<AlcOpenDevice>(dlsym(openal, "alcOpenDevice"));
    ASSERT_NE(alcOpenDevice, nullptr);
    // The library reads its configuration first; no device has that name.
    EXPECT_EQ(alcOpenDevice("voldex_no_such_device"), nullptr);
    PLSoundSystemLog::finish(); // as at exit
    const QString written = terminal.restore();
    TOBRLogger::removeOutput(sink);

    const std::vector<Line> alsa = linesStartingWith(*sink, "alsa ");
    ASSERT_FALSE(alsa.empty());
    EXPECT_FALSE(linesStartingWith(*sink, "openal AL lib: ").empty());
    EXPECT_NE(alsa.back().text.find("Unknown PCM voldex_no_such_device"), std::string::npos) << alsa.back().text;
    for (const auto &lines : {alsa, linesStartingWith(*sink, "openal ")}) {
        for (const Line &line : lines) {
            EXPECT_EQ(line.level, spdlog::level::info) << line.text;
        }
    }
    EXPECT_FALSE(written.contains(QStringLiteral("ALSA lib"))) << written.toStdString();
    EXPECT_FALSE(written.contains(QStringLiteral("AL lib"))) << written.toStdString();
}
