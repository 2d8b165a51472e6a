#pragma once
// qv_msg_queue_thread: a worker whose core takes the messages of its own event queue, in the order pushed, and
// hands each to process_event, which a derived class supplies. Messages are only taken while the thread runs; a
// pause takes effect before the next wait for a message (a thread already waiting handles one more).
#include <cstdint>
#include <memory>

#include "liball/std/qv_event_msg.h"
#include "liball/std/qv_event_queue.h"
#include "liball/std/qv_worker_thread.h"

class qv_msg_queue_thread : public qv_worker_thread {
public:
    explicit qv_msg_queue_thread(bool start = false, const gtstring<char>& name = "qv_msg_queue_thread");
    // stop_and_wait with 4294967295 ms, then the queue is closed.
    ~qv_msg_queue_thread() override;

    // Delivery of the queue reopens (a stop closed it for waiting), then the worker's start.
    bool start() override;
    // Queues a copy; false when no thread runs, when paused with drop, or when the queue no longer takes messages.
    bool push_event(qv_event_msg& message);
    using qv_worker_thread::pause;
    using qv_worker_thread::resume;
    // drop true: messages pushed while paused are refused instead of queued.
    bool pause(bool drop);
    // discard true: every queued message is dropped before the thread goes on.
    bool resume(bool discard);
    void clear_event_queue();
    // Asks the run to end and releases its wait for a message (pushes are still taken while it runs), then the
    // worker's stop_and_wait.
    bool stop_and_wait(uint64_t timeout_ms) override;
    void core() override;
    // Called on the thread for each message; an exception it throws is caught and the next message follows.
    virtual void process_event(std::shared_ptr<qv_event_msg> message) = 0;

    bool drop_while_paused = false;  // under the object's lock
    qv_event_queue<qv_event_msg> queue{0};
};
