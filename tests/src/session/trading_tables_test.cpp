// The account summary over a target snapshot, the positions table's settings in config.json across a reopening of
// the application, and the tables without an IB target facade.
#include <gtest/gtest.h>

#include "src/contracts/target_snapshot.h"
#include "src/session/account_tables.h"
#include "src/session/trading_positions.h"
#include "tests/src/session/settings_fixture.h"

namespace {

namespace tr = core::trading;

// The snapshots reached through qvsnap::of belong to no fixture member, so TearDown drops them
// itself, ahead of the base fixture's own teardown.
struct trading_tables : vlx_test::settings_fixture {
    void TearDown() override {
        qvsnap::shutdown_all();
        settings_fixture::TearDown();
    }
};

TEST_F(trading_tables, TheDeltaIsTheWholeTargetsOnly) {
    auto& snap = qvsnap::of(77);
    snap.set_account_value({"U1", "NetLiquidation", "USD", 400});
    snap.set_account_value({"U2", "NetLiquidation", "USD", 250});
    snap.set_account_value({"U1", "TotalCashValue", "USD", 100});
    snap.set_account_value({"U2", "MaintMarginReq", "USD", 30});
    snap.roll_day(20270101, 500);  // the first value of the day: the reference
    // An empty account asks for the whole target. Net liquidation is 400 + 250 = 650, and against
    // the day's reference of 500 that gives a delta of 150. Cash and margin were each reported by
    // one account only, so they come out as 100 and 30.
    const auto whole = tr::account_summary(77, "");
    EXPECT_EQ(whole.master, "U1");
    EXPECT_FALSE(whole.is_fa);  // no facade
    EXPECT_DOUBLE_EQ(whole.nlv, 650);
    EXPECT_DOUBLE_EQ(whole.cash, 100);
    EXPECT_DOUBLE_EQ(whole.maint_margin, 30);
    EXPECT_TRUE(whole.delta_known);
    EXPECT_DOUBLE_EQ(whole.nlv_delta, 150);
    EXPECT_TRUE(whole.delta_since_start);

    // The reference belongs to the target as a whole, so a single account gets no delta.
    // delta_known is what tells this 0 from a day without change.
    const auto one = tr::account_summary(77, "U2");
    EXPECT_DOUBLE_EQ(one.nlv, 250);
    EXPECT_FALSE(one.delta_known);
    EXPECT_DOUBLE_EQ(one.nlv_delta, 0);
    EXPECT_DOUBLE_EQ(tr::account_summary(77, "U9").nlv, 0);
    EXPECT_EQ(tr::account_list(77), (std::vector<std::string>{"U1", "U2"}));

    const auto empty = tr::account_summary(78, "");
    EXPECT_EQ(empty.master, "");
    EXPECT_FALSE(empty.delta_known);
}

TEST_F(trading_tables, WithoutAFacadeEveryTableIsEmptyAndCloseRefuses) {
    EXPECT_TRUE(tr::position_rows(-1, true).empty());
    EXPECT_TRUE(tr::account_targets().empty());
    EXPECT_TRUE(tr::account_positions(0).empty());
    EXPECT_TRUE(tr::account_orders(3).empty());
    EXPECT_TRUE(tr::account_executions(0).empty());
    // Target 0 stands for all targets: with none there, nothing was to be closed and the answer is
    // 0. A target asked for by its number is refused with -1.
    EXPECT_EQ(tr::account_close(0, "", 0), 0);
    EXPECT_EQ(tr::account_close(7, "", 0), -1);
}

TEST_F(trading_tables, TheTableSettingsAreStoredAtOnce) {
    EXPECT_FALSE(tr::positions_tab_view());  // no configuration: the defaults
    EXPECT_TRUE(tr::positions_confirm_close());
    tr::set_positions_tab_view(true);  // nothing to store it in
    // The file has no tab_view, so the false read next is the default and also shows that the
    // earlier set left nothing behind. confirm_close 0 overrides its default of true.
    open("{\"Positions\": {\"confirm_close\": 0}}");
    EXPECT_FALSE(tr::positions_tab_view());
    EXPECT_FALSE(tr::positions_confirm_close());
    tr::set_positions_tab_view(true);
    EXPECT_TRUE(tr::positions_tab_view());
    EXPECT_NE(vlx_test::slurp(config_file()).find("tab_view"), std::string::npos);  // on disk before any close

    // The application is let go before the next open, so the value can only come back from
    // config.json. confirm_close is still 0 at the end: storing tab_view keeps its neighbour.
    app.reset();
    open();
    EXPECT_TRUE(tr::positions_tab_view());
    tr::set_positions_tab_view(false);
    app.reset();
    open();
    EXPECT_FALSE(tr::positions_tab_view());
    EXPECT_FALSE(tr::positions_confirm_close());
}

}  // namespace
