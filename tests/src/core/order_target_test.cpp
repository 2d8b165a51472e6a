// The thread's order target: set by nested scopes, restored in reverse order, never seen by another thread.
#include <gtest/gtest.h>

#include <thread>

#include "src/core/order_target.h"

TEST(OrderTarget, ScopesNestAndBelongToTheirThread) {
    EXPECT_EQ(core::order_target(), 0);
    {
        core::order_target_scope five(5);
        EXPECT_EQ(core::order_target(), 5);
        int other = -1;
        std::thread([&] { other = core::order_target(); }).join();
        EXPECT_EQ(other, 0);
        {
            core::order_target_scope two(2);
            EXPECT_EQ(core::order_target(), 2);
        }
        EXPECT_EQ(core::order_target(), 5);
    }
    EXPECT_EQ(core::order_target(), 0);
}
