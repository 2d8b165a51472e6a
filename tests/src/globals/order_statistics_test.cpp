// The global order statistics: execution ids handled once, kept a week, and a bounded list of execution records.
#include "src/globals/qv_global_order_statistics.h"

#include <gtest/gtest.h>

namespace {

// The test owns the clock through the lambda. The id is first seen at 1000 and forgotten at
// exactly 1000 + seen_id_keep_ms; the sighting one millisecond earlier does not prolong its life.
TEST(OrderStatistics, ExecutionIdsAreHandledOnceAndForgottenAfterAWeek) {
    int64_t now = 1000;
    {
        qv_global_order_statistics stats(nullptr, [&] { return now; });
        EXPECT_EQ(__global_order_statistics, &stats);
        EXPECT_FALSE(stats.execution_detected("e1"));
        EXPECT_TRUE(stats.execution_detected("e1"));
        now += qv_global_order_statistics::seen_id_keep_ms - 1;
        EXPECT_TRUE(stats.execution_detected("e1"));
        now += 1;
        EXPECT_FALSE(stats.execution_detected("e1"));  // a week on: forgotten, seen anew
        stats.add_costs_saved(3);
        stats.add_costs_saved(1);
        EXPECT_DOUBLE_EQ(stats.avg_costs_saved(), 2.0);
    }
    // The inner block ends the object's life, and its destructor must clear the global pointer.
    EXPECT_EQ(__global_order_statistics, nullptr);
}

TEST(OrderStatistics, TheNewestTenThousandRecordsAreKept) {
    qv_global_order_statistics stats(nullptr);
    stats.add_execution(nullptr);
    EXPECT_TRUE(stats.executions().empty());
    for (int i = 1; i <= 11001; ++i) {
        auto r = std::make_shared<qv_zorb_execution>();
        r->uid = i;
        stats.add_execution(r);
    }
    const auto kept = stats.executions();
    ASSERT_GE(kept.size(), qv_global_order_statistics::executions_kept);
    // Trimming may lag by up to a tenth, so the size is checked as a range.
    ASSERT_LE(kept.size(), qv_global_order_statistics::executions_kept * 11 / 10);
    EXPECT_EQ(kept.back()->uid, 11001);
    // Proves that the kept records are the newest without a gap: with 10000 kept, the front would
    // be 11001 - 10000 + 1 = 1002.
    EXPECT_EQ(kept.front()->uid, 11001 - static_cast<int64_t>(kept.size()) + 1);
}

}  // namespace
