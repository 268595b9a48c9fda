#pragma once
// Handing work to the main thread (the Qt event loop), to the caller's own thread, or to the global
// thread pool, at once or after a delay.

#include <functional>

struct NSObjectThreadExtendsMethod {
    using Handler = std::function<void()>;

    // Main thread, always later (never inline, also when called on the main thread).
    static void postMainThread(Handler handler);
    static void postDelayMainThread(Handler handler, float delay);
    // The caller's thread when it runs an event loop, else the global thread pool (the queue a pool
    // worker runs on).
    static void postCurrentThread(Handler handler);
    static void postDelayCurrentThread(Handler handler, float delay);
    // The global thread pool.
    static void postBackgroundThread(Handler handler);
    static void postDelayBackgroundThread(Handler handler, float delay);

    static bool isNil(const void *object) { return object == nullptr; }
    // Delay in seconds as a dispatch time: the product with 10^9 taken in single precision and
    // truncated to whole nanoseconds.
    static long long delayNanoseconds(float delay);
    // True on the thread that runs the application's event loop.
    static bool isMainThread();
};
