// JThread.h - the discovery library's thread base class, its small mutex and the scoped lock.
//
// JThread runs the virtual Run() of a subclass on a joinable POSIX thread. Start() returns once
// the new thread reports that it runs; Stop() clears the running flag, which a looping Run()
// reads between its steps, and waits for the thread to end. A subclass whose Run() uses its own
// members stops the thread in its own destructor, before those members go.
#ifndef DISCOVERY_JTHREAD_H
#define DISCOVERY_JTHREAD_H

#include <pthread.h>

// A POSIX mutex that must be initialised before use.
class ThreadMutex {
public:
    static constexpr int kErrAlreadyInitialised = -1;
    static constexpr int kErrNotInitialised = -2;

    ThreadMutex() = default;
    ~ThreadMutex();
    ThreadMutex(const ThreadMutex &) = delete;
    ThreadMutex &operator=(const ThreadMutex &) = delete;

    int Init();   // 0, or kErrAlreadyInitialised
    int Lock();   // 0, or kErrNotInitialised (then nothing is locked)
    int Unlock(); // 0, or kErrNotInitialised
    bool IsInitialized() const { return initialised_; }

private:
    pthread_mutex_t mutex_{};
    bool initialised_ = false;
};

// Locks a ThreadMutex for the lifetime of the object.
class ThreadMutexLock {
public:
    explicit ThreadMutexLock(ThreadMutex &mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~ThreadMutexLock() { mutex_.Unlock(); }
    ThreadMutexLock(const ThreadMutexLock &) = delete;
    ThreadMutexLock &operator=(const ThreadMutexLock &) = delete;

private:
    ThreadMutex &mutex_;
};

class JThread {
public:
    static constexpr int kErrMutexInit = -1;
    static constexpr int kErrThreadCreate = -2;
    static constexpr int kErrNotRunning = -4;
    static constexpr int kErrAlreadyRunning = -5;

    JThread() = default;
    virtual ~JThread();
    JThread(const JThread &) = delete;
    JThread &operator=(const JThread &) = delete;

    // 0 once the thread runs; kErrMutexInit, kErrAlreadyRunning or kErrThreadCreate.
    int Start();
    // 0 after clearing the running flag and waiting for the thread (with kill set: after a
    // liveness probe instead of the wait; the thread is then left to end on its own);
    // kErrNotRunning when no thread runs.
    int Stop(bool kill = false);
    bool IsRunning();
    void *GetReturnValue();

    // The thread body.
    virtual void *Run() = 0;

private:
    static void *TheThread(void *self);

    bool running_ = false;
    bool started_ = false; // the thread has set running_ at least once since Start()
    bool haveThread_ = false;
    pthread_t thread_{};
    void *returnValue_ = nullptr;
    ThreadMutex runningMutex_;
    ThreadMutex startMutex_;
    bool mutexesReady_ = false;
};

#endif // DISCOVERY_JTHREAD_H
