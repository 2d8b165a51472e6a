#pragma once
// A locked first-in first-out queue of shared pointers, created on first use.
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "liball/std/qv_container_manager.h"

template <typename T>
class qv_shared_ptr_queue : public qv_container_manager {
public:
    using pointer = std::shared_ptr<T>;
    using queue_type = std::deque<pointer>;

    // The owning flag is kept but has no effect on shared pointers.
    qv_shared_ptr_queue(const gtstring<char>& name, bool owning) : qv_container_manager(name, owning) {}
    qv_shared_ptr_queue(const qv_shared_ptr_queue&) = delete;
    qv_shared_ptr_queue& operator=(const qv_shared_ptr_queue&) = delete;

    ~qv_shared_ptr_queue() override { auto_clean(); }

    // Drops every element and the queue itself; the next push creates it again.
    virtual void auto_clean() {
        qv_lock hold(*this);
        std::unique_ptr<queue_type> old = std::move(items);
    }

    // Returns the number of queued elements.
    virtual int32_t push(pointer value) {
        qv_lock hold(*this);
        queue().push_back(std::move(value));
        return static_cast<int32_t>(items->size());
    }

    // The queue, created empty when there is none. Callers that work on it directly hold the lock.
    queue_type& queue() {
        qv_lock hold(*this);
        if (!items) items = std::make_unique<queue_type>();
        return *items;
    }

    // The front element, taken out; empty when there is nothing queued.
    pointer next() {
        qv_lock hold(*this);
        if (!items || items->empty()) return {};
        pointer value = std::move(items->front());
        items->pop_front();
        return value;
    }

    // Moves every queued element, front first, to the end of the vector; returns the vector's size.
    int32_t move_to(std::vector<pointer>& out) {
        qv_lock hold(*this);
        if (items) {
            for (auto& value : *items) out.push_back(std::move(value));
            items->clear();
        }
        return static_cast<int32_t>(out.size());
    }

    std::unique_ptr<queue_type> items;
};
