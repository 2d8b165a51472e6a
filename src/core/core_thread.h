#pragma once
// The core thread: the one thread that owns the copying engine. Other threads post work to it, run work on it and
// wait, or wake it after filling a queue that its fast tick drains.
#include <functional>

namespace core {

// The polls and periodic steps that the subsystems contribute, in the order the thread runs them. A subsystem that
// is not present in this session leaves its entry empty and the thread skips it.
struct tick_steps {
    // Fast tick, every 10 ms or at once after a wake.
    std::function<void()> target_poll;  // only while the IB target facade exists
    std::function<void()> ib_sources_poll;
    std::function<void()> api_server_poll;
    std::function<void()> signal_output_poll;
    std::function<void()> signal_input_poll;
    std::function<void()> mt_target_poll;
    // Slow chain, every 500 ms.
    std::function<void()> test_hooks;
    std::function<void()> subscriptions_poll;
    std::function<long long()> account_last_check_ms;  // the master login's account buffers, on clock_ms's clock
    std::function<void()> check_account_protection;
    std::function<void()> account_snapshot;  // the IB target facade's steps
    std::function<void()> target_links;
    std::function<void()> master_account_check;
    std::function<void()> uid_block_retry;  // while no uid block is reserved, once a minute
    std::function<void()> position_comparison;
    std::function<void()> protection_baselines;
    // The clock of the account-protection throttle; empty: steady_ms(). Tests give their own.
    std::function<long long()> clock_ms;
};

// Milliseconds of the steady clock: the clock of time-outs and throttles, which a wall clock set back never stalls.
long long steady_ms();

// Installs the steps; takes effect from the next tick.
void set_tick_steps(tick_steps steps);

bool running();
bool on_core_thread();
void post_to_core(std::function<void()> fn);
void run_sync(const std::function<void()>& fn);
void wake();

// The thread itself (used by start and stop).
namespace detail {
void start_thread();
bool stop_thread();  // false when it was not running
void run_guarded(const char* step, const std::function<void()>& fn);
}  // namespace detail

}  // namespace core
