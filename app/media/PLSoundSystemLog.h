#pragma once
// What the sound libraries write of their own goes to the application log instead of straight to
// the terminal: ALSA's messages through its error handler, OpenAL's log through the file its
// environment names (a pipe the program reads). A sound device that is missing or refused is no
// failure of the program's (what it means for the sound, the players report themselves), so the
// lines go to the log file at the information level.

namespace PLSoundSystemLog {

// Installs both routes. Called once at start-up, before any other thread runs (it sets an
// environment variable) and before any sound is opened. A user's own ALSOFT_LOGFILE is kept.
// OpenAL writes its log through a stream it never flushes: finish runs at exit.
void install();
// Flushes what the libraries' streams still hold into the log and ends the route's reader; later
// lines of OpenAL's stay in its pipe. Runs at exit; more calls do nothing.
void finish();

} // namespace PLSoundSystemLog
