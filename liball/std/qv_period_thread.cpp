/*
 * Runs init, then periodicalWork with pauses between calls, then deinit, on one thread. period_ms
 * doubles as the run flag: stop sets it to 0 and wakes the pause, and run leaves its inner loop
 * when it reads 0.
 */
#include "liball/std/qv_period_thread.h"

qv_period_thread::qv_period_thread() = default;

qv_period_thread::~qv_period_thread() { stop(); }

bool qv_period_thread::on_own_thread() const { return runner.load() == std::this_thread::get_id(); }

bool qv_period_thread::start(uint32_t period) {
    std::unique_lock<std::mutex> state_hold(state_mutex);
    // The stop is joining this very thread, so waiting here for it to finish would deadlock.
    if (on_own_thread() && stops_running > 0) return true;
    stops_done.wait(state_hold, [this] { return stops_running == 0; });
    period_ms = period;
    if (period == 0 || active) return true;
    // A set event left over from the last stop would cut the first pause short.
    wake.reset_event();
    active = true;
    try {
        thread.start([this] { run(); });  // joins a run that has ended
    } catch (...) {
        active = false;
        throw;
    }
    return true;
}

bool qv_period_thread::stop() {
    const bool own = on_own_thread();
    {
        std::lock_guard<std::mutex> state_hold(state_mutex);
        period_ms = 0;
        if (!own) ++stops_running;
    }
    wake.set_event();
    if (own) return true;
    // state_mutex is released by now, because run needs it to finish and the join would otherwise
    // never return.
    thread.join();
    {
        std::lock_guard<std::mutex> state_hold(state_mutex);
        --stops_running;
    }
    stops_done.notify_all();
    return true;
}

void qv_period_thread::run() {
    runner = std::this_thread::get_id();
    for (;;) {
        try {
            init();
        } catch (...) {
        }
        while (period_ms != 0) {
            try {
                periodicalWork();
            } catch (...) {
                // one failed call does not end the thread
            }
            const uint32_t pause = period_ms;
            if (pause != 0) wake.wait_event(pause, true);
        }
        try {
            deinit();
        } catch (...) {
        }
        std::lock_guard<std::mutex> state_hold(state_mutex);
        if (period_ms == 0) {
            // Thread ids can be reused, so a stale one could make a later, unrelated caller look
            // like this thread.
            runner = std::thread::id();
            active = false;
            return;
        }
        // A start came while this run was ending, and saw it still running: the thread goes on as a new run.
    }
}

bool qv_period_thread::init() { return true; }
bool qv_period_thread::deinit() { return true; }
void qv_period_thread::periodicalWork() {}
