/*
 * Runs a subclass's Run() on a POSIX thread and lets other threads start, stop and query it. Start
 * creates the thread and polls until TheThread has set the flags under runningMutex_; Stop clears
 * running_ and joins. TheThread clears the flag itself and stores the result when the body
 * returns. The mutexes come into being with the first Start, so the other methods check
 * mutexesReady_ before locking.
 */
#include "JThread.h"

#include <signal.h>
#include <time.h>

namespace {
constexpr long kStartPollNs = 1000000; // how often Start() looks whether the new thread runs
} // namespace

ThreadMutex::~ThreadMutex()
{
    if (initialised_) {
        pthread_mutex_destroy(&mutex_);
    }
}

int ThreadMutex::Init()
{
    if (initialised_) {
        return kErrAlreadyInitialised;
    }
    pthread_mutex_init(&mutex_, nullptr);
    initialised_ = true;
    return 0;
}

int ThreadMutex::Lock()
{
    if (!initialised_) {
        return kErrNotInitialised;
    }
    pthread_mutex_lock(&mutex_);
    return 0;
}

int ThreadMutex::Unlock()
{
    if (!initialised_) {
        return kErrNotInitialised;
    }
    pthread_mutex_unlock(&mutex_);
    return 0;
}

JThread::~JThread()
{
    Stop(false);
}

int JThread::Start()
{
    if (!mutexesReady_) {
        // Init fails on a mutex that is already initialised, so a Start repeated after a partial
        // failure must skip those that are ready.
        if (!runningMutex_.IsInitialized() && runningMutex_.Init() < 0) {
            return kErrMutexInit;
        }
        if (!startMutex_.IsInitialized() && startMutex_.Init() < 0) {
            return kErrMutexInit;
        }
        mutexesReady_ = true;
    }
    {
        ThreadMutexLock guard(runningMutex_);
        if (running_) {
            return kErrAlreadyRunning;
        }
        // Cleared before the thread is created; a value left from an earlier run would end the
        // wait below too soon.
        started_ = false;
    }
    ThreadMutexLock starting(startMutex_);
    if (haveThread_) {
        // An earlier body that returned by itself.
        pthread_join(thread_, nullptr);
        haveThread_ = false;
    }
    if (pthread_create(&thread_, nullptr, &JThread::TheThread, this) != 0) {
        return kErrThreadCreate;
    }
    haveThread_ = true;
    // Waits for the thread's first step rather than for the running flag, which a body that
    // returns at once clears again before it could be seen.
    for (;;) {
        {
            ThreadMutexLock guard(runningMutex_);
            if (started_) {
                break;
            }
        }
        const timespec pause{0, kStartPollNs};
        nanosleep(&pause, nullptr);
    }
    return 0;
}

int JThread::Stop(bool kill)
{
    if (!mutexesReady_) {
        return kErrNotRunning;
    }
    {
        ThreadMutexLock guard(runningMutex_);
        if (!running_) {
            // The body may have returned by itself: its thread still needs joining.
            if (haveThread_) {
                pthread_join(thread_, nullptr);
                haveThread_ = false;
            }
            return kErrNotRunning;
        }
        running_ = false;
    }
    // The join happens after runningMutex_ is released, because the ending thread needs that mutex
    // to store its result.
    if (haveThread_) {
        if (kill) {
            // Signal 0 delivers nothing, so even with kill set the body is not interrupted; it
            // ends when Run() returns.
            pthread_kill(thread_, 0);
            pthread_detach(thread_);
        } else {
            pthread_join(thread_, nullptr);
        }
        haveThread_ = false;
    }
    return 0;
}

bool JThread::IsRunning()
{
    if (!mutexesReady_) {
        return false;
    }
    ThreadMutexLock guard(runningMutex_);
    return running_;
}

void *JThread::GetReturnValue()
{
    if (!mutexesReady_) {
        return nullptr;
    }
    // Null until a body has returned; after a restart the earlier result stays until the new body
    // ends.
    ThreadMutexLock guard(runningMutex_);
    return returnValue_;
}

void *JThread::TheThread(void *self)
{
    auto *thread = static_cast<JThread *>(self);
    {
        ThreadMutexLock guard(thread->runningMutex_);
        thread->running_ = true;
        thread->started_ = true;
    }
    void *result = thread->Run();
    {
        ThreadMutexLock guard(thread->runningMutex_);
        thread->running_ = false;
        thread->returnValue_ = result;
    }
    return nullptr;
}
