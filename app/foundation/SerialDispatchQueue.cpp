/*
 * Runs queued closures one at a time on a single worker thread, with one mutex guarding the queue
 * and the stop flag.
 */
#include "foundation/SerialDispatchQueue.h"

SerialDispatchQueue::SerialDispatchQueue(std::string label) : label_(std::move(label))
{
    worker_ = std::thread([this] { run(); });
}

SerialDispatchQueue::~SerialDispatchQueue()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    // Notified and joined with the lock released, because the worker must take it to drain the
    // remaining work.
    wake_.notify_all();
    worker_.join();
}

void SerialDispatchQueue::async(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        work_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void SerialDispatchQueue::run()
{
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock<std::mutex> guard(lock_);
            wake_.wait(guard, [this] { return stopping_ || !work_.empty(); });
            if (work_.empty()) {
                return; // stopping and drained
            }
            next = std::move(work_.front());
            work_.pop_front();
        }
        // Runs unlocked, so the work may itself call async().
        next();
    }
}
