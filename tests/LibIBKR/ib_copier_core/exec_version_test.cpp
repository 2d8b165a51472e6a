// The version of a TWS execution id: what follows its final period, when that is a number.
#include <gtest/gtest.h>

#include <string>

#include "LibIBKR/ib_copier_core/exec_version.h"

using rororudu::split_exec_version;

TEST(ExecVersion, TheDigitsAfterTheFinalPeriodAreTheVersion) {
    const struct {
        const char* id;
        const char* base;  // null: the id has no version
        long number;
    } cases[] = {
        {"0000e0d5.6543a2b1.01.01", "0000e0d5.6543a2b1.01.", 1},
        {"0000e0d5.6543a2b1.01.02", "0000e0d5.6543a2b1.01.", 2},
        {"0000e0d5.6543a2b1.01.10", "0000e0d5.6543a2b1.01.", 10},
        {"a.123456789", "a.", 123456789},
        {"a.1234567890", nullptr, 0},  // longer than any version
        {"0000e0d5.6543a2b1.01.0a", nullptr, 0},
        {"0000e0d5.6543a2b1.01.", nullptr, 0},
        {".01", nullptr, 0},
        {"SIM-17", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const auto& c : cases) {
        const auto v = split_exec_version(c.id);
        if (!c.base) {
            EXPECT_FALSE(v) << c.id;
            continue;
        }
        ASSERT_TRUE(v) << c.id;
        EXPECT_EQ(std::string(v->base), c.base) << c.id;
        EXPECT_EQ(v->number, c.number) << c.id;
    }
}
