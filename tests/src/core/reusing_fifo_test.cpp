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
