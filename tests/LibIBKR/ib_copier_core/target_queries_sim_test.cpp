// The queries of IB targets at the simulated TWS: the FA login's groups, accounts, summary row and P&L after a
// position; a plain login of two accounts; net liquidation across the kinds.
#include <gtest/gtest.h>

#include "LibIBKR/ib_copier_core/ext_target.h"
#include "connection_fixture.h"
#include "core_loop.h"
#include "target_fixture.h"

using namespace ib_test;
using zorbex::target_manager;
using zorbex::target_state;

namespace {

// A backend that only answers its net liquidation.
class NlvBackend : public zorbex::ext_backend {
public:
    // The sink is dropped, so this backend never reports an event of its own; what the manager
    // learns of it comes from calling the getters below.
    void bind(int, zorbex::ext_sink*) override {}
    // Synced from the start, because the test adds this backend and never calls connect on it.
    target_state state() const override { return target_state::synced; }
    void connect() override {}
    void disconnect() override {}
    int place(long long, const zorbex::order_request&) override { return -1; }
    int modify(long long, const zorbex::order_request&) override { return -1; }
    int cancel(long long) override { return -1; }
    int flatten_all() override { return -1; }
    std::vector<zorbex::position_row> positions() const override { return {}; }
    std::vector<zorbex::acct_value> account_values() const override { return {}; }
    std::vector<zorbex::order_event> open_orders() const override { return {}; }
    std::vector<std::string> accounts() const override { return {}; }
    // A small figure that stands out in a total: 180500 shows at once that it was added exactly
    // once.
    double net_liquidation() const override { return 500; }
};

// A simulated TWS, a manager and the loop made over it. Members are built in the order they are
// declared and destroyed in reverse, so the simulator exists before the manager and outlives it,
// and the loop is made last, in the constructor body.
struct Login {
    explicit Login(simtws::SimConfig config) : sim(std::move(config)) { loop = std::make_unique<CoreLoop>(m); }
    // The loop must end while the manager and the simulator still exist. Reverse member order
    // would do the same; the explicit reset keeps it so if the members are ever reordered.
    ~Login() { loop.reset(); }
    // Returns void because ASSERT_TRUE needs that. A timeout ends only this helper, not the test
    // that called it.
    void synced(int id) {
        m.add_target(ib_target(id, sim.tws.port()));
        m.connect(id);
        ASSERT_TRUE(eventually([&] { return m.state(id) == target_state::synced; }, 30s));
    }
    TargetLogs logs;
    SimPeer sim;
    target_manager m;
    std::unique_ptr<CoreLoop> loop;
};

// A market order sets no limit or stop price; the first test checks that both read 0 in the open
// orders. The con_id and the ticket are the values that test looks for again in the position and
// in the order's origin.
zorbex::order_request market(const std::string& account, double qty) {
    zorbex::order_request r;
    r.con_id = 265598;
    r.exchange = "SMART";
    r.action = "BUY";
    r.quantity = qty;
    r.order_type = "MKT";
    r.account = account;
    r.ticket = 1;
    return r;
}

}  // namespace

TEST(IbTargetQueries, AnFaLoginAnswersItsGroupsAccountsSummaryRowAndPnl) {
    Login login(simtws::SimConfig::fa_login());
    login.synced(1);
    auto& m = login.m;
    EXPECT_TRUE(m.is_fa(1));
    EXPECT_EQ(m.fa_groups(1), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_NE(m.fa_raw_xml(1).find("<name>Beta</name>"), std::string::npos);
    // No group was chosen in this test, so the first one listed is the active one.
    EXPECT_EQ(m.active_group(1), "Alpha");
    EXPECT_EQ(m.summary_group(1), "Alpha");
    EXPECT_EQ(m.fa_group_accounts(1, "Beta"), std::vector<std::string>{"U2222222"});
    EXPECT_EQ(m.managed_accounts(1), (std::vector<std::string>{"F1234567", "U1111111", "U2222222"}));
    // Unlike the managed accounts above, this list leaves out the F account and keeps the two U
    // accounts.
    EXPECT_EQ(m.target_accounts(1), (std::vector<std::string>{"U1111111", "U2222222"}));
    // The group's own row: its two accounts are not added to it again.
    EXPECT_EQ(m.account_value(1, "NetLiquidation", ""), 200000);
    EXPECT_EQ(m.net_liquidation(1), 200000);
    EXPECT_EQ(m.account_value(1, "NetLiquidation", "U2222222"), 100000);
    EXPECT_EQ(m.account_value(1, "AvailableFunds", "U1111111"), 90000);
    EXPECT_FALSE(m.account_values(1).empty());
    EXPECT_GT(m.fx_rate_to_base(1, "USD"), 0);

    const long long uid = m.place_order(1, market("U1111111", 3));
    ASSERT_GT(uid, 0);
    // The fill arrives asynchronously, so the positions are polled until the row shows the full
    // quantity of 3.
    ASSERT_TRUE(eventually([&] {
        for (const auto& p : m.positions(1))
            if (p.account == "U1111111" && p.con_id == 265598 && p.position == 3) return true;
        return false;
    }));
    m.request_pnl(1, "U1111111", 265598);
    // Starting values that a real answer replaces: the value must become 3 * 190.25 = 570.75, so a
    // leftover -1 cannot pass.
    double unrealized = -1, realized = -1, value = -1;
    bool received = false;
    ASSERT_TRUE(
        eventually([&] { return m.position_pnl(1, "U1111111", 265598, unrealized, realized, value, received); }));
    EXPECT_TRUE(received);
    EXPECT_DOUBLE_EQ(value, 3 * 190.25);
    m.cancel_pnl(1, "U1111111", 265598);
    // Checked without polling: the row must be gone as soon as cancel_pnl returns. The flag was
    // true from the earlier call, so the failed call itself has to set it back to false.
    EXPECT_FALSE(m.position_pnl(1, "U1111111", 265598, unrealized, realized, value, received));
    EXPECT_FALSE(received);

    // The order has filled by now, yet its row is still expected here, found by the uid that
    // place_order returned.
    bool found = false;
    for (const auto& o : m.open_orders(1))
        if (o.uid == uid) {
            found = true;
            EXPECT_EQ(o.target_id, 1);
            EXPECT_EQ(o.lmt_price, 0);
            EXPECT_EQ(o.aux_price, 0);
            EXPECT_EQ(o.origin.ticket, 1);
        }
    EXPECT_TRUE(found);
}

TEST(IbTargetQueries, APlainLoginOfTwoAccountsAddsEachAccountOnce) {
    simtws::SimConfig two;
    two.accounts = {"DU1", "DU2"};
    // Every account also reports its net liquidation under a second currency label.
    two.extra_account_values = {{"NetLiquidation", "90000", "EUR"}};
    Login login(two);
    login.synced(1);
    auto& m = login.m;
    EXPECT_FALSE(m.is_fa(1));
    EXPECT_TRUE(m.fa_groups(1).empty());
    EXPECT_EQ(m.target_accounts(1), (std::vector<std::string>{"DU1", "DU2"}));
    // One value per account (the first label in key order), never both labels of one account.
    EXPECT_EQ(m.account_value(1, "NetLiquidation", ""), 180000);
    // The added EUR row wins for each account, so the sum above is 2 * 90000 = 180000.
    EXPECT_EQ(m.account_value(1, "NetLiquidation", "DU2"), 90000);
    EXPECT_EQ(m.account_value(1, "MaintMarginReq", ""), 20000);
    EXPECT_EQ(m.net_liquidation(1), 180000);

    // A simulated target has to stay out of the total over all targets, which is the login's
    // 180000 plus the backend's 500.
    zorbex::target_cfg sim;
    sim.id = 10001;
    sim.simulated = true;
    m.add_target(sim);
    ASSERT_TRUE(m.add_ext_target(2, std::make_shared<NlvBackend>()));
    EXPECT_EQ(m.net_liquidation_all(), 180000 + 500);
}
