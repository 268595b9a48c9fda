/*
 * Keeps one spdlog logger with one distributing sink for the whole process, and changes the
 * outputs behind that sink instead of replacing the logger. Before init the sink holds a console
 * output alone; init swaps in a console, the system log and, where it can be opened, a rotating
 * file. The logger itself lets every level through, so each output's own level decides what it
 * shows. One non-recursive mutex guards the folder setting, the logger handle and changes to the
 * outputs, so code holding it must not call back into the accessors that take it.
 */
#include "foundation/TOBRLogger.h"

#include "foundation/AppIdentity.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/syslog_sink.h>
#include <spdlog/spdlog.h>

#include <mutex>
#include <syslog.h>

namespace {
constexpr const char *kSyslogIdent = "voldex";
// Console colours of the levels (ANSI): info purple, debug black, verbose blue.
constexpr const char *kInfoColor = "\033[35m";
constexpr const char *kDebugColor = "\033[30m";
constexpr const char *kVerboseColor = "\033[34m";

std::mutex &loggerLock()
{
    static std::mutex lock;
    return lock;
}

QString &folderSlot()
{
    static QString folder;
    return folder;
}

// The logger's one sink, which hands each line to the outputs under its own lock. Never destroyed:
// the device SDK's threads may still log while the process exits.
const std::shared_ptr<spdlog::sinks::dist_sink_mt> &outputsSink()
{
    static const auto *outputs = new std::shared_ptr<spdlog::sinks::dist_sink_mt>([] {
        auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
        console->set_level(TOBRLogger::kUserLevel);
        return std::make_shared<spdlog::sinks::dist_sink_mt>(std::vector<spdlog::sink_ptr>{console});
    }());
    return *outputs;
}

std::shared_ptr<spdlog::logger> &loggerSlot()
{
    static auto *logger = new std::shared_ptr<spdlog::logger>([] {
        auto created = std::make_shared<spdlog::logger>(TOBRLogger::kLoggerName, outputsSink());
        // A spdlog logger starts at info level, which would drop debug and trace lines before any
        // output saw them.
        created->set_level(spdlog::level::trace);
        return created;
    }());
    return *logger;
}

// Qt's messages (its own warnings and any qDebug) as lines of the application log.
void qtMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    spdlog::level::level_enum level = spdlog::level::debug;
    switch (type) {
    case QtDebugMsg:
        level = spdlog::level::debug;
        break;
    case QtInfoMsg:
        level = spdlog::level::info;
        break;
    case QtWarningMsg:
        level = spdlog::level::warn;
        break;
    case QtCriticalMsg:
        level = spdlog::level::err;
        break;
    case QtFatalMsg:
        level = spdlog::level::critical;
        break;
    }
    // Qt may pass a null category, which must not reach the formatter as a string.
    const char *category = context.category != nullptr ? context.category : "default";
    // The Qt text is passed as an argument, not as the format, so braces inside it are printed as
    // they are. Fetching the logger takes loggerLock, so a thread holding that lock must not raise
    // a Qt message.
    TOBRLogger::logger()->log(level, "qt {}: {}", category, text.toStdString());
}
} // namespace

void TOBRLogger::init()
{
    initWithColorsEnabled(true);
}

void TOBRLogger::initWithColorsEnabled(bool colorsEnabled)
{
    // The automatic mode still leaves the colour codes out when the output is not a colour
    // terminal.
    auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(colorsEnabled ? spdlog::color_mode::automatic
                                                                                       : spdlog::color_mode::never);
    console->set_color(spdlog::level::info, kInfoColor);
    console->set_color(spdlog::level::debug, kDebugColor);
    console->set_color(spdlog::level::trace, kVerboseColor);
    console->set_level(kUserLevel);
    auto system = std::make_shared<spdlog::sinks::syslog_sink_mt>(kSyslogIdent, LOG_PID, LOG_USER, false);
    system->set_level(kUserLevel);
    std::shared_ptr<spdlog::sinks::sink> file;
    // Read before the guard below is taken: logFilePath reaches logFolder, which locks the same
    // mutex, and a second lock on this thread would hang.
    const QString path = logFilePath();
    if (QDir().mkpath(QFileInfo(path).path())) {
        try {
            // With these limits the folder holds at most the current file and three older ones, 4
            // x 5,242,880 = 20,971,520 bytes.
            file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path.toStdString(), kFileBytes, kOlderFiles);
            file->set_level(spdlog::level::trace);
        } catch (const spdlog::spdlog_ex &) {
            file.reset(); // no file (a folder without write access): the console and the system log remain
        }
    }

    std::vector<spdlog::sink_ptr> outputs{console, system};
    if (file) {
        outputs.push_back(file);
    }
    std::lock_guard<std::mutex> guard(loggerLock());
    std::shared_ptr<spdlog::logger> logger = loggerSlot();
    // Only the sink's list changes. appLog keeps a logger pointer per thread, so a new logger
    // object here would leave those threads writing to the old one. Outputs added earlier through
    // addOutput are dropped by this.
    outputsSink()->set_sinks(std::move(outputs));
    // The details reach the file as they are written: a crash loses none of the last lines.
    logger->flush_on(spdlog::level::trace);
    spdlog::set_default_logger(logger);
    routeQtMessages();
}

void TOBRLogger::routeQtMessages()
{
    qInstallMessageHandler(qtMessage);
}

void TOBRLogger::setLogFolder(const QString &folder)
{
    std::lock_guard<std::mutex> guard(loggerLock());
    folderSlot() = folder;
}

QString TOBRLogger::logFolder()
{
    std::lock_guard<std::mutex> guard(loggerLock());
    // The default is worked out at each call and not stored, so setting an empty folder brings it
    // back.
    return folderSlot().isEmpty() ? AppIdentity::cacheRoot() + QStringLiteral("/logs") : folderSlot();
}

QString TOBRLogger::logFilePath()
{
    return logFolder() + QStringLiteral("/voldex.log");
}

std::shared_ptr<spdlog::logger> TOBRLogger::logger()
{
    std::lock_guard<std::mutex> guard(loggerLock());
    return loggerSlot();
}

std::vector<std::shared_ptr<spdlog::sinks::sink>> TOBRLogger::outputs()
{
    // A copy, taken while no other change runs.
    std::lock_guard<std::mutex> guard(loggerLock());
    return outputsSink()->sinks();
}

void TOBRLogger::addOutput(const std::shared_ptr<spdlog::sinks::sink> &output)
{
    std::lock_guard<std::mutex> guard(loggerLock());
    // No check for duplicates: an output added twice gets each line twice.
    outputsSink()->add_sink(output);
}

void TOBRLogger::removeOutput(const std::shared_ptr<spdlog::sinks::sink> &output)
{
    std::lock_guard<std::mutex> guard(loggerLock());
    // Matches by pointer, so the caller needs the same object it added; one that is not in the
    // list changes nothing.
    outputsSink()->remove_sink(output);
}
