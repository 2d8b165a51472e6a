/*
 * Exercises a single event and an array of event flags, both by polling from one thread and with
 * waiters on threads of their own. A threaded case starts its waiter with std::async, spins in
 * until_asleep until the event counts it as asleep, and only then sets or resets the event. That
 * count is read under the event's own guard through the probe structs, so the order of the threads
 * does not rest on sleeping. A time-out of 0 polls, and the 30 second bounds tell a real wake-up
 * from the end of a one-minute wait.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "liball/std/qv_event.h"
#include "liball/std/qv_multi_event.h"

// Test access to the number of threads asleep in a wait, so threads are ordered without sleeps.
struct qv_event_probe {
    static int32_t sleepers(qv_event& e) {
        std::lock_guard<std::mutex> hold(e.guard);
        return e.sleepers;
    }
};
struct qv_multi_event_probe {
    static int32_t sleepers(qv_multi_event& e) {
        std::lock_guard<std::mutex> hold(e.guard);
        return e.sleepers;
    }
};

namespace {

using steady = std::chrono::steady_clock;
// Twice the 30 second bound that the tests check, so a wait that merely timed out cannot pass for
// a prompt release.
constexpr uint64_t long_wait_ms = 60000;

// Spins until at least n threads sleep in e, and gives up after 60 seconds so that a waiter that
// never blocks fails the check instead of hanging the run. Probe must be named by the caller,
// while Event is deduced from the argument.
template <typename Probe, typename Event>
void until_asleep(Event& e, int32_t n) {
    const auto give_up = steady::now() + std::chrono::seconds(60);
    while (Probe::sleepers(e) < n && steady::now() < give_up) std::this_thread::yield();
    ASSERT_EQ(Probe::sleepers(e), n);
}

}  // namespace

TEST(QvEvent, PollingConsumesAnAutoResetSignalButNotAManualOne) {
    qv_event automatic(true);
    EXPECT_FALSE(automatic.wait_event(0));
    automatic.set_event();
    EXPECT_TRUE(automatic.wait_event(0));
    EXPECT_FALSE(automatic.wait_event(0));

    // A manual-reset signal survives any number of successful waits and ends only with
    // reset_event.
    qv_event manual(false);
    manual.set_event();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(manual.wait_event(0));
    // With false as second argument the time-out counts in microseconds, so this is a wait of at
    // most 10 microseconds.
    EXPECT_TRUE(manual.wait_event(10, false));
    manual.reset_event();
    EXPECT_FALSE(manual.wait_event(0));
}

TEST(QvEvent, OneSetReleasesEveryCurrentWaiterAndLeavesAutoResetEventCleared) {
    qv_event e(true);
    auto waiter = [&] { return e.wait_event(long_wait_ms); };
    auto a = std::async(std::launch::async, waiter);
    auto b = std::async(std::launch::async, waiter);
    // Both threads must be asleep before the one set below, because a thread that arrived later
    // would find the event cleared again.
    until_asleep<qv_event_probe>(e, 2);
    const auto t0 = steady::now();
    e.set_event();
    EXPECT_TRUE(a.get());
    EXPECT_TRUE(b.get());
    EXPECT_LT(steady::now() - t0, std::chrono::seconds(30));
    // A wait that starts after the release finds the event cleared and runs into its time-out.
    EXPECT_FALSE(e.wait_event(20));
}

TEST(QvEvent, ResetWakesNobodyAndTimeOutsRunTheirFullLength) {
    qv_event e(true);
    auto waiter = std::async(std::launch::async, [&] {
        // The clock is read in the waiting thread just before the wait, so the measured time
        // covers the whole wait, with the reset falling in the middle of it.
        const auto t0 = steady::now();
        const bool got = e.wait_event(300);
        return std::make_pair(got, steady::now() - t0);
    });
    until_asleep<qv_event_probe>(e, 1);
    e.reset_event();
    const auto [got, waited] = waiter.get();
    EXPECT_FALSE(got);
    EXPECT_GE(waited, std::chrono::milliseconds(300));

    const auto t0 = steady::now();
    EXPECT_FALSE(e.wait_event(30000, false));  // microseconds
    EXPECT_GE(steady::now() - t0, std::chrono::microseconds(30000));
}

TEST(QvEvent, AssignmentTakesOnlyTheResetModeAndCounterIsTheOwners) {
    qv_event manual(false), target(true);
    manual.set_event();
    target = manual;  // target becomes manual-reset, but not signalled
    EXPECT_FALSE(target.wait_event(0));
    target.set_event();
    EXPECT_TRUE(target.wait_event(0));
    EXPECT_TRUE(target.wait_event(0));

    // True adds one to the count and false takes one away, and each call returns the new count: 1,
    // 2, then back to 1.
    EXPECT_EQ(target.count_wait_count(true), 1);
    EXPECT_EQ(target.count_wait_count(true), 2);
    EXPECT_EQ(target.count_wait_count(false), 1);
}

TEST(QvEvent, HugeTimeOutStillWakesOnSet) {
    qv_event e(true);
    // UINT64_MAX milliseconds do not fit into a 64-bit nanosecond clock, so a deadline made by
    // plain addition would overflow and could end the wait at once with false.
    auto waiter = std::async(std::launch::async, [&] { return e.wait_event(UINT64_MAX); });
    until_asleep<qv_event_probe>(e, 1);
    e.set_event();
    EXPECT_TRUE(waiter.get());
}

TEST(QvMultiEvent, WithoutFlagsNothingIsSetAndNothingWaits) {
    qv_multi_event e(0, true);
    EXPECT_FALSE(e.set_event(0));
    EXPECT_FALSE(e.set_event(-1));
    const auto t0 = steady::now();
    // With no flag to wait for, the call must return false at once instead of using up its minute.
    EXPECT_FALSE(e.wait_event(long_wait_ms, -1));
    EXPECT_LT(steady::now() - t0, std::chrono::seconds(30));
}

TEST(QvMultiEvent, IndexOutsideTheArrayMeansEveryFlag) {
    qv_multi_event e(3, true);
    // The valid indexes are 0 to 2, so these stand for below the range, just past its end and far
    // beyond it.
    for (int32_t all : {-1, 3, 100}) {
        EXPECT_TRUE(e.set_event(all));
        for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(e.wait_event(0, i)) << all << " " << i;
        // A flag found set stays set.
        EXPECT_TRUE(e.wait_event(0, 1));
        e.reset_event(all);
        for (int32_t i = 0; i < 3; ++i) EXPECT_FALSE(e.wait_event(0, i)) << all << " " << i;
    }
    e.set_event(1);
    e.reset_event(1);
    EXPECT_FALSE(e.wait_event(0, 1));
    e.set_event(2);
    e.init_array();
    EXPECT_FALSE(e.wait_event(0, 2));
    // Index 4 names a single flag only once the array has grown to five.
    e.resize(5).set_event(4);
    EXPECT_TRUE(e.wait_event(0, 4));
    e.resize(0);
    EXPECT_FALSE(e.set_event(0));
}

TEST(QvMultiEvent, WaiterOnOneFlagIgnoresOtherFlagsAndAutoResetNeedsASingleWaiter) {
    for (int32_t waiters : {1, 2}) {
        qv_multi_event e(3, true);
        // Waiters are registered by hand and are not derived from the sleeping threads: in the
        // second round two are registered although one thread waits.
        for (int32_t i = 0; i < waiters; ++i) e.count_wait_count(true);
        auto waiter = std::async(std::launch::async, [&] { return e.wait_event(long_wait_ms, 2); });
        until_asleep<qv_multi_event_probe>(e, 1);
        e.set_event(0);  // wakes the waiter, which must go back to sleep
        until_asleep<qv_multi_event_probe>(e, 1);
        e.set_event(2);
        EXPECT_TRUE(waiter.get());
        // With exactly one registered waiter the awaited flag is consumed; otherwise it stays for the others.
        EXPECT_EQ(e.wait_event(0, 2), waiters != 1) << waiters;
        // Flag 0 was not the awaited one, so waking the sleeper did not consume it.
        EXPECT_TRUE(e.wait_event(0, 0));
    }
}

TEST(QvMultiEvent, NegativeIndexWaitsForAnySet) {
    qv_multi_event e(2, true);
    // One registered waiter is what makes the release below clear flag 1.
    e.count_wait_count(true);
    auto waiter = std::async(std::launch::async, [&] { return e.wait_event(long_wait_ms, -1); });
    until_asleep<qv_multi_event_probe>(e, 1);
    e.set_event(1);
    EXPECT_TRUE(waiter.get());
    EXPECT_FALSE(e.wait_event(0, 1));    // cleared by the single waiter
    EXPECT_FALSE(e.wait_event(20, -1));  // nothing set since
}
