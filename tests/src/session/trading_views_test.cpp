// The targets' positions table, account tables and closes by account or contract against a real IB target facade
// whose targets log in to simulated TWS servers (one single-account login, one FA login with two accounts), over a
// real config.zorbdb and mappings.db in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "src/contracts/target_snapshot.h"
#include "src/core/account_views.h"
#include "src/routing/views/account_page.h"
#include "src/session/account_tables.h"
#include "src/session/app.h"
#include "src/routing/links/run_globals.h"
#include "src/session/trading_positions.h"
#include "tests/src/ib/facade_fixture.h"
#include "tests/src/routing/mt_terminal.h"

namespace {

namespace tr = core::trading;
using namespace std::chrono_literals;

constexpr long long aapl = 265598, msft = 272093, spy = 756733, eur = 12087792;

// Target 1 is the single login DU1 and target 2 the FA login F1234567 with accounts U1111111 and
// U2222222. Orders go in through the facade's manager; results are read from the manager's books,
// from the qvsnap snapshots or from the simulated servers, and these three fill at different
// times, so each test waits on the one it is about to read.
struct trading_targets : vlx_test::facade_fixture {
    vlx_app app;
    simtws::SimTws single{vlx_test::login("DU1")};
    simtws::SimTws fa{fa_config()};

    // The EUR balance of 2000 at a rate of 1.1 gives the FA login a second currency; the account
    // page test looks for it as "2,000.00".
    static simtws::SimConfig fa_config() {
        simtws::SimConfig c = simtws::SimConfig::fa_login();
        c.extra_account_values = {{"CashBalance", "2000", "EUR"}, {"ExchangeRate", "1.1", "EUR"}};
        return c;
    }
    void SetUp() override {
        facade_fixture::SetUp();
        // Detail lines too: the account window's line is one.
        std::ofstream(root / "config/config.json") << "{\"general\": {\"loglevel\": 6}}\n";
        ASSERT_NO_FATAL_FAILURE(log_in({{&single, "DU1"}, {&fa, "F1234567"}}, 41));
        // The deleter does nothing because g stays owned by the fixture; app only borrows it.
        app.global_state = std::shared_ptr<zorb_globals>(g.get(), [](zorb_globals*) {});
        app.ib = ib;
    }
    void TearDown() override {
        // app lets go of the facade and of the borrowed globals before the base fixture tears
        // down, so it neither prolongs the facade's life nor keeps a pointer to globals that are
        // gone.
        app.ib.reset();
        app.global_state.reset();
        facade_fixture::TearDown();
    }
    // Sends a market order and requires a positive result. A failed assertion returns from this
    // helper only and the test runs on, so callers rely on the wait that follows to notice a
    // missing position.
    void place(int target, long long conid, const char* symbol, const char* type, const char* exchange,
               const char* action, double q, const std::string& account = "") {
        ASSERT_GT(ib->manager().place_order(target, vlx_test::order_for(conid, symbol, type, exchange, action, q,
                                                                          "MKT", 0, account)),
                  0);
    }
    // Waits until the targets' books hold exactly n positions of a size other than 0.
    bool positions(size_t n) {
        // Counts afresh on each try over both targets. A closed position may stay in a book with
        // size 0, which is why the sizes are tested and not the number of entries.
        return drive([&] {
            size_t open = 0;
            for (const int id : {1, 2})
                for (const auto& p : ib->manager().positions(id)) open += p.position != 0;
            return open == n;
        });
    }
    // Asks the simulated server, not the client's books, so it proves that an order really took
    // effect. It adds up all accounts of the login: for the FA server the result is not per
    // account.
    static double held(const simtws::SimTws& tws, long long conid) {
        double sum = 0;
        for (const auto& p : tws.positions())
            if (p.contract.conId == conid) sum += p.position;
        return sum;
    }
    // A short of 1234 MSFT at 10 on the single login: a limit order filled at its limit.
    void short_msft_at_10() {
        // The limit fixes the average price, so the texts can be checked exactly: -1234 * 10 =
        // -12340.
        auto r = vlx_test::order_for(msft, "MSFT", "STK", "SMART", "SELL", 1234, "LMT");
        r.lmt_price = 10;
        ASSERT_GT(ib->manager().place_order(1, r), 0);
        // The order reaches the server asynchronously; orders().back() is only valid once it has
        // arrived.
        ASSERT_TRUE(single.wait_until([&] { return !single.orders().empty(); }, 5s));
        ASSERT_TRUE(single.fill_order(single.orders().back().order_id));
    }
    // Two mapping sets tie EURUSD and EURUSD.m to the EUR.USD contract.
    void map_eurusd() {
        mapping::contract_row c;
        ASSERT_TRUE(mapping::db().contract_by_conid(eur, c));
        // EURUSD.m is stored first, yet the row is expected to read "EURUSD, EURUSD.m", so the
        // text does not simply follow the order of creation.
        for (const char* symbol : {"EURUSD.m", "EURUSD"}) {
            const int64_t set = mapping::db().set_create(std::string("set ") + symbol, "", 0);
            ASSERT_GT(set, 0);
            mapping::mapping_row r;
            r.set_id = set;
            r.symbol = symbol;
            // A mapping points at the contract's uid in the database, not at its conid, hence the
            // lookup above.
            r.target_ref = c.uid;
            ASSERT_GT(mapping::db().mapping_save(r), 0) << symbol;
        }
    }
    // The pointer goes into the caller's vector and is valid only as long as that vector lives
    // unchanged; nullptr means no such row.
    const tr::position_row* row_of(const std::vector<tr::position_row>& rows, long long conid,
                                   const std::string& account) {
        for (const auto& r : rows)
            if (r.uidc == conid && r.account == account) return &r;
        return nullptr;
    }
};

TEST_F(trading_targets, PositionRowsCarryMasterMappedSymbolsAndTheirTexts) {
    // The mappings must exist before the first call of position_rows, because the mapped text
    // shown first is kept, as the end of this test checks.
    ASSERT_NO_FATAL_FAILURE(map_eurusd());
    ASSERT_NO_FATAL_FAILURE(short_msft_at_10());
    place(1, spy, "SPY", "STK", "SMART", "BUY", 0.5);
    place(2, aapl, "AAPL", "STK", "SMART", "BUY", 2.5, "U2222222");
    place(2, eur, "EUR", "CASH", "IDEALPRO", "BUY", 1000000, "U1111111");
    ASSERT_TRUE(positions(4));

    const auto rows = tr::position_rows(-1, true);
    ASSERT_EQ(rows.size(), 4u);
    // Position texts use a dot between thousands: -1234 reads "-1.234" and a million "1.000.000",
    // while 2.5 keeps its fraction. The 0.5 SPY reads "0" but still has a row with sign 1, so the
    // text alone does not tell whether a position is open.
    const struct {
        long long conid;
        const char* account;
        const char* master;
        const char* symbol;
        const char* mtsymbol;
        const char* position;
        int sign;
    } want[] = {{msft, "DU1", "DU1", "MSFT", "-", "-1.234", -1},
                {spy, "DU1", "DU1", "SPY", "-", "0", 1},
                {aapl, "U2222222", "F1234567", "AAPL", "-", "2.5", 1},
                {eur, "U1111111", "F1234567", "EUR.USD", "EURUSD, EURUSD.m", "1.000.000", 1}};
    for (const auto& w : want) {
        const auto* r = row_of(rows, w.conid, w.account);
        ASSERT_NE(r, nullptr) << w.symbol;
        EXPECT_EQ(r->master, w.master) << w.symbol;
        EXPECT_EQ(r->symbol, w.symbol);
        EXPECT_EQ(r->mtsymbol, w.mtsymbol) << w.symbol;
        EXPECT_EQ(r->position, w.position) << w.symbol;
        EXPECT_EQ(r->sign, w.sign) << w.symbol;
    }
    const auto* shorted = row_of(rows, msft, "DU1");
    // Price and value have fixed decimals and, unlike the position text, no separator between
    // thousands. qty carries the plain number with its sign.
    EXPECT_EQ(shorted->avgprice, "10.00000");
    EXPECT_EQ(shorted->value, "-12340.00");
    EXPECT_DOUBLE_EQ(shorted->qty, -1234);

    // Tie-break order (master, account, symbol): DU1's rows first, then the FA login's by account.
    ASSERT_EQ(rows[0].account, "DU1");
    EXPECT_EQ(rows[0].symbol, "MSFT");
    EXPECT_EQ(rows[1].symbol, "SPY");
    EXPECT_EQ(rows[2].account, "U1111111");
    EXPECT_EQ(rows[3].account, "U2222222");

    auto symbols = [](const std::vector<tr::position_row>& v) {
        std::string s;
        for (const auto& r : v) s += r.symbol + " ";
        return s;
    };
    // Column 1 sorts by symbol, and the second argument is true for ascending.
    EXPECT_EQ(symbols(tr::position_rows(1, true)), "AAPL EUR.USD MSFT SPY ");
    EXPECT_EQ(symbols(tr::position_rows(1, false)), "SPY MSFT EUR.USD AAPL ");
    // The value sorts with its sign: the short's -12340 comes first in ascending order, although
    // its size is not the smallest.
    EXPECT_EQ(symbols(tr::position_rows(6, true)), "MSFT SPY AAPL EUR.USD ");  // by value
    // Columns outside the table are accepted: 9 sorts like 6, and -5 descending gives the same
    // tie-break order as -1 ascending.
    EXPECT_EQ(symbols(tr::position_rows(9, true)), symbols(tr::position_rows(6, true)));
    EXPECT_EQ(symbols(tr::position_rows(-5, false)), symbols(tr::position_rows(-1, true)));

    // A mapping added later does not change the text shown first.
    mapping::contract_row c;
    ASSERT_TRUE(mapping::db().contract_by_conid(aapl, c));
    mapping::mapping_row m;
    m.set_id = mapping::db().set_create("later", "", 0);
    m.symbol = "AAPL.x";
    m.target_ref = c.uid;
    ASSERT_GT(mapping::db().mapping_save(m), 0);
    EXPECT_EQ(row_of(tr::position_rows(-1, true), aapl, "U2222222")->mtsymbol, "-");
}

// The FA login reports its accounts U1111111 and U2222222 at 100000 each and the total of its group Alpha, 200000,
// under the group's name: that row is the login's total, not one more account.
TEST_F(trading_targets, AnFaLoginsSummaryRowIsItsTotalAndNoAccount) {
    // The values arrive one by one. Without waiting for both accounts and the group's row, the
    // sums below could be read half filled, such as a cash total of 0.
    const auto reported = [&] {
        const qvsnap::snapshot& s = qvsnap::of(2);
        return s.value_of("Alpha", "NetLiquidation") > 0 && s.value_of("U1111111", "NetLiquidation") > 0 &&
               s.value_of("U2222222", "NetLiquidation") > 0 && s.value_of("U2222222", "TotalCashValue") > 0;
    };
    ASSERT_TRUE(drive(reported));
    const tr::acct_summary whole = tr::account_summary(2, "");
    // Taken from the Alpha row alone. Adding the two accounts to it would give 400000.
    EXPECT_DOUBLE_EQ(whole.nlv, 200000);
    EXPECT_DOUBLE_EQ(whole.cash, 100000);  // no summary row of its own: the sum over the accounts
    EXPECT_NE(whole.master, "Alpha");
    // Whether the day already has a reference depends on timing, so the delta is checked only when
    // known; the value has not moved, so it must be 0.
    if (whole.delta_known) EXPECT_DOUBLE_EQ(whole.nlv_delta, 0);
    EXPECT_DOUBLE_EQ(tr::account_summary(2, "U1111111").nlv, 100000);
    const auto accounts = tr::account_list(2);
    // Counting, instead of only searching, also catches an account listed twice.
    EXPECT_EQ(std::count(accounts.begin(), accounts.end(), "Alpha"), 0);
    EXPECT_EQ(std::count(accounts.begin(), accounts.end(), "U1111111"), 1);
    EXPECT_EQ(std::count(accounts.begin(), accounts.end(), "U2222222"), 1);
}

TEST_F(trading_targets, AccountTablesCoverTargetsWithAMasterAndCloseByScope) {
    place(1, aapl, "AAPL", "STK", "SMART", "BUY", 10);
    place(2, msft, "MSFT", "STK", "SMART", "SELL", 5, "U1111111");
    place(2, aapl, "AAPL", "STK", "SMART", "BUY", 7, "U2222222");
    place(2, eur, "EUR", "CASH", "IDEALPRO", "BUY", 20000, "U2222222");
    ASSERT_TRUE(positions(4));
    // The account tables read the snapshots, which follow the manager's books with a delay, so
    // waiting for the books alone is not enough.
    ASSERT_TRUE(drive([&] { return qvsnap::of(2).positions().size() == 3 && qvsnap::of(1).positions().size() == 1; }));

    const auto targets = tr::account_targets();
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0], (std::pair<int, std::string>(1, "DU1")));
    EXPECT_EQ(targets[1], (std::pair<int, std::string>(2, "F1234567")));

    const auto all = tr::account_positions(0);
    ASSERT_EQ(all.size(), 4u);
    // Rows come in target order: one of target 1, then three of target 2, which makes index 3 the
    // last FA row.
    EXPECT_EQ(all[0].target, 1);
    EXPECT_EQ(all[0].master, "DU1");
    EXPECT_EQ(all[3].target, 2);
    EXPECT_EQ(all[3].master, "F1234567");
    EXPECT_EQ(tr::account_positions(2).size(), 3u);
    // The line once per change of the count.
    auto window_lines = [&](const std::string& line) {
        const std::string logs = target_logs();
        int n = 0;
        // Each search starts one character after the last hit, so every occurrence is counted
        // once.
        for (size_t at = logs.find(line); at != std::string::npos; at = logs.find(line, at + 1)) ++n;
        return n;
    };
    const std::string three = "Account window: target=2 feeds 3 position row(s)";
    // account_positions(0) and account_positions(2) have both seen the same three rows by now, yet
    // a single line is expected.
    EXPECT_TRUE(drive([&] { return window_lines(three) == 1; }, 5s, false)) << target_logs();

    // Executions newest first within each target, targets in order.
    // (A fill may come in parts: the snapshot's own order is the reference.)
    std::vector<std::string> want;
    for (const int id : {1, 2}) {
        // Walking the snapshot backwards turns its oldest-first order into the newest-first order
        // of the table.
        const auto held = qvsnap::of(id).executions();
        for (auto it = held.rbegin(); it != held.rend(); ++it) want.push_back(std::to_string(id) + " " + it->symbol);
    }
    std::vector<std::string> got;
    for (const auto& e : tr::account_executions(0)) got.push_back(std::to_string(e.target) + " " + e.symbol);
    EXPECT_EQ(got, want);
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got.front().substr(0, 2), "1 ");  // the single login's executions first
    EXPECT_EQ(got.back().substr(0, 2), "2 ");

    EXPECT_TRUE(tr::account_summary(2, "").is_fa);
    EXPECT_FALSE(tr::account_summary(1, "").is_fa);

    // One account: the other account and the other login keep theirs.
    EXPECT_EQ(tr::account_close(0, "U1111111", 0), 1);
    ASSERT_TRUE(fa.wait_until([&] { return held(fa, msft) == 0; }, 5s));
    // These 7 shares belong to U2222222 and the 10 below to DU1, so both prove that the scope
    // held.
    EXPECT_EQ(held(fa, aapl), 7);
    EXPECT_EQ(held(single, aapl), 10);

    // Everything on both logins but the forex cash, which conid 0 leaves alone.
    ASSERT_TRUE(drive([&] { return qvsnap::of(2).positions().size() == 2; }));
    // Called for its log line only: the count has gone from 3 to 2, which is a change and must be
    // logged.
    tr::account_positions(2);
    EXPECT_TRUE(drive([&] { return window_lines("Account window: target=2 feeds 2 position row(s)") == 1; }, 5s,
                      false));
    // Checked again after the later line is in the log, so a repeat of the first line that was
    // merely written late would show here.
    EXPECT_EQ(window_lines(three), 1);
    // Two closes: 10 AAPL on the single login and 7 on the FA login. The EUR position is not
    // counted.
    EXPECT_EQ(tr::account_close(0, "", 0), 2);
    ASSERT_TRUE(single.wait_until([&] { return held(single, aapl) == 0; }, 5s));
    ASSERT_TRUE(fa.wait_until([&] { return held(fa, aapl) == 0; }, 5s));
    EXPECT_EQ(held(fa, eur), 20000);
}

TEST_F(trading_targets, AllTargetsAnswerRefusedOnlyWhenNothingWasSent) {
    place(2, aapl, "AAPL", "STK", "SMART", "BUY", 3, "U1111111");
    ASSERT_TRUE(positions(1));
    ASSERT_TRUE(drive([&] { return qvsnap::of(2).positions().size() == 1; }));
    // The FA login drops and cannot place orders; the single login holds nothing.
    fa.set_refusing(true);
    fa.drop_connections();
    ASSERT_TRUE(drive([&] { return !ib->can_place_orders(2); }, 20s, false));
    // There was a position to close and nothing could be sent, hence -1. The two calls below find
    // nothing in their scope, which is 0 and no refusal, even with the FA login down.
    EXPECT_EQ(tr::account_close(0, "", 0), -1);
    EXPECT_EQ(tr::account_close(1, "", 0), 0);
    EXPECT_EQ(tr::account_close(0, "NOBODY", 0), 0);
    EXPECT_EQ(held(fa, aapl), 3);
}

// A MetaTrader target's position comes from what its terminal reports, after the IB logins' rows.
TEST_F(trading_targets, AMetaTraderTargetReportsItsPositionThroughItsTerminal) {
    constexpr int mt = 9;
    auto t = stored_target(mt, zorbex_target::mt_target, "5001");
    t->token = gtstring<char>("TOK9");
    t->enabled = true;
    ASSERT_TRUE(db().save_target(t));
    // The saved target is loaded into g before its backend is fetched. The backend then joins the
    // same manager as the IB logins, and through it position_rows sees target 9.
    g->load_targets();
    routing::set_run_globals(g.get());
    auto backend = routing::mt_target_backend(mt);
    ASSERT_TRUE(ib->manager().add_ext_target(mt, backend));
    backend->connect();

    sim_ea::executor_settings who;
    // Token and account repeat those of the stored target, which is how the terminal is matched to
    // it.
    who.token = "TOK9";
    who.account = "5001";
    vlx_test::mt_terminal terminal(77, who);
    ASSERT_TRUE(terminal.hello());
    terminal.ea.set_price("EURUSD", 1.1);
    terminal.ea.report();
    terminal.pump();
    zorbex::order_request r;
    r.symbol = "EURUSD";
    r.action = "SELL";
    r.order_type = "MKT";
    r.quantity = 20000;
    r.role = "entry";
    r.source_id = 4242;
    r.ticket = 7;
    r.position_id = 7;
    ASSERT_GE(backend->place(5, r), 0);
    // The first pump brings the order to the terminal, the report tells the resulting position,
    // and the second pump takes that report in. Without all three the manager's book stays empty.
    terminal.pump();
    terminal.ea.report();
    terminal.pump();
    ASSERT_FALSE(ib->manager().positions(mt).empty());

    const auto rows = tr::position_rows(-1, true);
    const auto it = std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row.account == "5001"; });
    ASSERT_NE(it, rows.end());
    EXPECT_EQ(it->symbol, "EURUSD");
    EXPECT_EQ(it->sign, -1);
    EXPECT_EQ(it->position, "-20.000");
    EXPECT_EQ(it->mtsymbol, "-");

    // The backend is unbound and the session closed while both still exist. The run globals are
    // cleared last, as they point to g, which the fixture gives up after the test.
    backend->bind(mt, nullptr);
    routing::mt_target_closed(mt, terminal.session.id);
    routing::set_run_globals(nullptr);
}

TEST_F(trading_targets, TheFacadeHandsItsAccountViewsToTheStore) {
    ib->poll_account_snapshot();
    ASSERT_TRUE(drive([&] {
        // The store holds what was last published, so each try publishes again; a single call
        // could catch the views before the accounts had reported.
        ib->publish_account_page();
        const auto views = tr::account_view();
        return views.size() == 2 && views[1].total.known && views[1].accounts.size() >= 2;
    }));
    const auto views = tr::account_view();
    EXPECT_EQ(views[0].id, 1);
    // The page is asked for tab 1, but a login with one currency has only "All", so the answer
    // falls back to tab 0. The FA page below has at least three tabs and keeps the 2 it is given.
    const auto one = tr::build_account_page(&views[0], 1);
    EXPECT_EQ(one.title, "DU1");
    EXPECT_EQ(one.currency_tabs, std::vector<std::string>{"All"});
    EXPECT_EQ(one.currency_tab, 0);

    const auto page = tr::build_account_page(&views[1], 2);
    EXPECT_EQ(page.title, "F1234567");
    // The "All" row comes on top of the two accounts, which makes at least three.
    ASSERT_GE(page.accounts.size(), 3u);
    EXPECT_EQ(page.accounts[0].account, "All");
    ASSERT_GE(page.currency_tabs.size(), 3u);
    EXPECT_EQ(page.currency_tab, 2);
    bool euro = false;
    for (const auto& line : page.currencies) euro = euro || (line.code == "EUR" && line.balance == "2,000.00");
    EXPECT_TRUE(euro);
}

}  // namespace
