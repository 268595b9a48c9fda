// Linked into every test program of a ThreadSanitizer build. cpp-httplib (the simulators' and test
// stub servers' HTTP side) is Debian's prebuilt library without instrumentation, so its own
// locking is invisible to TSan; what it does inside is not ours to report. Qt Core is prebuilt
// too, with the GLib event loop under it: the hand-off of a queued call to another thread's event
// loop is invisible in the same way.
extern "C" const char *__tsan_default_suppressions()
{
    return "called_from_lib:libcpp-httplib.so\n"
           "race:libcpp-httplib.so\n"
           "race:libQt6Core.so\n"
           "race:libglib-2.0.so\n";
}
