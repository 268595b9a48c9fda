#pragma once
// Fields of records that background work and player threads write while the GUI thread reads them.
// A number or flag is an atomic; a text, a by-value structure or a reference to another record sits
// behind its own small lock and is handed out as a copy. Both copy by taking a snapshot, so records
// built from them stay copyable.

#include <atomic>
#include <mutex>
#include <utility>

template <typename T>
class PLAtomicField {
public:
    PLAtomicField() = default;
    PLAtomicField(T value) : value_(value) {}
    PLAtomicField(const PLAtomicField &other) : value_(other.get()) {}
    PLAtomicField &operator=(const PLAtomicField &other)
    {
        set(other.get());
        return *this;
    }

    T get() const { return value_.load(std::memory_order_acquire); }
    void set(T value) { value_.store(value, std::memory_order_release); }
    T exchange(T value) { return value_.exchange(value, std::memory_order_acq_rel); }

private:
    std::atomic<T> value_{};
};

template <typename T>
class PLLockedField {
public:
    PLLockedField() = default;
    PLLockedField(T value) : value_(std::move(value)) {}
    PLLockedField(const PLLockedField &other) : value_(other.get()) {}
    PLLockedField &operator=(const PLLockedField &other)
    {
        if (this != &other) {
            set(other.get());
        }
        return *this;
    }

    T get() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return value_;
    }
    // The old value is released after the lock (it may be the last reference to a record).
    void set(T value)
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            std::swap(value_, value);
        }
    }

private:
    mutable std::mutex lock_;
    T value_{};
};
