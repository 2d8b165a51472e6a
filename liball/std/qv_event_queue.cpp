#include "liball/std/qv_event_queue.h"

#include <climits>

#include "liball/std/qv_event_msg.h"

namespace {

// The pool is sized by a signed 32-bit count; a larger capacity prepares as many as that count holds.
int32_t pool_size(uint64_t capacity) {
    return capacity > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(capacity);
}

}  // namespace

template <typename T>
qv_event_queue<T>::qv_event_queue(uint64_t capacity)
    : qv_shared_memory_pool<T>(pool_size(capacity), "qv_event_queue"), pooled(capacity != 0) {}

template <typename T>
qv_event_queue<T>::~qv_event_queue() {
    qv_event_queue::close();
}

template <typename T>
void qv_event_queue<T>::wake_all() {
    std::lock_guard<std::mutex> hold(guard);
    cond.notify_all();
}

template <typename T>
typename qv_event_queue<T>::pointer qv_event_queue<T>::push_event(T& message) {
    if (!open) return {};
    pointer queued;
    if (pooled) {
        queued = this->request();
        if (queued.get() != &message) {
            queued->uid = message.uid;
            queued->wparam = message.wparam;
            queued->lparam = message.lparam;
            queued->type = message.type;
            queued->time = message.time;
        }
    } else {
        queued = std::make_shared<T>(message);
    }
    // Queued first, then woken under `guard`: a consumer between its look at the list and its sleep holds
    // `guard`, so the wake-up cannot fall into that gap.
    pending.push(queued);
    wake_all();
    return queued;
}

template <typename T>
void qv_event_queue<T>::push_event(pointer message) {
    if (!open || !message) return;
    pending.push(std::move(message));
    wake_all();
}

template <typename T>
typename qv_event_queue<T>::pointer qv_event_queue<T>::wait_next() {
    std::unique_lock<std::mutex> hold(guard);
    while (!closed) {
        if (pointer next = pending.next()) return next;
        cond.wait(hold);
    }
    return {};
}

template <typename T>
int32_t qv_event_queue<T>::release(pointer message) {
    std::lock_guard<std::mutex> hold(guard);
    if (!pooled) return 0;
    return qv_shared_memory_pool<T>::release(std::move(message));
}

template <typename T>
void qv_event_queue<T>::close() {
    open = false;
    close_waiting();
    qv_shared_memory_pool<T>::auto_clean();
    pending.auto_clean();
}

template <typename T>
void qv_event_queue<T>::reset(uint64_t capacity) {
    close();
    if (capacity == 0) return;
    this->resize(capacity);
    // Delivery reopens with the pushes: otherwise wait_next would keep answering "closed" while messages pile up.
    reopen_waiting();
    open = true;
}

template <typename T>
int32_t qv_event_queue<T>::queue_size() {
    qv_lock hold(pending);
    return pending.items ? static_cast<int32_t>(pending.items->size()) : 0;
}

template <typename T>
void qv_event_queue<T>::close_waiting() {
    std::lock_guard<std::mutex> hold(guard);
    closed = true;
    cond.notify_all();
}

template <typename T>
void qv_event_queue<T>::reopen_waiting() {
    std::lock_guard<std::mutex> hold(guard);
    closed = false;
}

template <typename T>
void qv_event_queue<T>::discard_pending() {
    std::lock_guard<std::mutex> hold(guard);
    qv_shared_memory_pool<T>::auto_clean();
    pending.auto_clean();
}

template class qv_event_queue<qv_event_msg>;
