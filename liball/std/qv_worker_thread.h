#pragma once
// qv_worker_thread: one thread that runs the hooks init, core and deinit of a derived class, with start, stop,
// pause, resume and stop_and_wait. The object owns its thread handle and joins it (in start, stop_and_wait and the
// destructor); it never detaches a thread that could still reach the object. A run marks itself ended as its last
// step, so a run that ends by itself reads as not running at once.
//
// A constructor never starts the thread itself, since the hooks of a derived class cannot run before that class is
// built: the start it asks for is made by qv_thread_final<T> once the whole object exists (qv_thread_final.h). An
// object used without that layer is started with start() after construction and must be stopped before its
// derived part is destroyed.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "liball/std/gtstring.h"
#include "liball/std/qv_event.h"
#include "liball/std/qv_owned_thread.h"
#include "liball/std/qv_uid.h"

class qv_worker_thread;

// Told, on the worker's thread, about every run that ended without an exception.
class qv_worker_thread_pool_anchor {
public:
    virtual ~qv_worker_thread_pool_anchor() = default;
    virtual void worker_finished(qv_worker_thread* worker) = 0;
};

class qv_worker_thread : public qv_uid::uidm_<int> {
public:
    // The name becomes the name of the object's lock. start asks for a start once the object is complete.
    explicit qv_worker_thread(qv_worker_thread_pool_anchor* anchor = nullptr, bool start = false,
                              const gtstring<char>& name = "qv_worker_thread");
    qv_worker_thread(const qv_worker_thread&) = delete;
    qv_worker_thread& operator=(const qv_worker_thread&) = delete;
    // stop_and_wait with 4294967295 ms, then the handle is joined.
    ~qv_worker_thread() override;

    // When no thread runs: clears the stop request and the pause and starts a run; always true.
    virtual bool start();
    // Asks the run to end (core implementations look at stopping()); a thread blocked inside core is not woken,
    // one waiting in check_paused is. Always true.
    virtual bool stop();
    // Asks the run to end and waits up to timeout ms for it to report its end: false when it did (the handle is
    // then joined); true when no wait was asked for (timeout 0), no thread ran, the run ended without reporting
    // (it threw), or the wait timed out, after which the thread is joined without a limit. From the worker's own
    // thread it only asks the run to end and answers true.
    virtual bool stop_and_wait(uint64_t timeout_ms);
    virtual void reset();
    virtual bool init();
    virtual bool deinit();
    virtual void core();
    virtual void finalize();

    // A pause or resume is only taken by a running thread; both answer whether a thread runs.
    bool pause();
    bool resume();
    // For core implementations: blocks while paused, until resumed or asked to stop; always true.
    bool check_paused();

    // A thread runs: from start until the run's last step.
    bool running() const { return active.load(); }
    bool stopping() const { return stop_requested.load(); }
    bool is_paused();

protected:
    template <typename>
    friend class qv_thread_final;
    void construction_done();
    void destruction_begins();
    // True on the thread of the current run.
    bool on_own_thread() const;
    // Wakes a thread waiting in check_paused so that it sees a stop request.
    void wake_paused();
    // The waiting half of stop_and_wait, for a run that was (or was not) running when the stop was asked: a run
    // that ends before the wait begins still counts as having reported its end in time.
    bool wait_for_end(bool was_running, uint64_t timeout_ms);

    std::atomic<bool> stop_requested{false};
    bool paused = false;  // under pause_mutex
    std::mutex pause_mutex;
    std::condition_variable pause_cond;
    qv_worker_thread_pool_anchor* anchor;
    qv_event finished{true};

private:
    void run();

    bool start_when_complete;
    std::atomic<bool> active{false};
    // The end of a run, for stop_and_wait: whether it reported its end, under end_mutex, signalled by end_cond.
    std::mutex end_mutex;
    std::condition_variable end_cond;
    bool run_reported = false;
    std::atomic<std::thread::id> runner{};
    qv_owned_thread thread;
};
