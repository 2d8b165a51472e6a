/*
 * Checks that a thread's number is nonzero, stays the same between calls and differs between
 * threads, and that the naming calls leave the name known to the system as it was.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <future>
#include <set>
#include <thread>

#include "liball/std/qv_thread_name.h"

TEST(QvThreadId, NumbersAreStablePerThreadAndDistinctBetweenLiveThreads) {
    const uint64_t mine = qv_thread_id::id();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(mine, qv_thread_id::id());
    EXPECT_EQ(mine, qv_thread_id::hash_id());

    // Both threads stay alive until both have read their number, so the numbers cannot be reused.
    std::promise<void> release;
    std::shared_future<void> go = release.get_future().share();
    auto number = [go] {
        const uint64_t n = qv_thread_id::id();
        EXPECT_EQ(n, qv_thread_id::hash_id());
        return n;
    };
    auto a = std::async(std::launch::async, [&] {
        auto n = number();
        go.wait();
        return n;
    });
    auto b = std::async(std::launch::async, [&] {
        auto n = number();
        go.wait();
        return n;
    });
    release.set_value();
    // The set drops duplicates, so three entries mean that the test's own thread and the two
    // helpers all had different numbers.
    std::set<uint64_t> seen{mine, a.get(), b.get()};
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.count(0), 0u);
}

// A default-constructed std::thread::id belongs to no thread, and 0 is kept for it.
TEST(QvThreadId, ThreadWithoutIdentityIsZero) { EXPECT_EQ(qv_thread_id::id_of(std::thread::id()), 0u); }

TEST(QvThreadName, NamingLeavesTheSystemThreadNameAlone) {
    char before[64] = {};
    ASSERT_EQ(pthread_getname_np(pthread_self(), before, sizeof before), 0);
    // The calls cover a zero and a nonzero number as well as a null name; the system name is
    // compared once after all of them.
    qv::set_thread_name(gtstring<char>("core"), 0);
    qv::set_thread_name(gtstring<char>("core"), 42);
    qv::set_thread_name_a("writer", 0);
    qv::set_thread_name_a(nullptr, 42);
    _qv_set_thread_name(0, "x");
    char after[64] = {};
    ASSERT_EQ(pthread_getname_np(pthread_self(), after, sizeof after), 0);
    EXPECT_STREQ(before, after);
}
