// Worker and message-queue threads and their map, with real threads: start, stop, pause, the hooks' timing
// against construction and destruction, and stops asked from the thread's own hook.
#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "liball/std/qv_msg_queue_thread.h"
#include "liball/std/qv_msg_queue_thread_map.h"
#include "liball/std/qv_ns_thread.h"
#include "liball/std/qv_thread_final.h"
#include "liball/std/qv_timeout_partial_sleep.h"
#include "liball/std/qv_worker_thread.h"
#include "tests/support/eventually.h"

using namespace std::chrono_literals;
using vlx_test::eventually;

namespace {

// core runs until asked to stop; the hooks count their calls.
struct loop_worker : qv_worker_thread {
    using qv_worker_thread::qv_worker_thread;
    std::atomic<int> inits{0}, cores{0}, deinits{0};
    bool init() override {
        ++inits;
        return true;
    }
    void core() override {
        ++cores;
        while (!stopping()) {
            check_paused();
            std::this_thread::sleep_for(1ms);
        }
    }
    bool deinit() override {
        ++deinits;
        return true;
    }
};

struct anchor_probe : qv_worker_thread_pool_anchor {
    std::atomic<qv_worker_thread*> last{nullptr};
    void worker_finished(qv_worker_thread* w) override { last = w; }
};

// The hooks see a member that the constructor body sets only after a while: a thread started by a base
// constructor would run them before it, or run the base's hooks instead.
struct slow_built_worker : qv_worker_thread {
    slow_built_worker() : qv_worker_thread(nullptr, true, "slow") {
        std::this_thread::sleep_for(30ms);
        ready = "built";
    }
    bool init() override {
        seen_in_init = ready;
        return true;
    }
    void core() override {
        // Reads members of this class until the stop: after they are gone, ASan would report it.
        while (!stopping()) {
            for (int v : data) sum += v;
            std::this_thread::sleep_for(100us);
        }
    }
    std::string ready;
    std::string seen_in_init;
    std::vector<int> data = std::vector<int>(64, 1);
    std::atomic<long> sum{0};
};

// Records the messages it handles. A message of type 1 makes the thread end by itself; type 2 blocks it in
// process_event until `release` is set.
struct recorder : qv_msg_queue_thread {
    explicit recorder(bool start = false) : qv_msg_queue_thread(start, "recorder") {}
    void process_event(std::shared_ptr<qv_event_msg> m) override {
        if (m->type == 1) stop();
        if (m->type == 2) {
            blocked = true;
            while (!release) std::this_thread::sleep_for(1ms);
            blocked = false;
            release = false;
        }
        std::lock_guard<std::mutex> hold(mutex);
        seen.push_back(m->wparam);
    }
    std::vector<int64_t> taken() {
        std::lock_guard<std::mutex> hold(mutex);
        return seen;
    }
    std::mutex mutex;
    std::vector<int64_t> seen;
    std::atomic<bool> blocked{false};
    std::atomic<bool> release{false};
};

bool push(qv_msg_queue_thread& t, int64_t value, int32_t type = 0) {
    qv_event_msg m;
    m.wparam = value;
    m.type = type;
    return t.push_event(m);
}

// Pauses the thread while it is inside process_event, so that it is surely held by the pause afterwards (a thread
// paused while it waits for a message would handle one more).
void pause_between_messages(recorder& t, bool drop) {
    ASSERT_TRUE(push(t, -1, 2));
    ASSERT_TRUE(eventually([&] { return t.blocked.load(); }));
    t.pause(drop);
    t.release = true;
    ASSERT_TRUE(eventually([&] { return !t.blocked.load(); }));
}

}  // namespace

TEST(WorkerThread, StartStopAndWaitAnswersWhetherTheEndWasReported) {
    anchor_probe anchor;
    qv_thread_final<loop_worker> worker(&anchor, false, "w");
    EXPECT_FALSE(worker.running());
    EXPECT_TRUE(worker.stop_and_wait(1000));  // never started
    EXPECT_FALSE(worker.pause());
    EXPECT_FALSE(worker.is_paused());

    EXPECT_TRUE(worker.start());
    EXPECT_TRUE(worker.running());
    ASSERT_TRUE(eventually([&] { return worker.cores.load() == 1; }));
    EXPECT_TRUE(worker.pause());
    EXPECT_TRUE(worker.pause());
    EXPECT_TRUE(worker.resume());

    EXPECT_TRUE(worker.stop_and_wait(0));  // only asks: answers at once
    EXPECT_TRUE(worker.stopping());
    EXPECT_FALSE(worker.stop_and_wait(2000));  // the end was reported in time
    EXPECT_FALSE(worker.running());            // and the run has released itself
    EXPECT_EQ(worker.deinits.load(), 1);
    EXPECT_EQ(anchor.last.load(), &worker);

    // A worker can run again; a stop reaches it even while paused.
    EXPECT_TRUE(worker.start());
    EXPECT_FALSE(worker.stopping());
    ASSERT_TRUE(eventually([&] { return worker.cores.load() == 2; }));
    worker.pause();
    EXPECT_FALSE(worker.stop_and_wait(2000));
    EXPECT_EQ(worker.inits.load(), 2);
}

TEST(WorkerThread, ARunThatThrowsEndsWithoutReportingItsEnd) {
    struct throwing : loop_worker {
        using loop_worker::loop_worker;
        bool init() override { throw std::runtime_error("init failed"); }
    };
    anchor_probe anchor;
    qv_thread_final<throwing> worker(&anchor, true, "t");
    ASSERT_TRUE(eventually([&] { return !worker.running(); }));
    EXPECT_EQ(worker.cores.load(), 0);
    EXPECT_EQ(worker.deinits.load(), 0);
    EXPECT_EQ(anchor.last.load(), nullptr);
    EXPECT_TRUE(worker.stop_and_wait(50));
}

TEST(WorkerThread, HooksNeverRunOnAHalfBuiltOrHalfDestroyedObject) {
    for (int round = 0; round < 3; ++round) {
        auto worker = std::make_unique<qv_thread_final<slow_built_worker>>();
        ASSERT_TRUE(eventually([&] { return worker->sum.load() > 0; }));
        EXPECT_EQ(worker->seen_in_init, "built");
        worker.reset();  // stops and joins before the vector and the strings go
    }
}

TEST(WorkerThread, AStopAskedFromTheThreadsOwnHookReturns) {
    struct self_stopping : qv_worker_thread {
        using qv_worker_thread::qv_worker_thread;
        std::atomic<int> answer{-1};
        void core() override { answer = stop_and_wait(4294967295ULL) ? 1 : 0; }
    };
    qv_thread_final<self_stopping> worker(nullptr, true, "self");
    ASSERT_TRUE(eventually([&] { return !worker.running(); }, 2000ms));
    EXPECT_EQ(worker.answer.load(), 1);
    EXPECT_TRUE(worker.stopping());
}

TEST(MsgQueueThread, PauseDropsOrQueuesAndResumeDeliversInOrderOrDiscards) {
    qv_thread_final<recorder> never(false);
    EXPECT_FALSE(push(never, 1));  // no thread runs

    qv_thread_final<recorder> t(true);
    ASSERT_TRUE(t.running());
    ASSERT_TRUE(push(t, 1));
    ASSERT_TRUE(eventually([&] { return t.taken().size() == 1; }));

    // Paused with drop: refused.
    pause_between_messages(t, true);
    EXPECT_FALSE(push(t, 99));
    // Paused without drop: queued until the resume, then handled in order.
    EXPECT_TRUE(t.pause(false));
    ASSERT_TRUE(push(t, 2));
    ASSERT_TRUE(push(t, 3));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(t.taken(), (std::vector<int64_t>{1, -1}));
    EXPECT_EQ(t.queue.queue_size(), 2);
    EXPECT_TRUE(t.resume(false));
    ASSERT_TRUE(eventually([&] { return t.taken().size() == 4; }));
    EXPECT_EQ(t.taken(), (std::vector<int64_t>{1, -1, 2, 3}));

    // resume(true) drops what was queued during the pause.
    pause_between_messages(t, false);
    push(t, 6);
    push(t, 7);
    EXPECT_TRUE(t.resume(true));
    push(t, 8);
    ASSERT_TRUE(eventually([&] { return t.taken().size() == 6; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(t.taken(), (std::vector<int64_t>{1, -1, 2, 3, -1, 8}));

    // A thread waiting for a message when paused handles one more before the pause holds it.
    EXPECT_TRUE(t.pause(false));
    ASSERT_TRUE(push(t, 9));
    ASSERT_TRUE(eventually([&] { return t.taken().size() == 7; }));
    EXPECT_TRUE(t.resume(false));

    EXPECT_FALSE(t.stop_and_wait(2000));
    EXPECT_FALSE(push(t, 10));
    // Started again, it takes and delivers messages again.
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(push(t, 11));
    ASSERT_TRUE(eventually([&] { return t.taken().size() == 8; }));
}

TEST(MsgQueueThreadMap, KeyZeroReachesEveryThread) {
    qv_msg_queue_thread_map map;
    EXPECT_FALSE(map.stop(0, 5));
    EXPECT_EQ(map.running(0), 0);
    std::vector<recorder*> threads;
    for (uint64_t key = 1; key <= 3; ++key) {
        auto* t = new qv_thread_final<recorder>(true);
        threads.push_back(t);
        map.add(key, t);
    }
    EXPECT_EQ(map.running(0), 3);
    EXPECT_EQ(map.running(2), 1);
    EXPECT_EQ(map.running(7), 0);
    qv_event_msg m;
    m.wparam = 42;
    EXPECT_EQ(map.push_event(m, 0), 3);
    EXPECT_EQ(map.push_event(m, 2), 1);
    EXPECT_EQ(map.push_event(m, 9), 0);
    ASSERT_TRUE(eventually([&] { return threads[1]->taken().size() == 2; }));
    EXPECT_EQ(map.pause(0, true), 3);
    EXPECT_EQ(map.push_event(m, 0), 0);
    EXPECT_EQ(map.resume(0, false), 3);
    EXPECT_EQ(map.pause(9, true), 0);

    EXPECT_FALSE(map.stop(3, 2000));  // one thread, its end reported in time
    EXPECT_EQ(map.running(0), 2);
    EXPECT_TRUE(map.stop(0, 2000));  // the others, asked together
    EXPECT_EQ(map.running(0), 0);
}

TEST(MsgQueueThreadMap, StopOfAllPollsInTwoMillisecondSteps) {
    qv_msg_queue_thread_map map;
    std::vector<recorder*> threads;
    for (uint64_t key = 1; key <= 3; ++key) {
        threads.push_back(new qv_thread_final<recorder>(true));
        map.add(key, threads.back());
    }
    // Threads that end by themselves read as not running at once: nobody has joined them yet.
    qv_event_msg quit;
    quit.type = 1;
    EXPECT_EQ(map.push_event(quit, 0), 3);
    ASSERT_TRUE(eventually([&] { return map.running(0) == 0; }));
    EXPECT_TRUE(map.stop(0, 5));
    EXPECT_EQ(map.running(0), 0);

    // A thread that does not end: false after about 6 ms (three steps of 2 ms for a total of 5).
    for (recorder* t : threads) t->start();
    qv_event_msg block;
    block.type = 2;
    EXPECT_EQ(map.push_event(block, 2), 1);
    ASSERT_TRUE(eventually([&] { return threads[1]->queue.queue_size() == 0; }));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(map.stop(0, 5));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 6ms);
    ASSERT_TRUE(eventually([&] { return map.running(0) == 1; }));
    threads[1]->release = true;
    EXPECT_TRUE(map.stop(0, 2000));
}

TEST(ThreadHelpers, PartialSleepJoinAndPriorityNames) {
    qv_timeout_partial_sleep sleep{true, 5, 2};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(sleep.run());
    EXPECT_TRUE(sleep.run());
    EXPECT_FALSE(sleep.run());
    EXPECT_EQ(sleep.remaining, 1u);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 6ms);
    qv_timeout_partial_sleep nothing{true, 0, 2};
    EXPECT_FALSE(nothing.run());
    qv_timeout_partial_sleep no_step{true, 10, 0};
    EXPECT_FALSE(no_step.run());

    EXPECT_TRUE(qv_ns_thread::thread_join(nullptr, 10));
    std::atomic<bool> go{false};
    boost::thread sleeper([&go] {
        while (!go) std::this_thread::sleep_for(1ms);
    });
    EXPECT_FALSE(qv_ns_thread::thread_join(&sleeper, 5));  // still running after 5 ms
    go = true;
    // Joined without a limit; once the process is down to one thread there is nothing left to join.
    EXPECT_TRUE(qv_ns_thread::thread_join(&sleeper, 0));
    if (sleeper.joinable()) sleeper.join();
    EXPECT_TRUE(qv_ns_thread::thread_join(&sleeper, 5));
    EXPECT_EQ(qv_ns_thread::priority_to_str(0).str(), "realtime");
    EXPECT_EQ(qv_ns_thread::priority_to_str(3).str(), "normal");
    EXPECT_EQ(qv_ns_thread::priority_to_str(5).str(), "idl");
    EXPECT_EQ(qv_ns_thread::priority_to_str(6).str(), "unknown");
    EXPECT_EQ(qv_ns_thread::priority_to_str(-1).str(), "unknown");
}
