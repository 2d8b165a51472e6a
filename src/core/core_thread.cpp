/*
 * Runs one loop that drains posted work, then runs the installed polls every 10 ms and a slower
 * chain every 500 ms. Other threads reach it through a queue and a wake flag, both under one mutex
 * with one condition variable. While the loop is not running, posted and synchronous work runs on
 * the caller's thread. On stopping, the loop marks itself ended under the mutex and drains once
 * more, so queued work is not lost. Exceptions from steps and queued work are logged and the loop
 * goes on.
 */
#include "src/core/core_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "liball/std/qv_thread_name.h"
#include "liball/std/slot.h"
#include "src/core/core_log.h"
#include "src/core/thread_language.h"

namespace core {

namespace {

using steady = std::chrono::steady_clock;
constexpr auto k_fast_period = std::chrono::milliseconds(10);
constexpr auto k_slow_period = std::chrono::milliseconds(500);
constexpr long long k_protection_every_ms = 10000;

struct loop_state {
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<std::thread::id> core_id{};
    std::mutex mtx;
    std::condition_variable cv;
    std::deque<std::function<void()>> queue;
    bool wake_flag = false;
    bool loop_ended = true;  // guarded by mtx: no loop will drain the queue any more
    // Starts with an empty set, so the loop can dereference it before any steps are installed.
    slot<std::shared_ptr<const tick_steps>> steps{std::make_shared<const tick_steps>()};
};

loop_state& state() {
    static loop_state s;
    return s;
}

std::shared_ptr<const tick_steps> current_steps() { return state().steps.get(); }

void run_step(const char* name, const std::function<void()>& fn) {
    if (fn) detail::run_guarded(name, fn);
}

// Swaps the queue out under the lock and runs it unlocked, so work that posts again does not
// deadlock; what it posts while the loop runs waits for the next turn.
void run_queue() {
    auto& s = state();
    std::deque<std::function<void()>> local;
    {
        std::lock_guard<std::mutex> lk(s.mtx);
        local.swap(s.queue);
    }
    for (auto& fn : local) detail::run_guarded("posted work", fn);
}

void fast_tick(const tick_steps& t) {
    run_step("target poll", t.target_poll);
    run_step("IBKR source poll", t.ib_sources_poll);
    run_step("Signal API poll", t.api_server_poll);
    run_step("Signal Output poll", t.signal_output_poll);
    run_step("Signal input poll", t.signal_input_poll);
    run_step("MetaTrader target poll", t.mt_target_poll);
}

void slow_chain(const tick_steps& t) {
    run_step("test hooks", t.test_hooks);
    run_step("subscriptions", t.subscriptions_poll);
    // Without both entries the check never runs. The clocks are read under the guard: if one
    // throws, due stays false and the chain goes on. A last check at 4000 is not due at 13999
    // (9999 ms) but is at 14000.
    if (t.account_last_check_ms && t.check_account_protection) {
        bool due = false;
        detail::run_guarded("account protection", [&] {
            const long long elapsed = (t.clock_ms ? t.clock_ms() : steady_ms()) - t.account_last_check_ms();
            // A last check that lies ahead of now was stamped by a clock that went back since: check now.
            due = elapsed >= k_protection_every_ms || elapsed < 0;
        });
        if (due) run_step("account protection", t.check_account_protection);
    }
    run_step("account snapshot", t.account_snapshot);
    run_step("target links", t.target_links);
    run_step("master account check", t.master_account_check);
    run_step("uid block", t.uid_block_retry);
    run_step("position comparison", t.position_comparison);
    run_step("protection baselines", t.protection_baselines);
}

void loop() {
    auto& s = state();
    s.core_id = std::this_thread::get_id();
    qv::set_thread_name_a("core");
    log_core(3, "loop", "[CORE] core thread started");
    auto next_fast = steady::now();
    auto next_slow = next_fast;
    while (s.running) {
        run_queue();
        bool woken;
        {
            // Cleared before the polls run: a wake during them sets it again and brings another
            // turn.
            std::lock_guard<std::mutex> lk(s.mtx);
            woken = s.wake_flag;
            s.wake_flag = false;
        }
        auto steps = current_steps();
        const auto turn = steady::now();
        if (turn >= next_fast) {
            fast_tick(*steps);
            // Counts from the start of this turn, so missed ticks are not made up: a tick begun at
            // 100 that takes 35 ms is followed by one at 135, and the next is due at 145.
            next_fast = turn + k_fast_period;
        } else if (woken) {
            // An early tick leaves next_fast alone: with a tick due at 10, a wake at 4 polls at 4
            // and again at 10.
            fast_tick(*steps);
        }
        if (turn >= next_slow) {
            slow_chain(*steps);
            next_slow = turn + k_slow_period;
        }
        std::unique_lock<std::mutex> lk(s.mtx);
        while (s.running && s.queue.empty() && !s.wake_flag) {
            // The deadline bounds a missed notification to one fast period, and the loop condition
            // absorbs spurious wake-ups.
            s.cv.wait_until(lk, next_fast);
            if (steady::now() >= next_fast) break;
        }
    }
    // Close the window in which a post could land after the final drain: from here on posts run inline.
    {
        std::lock_guard<std::mutex> lk(s.mtx);
        s.loop_ended = true;
    }
    run_queue();
    s.core_id = std::thread::id();
    log_core(3, "loop", "[CORE] core thread stopped");
}

}  // namespace

void set_tick_steps(tick_steps steps) { state().steps.install(std::make_shared<const tick_steps>(std::move(steps))); }

long long steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(steady::now().time_since_epoch()).count();
}

bool running() { return state().running; }

bool on_core_thread() { return state().core_id.load() == std::this_thread::get_id(); }

void post_to_core(std::function<void()> fn) {
    if (!fn) return;
    auto& s = state();
    if (!s.running) {
        fn();
        return;
    }
    const int lang = i18n::detail::t_lang;
    if (lang >= 0) {
        fn = [inner = std::move(fn), lang] {
            i18n::lang_scope scope(lang);
            inner();
        };
    }
    {
        std::unique_lock<std::mutex> lk(s.mtx);
        if (s.loop_ended && !s.running) {
            // The loop has already drained its queue for the last time: run here rather than never.
            lk.unlock();
            fn();
            return;
        }
        s.queue.push_back(std::move(fn));
    }
    s.cv.notify_all();
}

void run_sync(const std::function<void()>& fn) {
    if (!fn) return;
    auto& s = state();
    // Waiting on the core thread for its own queue would never end, so the work runs inline there.
    if (!s.running || on_core_thread()) {
        fn();
        return;
    }
    auto promise = std::make_shared<std::promise<void>>();
    auto future = promise->get_future();
    post_to_core([fn, promise] {
        try {
            fn();
            promise->set_value();
        } catch (...) {
            // Hands the exception to the waiting caller, where get() rethrows it; run_guarded does
            // not see it.
            promise->set_exception(std::current_exception());
        }
    });
    future.get();
}

void wake() {
    auto& s = state();
    {
        std::lock_guard<std::mutex> lk(s.mtx);
        if (s.wake_flag) return;
        s.wake_flag = true;
    }
    s.cv.notify_one();
}

namespace detail {

void run_guarded(const char* step, const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        log_core(1, "guarded", "[CORE] %s threw: %s", step, e.what());
    } catch (...) {
        log_core(1, "guarded", "[CORE] %s threw an unknown exception", step);
    }
}

void start_thread() {
    auto& s = state();
    {
        std::lock_guard<std::mutex> lk(s.mtx);
        // Reset before the thread exists, so it cannot overwrite the mark the new loop sets at its
        // end.
        s.loop_ended = false;
    }
    s.running = true;
    s.thread = std::thread(loop);
}

bool stop_thread() {
    auto& s = state();
    // The exchange lets one of several callers win and join. Call this from another thread, since
    // a thread cannot join itself.
    if (!s.running.exchange(false)) return false;
    s.cv.notify_all();
    if (s.thread.joinable()) s.thread.join();
    return true;
}

}  // namespace detail

}  // namespace core
