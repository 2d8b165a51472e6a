/*
 * Applies one operation to the thread of a key, or to every thread in the map. The public calls
 * hand a small function to for_key, which adds up the 1 or 0 each thread answers. For key 0, stop
 * first asks and then polls count_running; it holds the lock while for_key takes it again, which
 * works because the mutex is recursive.
 */
#include "liball/std/qv_msg_queue_thread_map.h"

#include <chrono>
#include <thread>

#include "liball/std/qv_timeout_partial_sleep.h"

qv_msg_queue_thread_map::qv_msg_queue_thread_map() : qv_type_to_ptr("qv_msg_queue_thread_map", true) {}

qv_msg_queue_thread_map::~qv_msg_queue_thread_map() {
    // The threads have to end before auto_clean deletes them, or process_event could run on an
    // object being destroyed.
    stop(0, 4294967295ULL);
    auto_clean();
}

template <typename Op>
int32_t qv_msg_queue_thread_map::for_key(uint64_t key, Op op) {
    qv_lock hold(*this);
    if (key != 0) {
        qv_msg_queue_thread* thread = get(key, nullptr);
        return thread ? op(*thread) : 0;
    }
    int32_t sum = 0;
    for (auto& entry : items)
        if (entry.second) sum += op(*entry.second);
    return sum;
}

int32_t qv_msg_queue_thread_map::count_running() {
    return for_key(0, [](qv_msg_queue_thread& t) { return t.running() ? 1 : 0; });
}

bool qv_msg_queue_thread_map::stop(uint64_t key, uint64_t timeout_ms) {
    qv_lock hold(*this);
    if (key != 0)
        return for_key(key, [timeout_ms](qv_msg_queue_thread& t) { return t.stop_and_wait(timeout_ms) ? 1 : 0; }) != 0;
    if (items.empty()) return false;
    // Asking all of them before waiting lets them wind down side by side; the answers are dropped,
    // since the polling below decides.
    for_key(0, [](qv_msg_queue_thread& t) { return t.stop_and_wait(0) ? 1 : 0; });
    if (timeout_ms <= 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return count_running() == 0;
    }
    qv_timeout_partial_sleep wait;
    wait.in_ms = true;
    wait.remaining = timeout_ms;
    wait.step = 2;
    // A time-out of 4 ms sleeps 2 ms and checks, twice, then gives up.
    while (wait.run())
        if (count_running() == 0) return true;
    return false;
}

int32_t qv_msg_queue_thread_map::push_event(qv_event_msg& message, uint64_t key) {
    return for_key(key, [&message](qv_msg_queue_thread& t) { return t.push_event(message) ? 1 : 0; });
}

int32_t qv_msg_queue_thread_map::running(uint64_t key) {
    return for_key(key, [](qv_msg_queue_thread& t) { return t.running() ? 1 : 0; });
}

int32_t qv_msg_queue_thread_map::pause(uint64_t key, bool drop) {
    return for_key(key, [drop](qv_msg_queue_thread& t) { return t.pause(drop) ? 1 : 0; });
}

int32_t qv_msg_queue_thread_map::resume(uint64_t key, bool discard) {
    return for_key(key, [discard](qv_msg_queue_thread& t) { return t.resume(discard) ? 1 : 0; });
}
