// The application tests' wait for a program (see program_wait.h).
#include "program_wait.h"

#include "program_record.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>

namespace voldextest {

bool WaitForProgram(QProcess &process, int boundMs, const QString &logFile)
{
    if (process.waitForFinished(boundMs) || process.state() == QProcess::NotRunning) {
        return true;
    }
    // What the program wrote on its error channel so far, left in place for the caller.
    const bool merged = process.processChannelMode() == QProcess::MergedChannels;
    const QProcess::ProcessChannel previous = process.readChannel();
    process.setReadChannel(merged ? QProcess::StandardOutput : QProcess::StandardError);
    const QByteArray written = process.peek(process.bytesAvailable());
    process.setReadChannel(previous);
    const std::string label = QFileInfo(process.program()).fileName().toStdString();
    ADD_FAILURE() << label << " did not end within " << boundMs / 1000 << " s; its record:\n"
                  << ProgramRecord(static_cast<pid_t>(process.processId()), label,
                                   {merged ? "output" : "standard error", written.toStdString()},
                                   logFile.toStdString());
    process.kill();
    process.waitForFinished(-1);
    return false;
}

} // namespace voldextest
