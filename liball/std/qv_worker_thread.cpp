#include "liball/std/qv_worker_thread.h"

#include <algorithm>
#include <chrono>

qv_worker_thread::qv_worker_thread(qv_worker_thread_pool_anchor* anchor, bool start, const gtstring<char>& name)
    : qv_uid::uidm_<int>(name), anchor(anchor), start_when_complete(start) {}

qv_worker_thread::~qv_worker_thread() { destruction_begins(); }

void qv_worker_thread::construction_done() {
    if (start_when_complete) start();
}

void qv_worker_thread::destruction_begins() {
    stop_and_wait(4294967295ULL);
    thread.join();
}

bool qv_worker_thread::on_own_thread() const { return active && runner.load() == std::this_thread::get_id(); }

bool qv_worker_thread::start() {
    qv_lock hold(*this);
    if (active) return true;
    stop_requested = false;
    finished.reset_event();  // a report of an earlier run must not pass for this run's end
    {
        std::lock_guard<std::mutex> end_hold(end_mutex);
        run_reported = false;
    }
    {
        std::lock_guard<std::mutex> pause_hold(pause_mutex);
        paused = false;
    }
    active = true;
    try {
        thread.start([this] { run(); });  // joins the previous run, which has taken its last step
    } catch (...) {
        active = false;
        throw;
    }
    return true;
}

void qv_worker_thread::run() {
    runner = std::this_thread::get_id();
    bool reported = false;
    try {
        init();
        core();
        deinit();
        if (anchor) anchor->worker_finished(this);
        finished.set_event();
        reported = true;
    } catch (...) {
        // The rest of the run is skipped and its end is not reported; the run still ends below.
    }
    {
        std::lock_guard<std::mutex> hold(end_mutex);
        run_reported = reported;
        runner = std::thread::id();
        active = false;
    }
    // The object is still there: whoever destroys it joins this thread first.
    end_cond.notify_all();
}

bool qv_worker_thread::stop() {
    stop_requested = true;
    wake_paused();
    return true;
}

void qv_worker_thread::wake_paused() {
    std::lock_guard<std::mutex> hold(pause_mutex);
    pause_cond.notify_all();
}

bool qv_worker_thread::stop_and_wait(uint64_t timeout_ms) {
    bool was_running = false;
    {
        qv_lock hold(*this);
        was_running = running();
        stop();
    }
    return wait_for_end(was_running, timeout_ms);
}

bool qv_worker_thread::wait_for_end(bool was_running, uint64_t timeout_ms) {
    if (on_own_thread()) return true;  // a run cannot wait for itself; it ends once its hook returns
    if (!was_running) {
        thread.join();
        return true;
    }
    if (timeout_ms == 0) return true;
    bool reported = false;
    {
        std::unique_lock<std::mutex> hold(end_mutex);
        // Every waiter sees the end, however many wait at once.
        if (end_cond.wait_for(hold, std::chrono::milliseconds(std::min<uint64_t>(timeout_ms, uint64_t{1} << 40)),
                              [this] { return !active; }))
            reported = run_reported;
    }
    thread.join();  // at once after a reported end; after a time-out it waits for the run
    return !reported;
}

bool qv_worker_thread::pause() {
    qv_lock hold(*this);
    if (!active) return false;
    std::lock_guard<std::mutex> pause_hold(pause_mutex);
    if (!paused) {
        paused = true;
        pause_cond.notify_all();
    }
    return true;
}

bool qv_worker_thread::resume() {
    qv_lock hold(*this);
    if (!active) return false;
    std::lock_guard<std::mutex> pause_hold(pause_mutex);
    if (paused) {
        paused = false;
        pause_cond.notify_all();
    }
    return true;
}

bool qv_worker_thread::check_paused() {
    std::unique_lock<std::mutex> hold(pause_mutex);
    pause_cond.wait(hold, [this] { return !paused || stop_requested; });
    return true;
}

bool qv_worker_thread::is_paused() {
    std::lock_guard<std::mutex> hold(pause_mutex);
    return paused;
}

void qv_worker_thread::reset() {}
bool qv_worker_thread::init() { return true; }
bool qv_worker_thread::deinit() { return true; }
void qv_worker_thread::core() {}
void qv_worker_thread::finalize() {}
