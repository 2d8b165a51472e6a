// The lock the order book is kept under: many threads at once each see the others' changes whole, and a waiter
// behind a holder that keeps it longer than the spin still gets it, only once it is let go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "src/core/adaptive_mutex.h"

namespace {

TEST(AdaptiveMutex, ThreadsAtOnceEachSeeTheOthersChangesWhole) {
    core::adaptive_mutex m;
    long long a = 0, b = 0;  // changed together: a reader under the lock never sees them apart
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    constexpr int k_threads = 6, k_rounds = 20000;
    for (int t = 0; t < k_threads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < k_rounds; ++i) {
                std::lock_guard g(m);
                if (a != b) torn = true;
                ++a;
                ++b;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(torn.load());
    EXPECT_EQ(a, static_cast<long long>(k_threads) * k_rounds);
    EXPECT_EQ(b, a);
}

TEST(AdaptiveMutex, AWaiterBehindALongHoldGetsTheLockOnlyOnceItIsLetGo) {
    core::adaptive_mutex m;
    std::atomic<bool> released{false}, got{false}, got_before_release{false};
    std::unique_lock hold(m);
    std::thread waiter([&] {
        std::lock_guard g(m);
        got_before_release = !released.load();
        got = true;
    });
    // Well past the spin: the waiter sleeps in the lock.
    std::this_thread::sleep_for(core::adaptive_mutex::spin_for * 40);
    EXPECT_FALSE(got.load());
    EXPECT_FALSE(m.try_lock()) << "held, yet taken again";
    released = true;
    hold.unlock();
    waiter.join();
    EXPECT_TRUE(got.load());
    EXPECT_FALSE(got_before_release.load());
}

}  // namespace
