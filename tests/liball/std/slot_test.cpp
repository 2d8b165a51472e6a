#include "liball/std/slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

using answer_fn = std::function<int()>;

// A shared value whose destruction reads the slot it was held in: it deadlocks when a slot destroys a replaced
// value under its lock.
std::shared_ptr<int> reading_on_destruction(slot<std::shared_ptr<int>>& s, std::atomic<int>& destroyed) {
    return std::shared_ptr<int>(new int(1), [&s, &destroyed](int* p) {
        (void)s.get();
        ++destroyed;
        delete p;
    });
}

}  // namespace

TEST(Slot, AnswersEmptyUntilInstalledAndAfterReset) {
    slot<answer_fn> fn;
    EXPECT_FALSE(fn.get());
    fn.install([] { return 7; });
    ASSERT_TRUE(fn.get());
    EXPECT_EQ(fn.get()(), 7);
    fn.reset();
    EXPECT_FALSE(fn.get());

    slot<std::shared_ptr<const int>> object;
    EXPECT_EQ(object.get(), nullptr);
    object.install(std::make_shared<const int>(3));
    EXPECT_EQ(*object.get(), 3);
    object.install(nullptr);
    EXPECT_EQ(object.get(), nullptr);

    slot<std::shared_ptr<const int>> made_with(std::make_shared<const int>(5));
    EXPECT_EQ(*made_with.get(), 5);
    made_with.reset();
    EXPECT_EQ(made_with.get(), nullptr);
}

// The call runs outside the lock: an install completes while a call is in progress, and that call keeps the value
// it started with.
TEST(Slot, InstallDuringACallNeitherWaitsForItNorChangesIt) {
    slot<answer_fn> fn;
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    fn.install([&, released] {
        entered.set_value();
        released.wait();
        return 1;
    });
    auto running = std::async(std::launch::async, [&] { return fn.get()(); });
    entered.get_future().wait();

    auto installing = std::async(std::launch::async, [&] { fn.install([] { return 2; }); });
    ASSERT_EQ(installing.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "install waited for a running call";
    EXPECT_EQ(fn.get()(), 2);
    release.set_value();
    EXPECT_EQ(running.get(), 1);
}

TEST(Slot, ReplacedValueIsDestroyedOutsideTheLock) {
    slot<std::shared_ptr<int>> s;
    std::atomic<int> destroyed{0};
    const auto through = [&](const char* how, const std::function<void()>& replace) {
        s.install(reading_on_destruction(s, destroyed));
        const int before = destroyed.load();
        auto done = std::async(std::launch::async, replace);
        ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready) << how << " deadlocked";
        EXPECT_EQ(destroyed.load(), before + 1) << how;
    };
    through("install", [&] { s.install(nullptr); });
    through("reset", [&] { s.reset(); });
    through("update", [&] { s.update([](std::shared_ptr<int>& held) { held = std::make_shared<int>(2); }); });
    s.reset();
}

// Readers call whatever is installed while another thread keeps replacing it; under the sanitizers a call through a
// function whose state was freed, or a torn copy, fails the test.
TEST(Slot, ReadersCallSafelyWhileAnotherThreadInstalls) {
    slot<answer_fn> fn;
    std::atomic<bool> stop{false};
    std::atomic<long> wrong{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const auto f = fn.get();
                const int v = f ? f() : 0;
                if (v < 0 || v >= 1000) ++wrong;
            }
        });
    for (int i = 0; i < 1000; ++i) {
        // Each function owns its state, freed as soon as it is replaced and no reader holds a copy.
        auto state = std::make_shared<std::vector<int>>(64, i);
        fn.install([state] { return state->back(); });
        if (i % 100 == 0) fn.reset();
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Copy-on-write changes from several threads lose none, and a reader keeps the struct it took.
TEST(Slot, ChangesOfACopyFromSeveralThreadsAreAllKept) {
    struct counters {
        int a = 0;
        int b = 0;
    };
    slot<std::shared_ptr<const counters>> s;
    change_copy(s, [](counters& c) { c.b = 1; });  // from the default struct while none is held
    const auto taken = s.get();
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                change_copy(s, [](counters& c) {
                    ++c.a;
                    c.b += 2;
                });
        });
    for (auto& t : writers) t.join();
    EXPECT_EQ(s.get()->a, 2000);
    EXPECT_EQ(s.get()->b, 4001);
    EXPECT_EQ(taken->a, 0);
    EXPECT_EQ(taken->b, 1);
}
