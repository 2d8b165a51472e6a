// Event messages, the message pool and the blocking event queue, with real threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "liball/std/qv_event_msg.h"
#include "liball/std/qv_event_queue.h"
#include "tests/support/eventually.h"

using namespace std::chrono_literals;
using vlx_test::eventually;

namespace {

using queue_t = qv_event_queue<qv_event_msg>;

}  // namespace

TEST(EventMsg, CopyKeepsTheUidAndStillAdvancesTheCounter) {
    qv_event_msg original;
    original.type = 7;
    original.wparam = -5;
    // A value above 32 bits shows that lparam is not cut short on copying.
    original.lparam = 1LL << 40;
    const qv_event_msg copy(original);
    EXPECT_EQ(copy.uid, original.uid);
    EXPECT_EQ(copy.type, 7);
    EXPECT_EQ(copy.wparam, -5);
    EXPECT_EQ(copy.lparam, 1LL << 40);
    const qv_event_msg next;
    // If the original has uid n, the copy draws n + 1 but takes over n, so the next message gets n
    // + 2. Other code must not create messages in between.
    EXPECT_EQ(next.uid - original.uid, 2u);  // the copy drew a number of its own

    const qv_event_msg fresh;
    EXPECT_EQ(fresh.dump().str(), "uid=" + std::to_string(fresh.uid) + " type=0 wp=0 lp=0 time=not-a-date-time");
}

TEST(EventMsg, PoolHandsOutItsMessagesThenNewOnes) {
    // This message marks the counter: if its uid is u, the pool's three get u + 1 to u + 3 and the
    // fourth request gets u + 4.
    const qv_event_msg before;
    qv_shared_memory_pool<qv_event_msg> pool(3);
    EXPECT_EQ(pool.free_count(), 3);
    std::vector<std::shared_ptr<qv_event_msg>> taken;
    for (int i = 0; i < 4; ++i) taken.push_back(pool.request());
    // The three made at construction come first, in the order made; the fourth is new.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(taken[i]->uid, before.uid + 1 + i);
    EXPECT_EQ(pool.free_count(), 0);
    for (auto& m : taken) pool.release(m);
    // A message created on demand is kept as well, so the pool can grow past its starting size of
    // 3.
    EXPECT_EQ(pool.free_count(), 4);
    EXPECT_EQ(pool.release(nullptr), 4);
    EXPECT_EQ(pool.resize(2), 2);

    // The lent message is not among the free ones, and its holder's shared pointer keeps it alive
    // whatever the pool does.
    auto held = pool.request();
    held->wparam = 99;
    EXPECT_EQ(pool.resize(0), 0);  // forgets the lent message, which its holder keeps
    EXPECT_EQ(held->wparam, 99);
}

TEST(EventQueue, PooledPushQueuesACopyWithTheSameUid) {
    queue_t queue(2);
    EXPECT_EQ(queue.queue_size(), 0);
    qv_event_msg message;
    message.type = 3;
    message.wparam = 11;
    message.time = qv_date_time(2024, 3, 5, 14, 7, 9, 42, 0);
    const auto queued = queue.push_event(message);
    ASSERT_TRUE(queued);
    EXPECT_NE(queued.get(), &message);
    EXPECT_EQ(queued->uid, message.uid);
    EXPECT_EQ(queued->wparam, 11);
    EXPECT_EQ(queued->time, message.time);
    EXPECT_EQ(queue.queue_size(), 1);
    const auto out = queue.wait_next();
    EXPECT_EQ(out, queued);
    // The push used one of the two prepared messages, which leaves one free, and the release
    // brings it back to two.
    EXPECT_EQ(queue.release(out), 2);  // one prepared message left, plus the returned one

    queue_t unpooled(0);
    // A pool of size 0 keeps nothing, so a returned message does not raise the free count.
    EXPECT_EQ(unpooled.release(unpooled.push_event(message)), 0);
}

TEST(EventQueue, FirstInFirstOutAcrossThreads) {
    queue_t queue(8);
    constexpr int count = 2000;
    std::vector<int64_t> seen;
    std::thread consumer([&] {
        while (static_cast<int>(seen.size()) < count) {
            auto m = queue.wait_next();
            // A null message means the queue was closed. Without the break it would be
            // dereferenced on the next line.
            if (!m) break;
            seen.push_back(m->wparam);
            queue.release(m);
        }
    });
    std::thread producer([&] {
        for (int i = 0; i < count; ++i) {
            // Odd numbers are pushed as a message to copy and even ones as a requested message
            // filled in place. The order must hold across both ways.
            if (i % 2) {
                qv_event_msg m;
                m.wparam = i;
                queue.push_event(m);
            } else {
                auto m = queue.request();
                m->wparam = i;
                queue.push_event(m);
            }
        }
    });
    // The vector belongs to the consumer alone until it is joined, so it needs no lock and is read
    // only after both joins.
    producer.join();
    consumer.join();
    ASSERT_EQ(static_cast<int>(seen.size()), count);
    for (int i = 0; i < count; ++i) ASSERT_EQ(seen[i], i);
}

TEST(EventQueue, OnePushWakesOneOfTwoConsumersAndCloseReleasesTheOther) {
    queue_t queue(0);
    // Both consumers may count at the same time, and the test thread reads the counters meanwhile,
    // so they are atomic.
    std::atomic<int> got{0};
    std::atomic<int> empty{0};
    auto consume = [&] {
        if (queue.wait_next()) ++got;
        else ++empty;
    };
    std::thread a(consume), b(consume);
    std::this_thread::sleep_for(50ms);  // both asleep in wait_next (if not, the outcome is the same)
    qv_event_msg m;
    queue.push_event(m);
    ASSERT_TRUE(eventually([&] { return got.load() == 1; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(got.load() + empty.load(), 1);  // the other went back to sleep
    // Closing wakes the waiting consumer with a null message. Without it the joins below would
    // wait for ever.
    queue.close();
    a.join();
    b.join();
    EXPECT_EQ(got.load(), 1);
    EXPECT_EQ(empty.load(), 1);

    // Closed: pushes are refused, waits return at once, nothing is pending.
    EXPECT_FALSE(queue.push_event(m));
    // This form of push gives no result to check here, so the queue size below shows that the
    // message was not taken.
    queue.push_event(std::make_shared<qv_event_msg>());
    EXPECT_FALSE(queue.wait_next());
    EXPECT_EQ(queue.queue_size(), 0);
}

TEST(EventQueue, ResetWithACapacityReopensDelivery) {
    queue_t queue(1);
    qv_event_msg m;
    queue.push_event(m);
    // Capacity 0 closes the queue and, as the end of the test shows, the message pushed before it
    // is gone.
    queue.reset(0);
    EXPECT_FALSE(queue.is_open());
    EXPECT_FALSE(queue.push_event(m));
    queue.reset(3);
    EXPECT_TRUE(queue.is_open());
    EXPECT_EQ(queue.free_count(), 3);
    m.wparam = 5;
    ASSERT_TRUE(queue.push_event(m));
    const auto out = queue.wait_next();
    ASSERT_TRUE(out);
    // The first message had the default wparam of 0, so reading 5 shows that only the push after
    // reopening was delivered.
    EXPECT_EQ(out->wparam, 5);
}
