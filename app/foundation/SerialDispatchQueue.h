#pragma once
// A serial queue: one worker thread runs the queued work in order.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

class SerialDispatchQueue {
public:
    explicit SerialDispatchQueue(std::string label);
    ~SerialDispatchQueue(); // runs what is queued, then stops the worker
    SerialDispatchQueue(const SerialDispatchQueue &) = delete;
    SerialDispatchQueue &operator=(const SerialDispatchQueue &) = delete;

    const std::string &label() const { return label_; }

    // Queues the work; the caller goes on at once.
    void async(std::function<void()> work);

    // Queues the work and waits for its result, after everything queued earlier. Must not be called
    // from the queue's own work.
    template <typename F>
    auto sync(F &&work) -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        std::packaged_task<R()> task(std::forward<F>(work));
        std::future<R> result = task.get_future();
        async([&task] { task(); });
        return result.get();
    }

private:
    void run();

    std::string label_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    std::thread worker_;
};
