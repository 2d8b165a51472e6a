// The timer thread on a real Asio steady timer and the period thread; timings are checked with bounds.
#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "liball/std/qv_period_thread.h"
#include "liball/std/qv_thread_final.h"
#include "liball/std/qv_timer_thread.h"
#include "tests/support/eventually.h"

using namespace std::chrono_literals;
using vlx_test::eventually;
using steady = std::chrono::steady_clock;

namespace {

struct counting_timer : qv_timer_thread {
    explicit counting_timer(uint32_t period) : qv_timer_thread(period) {}
    void timer_event(const boost::system::error_code& error) override {
        if (error == boost::asio::error::operation_aborted) {
            ++aborted;
        } else if (!error) {
            std::lock_guard<std::mutex> hold(mutex);
            times.push_back(steady::now());
            ++expired;
        }
        if (stop_from_event) stop_timer();
        if (restart_from_event) start_timer(expired % 2 ? 3 : 4);
        if (throw_from_event) throw std::runtime_error("event failed");
    }
    // The shortest gap between two expiries from the n-th on.
    std::chrono::nanoseconds shortest_gap(size_t from) {
        std::lock_guard<std::mutex> hold(mutex);
        std::chrono::nanoseconds shortest = std::chrono::hours(1);
        for (size_t i = from + 1; i < times.size(); ++i) shortest = std::min(shortest, times[i] - times[i - 1]);
        return shortest;
    }
    std::atomic<int> expired{0}, aborted{0};
    std::atomic<bool> stop_from_event{false}, throw_from_event{false}, restart_from_event{false};
    std::mutex mutex;
    std::vector<steady::time_point> times;
};

struct counting_period : qv_period_thread {
    void periodicalWork() override {
        ++calls;
        if (stop_from_work) stop();
        if (restart_from_work) start(calls % 2 ? 2 : 3);
    }
    bool deinit() override {
        ++deinits;
        return true;
    }
    std::atomic<int> calls{0}, deinits{0};
    std::atomic<bool> stop_from_work{false}, restart_from_work{false};
};

}  // namespace

TEST(TimerThread, FiresPerPeriodReArmsAndStops) {
    qv_thread_final<counting_timer> timer(20);
    EXPECT_TRUE(timer.is_running());
    ASSERT_TRUE(eventually([&] { return timer.expired.load() >= 5; }));
    // A steady timer never fires early: the period runs from the end of one event to the next expiry.
    EXPECT_GE(timer.shortest_gap(0), 19ms);
    EXPECT_TRUE(timer.start_timer(20));  // the same period: nothing changes
    EXPECT_EQ(timer.aborted.load(), 0);

    // A wait that is surely pending (one minute) ends aborted when re-armed, and the new period follows.
    qv_thread_final<counting_timer> rearmed(60000);
    EXPECT_TRUE(rearmed.start_timer(5));
    ASSERT_TRUE(eventually([&] { return rearmed.expired.load() >= 5; }));
    EXPECT_EQ(rearmed.aborted.load(), 1);
    EXPECT_GE(rearmed.shortest_gap(0), 4ms);

    const auto asked = steady::now();
    EXPECT_TRUE(timer.start_timer(0));
    EXPECT_LT(steady::now() - asked, 1000ms);
    EXPECT_FALSE(timer.is_running());
    const int stopped_at = timer.expired.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(timer.expired.load(), stopped_at);

    EXPECT_TRUE(timer.start_timer(5));  // starts a new timer thread
    ASSERT_TRUE(eventually([&] { return timer.expired.load() > stopped_at; }));
}

TEST(TimerThread, AStopFromTheEventReturnsAndAnExceptionDoesNotEndTheTimer) {
    qv_thread_final<counting_timer> throwing(5);
    throwing.throw_from_event = true;
    ASSERT_TRUE(eventually([&] { return throwing.expired.load() >= 3; }));
    EXPECT_TRUE(throwing.is_running());

    qv_thread_final<counting_timer> timer(0);
    timer.stop_from_event = true;
    EXPECT_TRUE(timer.start_timer(5));
    ASSERT_TRUE(eventually([&] { return !timer.is_running(); }, 2000ms));
    EXPECT_EQ(timer.expired.load(), 1);

    const auto slow_start = steady::now();
    {
        qv_thread_final<counting_timer> long_period(60000);  // destroyed in the middle of a one-minute wait
        EXPECT_TRUE(long_period.is_running());
    }
    EXPECT_LT(steady::now() - slow_start, 1000ms);
}

TEST(PeriodThread, WorksAtOnceThenPerPeriodAndStopsMidWait) {
    qv_thread_final<counting_period> worker;
    EXPECT_TRUE(worker.start(1000));
    ASSERT_TRUE(eventually([&] { return worker.calls.load() == 1; }, 500ms));  // at once, not after a period
    const auto asked = steady::now();
    EXPECT_TRUE(worker.stop());
    EXPECT_LT(steady::now() - asked, 200ms);
    EXPECT_FALSE(worker.running());
    EXPECT_EQ(worker.calls.load(), 1);
    EXPECT_EQ(worker.deinits.load(), 1);

    EXPECT_TRUE(worker.start(5));
    ASSERT_TRUE(eventually([&] { return worker.calls.load() >= 5; }));
    worker.stop_from_work = true;  // a stop from its own thread returns and the thread ends
    ASSERT_TRUE(eventually([&] { return !worker.running(); }, 2000ms));
    EXPECT_EQ(worker.deinits.load(), 2);
}

TEST(TimerThread, AStopWinsOverEventsThatReArmTheTimer) {
    for (int round = 0; round < 5; ++round) {
        auto timer = std::make_unique<qv_thread_final<counting_timer>>(0);
        timer->restart_from_event = true;
        timer->start_timer(3);
        ASSERT_TRUE(eventually([&] { return timer->expired.load() >= 3; }));
        const auto asked = steady::now();
        timer.reset();  // stops and joins although every event asks for a new period
        EXPECT_LT(steady::now() - asked, 2000ms);
    }
}

TEST(PeriodThread, AStopWinsOverWorkThatRestartsTheThread) {
    for (int round = 0; round < 5; ++round) {
        qv_thread_final<counting_period> worker;
        worker.restart_from_work = true;
        worker.start(2);
        ASSERT_TRUE(eventually([&] { return worker.calls.load() >= 3; }));
        const auto asked = steady::now();
        EXPECT_TRUE(worker.stop());
        EXPECT_LT(steady::now() - asked, 2000ms);
        EXPECT_FALSE(worker.running());
    }
}
