#include "liball/std/qv_msg_queue_thread.h"

qv_msg_queue_thread::qv_msg_queue_thread(bool start, const gtstring<char>& name)
    : qv_worker_thread(nullptr, start, name) {}

qv_msg_queue_thread::~qv_msg_queue_thread() {
    destruction_begins();
    queue.close();
}

bool qv_msg_queue_thread::start() {
    qv_lock hold(*this);
    if (!running()) queue.reopen_waiting();
    return qv_worker_thread::start();
}

bool qv_msg_queue_thread::push_event(qv_event_msg& message) {
    qv_lock hold(*this);
    if (!running()) return false;
    if (drop_while_paused && is_paused()) return false;
    return queue.push_event(message) != nullptr;
}

bool qv_msg_queue_thread::pause(bool drop) {
    qv_lock hold(*this);
    drop_while_paused = drop;
    return qv_worker_thread::pause();
}

bool qv_msg_queue_thread::resume(bool discard) {
    qv_lock hold(*this);
    if (discard) queue.discard_pending();
    return qv_worker_thread::resume();
}

void qv_msg_queue_thread::clear_event_queue() {
    qv_lock hold(*this);
    queue.discard_pending();
}

bool qv_msg_queue_thread::stop_and_wait(uint64_t timeout_ms) {
    bool was_running = false;
    {
        qv_lock hold(*this);
        was_running = running();
        // The stop is asked before the waiting is released, so the woken loop sees it and does not spin.
        stop();
        queue.close_waiting();
    }
    return wait_for_end(was_running, timeout_ms);
}

void qv_msg_queue_thread::core() {
    while (!stopping()) {
        check_paused();
        if (stopping()) break;
        std::shared_ptr<qv_event_msg> message = queue.wait_next();
        if (!message) break;  // the queue released its waiters: a stop
        try {
            process_event(message);
        } catch (...) {
            // one message that could not be handled does not end the thread
        }
        queue.release(std::move(message));
    }
}
