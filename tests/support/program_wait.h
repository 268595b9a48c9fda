// program_wait.h - the application tests' wait for a program they run as a QProcess (voldex,
// voldex-profile, a simulator): one still running when the wait runs out fails the test with its
// record (program_record.h: every thread's stack, the last of its standard error and of its
// detailed log) and is killed.
#pragma once

#include <QString>

class QProcess;

namespace voldextest {

// Waits up to boundMs for the program to end; true when it ended by itself. logFile: its detailed
// log, for the record.
bool WaitForProgram(QProcess &process, int boundMs, const QString &logFile = QString());

} // namespace voldextest
