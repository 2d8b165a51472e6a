/*
 * Polls a target manager on a thread of its own and copies what its subscribers report into lists
 * that a test can read at any time. The manager's queued hook calls wake, which finds the loop
 * through g_loop and sets a flag; run waits for that flag or 10 ms, then polls. The pointer is set
 * before the hook and cleared before the thread is joined.
 */
#include "core_loop.h"

#include <algorithm>

namespace ib_test {

namespace {
// Held while the hook reaches the loop through it, so that a loop being destroyed is never woken after it is gone
// (a reader thread of the manager can fire the hook at any moment, also while the test tears down).
std::mutex g_loop_mutex;
CoreLoop* g_loop = nullptr;
}

void TargetReports::attach(zorbex::target_manager& m) {
    // Takes no lock itself: each callback calls it with the mutex held, so the thread ids stand in
    // the order of the calls. It captures this, so the reports must outlive the manager's calls.
    auto note = [this] { threads.push_back(std::this_thread::get_id()); };
    m.on_order_status([this, note](const zorbex::order_event& e) {
        std::lock_guard l(mutex);
        orders.push_back(e);
        note();
    });
    m.on_execution([this, note](const zorbex::execution_event& e) {
        std::lock_guard l(mutex);
        executions.push_back(e);
        note();
    });
    m.on_error([this, note](const zorbex::error_event& e) {
        std::lock_guard l(mutex);
        errors.push_back(e);
        note();
    });
    m.on_account_value([this, note](int id, const zorbex::acct_value& v) {
        std::lock_guard l(mutex);
        values.emplace_back(id, v);
        note();
    });
    m.on_position([this, note](int id, const zorbex::position_row& p) {
        std::lock_guard l(mutex);
        positions.emplace_back(id, p);
        note();
    });
    m.on_state([this, note](int id, zorbex::target_state s) {
        std::lock_guard l(mutex);
        states.emplace_back(id, s);
        note();
    });
}

std::vector<zorbex::order_event> TargetReports::order_list() const {
    std::lock_guard l(mutex);
    return orders;
}

std::vector<zorbex::execution_event> TargetReports::execution_list() const {
    std::lock_guard l(mutex);
    return executions;
}

std::vector<std::pair<int, zorbex::target_state>> TargetReports::state_list() const {
    std::lock_guard l(mutex);
    return states;
}

std::vector<std::thread::id> TargetReports::thread_list() const {
    std::lock_guard l(mutex);
    return threads;
}

bool TargetReports::has_state(int target_id, zorbex::target_state state) const {
    std::lock_guard l(mutex);
    return std::find(states.begin(), states.end(), std::make_pair(target_id, state)) != states.end();
}

CoreLoop::CoreLoop(zorbex::target_manager& manager) : manager_(manager) {
    {
        std::lock_guard g(g_loop_mutex);
        g_loop = this;
    }
    manager_.on_event_queued(&CoreLoop::wake);
    thread_ = std::thread([this] { run(); });
}

CoreLoop::~CoreLoop() {
    {
        std::lock_guard g(g_loop_mutex);
        g_loop = nullptr;
    }
    {
        std::lock_guard l(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    // Waits for a poll in progress; a hook that fires between here and the next line finds a null
    // pointer and returns.
    thread_.join();
    manager_.on_event_queued(nullptr);
}

void CoreLoop::wake() {
    std::lock_guard g(g_loop_mutex);
    CoreLoop* loop = g_loop;
    if (!loop) return;
    {
        std::lock_guard l(loop->mutex_);
        loop->woken_ = true;
    }
    loop->cv_.notify_one();
}

void CoreLoop::run() {
    for (;;) {
        {
            std::unique_lock l(mutex_);
            // The flag is tested before the wait, so a wake that came during the last poll is not
            // lost. Several wakes before one poll merge into one.
            cv_.wait_for(l, std::chrono::milliseconds(10), [this] { return woken_ || stop_; });
            if (stop_) return;
            woken_ = false;
        }
        // Runs without mutex_, so an event queued during the poll can call wake without a
        // deadlock.
        manager_.poll();
        ++polls_;
    }
}

}  // namespace ib_test
