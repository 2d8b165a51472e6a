// A target's account snapshot belongs to the login it came from: a target given a deleted target's id, or a target
// whose TWS reports another account than its master, shows nothing of the other login; a plain disconnect keeps the
// login's day reference for its reconnect.
#include "src/contracts/target_snapshot.h"
#include "tests/src/ib/facade_fixture.h"

namespace {

using vlx_test::facade_fixture;
using vlx_test::login;

struct snapshot_facade : facade_fixture {
    void TearDown() override {
        facade_fixture::TearDown();
        qvsnap::shutdown_all();
    }
    // Target 4 as login U1 left it: its money, one fill and today's reference.
    static qvsnap::snapshot& filled_by_u1() {
        qvsnap::snapshot& s = qvsnap::of(4);
        s.set_account_value({"U1", "NetLiquidation", "USD", 1000000});
        s.add_execution({"U1", "0001.01", 0, "AAPL", "BOT", 100, 190, "20250310 10:00:00"});
        s.set_positions({{"U1", 265598, "AAPL", "STK", "USD", 100, 190}});
        s.roll_day(20250310, 1000000);
        return s;
    }
};

TEST_F(snapshot_facade, ADeletedTargetLeavesNothingInItsSnapshot) {
    open();
    qvsnap::snapshot& s = filled_by_u1();
    ib->forget_target(4);
    EXPECT_EQ(&qvsnap::of(4), &s);
    EXPECT_TRUE(s.account_list().empty());
    EXPECT_TRUE(s.accounts().empty());
    EXPECT_DOUBLE_EQ(s.total("NetLiquidation"), 0);
    EXPECT_TRUE(s.executions().empty());
    EXPECT_TRUE(s.positions().empty());
    EXPECT_EQ(s.prev_close(), 0);
    EXPECT_EQ(s.day(), 0);
}

TEST_F(snapshot_facade, ADisconnectKeepsTheLoginsDayReference) {
    open();
    qvsnap::snapshot& s = filled_by_u1();
    ib->DISCONNECT_TARGET(4);
    EXPECT_TRUE(s.positions().empty());
    EXPECT_EQ(s.account_list(), std::vector<std::string>{"U1"});
    EXPECT_EQ(s.executions().size(), 1u);
    EXPECT_EQ(s.prev_close(), 1000000);
    EXPECT_EQ(s.day(), 20250310);
}

// TWS on the target's port is logged into DU2222222 while DU1111111 is configured: what that login reported before
// the check disconnected it is not kept under the target.
TEST_F(snapshot_facade, ALoginOfAnotherAccountLeavesNothingInTheSnapshot) {
    simtws::SimTws other{login("DU2222222")};
    std::string error;
    ASSERT_TRUE(other.start(error)) << error;
    tws_target(1, "DU1111111", other.port(), 31);
    g->load_targets();
    open();
    ASSERT_EQ(ib->CONNECT("", 7497, 100, 1, -1), 1);
    ASSERT_TRUE(drive([&] { return !g->target(1)->enabled.load(); }));
    int passes = 0;
    drive([&] { return ++passes >= 30; });  // what the login still had queued is delivered
    const qvsnap::snapshot& s = qvsnap::of(1);
    EXPECT_TRUE(s.account_list().empty());
    EXPECT_DOUBLE_EQ(s.value_of("DU2222222", "NetLiquidation"), 0);
    EXPECT_TRUE(s.executions().empty());
    EXPECT_EQ(s.prev_close(), 0);
    EXPECT_EQ(s.day(), 0);
}

}  // namespace
