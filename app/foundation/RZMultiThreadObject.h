#pragma once
// A proxy that runs every operation on its wrapped object on its own serial queue: an operation
// without a result is queued and the caller goes on at once; an operation with a result waits for
// everything queued before it. Objects an asynchronous operation uses must stay valid until it ran.

#include "foundation/SerialDispatchQueue.h"

#include <type_traits>
#include <utility>
#include <vector>

template <typename Container>
class RZMultiThreadObject {
public:
    static constexpr const char *kQueueLabel = "COM.RZ.MUTABLEARRAY";

    RZMultiThreadObject() : queue_(kQueueLabel) {}
    explicit RZMultiThreadObject(Container container) : container_(std::move(container)), queue_(kQueueLabel) {}

    // Runs op(container) on the queue: asynchronously when it returns nothing, else synchronously.
    template <typename Op>
    auto perform(Op op) -> std::invoke_result_t<Op, Container &>
    {
        using R = std::invoke_result_t<Op, Container &>;
        if constexpr (std::is_void_v<R>) {
            queue_.async([this, op = std::move(op)]() mutable { op(container_); });
        } else {
            return queue_.sync([this, &op]() -> R { return op(container_); });
        }
    }

    // Read directly, not through the queue.
    const Container &container() const { return container_; }
    void setContainer(Container container)
    {
        perform([c = std::move(container)](Container &target) mutable { target = std::move(c); });
    }

    const std::string &queueLabel() const { return queue_.label(); }

private:
    Container container_;
    SerialDispatchQueue queue_; // declared last: stops (after draining) before the container goes
};

template <typename T>
class RZMutableArray : public RZMultiThreadObject<std::vector<T>> {
public:
    RZMutableArray() : RZMultiThreadObject<std::vector<T>>(std::vector<T>{}) {}
};
