// The thread's kept lists: handed out empty, their storage kept from one use to the next, a use while the list is
// out gets storage of its own, and each thread keeps its own.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "src/core/thread_kept_vector.h"

namespace {

struct kept_test_tag;
using kept_list = thread_kept_vector<int, kept_test_tag>;

TEST(ThreadKeptVector, KeepsItsStorageFromOneUseToTheNext) {
    const int* storage = nullptr;
    {
        kept_list k;
        (*k).assign({1, 2, 3});
        storage = (*k).data();
    }
    kept_list again;
    EXPECT_TRUE((*again).empty());
    EXPECT_GE((*again).capacity(), 3u);
    EXPECT_EQ((*again).data(), storage);
}

TEST(ThreadKeptVector, AUseWhileTheListIsOutGetsItsOwn) {
    kept_list outer;
    (*outer).assign({1, 2});
    {
        kept_list inner;
        EXPECT_TRUE((*inner).empty());
        EXPECT_NE(&*inner, &*outer);
        (*inner).assign({7, 8, 9, 10});
        EXPECT_EQ((*outer), (std::vector<int>{1, 2}));  // the outer list is untouched
    }
    EXPECT_EQ((*outer), (std::vector<int>{1, 2}));
    kept_list after_inner;  // the thread's list is still out with `outer`
    EXPECT_NE(&*after_inner, &*outer);
}

TEST(ThreadKeptVector, ElementsAreReleasedWhenGivenBack) {
    auto held = std::make_shared<int>(5);
    {
        thread_kept_vector<std::shared_ptr<int>, kept_test_tag> k;
        (*k).push_back(held);
        EXPECT_EQ(held.use_count(), 2);
    }
    EXPECT_EQ(held.use_count(), 1);
}

TEST(ThreadKeptVector, EachThreadKeepsItsOwn) {
    kept_list here;
    (*here).push_back(1);
    const std::vector<int>* mine = &*here;
    bool empty_there = false;
    bool apart = false;
    std::thread t([&] {
        kept_list k;
        empty_there = (*k).empty();
        apart = &*k != mine;
    });
    t.join();
    EXPECT_TRUE(empty_there);
    EXPECT_TRUE(apart);
}

}  // namespace
