/*
 * Drives the real core thread through start, stop, post_to_core and run_sync, with callbacks in
 * tick_steps taking the place of the periodic work. Tests wait for the thread through promises and
 * synchronous calls rather than sleeps. An exception in posted work or a tick is logged to the
 * host, while one in run_sync goes back to the caller. Steps and host are process-wide: steps are
 * set before start, and the thread is stopped before either is cleared.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "src/core/core_events.h"
#include "src/core/core_start.h"
#include "src/core/core_thread.h"
#include "src/core/thread_language.h"
#include "tests/src/core/view_host.h"

namespace {

class CoreThread : public ::testing::Test {
protected:
    void SetUp() override { core::set_host(&host); }
    void TearDown() override {
        // The thread goes first: its closing log line still needs the host, and the steps should
        // not change under it.
        core::stop();
        core::set_tick_steps({});
        core::set_host(nullptr);
    }
    // Runs fn on the core thread and waits for it.
    void on_core(const std::function<void()>& fn) { core::run_sync(fn); }
    vlx_test::view_host host;
};

TEST_F(CoreThread, FirstTurnRunsPostedWorkFastTickAndSlowChain) {
    std::vector<std::string> order;
    std::mutex m;
    std::promise<void> done;
    // The baselines step runs again on later turns, but a promise can be set only once; a second
    // set_value would throw.
    std::atomic<bool> signalled{false};
    auto note = [&](const char* what) {
        std::lock_guard<std::mutex> lk(m);
        order.push_back(what);
    };
    core::tick_steps t;
    t.target_poll = [&] { note("target"); };
    t.mt_target_poll = [&] { note("mt"); };
    t.test_hooks = [&] { note("hooks"); };
    t.protection_baselines = [&] {
        note("baselines");
        if (!signalled.exchange(true)) done.set_value();
    };
    core::set_tick_steps(t);
    core::start();
    core::post_to_core([&] { note("posted"); });  // queued before the first turn
    done.get_future().wait();
    core::stop();
    std::lock_guard<std::mutex> lk(m);
    // The posted work may land before or after the first turn started; the ticks keep their order either way.
    std::vector<std::string> ticks;
    for (auto& o : order)
        if (o != "posted") ticks.push_back(o);
    // done is set right after the fourth note, so one full chain is certain; further turns may
    // have added more.
    ASSERT_GE(ticks.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(ticks.begin(), ticks.begin() + 4),
              (std::vector<std::string>{"target", "mt", "hooks", "baselines"}));
    EXPECT_EQ(std::count(order.begin(), order.end(), "posted"), 1);
    EXPECT_EQ(host.count("[CORE] core thread started"), 1);
    EXPECT_EQ(host.count("[CORE] core thread stopped"), 1);
}

TEST_F(CoreThread, ThrowingUnitsAreLoggedAndTheNextOnesRun) {
    core::tick_steps t;
    std::atomic<int> after{0};
    // An int is no std::exception, so there is no text to log and it is reported as unknown.
    t.test_hooks = [] { throw 42; };
    t.subscriptions_poll = [&] { ++after; };
    core::set_tick_steps(t);
    core::start();
    std::atomic<bool> second{false};
    std::promise<void> done;
    core::post_to_core([] { throw std::runtime_error("x"); });
    core::post_to_core([&] {
        second = true;
        done.set_value();
    });
    done.get_future().wait();
    // done is set from inside a posted unit, before that unit has returned, so an empty
    // synchronous call waits for the thread once more.
    on_core([] {});
    EXPECT_TRUE(second);
    EXPECT_EQ(host.count("[CORE] posted work threw: x"), 1);
    EXPECT_GE(host.count("[CORE] test hooks threw an unknown exception"), 1);
    EXPECT_GE(after.load(), 1);
}

TEST_F(CoreThread, RunSyncRethrowsAndRunsInlineOnTheCoreThread) {
    core::start();
    EXPECT_THROW(core::run_sync([] { throw std::logic_error("bad"); }), std::logic_error);
    // The caller got the exception, so it is not logged as well.
    EXPECT_EQ(host.count("[CORE] posted work threw: bad"), 0);
    bool inner = false;
    core::run_sync([&] {
        EXPECT_TRUE(core::on_core_thread());
        core::run_sync([&] { inner = true; });  // no deadlock: runs inline
    });
    EXPECT_TRUE(inner);
    EXPECT_FALSE(core::on_core_thread());
}

TEST_F(CoreThread, PostFromCoreThreadRunsNextTurnAndNotInline) {
    core::start();
    std::promise<void> later;
    std::vector<int> seq;
    // The nested post is queued until this unit has returned, so 1 lands before 2; run inline it
    // would give 2, 1. The promise also orders both writes before the read below, so seq needs no
    // lock.
    core::run_sync([&] {
        core::post_to_core([&] {
            seq.push_back(2);
            later.set_value();
        });
        seq.push_back(1);
    });
    later.get_future().wait();
    EXPECT_EQ(seq, (std::vector<int>{1, 2}));
}

TEST_F(CoreThread, NotRunningRunsInlineAndExceptionsReachCaller) {
    ASSERT_FALSE(core::running());
    bool ran = false;
    // Inline means finished on return, so a plain bool is enough.
    core::post_to_core([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_THROW(core::post_to_core([] { throw std::runtime_error("y"); }), std::runtime_error);
    core::post_to_core(nullptr);
}

TEST_F(CoreThread, PostedWorkCarriesThePostersLanguage) {
    core::start();
    int core_lang_before = -2, seen = -2, core_lang_after = -2;
    core::run_sync([&] { core_lang_before = i18n::detail::t_lang; });
    {
        i18n::lang_scope fr(2);  // French
        // The work throws on purpose: the core thread must get its own language back even when the
        // borrowed one is left through an exception.
        EXPECT_THROW(core::run_sync([&] {
                         seen = i18n::detail::t_lang;
                         throw std::runtime_error("z");
                     }),
                     std::runtime_error);
    }
    core::run_sync([&] { core_lang_after = i18n::detail::t_lang; });
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(core_lang_before, core_lang_after);
}

TEST_F(CoreThread, WorkQueuedAtStopRunsBeforeTheThreadEnds) {
    core::start();
    std::atomic<int> ran{0};
    std::promise<void> gate;
    // std::function needs work that can be copied and a plain future cannot be, hence the shared
    // one.
    auto gate_f = gate.get_future().share();
    core::post_to_core([gate_f] { gate_f.wait(); });
    for (int i = 0; i < 5; ++i) core::post_to_core([&] { ++ran; });
    // The gated unit holds the core thread, keeping the five units queued behind it. stop waits
    // for that thread to end, so calling it from here before the gate opens would hang.
    std::thread stopper([] { core::stop(); });
    gate.set_value();
    stopper.join();
    EXPECT_EQ(ran.load(), 5);
}

TEST_F(CoreThread, RunSyncCallersNeverHangAcrossStop) {
    core::start();
    std::atomic<int> done{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([&] {
            // These 1600 calls race with stop: some are served by the core thread, and those made
            // once it is down run inline. A caller left waiting for a thread that has ended would
            // hang the join below.
            for (int k = 0; k < 200; ++k) core::run_sync([] {});
            ++done;
        });
    std::this_thread::yield();
    core::stop();
    for (auto& c : callers) c.join();
    EXPECT_EQ(done.load(), 8);
}

// The throttle measures ten seconds on its own clock (steady in the service): a check runs once that much time has
// passed, and at once when the clock reads earlier than the last check, as a wall clock set back would.
TEST_F(CoreThread, AccountProtectionIsCheckedAtMostEveryTenSecondsAndAClockSetBackNeverStallsIt) {
    std::atomic<long long> now{1'000'000'000};
    // Equal to the clock at the start, so no check is due in the first turns.
    std::atomic<long long> last{now.load()};
    std::atomic<int> checks{0};
    std::atomic<int> chains{0};
    std::promise<void> enough;
    core::tick_steps t;
    t.clock_ms = [&] { return now.load(); };
    t.account_last_check_ms = [&] { return last.load(); };
    t.check_account_protection = [&] {
        ++checks;
        last = now.load();
    };
    t.protection_baselines = [&] {
        ++chains;
        // The clock moves three turns apart, which leaves turns for a due check before the next
        // move. 9999 ms gives none; one more makes 10000 and gives the first check, which sets
        // last to now. The step back then puts the clock before last and gives the second.
        if (chains == 3) now += 9'999;      // not yet
        if (chains == 6) now += 1;          // ten seconds since the last check: one check
        if (chains == 9) now -= 3'600'000;  // the clock is set back an hour: checked at once
        if (chains == 12) enough.set_value();
    };
    core::set_tick_steps(t);
    core::start();
    enough.get_future().wait();
    core::stop();
    EXPECT_EQ(checks.load(), 2);
}

TEST_F(CoreThread, StartTwiceStartsOneThreadAndStopTwiceIsHarmless) {
    core::start();
    core::start();
    core::stop();
    core::stop();
    // The thread logs one line at each end, so a second thread would show as a count of 2.
    EXPECT_EQ(host.count("[CORE] core thread started"), 1);
    EXPECT_EQ(host.count("[CORE] core thread stopped"), 1);
    EXPECT_FALSE(core::running());
}

}  // namespace
