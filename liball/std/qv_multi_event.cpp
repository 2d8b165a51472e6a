/*
 * Lets threads wait on an array of flags under one mutex and condition variable. set_event marks
 * flags, raises the generation and wakes the sleepers; a waiter for one flag then looks at that
 * flag, while a waiter for any flag compares the generation with the one it saw on entry.
 * Auto-reset depends on the number of waiters that callers report through count_wait_count.
 */
#include "liball/std/qv_multi_event.h"

#include "liball/std/qv_wait_deadline.h"

qv_multi_event::qv_multi_event(uint64_t count, bool auto_reset) : auto_reset(auto_reset) { resize(count); }

qv_multi_event& qv_multi_event::operator=(const qv_multi_event& other) {
    if (this == &other) return *this;
    const bool mode = other.auto_reset;
    std::lock_guard<std::mutex> hold(guard);
    auto_reset = mode;
    return *this;
}

qv_multi_event::~qv_multi_event() {
    std::lock_guard<std::mutex> hold(guard);
    if (!flags) return;
    ++generation;
    cond.notify_all();
    flags.reset();
    count = 0;
}

qv_multi_event& qv_multi_event::resize(uint64_t new_count) {
    std::lock_guard<std::mutex> hold(guard);
    flags.reset();
    count = 0;
    if (new_count > 0) {
        flags = std::make_unique<uint8_t[]>(new_count);  // value-initialised: all cleared
        count = new_count;
    }
    return *this;
}

qv_multi_event& qv_multi_event::init_array() {
    std::lock_guard<std::mutex> hold(guard);
    for (uint64_t i = 0; i < count; ++i) flags[i] = 0;
    return *this;
}

int32_t qv_multi_event::count_wait_count(bool up) {
    std::lock_guard<std::mutex> hold(guard);
    return up ? ++wait_count : --wait_count;
}

bool qv_multi_event::set_event(int32_t index) {
    std::lock_guard<std::mutex> hold(guard);
    if (!flags) return false;
    // With 3 flags, index 2 sets the last one, while 3 or -1 sets all three.
    if (inside(index)) flags[index] = 1;
    else
        for (uint64_t i = 0; i < count; ++i) flags[i] = 1;
    ++generation;
    // Sleepers for different flags share the condition, so waking just one could pick a waiter
    // whose flag is still cleared.
    cond.notify_all();
    return true;
}

void qv_multi_event::reset_event(int32_t index) {
    std::lock_guard<std::mutex> hold(guard);
    if (!flags) return;
    if (inside(index)) flags[index] = 0;
    else
        for (uint64_t i = 0; i < count; ++i) flags[i] = 0;
}

bool qv_multi_event::wait_event(uint64_t timeout, int32_t index, bool milliseconds, bool) {
    std::unique_lock<std::mutex> hold(guard);
    if (!flags) return false;
    const bool one = inside(index);
    // A flag that is already set answers at once and stays set.
    if (one && flags[index]) return true;
    if (timeout == 0) return false;
    const auto until = qv_wait::deadline(timeout, milliseconds);
    const uint64_t seen = generation;
    ++sleepers;
    const bool result = cond.wait_until(hold, until, [&] {
        // The array dropped or shrunk under a waiter: stop waiting, there is nothing left to look at.
        if (!flags || (one && !inside(index))) return true;
        // A flag set and cleared again before the waiter wakes leaves a one-flag wait asleep, but
        // still ends a wait for any flag.
        return one ? flags[index] != 0 : generation != seen;
    });
    --sleepers;
    if (!result) return false;
    if (!flags || (one && !inside(index))) return !one;
    // With two waiters reported the flag stays set, so the second one still finds it; with none
    // reported it stays set as well.
    if (auto_reset && wait_count == 1) {
        if (one) flags[index] = 0;
        else
            for (uint64_t i = 0; i < count; ++i) flags[i] = 0;
    }
    return true;
}
