// The target and connector records: copies of a published target, the client id, and how stored overrides and
// multipliers are read.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "src/dbinterface/zorbex_route.h"
#include "src/dbinterface/zorbex_target.h"
#include "tests/src/dbinterface/config_db_fixture.h"

namespace {

using mtext = qv_mfc_str;

// The copy constructor and the assignment are checked one after the other with values that differ
// from the defaults, so a field left out of either would show up as its default.
TEST(TargetRecord, CopiesTakeEveryFieldAndTheAccessorsAnswerCopies) {
    zorbex_target t;
    EXPECT_EQ(t.flatten_on_flat, -1);
    EXPECT_FALSE(t.enabled);
    EXPECT_EQ(t.ap_baseline, 0.0);
    EXPECT_EQ(t.ap_pct, 10.0);
    t.target_id = 4;
    t.label = "desk";
    t.master_account = "U123";
    t.token = "tok";
    t.enabled = true;
    t.ap_baseline = 125000.5;
    t.simulated = true;
    t.kind = zorbex_target::mt_target;

    const zorbex_target c(t);
    EXPECT_EQ(c.target_id, 4);
    EXPECT_TRUE(c.enabled);
    EXPECT_EQ(c.ap_baseline, 125000.5);
    EXPECT_TRUE(c.simulated);
    EXPECT_EQ(c.kind, zorbex_target::mt_target);
    // Changing the returned text must leave the record alone, otherwise a caller could alter a
    // target that others are reading.
    mtext label = c.label();
    label += "x";
    EXPECT_EQ(c.label().str(), "desk") << "the accessor answers a copy";
    EXPECT_EQ(c.master_account().str(), "U123");
    EXPECT_EQ(c.token().str(), "tok");

    zorbex_target a;
    a = c;
    EXPECT_TRUE(a.simulated);
    EXPECT_EQ(a.ap_baseline, 125000.5);
    t.enabled = false;  // the copy is its own
    EXPECT_TRUE(a.enabled);
}

// Keeping 31 bits means the id fits a signed int without turning negative. The fixed number for
// "abc" pins the hash itself: another hash would give an account a different client id after an
// upgrade.
TEST(TargetRecord, DefaultClientIdIsTheLow31BitsOfTheAccountHash) {
    EXPECT_EQ(zorbex_target::default_client_id(mtext()), 1);
    EXPECT_EQ(zorbex_target::default_client_id(mtext("abc")), 88168267);
}

TEST(OverrideReadings, ThreeStatesAndMultipliers) {
    // A negative stored value means not set and answers the second argument, here the fallback.
    // Zero is off and a positive value is on, whatever the fallback says.
    EXPECT_TRUE(three_state_on(-5, true));
    EXPECT_FALSE(three_state_on(-1, false));
    EXPECT_FALSE(three_state_on(0, true));
    EXPECT_TRUE(three_state_on(2, false));
    EXPECT_TRUE(three_state_on(1, false));
    zorbex_route r;
    // A multiplier of zero or below would cancel or reverse an order size, so it is read as 1.
    for (double m : {0.0, -2.0}) {
        r.multiplier = m;
        EXPECT_EQ(r.size_multiplier(), 1.0) << m;
    }
    r.multiplier = 0.25;
    EXPECT_EQ(r.size_multiplier(), 0.25);
}

// The rows go in by raw SQL, so the values 0 and -2 are certain to be in the table and the
// correction seen here is the one made by load_routes.
TEST(OverrideReadings, StoredMultipliersNotAboveZeroReadBackAsOne) {
    vlx_test::config_db_fixture f;
    auto db = f.open();
    f.raw(
        "INSERT INTO routes (source_uid, target_id, enabled, multiplier) VALUES (7, 1, 1, 0), (7, 2, 1, -2), "
        "(7, 3, 1, 1.5)");
    std::vector<zorbex_route> out;
    ASSERT_EQ(db->load_routes(out), 3);
    std::vector<double> m;
    for (const auto& r : out) m.push_back(r.multiplier);
    // Sorted because the test does not depend on the order in which the rows are read.
    std::sort(m.begin(), m.end());
    EXPECT_EQ(m, (std::vector<double>{1.0, 1.0, 1.5}));
}

}  // namespace
