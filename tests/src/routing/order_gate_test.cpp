// The order gate asked of many targets in one call: a batch gate answers them in one call of its own, any other
// gate target by target, and none answers that no target takes orders.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "src/routing/links/order_gate.h"

namespace {

using routing::batch_order_gate;
using routing::order_gate_view;
using routing::set_order_gate;

struct OrderGate : ::testing::Test {
    void TearDown() override { set_order_gate(nullptr); }
    static std::vector<uint8_t> ask(const std::vector<int>& ids) {
        std::vector<uint8_t> out(ids.size(), 7);
        order_gate_view().can_place_orders(ids, out);
        return out;
    }
};

TEST_F(OrderGate, WithoutAGateNoTargetTakesOrders) {
    set_order_gate(nullptr);
    EXPECT_EQ(ask({1, 2}), (std::vector<uint8_t>{0, 0}));
    EXPECT_FALSE(routing::target_can_place_orders(1));
}

TEST_F(OrderGate, APlainGateIsAskedTargetByTarget) {
    std::vector<int> asked;
    set_order_gate([&asked](int id) {
        asked.push_back(id);
        return id % 2 == 0;
    });
    EXPECT_EQ(ask({2, 3, 4}), (std::vector<uint8_t>{1, 0, 1}));
    EXPECT_EQ(asked, (std::vector<int>{2, 3, 4}));
}

TEST_F(OrderGate, ABatchGateAnswersManyInOneCallAndOneThroughItsOwnFunction) {
    int batches = 0, singles = 0;
    batch_order_gate gate;
    gate.one = [&singles](int id) {
        ++singles;
        return id == 5;
    };
    gate.many = [&batches](std::span<const int> ids, std::span<uint8_t> out) {
        ++batches;
        for (size_t i = 0; i < ids.size(); ++i) out[i] = ids[i] == 5 ? 1 : 0;
    };
    set_order_gate(gate);
    EXPECT_EQ(ask({4, 5, 6}), (std::vector<uint8_t>{0, 1, 0}));
    EXPECT_EQ(batches, 1);
    EXPECT_EQ(singles, 0);
    EXPECT_TRUE(routing::target_can_place_orders(5));
    EXPECT_FALSE(routing::target_can_place_orders(4));
    EXPECT_EQ(singles, 2);
    EXPECT_EQ(batches, 1);
}

}  // namespace
