#pragma once
// The program's quit: from the end of its event loop to the end of its application object, within
// a bound. What the quit waits for (the version check's thread, logins and alarm pulls in flight,
// Qt's own threads, such as a name lookup that the system's resolver holds) may take as long as the
// network lets it; past the bound the process ends without it, with a warning that names the step
// the quit was in. Settings are written before any of those waits. What follows the application's
// end (the static objects' ends, the leak checker's report in a sanitizer build) is not cut.

#include <QDeadlineTimer>

#include <chrono>

namespace AppQuit {

// The program ends within this of its event loop's end.
inline constexpr std::chrono::seconds kBound{10};

// Starts the bound: past it the process ends (at once, as _exit) with status. Once per process.
void begin(int status);
// The step the quit is in now, for its log and for the warning when the bound cuts it.
void step(const char *what);
// When the bound runs out (forever before begin): for the quit's own waits.
QDeadlineTimer deadline();
// The application has ended within the bound: the watch stops.
void end();

} // namespace AppQuit
