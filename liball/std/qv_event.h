#pragma once
// A signalled flag one thread waits on with a time-out while another sets it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class qv_event {
public:
    explicit qv_event(bool auto_reset = true);
    qv_event(const qv_event&) = delete;
    // Takes over only the reset mode; the state and the waiters stay with each object.
    qv_event& operator=(const qv_event& other);
    virtual ~qv_event();

    // A counter the owner keeps for its own book-keeping; takes no lock.
    int32_t count_wait_count(bool up);
    // True when the event was signalled before the time-out (milliseconds, else microseconds). One set_event
    // releases every thread waiting at that moment; with auto-reset the event is cleared again afterwards.
    bool wait_event(uint64_t timeout, bool milliseconds = true);
    void set_event();
    void reset_event();

private:
    // Lets tests see how many threads are asleep in wait_event, so they can order threads without sleeping.
    friend struct qv_event_probe;

    std::condition_variable cond;
    std::mutex guard;
    bool signalled = false;
    bool auto_reset;
    std::atomic<int32_t> wait_count{0};
    // Bumped by every set_event (and the destructor), so a waiter can tell a real release from a spurious wake-up
    // even after an earlier waiter has already reset the flag.
    uint64_t generation = 0;
    int32_t sleepers = 0;
};
