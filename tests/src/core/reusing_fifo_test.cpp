// The send queues' first-in first-out store: order kept through put-backs and through the compaction of a queue that
// never runs empty, and element contents released when taken.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/core/reusing_fifo.h"

namespace {

std::vector<int> drain(reusing_fifo<int>& q) {
    std::vector<int> out;
    while (!q.empty()) {
        out.push_back(q.front());
        q.pop_front();
    }
    return out;
}

TEST(ReusingFifo, KeepsOrderThroughPutBacksAndRefills) {
    reusing_fifo<int> q;
    for (int i = 1; i <= 3; ++i) q.push_back(i);
    int taken = q.front();
    q.pop_front();
    q.push_front(taken);  // a send that could not go yet is put back in its place
    q.push_back(4);
    EXPECT_EQ(drain(q), (std::vector<int>{1, 2, 3, 4}));

    q.push_front(7);  // into an empty queue: no slot was taken before it
    q.push_back(8);
    EXPECT_EQ(q.size(), 2u);
    EXPECT_EQ(drain(q), (std::vector<int>{7, 8}));
}

// A batch taken and refused goes back before what was queued meanwhile, in its order, whether the slots it came from
// are still free (some or all) or the queue ran empty and started over.
TEST(ReusingFifo, ABatchPutBackGoesBeforeTheRestInItsOrder) {
    struct case_ {
        int queued, taken, queued_after;
    };
    for (const case_ c : {case_{5, 2, 0}, case_{5, 2, 3}, case_{3, 3, 2}, case_{0, 0, 2}}) {
        reusing_fifo<int> q;
        int next = 0;
        for (int i = 0; i < c.queued; ++i) q.push_back(next++);
        std::vector<int> batch;
        for (int i = 0; i < c.taken; ++i) {
            batch.push_back(q.front());
            q.pop_front();
        }
        for (int i = 0; i < c.queued_after; ++i) q.push_back(next++);
        std::vector<int> back{100, 101};  // more than the slots freed when fewer were taken
        back.insert(back.begin(), batch.begin(), batch.end());
        std::vector<int> expected = back;
        for (int v = c.taken; v < next; ++v) expected.push_back(v);
        q.push_front(std::move(back));
        EXPECT_EQ(drain(q), expected) << c.queued << " queued, " << c.taken << " taken, " << c.queued_after << " after";
    }
}

// A queue that always holds something (a held target taking new orders while it sends) compacts its taken slots;
// neither the order nor the contents may change across that.
TEST(ReusingFifo, AQueueThatNeverRunsEmptyKeepsOrderAcrossCompaction) {
    reusing_fifo<int> q;
    int next_in = 0, next_out = 0;
    for (int round = 0; round < 500; ++round) {
        q.push_back(next_in++);
        q.push_back(next_in++);
        ASSERT_EQ(q.front(), next_out);
        q.pop_front();
        ++next_out;
        if (round % 7 == 0) {
            const int back = q.front();
            q.pop_front();
            q.push_front(back);
        }
    }
    EXPECT_EQ(q.size(), static_cast<size_t>(next_in - next_out));
    std::vector<int> listed(q.begin(), q.end());
    std::vector<int> rest = drain(q);
    EXPECT_EQ(listed, rest);
    for (size_t i = 0; i < rest.size(); ++i) ASSERT_EQ(rest[i], next_out + static_cast<int>(i));
}

TEST(ReusingFifo, ATakenElementIsReleasedAtOnce) {
    reusing_fifo<std::shared_ptr<std::string>> q;
    auto held = std::make_shared<std::string>("order");
    q.push_back(held);
    q.push_back(std::make_shared<std::string>("next"));
    q.pop_front();
    EXPECT_EQ(held.use_count(), 1) << "the slot kept for reuse must not keep what it held";
}

}  // namespace
