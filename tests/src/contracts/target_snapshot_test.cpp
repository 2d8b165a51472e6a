/*
 * Checks the per-target snapshot of day reference, account values, positions, orders and
 * executions. Each test takes a reference from qvsnap::of under a target id, feeds it through the
 * setters and reads it back. The registry behind of is shared by the whole process, so the fixture
 * empties it after each test; otherwise rows left by one test would show up in the next one that
 * uses the same id.
 */
#include "src/contracts/target_snapshot.h"

#include <gtest/gtest.h>

#include <thread>

class TargetSnapshot : public ::testing::Test {
protected:
    // Target 3 is used by two tests, and the registry test expects exactly {3, 7}, so nothing may
    // outlive a test.
    void TearDown() override { qvsnap::shutdown_all(); }
};

TEST_F(TargetSnapshot, DayRollCarriesTheLastValueOfTheDayBefore) {
    auto& s = qvsnap::of(1);
    // On the very first day there is no earlier value, so 100 itself serves as the reference and
    // is marked as a same-day one. Later values of that day move only last_value.
    s.roll_day(20250310, 100);
    EXPECT_EQ(s.day(), 20250310);
    EXPECT_EQ(s.prev_close(), 100);
    EXPECT_TRUE(s.same_day_reference());
    s.roll_day(20250310, 120);
    EXPECT_EQ(s.prev_close(), 100);
    EXPECT_EQ(s.last_value(), 120);
    s.roll_day(20250311, 0);  // a new day without a value still takes yesterday's last value
    EXPECT_EQ(s.prev_close(), 120);
    EXPECT_FALSE(s.same_day_reference());
    EXPECT_EQ(s.last_value(), 120);
    s.roll_day(20250311, 125);
    EXPECT_EQ(s.prev_close(), 120);
    // 125, the last value of day 20250311, becomes the reference; the 130 passed in with the new
    // day only becomes the last value.
    s.roll_day(20250312, 130);
    EXPECT_EQ(s.prev_close(), 125);
    EXPECT_EQ(s.last_value(), 130);
    // A day of zero or below is refused whole: neither the day nor the 999 is taken over.
    for (int bad : {0, -1}) {
        s.roll_day(bad, 999);
        EXPECT_EQ(s.day(), 20250312);
        EXPECT_EQ(s.last_value(), 130);
    }
}

TEST_F(TargetSnapshot, FirstDayWithoutValuesLeavesTheNextDayASameDayReference) {
    auto& s = qvsnap::of(2);
    s.roll_day(20250310, 0);
    s.roll_day(20250311, 0);
    EXPECT_EQ(s.prev_close(), 0);
    // The day before ended without a value, so nothing could be carried over; 50 is the first
    // value seen and becomes the reference on its own day.
    s.roll_day(20250311, 50);
    EXPECT_EQ(s.prev_close(), 50);
    EXPECT_TRUE(s.same_day_reference());
}

TEST_F(TargetSnapshot, AccountValuesAreKeyedByAccountAndTag) {
    auto& s = qvsnap::of(3);
    s.set_account_value({"DU1", "NetLiquidation", "USD", 100});
    s.set_account_value({"DU1", "NetLiquidation", "EUR", 90});  // replaces: the currency is not in the key
    s.set_account_value({"DU2", "NetLiquidation", "USD", 50});
    s.set_account_value({"", "NetLiquidation", "USD", 7});
    // 90 + 50 + 7: the EUR row took the place of the 100, amounts are added whatever their
    // currency, and the row without an account name counts here though account_list leaves it out.
    EXPECT_EQ(s.total("NetLiquidation"), 147);
    EXPECT_EQ(s.value_of("DU1", "NetLiquidation"), 90);
    EXPECT_EQ(s.value_of("DU9", "NetLiquidation"), 0);
    EXPECT_EQ(s.total("Other"), 0);
    EXPECT_EQ(s.account_list(), (std::vector<std::string>{"DU1", "DU2"}));
    EXPECT_EQ(s.accounts().size(), 3u);
}

TEST_F(TargetSnapshot, ExecutionsAreAddedOncePerId) {
    auto& s = qvsnap::of(4);
    s.add_execution({"DU1", "e1", 0, "ES", "BOT", 1, 10, "t"});
    s.add_execution({"DU1", "e1", 0, "ES", "BOT", 1, 10, "t"});
    // An empty id cannot tell duplicates apart, so both rows are kept: one e1 and two without an
    // id make 3.
    s.add_execution({"DU1", "", 0, "ES", "SLD", 1, 10, "t"});
    s.add_execution({"DU1", "", 0, "ES", "SLD", 1, 10, "t"});
    EXPECT_EQ(s.executions().size(), 3u);

    // The check and the append are one step: racing duplicates still give one row.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&s] {
            for (int k = 0; k < 200; ++k) s.add_execution({"DU1", "id" + std::to_string(k), 0, "", "", 0, 0, ""});
        });
    for (auto& t : threads) t.join();
    // The 8 threads offer the same 200 ids, so 200 rows join the 3 already there.
    EXPECT_EQ(s.executions().size(), 203u);
}

TEST_F(TargetSnapshot, ClearKeepsValuesAndExecutions) {
    auto& s = qvsnap::of(5);
    s.set_account_value({"DU1", "NetLiquidation", "USD", 100});
    s.add_execution({"DU1", "e1", 0, "ES", "BOT", 1, 10, "t"});
    s.set_positions({{"DU1", 5, "ES", "FUT", "USD", 1, 10}});
    s.set_orders({qvsnap::order_row{}});
    s.roll_day(20250310, 100);
    qvsnap::clear(5);
    EXPECT_TRUE(s.positions().empty());
    EXPECT_TRUE(s.orders().empty());
    EXPECT_EQ(s.value_of("DU1", "NetLiquidation"), 100);
    EXPECT_EQ(s.executions().size(), 1u);
    EXPECT_EQ(s.prev_close(), 100);
}

TEST_F(TargetSnapshot, ResetForgetsEverythingAndKeepsTheSnapshot) {
    auto& s = qvsnap::of(6);
    s.set_account_value({"U1", "NetLiquidation", "USD", 1000000});
    s.add_execution({"U1", "e1", 0, "ES", "BOT", 1, 10, "t"});
    s.set_positions({{"U1", 5, "ES", "FUT", "USD", 1, 10}});
    s.set_orders({qvsnap::order_row{}});
    s.roll_day(20250310, 1000000);
    s.reset();
    // The object is emptied in place rather than replaced, so a reference taken earlier still
    // names the registered snapshot.
    EXPECT_EQ(&qvsnap::of(6), &s);
    EXPECT_TRUE(s.accounts().empty());
    EXPECT_TRUE(s.account_list().empty());
    EXPECT_TRUE(s.positions().empty());
    EXPECT_EQ(s.positions_ms(), 0);
    EXPECT_TRUE(s.orders().empty());
    EXPECT_TRUE(s.executions().empty());
    EXPECT_EQ(s.prev_close(), 0);
    EXPECT_FALSE(s.same_day_reference());
    EXPECT_EQ(s.last_value(), 0);
    EXPECT_EQ(s.day(), 0);
    // The next login starts its own day reference, and an execution id of the old one is not known to it.
    s.add_execution({"U2", "e1", 0, "ES", "SLD", 1, 11, "t"});
    s.roll_day(20250311, 50000);
    EXPECT_EQ(s.executions().size(), 1u);
    EXPECT_EQ(s.prev_close(), 50000);
    EXPECT_TRUE(s.same_day_reference());
}

TEST_F(TargetSnapshot, RegistryListsAndDropsTargets) {
    qvsnap::of(7).prev_close(1);
    qvsnap::of(3);
    // Created as 7, then 3, but listed in ascending order; merely asking for a target creates it.
    EXPECT_EQ(qvsnap::targets(), (std::vector<int32_t>{3, 7}));
    EXPECT_EQ(qvsnap::of(7).prev_close(), 1);
    qvsnap::shutdown_all();
    EXPECT_TRUE(qvsnap::targets().empty());
    // Asking again after the shutdown makes a new snapshot, so the 1 stored before is gone.
    EXPECT_EQ(qvsnap::of(7).prev_close(), 0);
}
