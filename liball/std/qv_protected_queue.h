#pragma once
// A locked first-in first-out queue of values.
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

#include "liball/std/qv_locked_copy.h"
#include "liball/std/qv_mutex.h"

template <typename T>
class qv_protected_queue : public qv_mutex {
public:
    explicit qv_protected_queue(const gtstring<char>& name = "qv_protected_queue") : qv_mutex(name) {}
    qv_protected_queue(const qv_protected_queue& other) : qv_mutex(other), items(qv_locked_copy(other, other.items)) {}
    qv_protected_queue& operator=(const qv_protected_queue& other) {
        qv_locked_assign(*this, items, other, other.items);
        return *this;
    }
    ~qv_protected_queue() override { qv_protected_queue::cleanup(); }

    // Drops every element, front first.
    void cleanup() override {
        qv_lock hold(*this);
        while (!items.empty()) items.pop_front();
    }

    // Returns the number of queued elements.
    int32_t push(const T& value) {
        qv_lock hold(*this);
        items.push_back(value);
        return static_cast<int32_t>(items.size());
    }

    // The front element, taken out; the default when the queue is empty.
    T next(const T& fallback) {
        qv_lock hold(*this);
        if (items.empty()) return fallback;
        T value = std::move(items.front());
        items.pop_front();
        return value;
    }

    // Owners that look at the queue directly hold the lock while they do.
    std::deque<T> items;
};
