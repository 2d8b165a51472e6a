// The facade's account views over an FA login at a simulated TWS: the account buffers, the account page and its
// event, and the currency conversion from the ledger.
#include "src/accountbuffer/qvzorb_account_buffer_map.h"
#include "tests/src/ib/facade_fixture.h"

namespace {

using vlx_test::facade_fixture;

struct fa_login : facade_fixture {
    simtws::SimTws tws{simtws::SimConfig::fa_login()};
    std::vector<core::views::target_view> last_page;

    void SetUp() override {
        facade_fixture::SetUp();
        std::string error;
        ASSERT_TRUE(tws.start(error)) << error;
        tws_target(1, "F1234567", tws.port(), 21);
        stored_target(2, 2, "");  // a Client Mode group: no view
        g->load_targets();
        host.on_event = [this](const core::event& e) {
            if (e.kind == 13) last_page = std::any_cast<std::vector<core::views::target_view>>(e.payload);
        };
        open();
        ASSERT_EQ(ib->CONNECT("", 4002, 100, 1, -1), 1);
        ASSERT_TRUE(drive([&] { return ib->can_place_orders(1) && !ib->manager().account_values(1).empty(); }));
    }
};

TEST_F(fa_login, TheSnapshotFillsTheBuffersAndAnUnchangedPageIsAnnouncedOnce) {
    ib->poll_account_snapshot();
    EXPECT_EQ(ib->connected(), 2);
    EXPECT_EQ(ib->connection_status(), 3);
    std::vector<qv_mfc_str> accounts;
    EXPECT_GE(g->account_info()->get_account_list(accounts), 2);

    ASSERT_EQ(events_of(13), 1);
    ASSERT_EQ(last_page.size(), 1u);
    const auto& view = last_page[0];
    EXPECT_EQ(view.id, 1);
    EXPECT_EQ(view.label.str(), "F1234567");
    EXPECT_TRUE(view.connected);
    EXPECT_EQ(view.base_currency.str(), "USD");
    ASSERT_GE(view.accounts.size(), 2u);
    double sum = 0;
    for (size_t i = 0; i < view.accounts.size(); ++i) {
        sum += view.accounts[i].nlv;
        if (i > 0) {
            EXPECT_LT(view.accounts[i - 1].account.str(), view.accounts[i].account.str());
        }
    }
    EXPECT_TRUE(view.total.known);
    EXPECT_DOUBLE_EQ(view.total.nlv, sum);

    ib->publish_account_page();
    ib->poll_account_snapshot();
    EXPECT_EQ(events_of(13), 1);
}

// The login's group Alpha reports its total under its own name: the buffers hold the login's accounts alone, so
// their money is the login's and the group is not taken as its master account.
TEST_F(fa_login, TheGroupsTotalRowIsNeitherAnAccountNorTheMaster) {
    ASSERT_TRUE(drive([&] {
        return ib->manager().account_value(1, "NetLiquidation", "Alpha") > 0 &&
               ib->manager().account_value(1, "NetLiquidation", "U1111111") > 0 &&
               ib->manager().account_value(1, "NetLiquidation", "U2222222") > 0;
    }));
    ib->poll_account_snapshot();
    const auto buffers = g->account_info();
    ASSERT_DOUBLE_EQ(ib->manager().net_liquidation(1), 200000);
    EXPECT_DOUBLE_EQ(buffers->SumMoney(false, qv_mfc_str()), 200000);
    EXPECT_NE(buffers->master_account().str(), "Alpha");
    std::vector<qv_mfc_str> accounts;
    buffers->get_account_list(accounts);
    for (const auto& a : accounts) EXPECT_NE(a.str(), "Alpha");
}

TEST_F(fa_login, ExchangeRatesComeFromTheLedgerAndAMissingOneIsWarnedOnce) {
    EXPECT_DOUBLE_EQ(ib->exchange_rate(gtstring<char>("usd"), gtstring<char>("USD")), 1.0);
    EXPECT_DOUBLE_EQ(ib->exchange_rate(gtstring<char>(""), gtstring<char>("EUR")), 1.0);
    EXPECT_DOUBLE_EQ(ib->exchange_rate(gtstring<char>(" XYZ "), gtstring<char>("")), 1.0);
    EXPECT_DOUBLE_EQ(ib->exchange_rate(gtstring<char>("XYZ"), gtstring<char>("USD")), 1.0);
    EXPECT_EQ(lines_with("No ledger exchange rate for XYZ - amounts in that currency are NOT converted"), 1);
    EXPECT_DOUBLE_EQ(ib->exchange_rate(gtstring<char>("USD"), gtstring<char>("QQQ")), 1.0);
    EXPECT_EQ(lines_with("No ledger exchange rate for QQQ"), 1);
}

// Each client account of the login holds the simulated TWS's 100000: a connector that names one account trades
// against that account's money, one that names a group against its accounts' together, one that names neither
// against the login's; an account the login does not report is not known.
TEST_F(fa_login, AConnectorsAllocationTradesAgainstItsOwnAccountsMoney) {
    ASSERT_TRUE(drive([&] {
        return ib->manager().fa_group_accounts(1, "Alpha").size() == 2 &&
               ib->manager().account_value(1, "NetLiquidation", "U1111111") > 0 &&
               ib->manager().account_value(1, "NetLiquidation", "U2222222") > 0;
    }));
    const double login = ib->TARGET_NLV(1);
    ASSERT_GT(login, 100000);
    const struct {
        int type;
        const char* name;
        double expected;
    } cases[] = {
        {0, "", login},      {1, "", login},     {0, "U1111111", 100000}, {1, "Alpha", 200000},
        {1, "Beta", 100000}, {0, "U9999999", 0}, {1, "Gamma", login},  // no such group: its accounts unknown
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ib->allocation_nlv(1, c.type, gtstring<char>(c.name)), c.expected) << c.type << " " << c.name;
    EXPECT_DOUBLE_EQ(ib->allocation_nlv(7, 0, gtstring<char>("U1111111")), 0);  // no such target
}

TEST(facade_tables, LevelNamesAndAccountKeys) {
    const std::vector<std::pair<int, const char*>> levels{{0, "critical"}, {1, "err"},   {2, "warn"},
                                                          {3, "info"},     {4, "debug"}, {5, "debug"},
                                                          {6, "trace"},    {7, "warn"},  {-1, "warn"}};
    for (const auto& [n, name] : levels) EXPECT_EQ(ib_api::core_level_name(n), name) << n;
    const std::vector<std::pair<const char*, int>> keys{
        {"NetLiquidation", 12},     {"MaintMarginReq", 63}, {"AvailableFunds", 57}, {"TotalCashValue", 38},
        {"EquityWithLoanValue", 3}, {"CashBalance", 98},    {"netliquidation", -1}, {"", -1}};
    for (const auto& [tag, key] : keys) EXPECT_EQ(ib_acc_tag_to_key(tag), key) << tag;
}

TEST(facade_tables, TheMemorySelfTestReplacesWhatAKeyHeld) {
    auto map = std::make_shared<mem_leak_map>();
    ib_api::test_mem_leak_test(map, 3);
    ASSERT_EQ(map->size(), 3u);
    const std::weak_ptr<mem_leak_test> first = (*map)[0];
    ib_api::test_mem_leak_test(map, 2);
    EXPECT_EQ(map->size(), 3u);
    EXPECT_TRUE(first.expired());  // replaced and released
    ib_api::test_mem_leak_test(map, 0);
    ib_api::test_mem_leak_test(nullptr, 5);
    EXPECT_EQ(map->size(), 3u);
}

}  // namespace
