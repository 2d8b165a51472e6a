// The facade's targets: the active target and the gate of every order path over two simulated TWS servers, the
// load harness's simulated targets, and the uid ranges of two facades in turn on one data folder.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "src/accountbuffer/qvzorb_account_buffer_map.h"
#include "tests/src/ib/facade_fixture.h"

namespace {

using namespace std::chrono_literals;
using vlx_test::facade_fixture;
using vlx_test::login;

// The gate asked of many targets in one call, as the routing run asks it, answers each as it answers it alone.
void expect_batch_as_alone(const ib_api& ib, const std::vector<int>& ids) {
    std::vector<uint8_t> out(ids.size(), 7);
    ib.can_place_orders(ids, out);
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(out[i] != 0, ib.can_place_orders(ids[i])) << "target " << ids[i];
    for (const uint8_t v : out) EXPECT_LE(v, 1);
}

struct two_logins : facade_fixture {
    simtws::SimTws first{login("DU1111111")};
    simtws::SimTws second{login("DU2222222")};
    int first_port = 0;

    void SetUp() override {
        facade_fixture::SetUp();
        std::string error;
        ASSERT_TRUE(first.start(error)) << error;
        ASSERT_TRUE(second.start(error)) << error;
        first_port = first.port();
        tws_target(1, "DU1111111", first_port, 11);
        tws_target(2, "DU2222222", second.port(), 12);
        g->load_targets();
        open();
        ASSERT_EQ(ib->CONNECT("", 7496, 100, 1, -1), 1);
    }

    // The count once none has come for 30 passes of the facade's work, each asking for the active target (a switch
    // is announced when it is asked for): the logins' state changes reach the facade queued, and one that arrives
    // after a login was verified (the syncing of its first connect, say) has it verified again, the active target
    // switching away and back meanwhile.
    int settled_lines_with(const std::string& part) {
        int seen = -1, quiet = 0;
        drive([&] {
            ib->active_tid();
            const int n = lines_with(part);
            quiet = n == seen ? quiet + 1 : 0;
            seen = n;
            return quiet >= 30;
        });
        return seen;
    }
};

TEST_F(two_logins, TheActiveTargetFollowsTheVerifiedLoginsAndTakesTargetOneBackOnlyOnceItIsVerified) {
    ASSERT_TRUE(drive([&] { return ib->can_place_orders(1) && ib->can_place_orders(2); }));
    EXPECT_EQ(ib->active_tid(), 1);
    EXPECT_TRUE(ib->can_place_orders());
    EXPECT_TRUE(ib->any_target_ready());
    // Which login was checked first decides whether target 2 was active for a moment.
    const int to_one = settled_lines_with("Single-target paths now use target 1");
    const int to_two = settled_lines_with("Single-target paths now use target 2");
    EXPECT_GE(to_one, 1);

    first.stop();
    ASSERT_TRUE(drive([&] { return ib->TARGET_STATE(1) != 3; }));
    EXPECT_EQ(ib->active_tid(), 2);
    EXPECT_EQ(ib->active_tid(), 2);
    EXPECT_EQ(settled_lines_with("Single-target paths now use target 2"), to_two + 1);
    EXPECT_FALSE(ib->can_place_orders(1));
    // Disconnected beside synced.
    expect_batch_as_alone(*ib, {1, 2});
    EXPECT_EQ(ib->current_target(), 2);
    {
        ib_api::target_scope scope(5);
        EXPECT_EQ(ib->current_target(), 5);
    }

    // TWS back on the same port: synced again, but not verified until the check runs.
    simtws::SimTws back(login("DU1111111", first_port));
    std::string error;
    ASSERT_TRUE(back.start(error)) << error;
    ASSERT_TRUE(drive([&] { return ib->TARGET_STATE(1) == 3; }, 30s, false));
    // The state reads the live connection, while its changes reach the facade queued: one delivered after the check
    // below would undo it (the login checked again, the active target switching away and back). They are delivered
    // first, without a check.
    int passes = 0;
    drive([&] { return ++passes >= 30; }, 30s, false);
    EXPECT_FALSE(ib->can_place_orders(1));
    EXPECT_FALSE(ib->target_verified(1));
    // Synced but not verified yet, synced and verified, unknown, no id.
    expect_batch_as_alone(*ib, {1, 2, 99, 0});
    EXPECT_EQ(ib->active_tid(), 2);
    ib->VERIFY_TARGET_ACCOUNTS();
    EXPECT_TRUE(ib->can_place_orders(1));
    expect_batch_as_alone(*ib, {2, 1, 2});
    EXPECT_EQ(ib->active_tid(), 1);
    EXPECT_EQ(settled_lines_with("Single-target paths now use target 1"), to_one + 1);
    EXPECT_EQ(settled_lines_with("Single-target paths now use target 2"), to_two + 1);
}

TEST_F(two_logins, OpenItemsAndStatesOfTheQueries) {
    ASSERT_TRUE(drive([&] { return ib->can_place_orders(1); }));
    EXPECT_EQ(ib->TARGET_STATE(1), 3);
    EXPECT_EQ(ib->TARGET_STATE(99), 0);
    int positions = -1, orders = -1;
    ib->TARGET_OPEN_ITEMS(1, positions, orders);
    EXPECT_EQ(positions, 0);
    EXPECT_EQ(orders, 0);
    EXPECT_EQ(ib->GET_ACC_NAME(0).str(), "DU1111111");
    EXPECT_EQ(ib->GET_ACC_NAME(1).str(), "");
    EXPECT_DOUBLE_EQ(ib->GET_ACC_VAL(12, qv_mfc_str()), 100000.0);
    EXPECT_DOUBLE_EQ(ib->TARGET_NLV(1), 100000.0);
    EXPECT_EQ(ib->DISCONNECT_TARGET(77), 0);
    EXPECT_EQ(ib->DISCONNECT_TARGET(2), 1);
    EXPECT_FALSE(ib->CONNECT_TARGET(77));
    EXPECT_EQ(lines_with("CONNECT_TARGET: unknown target 77"), 1);
}

TEST_F(facade_fixture, SameClientIdOnTheSameHostAndPortOnlyWarns) {
    auto a = tws_target(1, "DU1", 7000, 0);
    auto b = tws_target(2, "DU1", 7000, 0);
    b->host = gtstring<char>("127.0.0.1");
    g->load_targets();
    open();
    EXPECT_EQ(ib->CONNECT("", 7497, 100, 1, -1), 1);
    EXPECT_EQ(lines_with("use the SAME API client id"), 2);
    EXPECT_EQ(lines_with("CONNECT: 2 active target(s) connecting"), 1);
    EXPECT_TRUE(g->account_info()->demo);
}

TEST_F(facade_fixture, NoTargetConfiguredAnswersZeroWithBothWarnings) {
    open();
    EXPECT_EQ(ib->CONNECT("", 7496, 100, 1, -1), 0);
    EXPECT_EQ(lines_with("order database: no target is configured"), 1);
    EXPECT_EQ(lines_with("CONNECT: no active target configured"), 1);
    EXPECT_FALSE(g->account_info()->demo);
}

TEST_F(facade_fixture, TheLoadHarnessMakesAtMostFiveHundredSimulatedTargetsThatTakeOrders) {
    write_config(", \"Diagnostics\": {\"sim_targets\": 600, \"sim_reply_delay_ms\": -5}");
    registry->list = {{101, 0, "A", nullptr}, {-202, 0, "B", nullptr}};
    open();
    EXPECT_EQ(ib->CONNECT("", 7496, 100, 1, -1), 1);
    EXPECT_EQ(ib->SIM_TARGET_COUNT(), 500);
    EXPECT_EQ(lines_with("[LOAD HARNESS] 500 SIMULATED targets (ids 10000..10499, reply delay 0 ms)"), 1);
    EXPECT_EQ(g->targets().size(), 500u);
    EXPECT_TRUE(g->target(10499) && g->target(10499)->simulated);
    EXPECT_EQ(g->target(10000)->label.str(), "SIM1");
    EXPECT_EQ(g->routes().size(), 1000u);
    EXPECT_TRUE(ib->can_place_orders(10000));
    // Simulated targets (listed as such), beside an id no list knows.
    expect_batch_as_alone(*ib, {10000, 10499, 10500, -1});
    EXPECT_GT(ib->manager().place_order(10000, vlx_test::market_order("BUY", 1)), 0);

    EXPECT_EQ(ib->SET_SIM_TARGETS(0, 0), 0);
    EXPECT_EQ(lines_with("[LOAD HARNESS] all simulated targets removed"), 1);
    EXPECT_EQ(ib->SIM_TARGET_COUNT(), 0);
    EXPECT_TRUE(g->targets().empty());
    EXPECT_TRUE(g->routes().empty());
}

TEST_F(facade_fixture, WithoutAUidBlockNoTargetTakesOrders) {
    std::filesystem::create_directories(data() / "orders.db");
    open();
    EXPECT_EQ(lines_with("uid block could NOT be reserved - no order is copied until orders.db is writable"), 1);
    EXPECT_EQ(ib->SET_SIM_TARGETS(1, 0), 1);
    EXPECT_EQ(ib->manager().state(10000), zorbex::target_state::synced);
    EXPECT_FALSE(ib->can_place_orders(10000));
    expect_batch_as_alone(*ib, {10000});
    EXPECT_FALSE(ib->any_target_ready());
    EXPECT_EQ(ib->manager().place_order(10000, vlx_test::market_order("BUY", 1)), -1);
}

TEST_F(facade_fixture, EveryUidOfASecondFacadeLiesAboveEveryUidOfTheFirst) {
    write_config(", \"Routing\": {\"uid_block\": 50}");
    std::vector<long long> before, after;
    for (auto* uids : {&before, &after}) {
        open();
        ASSERT_EQ(ib->SET_SIM_TARGETS(1, 0), 1);
        for (int i = 0; i < 150; ++i)
            uids->push_back(ib->manager().place_order(10000, vlx_test::market_order("BUY", 1)));
        close();
        host.lines.clear();
    }
    EXPECT_GT(*std::min_element(before.begin(), before.end()), 0);
    EXPECT_GT(*std::min_element(after.begin(), after.end()), *std::max_element(before.begin(), before.end()));
    // The range is the installation's: its id times 2^32 and above.
    EXPECT_GE(before.front() >> 32, 1);
    EXPECT_EQ(before.front() >> 32, after.back() >> 32);
}

}  // namespace
