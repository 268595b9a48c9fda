#pragma once
// One installed implementation of an interface for the whole process (the device and cloud layers,
// the push and sharing clients): a default until another is installed; installing none goes back to
// the default. Any thread may ask.

#include <memory>
#include <mutex>

template <typename Interface, typename Default>
class InstalledService {
public:
    std::shared_ptr<Interface> get()
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!current_) {
            current_ = std::make_shared<Default>();
        }
        return current_;
    }
    void set(std::shared_ptr<Interface> next)
    {
        std::lock_guard<std::mutex> guard(lock_);
        current_ = next ? std::move(next) : std::make_shared<Default>();
    }

private:
    std::mutex lock_;
    std::shared_ptr<Interface> current_;
};
