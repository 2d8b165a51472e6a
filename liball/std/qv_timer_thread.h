#pragma once
// qv_timer_thread: a thread that calls timer_event once per period on a steady timer (the period runs from the end
// of one event to the next expiry). A new period re-arms the running timer (the pending wait ends with the
// operation-aborted code); period 0 stops the thread. The I/O context and the timer belong to the timer thread;
// other threads only post to it.
//
// The constructor's period is started by qv_thread_final<T> once the whole object exists (qv_thread_final.h), which
// also stops the timer before the derived part is destroyed; used without it, call start_timer after construction.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/system/error_code.hpp>

#include "liball/std/qv_owned_thread.h"

class qv_timer_thread {
public:
    explicit qv_timer_thread(uint32_t period_ms = 0);
    qv_timer_thread(const qv_timer_thread&) = delete;
    qv_timer_thread& operator=(const qv_timer_thread&) = delete;
    // stop_timer
    virtual ~qv_timer_thread();

    // The same period while running changes nothing; 0 stops; else re-arms the running timer or starts the
    // thread (and waits until its loop runs). Always true.
    virtual bool start_timer(uint32_t period_ms);
    // Ends the loop at once (a pending wait is cancelled) and joins the thread; called from timer_event it only
    // asks the loop to end after that event. Always true. While a stop joins, start_timer from another thread waits
    // for it, and start_timer or stop_timer from timer_event return without effect.
    virtual bool stop_timer();
    // On the timer thread when a wait ends: no error on expiry, boost::asio::error::operation_aborted when it was
    // cancelled by a re-arm or a stop. An exception thrown here is swallowed and the timer goes on.
    virtual void timer_event(const boost::system::error_code& error);

    bool is_running() const { return running.load(); }
    uint32_t period() const { return period_ms.load(); }

protected:
    template <typename>
    friend class qv_thread_final;
    void construction_done();
    void destruction_begins();

private:
    struct asio_parts;
    void timer_loop();
    // Cancels the pending wait through the timer thread's own context; false when the loop is ending or gone.
    bool cancel_pending_wait();
    // Takes `lock` for start_timer and stop_timer. On the timer thread (inside timer_event) it gives up, answering
    // false, while a stop holds the lock to join that very thread: waiting would never end.
    bool take_lock(std::unique_lock<std::recursive_mutex>& hold);

    const uint32_t initial_period;
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> running{false};
    std::atomic<uint32_t> period_ms{0};
    std::recursive_mutex lock;  // serialises start_timer and stop_timer; a stop holds it while it joins
    std::atomic<bool> joining{false};
    std::atomic<std::thread::id> timer_thread_id{};
    std::mutex asio_mutex;  // guards the existence of asio and the loop's decision to leave
    std::unique_ptr<asio_parts> asio;
    bool leaving = false;  // under asio_mutex
    qv_owned_thread thread;
};
