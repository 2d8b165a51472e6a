/*
 * Lets threads sleep until another thread signals. set_event raises the flag for later callers and
 * moves generation for those already asleep, both under guard, so no signal slips in between a
 * waiter's check and its sleep.
 */
#include "liball/std/qv_event.h"

#include "liball/std/qv_wait_deadline.h"

qv_event::qv_event(bool auto_reset) : auto_reset(auto_reset) {}

qv_event& qv_event::operator=(const qv_event& other) {
    if (this == &other) return *this;
    const bool mode = other.auto_reset;
    std::lock_guard<std::mutex> hold(guard);
    auto_reset = mode;
    return *this;
}

qv_event::~qv_event() {
    std::lock_guard<std::mutex> hold(guard);
    ++generation;
    cond.notify_all();
}

int32_t qv_event::count_wait_count(bool up) { return up ? ++wait_count : --wait_count; }

bool qv_event::wait_event(uint64_t timeout, bool milliseconds) {
    std::unique_lock<std::mutex> hold(guard);
    bool result = signalled;
    // A time-out of 0 only polls the flag.
    if (!result && timeout > 0) {
        const auto until = qv_wait::deadline(timeout, milliseconds);
        const uint64_t seen = generation;
        ++sleepers;
        result = cond.wait_until(hold, until, [&] { return generation != seen; });
        --sleepers;
    }
    if (result && auto_reset) signalled = false;
    return result;
}

void qv_event::set_event() {
    std::lock_guard<std::mutex> hold(guard);
    signalled = true;
    ++generation;
    cond.notify_all();
}

void qv_event::reset_event() {
    std::lock_guard<std::mutex> hold(guard);
    // Leaves generation alone, so waiters already released by set_event still return true.
    signalled = false;
}
