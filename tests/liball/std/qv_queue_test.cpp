/*
 * Checks a queue of values and a queue of shared pointers, first from one thread and then between
 * a producer and a consumer. Both give items out in the order they were pushed; an empty queue
 * yields the caller's default or an empty pointer. In the threaded case an auto-reset event only
 * says that something arrived, so the consumer drains both queues each time it wakes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "liball/std/qv_event.h"
#include "liball/std/qv_protected_queue.h"
#include "liball/std/qv_shared_ptr_queue.h"
#include "tests/liball/std/tracked_value.h"

using text = gtstring<char>;

TEST(QvProtectedQueue, FirstInFirstOutAndDefaultWhenEmpty) {
    qv_protected_queue<text> q;
    EXPECT_EQ(q.next("empty"), text("empty"));
    EXPECT_EQ(q.push("1"), 1);
    EXPECT_EQ(q.push("2"), 2);
    EXPECT_EQ(q.next("empty"), text("1"));
    // The result is the current length, here "2" and "3", not the number of pushes so far.
    EXPECT_EQ(q.push("3"), 2);
    EXPECT_EQ(q.next("empty"), text("2"));
    EXPECT_EQ(q.next("empty"), text("3"));
    EXPECT_EQ(q.next("empty"), text("empty"));
    q.push("4");
    q.cleanup();
    EXPECT_EQ(q.next("empty"), text("empty"));
}

TEST(QvSharedPtrQueue, QueueIsMadeOnFirstUseAndGivesItemsInOrder) {
    tally t;
    {
        qv_shared_ptr_queue<tracked> q("qv_shared_ptr_queue", true);
        std::vector<std::shared_ptr<tracked>> out{std::make_shared<tracked>(t, 0)};
        EXPECT_EQ(q.move_to(out), 1);
        EXPECT_FALSE(q.next());
        EXPECT_FALSE(q.items);  // never used: still no queue

        EXPECT_EQ(q.push(std::make_shared<tracked>(t, 1)), 1);
        EXPECT_EQ(q.push(std::make_shared<tracked>(t, 2)), 2);
        EXPECT_EQ(q.push(nullptr), 3);
        EXPECT_EQ(q.next()->value, 1);
        q.push(std::make_shared<tracked>(t, 3));
        // The remaining items are appended behind the one already in out, so the result is 1 + 3.
        // The empty pointer keeps its place in the order.
        EXPECT_EQ(q.move_to(out), 4);
        ASSERT_EQ(out.size(), 4u);
        EXPECT_EQ(out[1]->value, 2);
        EXPECT_FALSE(out[2]);
        EXPECT_EQ(out[3]->value, 3);
        EXPECT_TRUE(q.items->empty());

        q.push(std::make_shared<tracked>(t, 4));
        q.auto_clean();  // releases what was queued and drops the queue
        EXPECT_FALSE(q.items);
        EXPECT_EQ(t.deleted[4], 1);
        // After the clean-up dropped the queue, queue() still gives a usable empty one.
        EXPECT_TRUE(q.queue().empty());
        q.push(std::make_shared<tracked>(t, 5));
    }
    EXPECT_EQ(t.deleted[5], 1);
}

TEST(QvSharedPtrQueue, MessagesCrossThreadsInOrder) {
    constexpr int count = 2000;
    qv_shared_ptr_queue<int> q("qv_shared_ptr_queue", true);
    qv_protected_queue<int> values;
    qv_event arrived(true);
    std::thread producer([&] {
        for (int i = 0; i < count; ++i) {
            q.push(std::make_shared<int>(i));
            values.push(i);
            arrived.set_event();
        }
    });
    std::vector<int> got_messages, got_values;
    std::vector<std::shared_ptr<int>> batch;
    while (static_cast<int>(got_messages.size()) < count) {
        // Several sets may merge into one wake-up, so the number of wake-ups says nothing about
        // the number of items. The time-out keeps a lost signal from hanging the test.
        if (!arrived.wait_event(60000)) break;
        batch.clear();
        q.move_to(batch);
        for (auto& m : batch) got_messages.push_back(*m);
        // The producer pushes only values from 0 up, so -1 can mark an empty queue.
        for (int v = values.next(-1); v != -1; v = values.next(-1)) got_values.push_back(v);
    }
    producer.join();
    // The loop ends by the count of messages alone. The last value is pushed after its message and
    // may still be queued, so both queues are drained again once the producer has finished.
    for (auto m = q.next(); m; m = q.next()) got_messages.push_back(*m);
    for (int v = values.next(-1); v != -1; v = values.next(-1)) got_values.push_back(v);
    ASSERT_EQ(got_messages.size(), static_cast<size_t>(count));
    ASSERT_EQ(got_values.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(got_messages[i], i);
        ASSERT_EQ(got_values[i], i);
    }
}
