#pragma once
// qv_event_queue: a blocking first-in first-out queue of messages on top of a message pool. Producers push a copy
// of a message (taken from the pool when the queue was built with a capacity) or a shared message itself; a
// consumer blocks in wait_next until a message is pending or the queue is closed, and gives each message back with
// release.
//
// Lock order: `guard` (paired with the condition variable) first, then the pool's lock or the pending list's lock;
// no operation takes `guard` while it holds either of the other two.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "liball/std/qv_shared_memory_pool.h"
#include "liball/std/qv_shared_ptr_queue.h"

template <typename T>
class qv_event_queue : public qv_shared_memory_pool<T> {
public:
    using pointer = std::shared_ptr<T>;

    // Pooled when the capacity is not 0 (decided here once); the pool is sized to the capacity.
    explicit qv_event_queue(uint64_t capacity);
    ~qv_event_queue() override;

    // Queues a copy of the message (a pool message with its uid, type, parameters and time when pooled, else a new
    // copy) and wakes every waiter; the queued copy, or an empty pointer when the queue is not open.
    virtual pointer push_event(T& message);
    // Queues that very message, shared; nothing when the queue is not open or the pointer is empty.
    virtual void push_event(pointer message);
    // The oldest pending message; an empty pointer once the queue is closed, even with messages pending.
    pointer wait_next();
    // Gives a handled message back to the pool when pooled; answers the free count (0 when not pooled).
    virtual int32_t release(pointer message) override;
    // Refuses pushes, releases every waiter with an empty pointer, and drops the free, lent and pending messages.
    virtual void close();
    // close, then with a capacity: the pool sized to it and the queue open again for pushes and for delivery.
    virtual void reset(uint64_t capacity);
    // Pending messages, under the pending list's lock.
    virtual int32_t queue_size();

    // For the owner of a consumer thread: wake every waiter with an empty pointer (pushes are still taken), and
    // deliver again.
    void close_waiting();
    void reopen_waiting();
    // Drops every pending, free and lent message, under `guard`.
    void discard_pending();

    bool is_open() const { return open.load(); }
    bool is_closed() const { return closed.load(); }
    bool is_pooled() const { return pooled; }

private:
    void wake_all();

    std::atomic<bool> closed{false};
    qv_shared_ptr_queue<T> pending{"qv_shared_ptr_queue", true};
    std::condition_variable cond;
    std::mutex guard;
    std::atomic<bool> open{true};
    const bool pooled;
};

class qv_event_msg;
extern template class qv_event_queue<qv_event_msg>;
