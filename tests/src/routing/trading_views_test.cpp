// The pending orders and executions tables over a real global state (targets in a real config.zorbdb, its contract
// map), a target manager whose logins report their accounts, and a registry of sources that knows one labelled
// source whose raw hash has the top bit set.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "LibIBKR/ib_copier_core/ext_target.h"
#include "LibIBKR/ib_copier_core/target_manager.h"
#include "liball/std/log_qv.h"
#include "src/config/_config_json.h"
#include "src/contracts/qv_ib_contract.h"
#include "src/core/main_log.h"
#include "src/dbinterface/qv_zorb_execution.h"
#include "src/globals/config_handler_view.h"
#include "src/ibutcontract/zorb_contract_map.h"
#include "src/routing/links/run_globals.h"
#include "src/routing/older_model/mtorder_links.h"
#include "src/routing/run/run_neighbours.h"
#include "src/routing/views/exec_view.h"
#include "src/routing/views/pending_view.h"
#include "tests/src/globals/globals_fixture.h"
#include "tests/src/routing/mtorder_fixture.h"
#include "tests/support/file_bytes.h"

namespace trading_views_test {

using core::trading::exec_row;
using core::trading::pending_row;

// Rows go in through pending_upsert and exec_append and come back as display text from
// pending_rows and exec_rows, which take a sort column and a direction. Both tables are
// process-wide state, so the fixture empties them before and after each test. SetUp connects the
// target manager, the global state and the sources through install_run_neighbours, and the master,
// source and symbol texts of a row are looked up there. The log is a global because log_of_test,
// the function given to the main log, carries no state of its own. The last test uses no fixture
// and passes a bare global state through set_run_globals to check the tab flags.
std::shared_ptr<qv_log> g_log;
std::shared_ptr<qv_log> log_of_test() { return g_log; }

// A login that manages the accounts it is given.
class login_backend : public zorbex::ext_backend {
public:
    explicit login_backend(std::vector<std::string> a) : accounts_(std::move(a)) {}
    void bind(int, zorbex::ext_sink*) override {}
    zorbex::target_state state() const override { return zorbex::target_state::synced; }
    void connect() override {}
    void disconnect() override {}
    int place(long long, const zorbex::order_request&) override { return 0; }
    int modify(long long, const zorbex::order_request&) override { return 0; }
    int cancel(long long) override { return 0; }
    int flatten_all() override { return -1; }
    std::vector<zorbex::position_row> positions() const override { return {}; }
    std::vector<zorbex::acct_value> account_values() const override { return {}; }
    std::vector<zorbex::order_event> open_orders() const override { return {}; }
    // The only answer that differs between logins; the lookup of an account's master depends on
    // it.
    std::vector<std::string> accounts() const override { return accounts_; }
    double net_liquidation() const override { return 0; }

private:
    std::vector<std::string> accounts_;
};

// The label is what rows must show in their source column, so a test can tell a found source from
// the "-" of an unknown one.
struct labelled_source : vlx_test::test_source {
    vlx_test::text source_label() const override { return vlx_test::text("Gold scalper"); }
};

// As a signed 64-bit value this is negative, -9223372036854775517, while its unsigned text is
// 9223372036854776099. Only a lookup that converts back to unsigned before making the text finds
// the source.
constexpr uint64_t k_top_bit_hash = 0x8000000000000123ULL;

class TradingViews : public vlx_test::globals_fixture {
protected:
    void SetUp() override {
        // The base fixture comes first because the lines below use its directory and its global
        // state.
        globals_fixture::SetUp();
        g_log = std::make_shared<qv_log>(gtstring<char>((dir / "main.log").string()), false, 0, 0x20, 6);
        core::set_main_log_source(log_of_test);
        // Targets 1 to 3 get the masters U100, U200 and U3; the ids must match those given to
        // add_ext_target below, since the id links a login's accounts to its master.
        stored_target(1, zorbex_target::ib_login, "U100");
        stored_target(2, zorbex_target::ib_login, "U200");
        stored_target(3, zorbex_target::ib_login, "U3");
        ASSERT_EQ(g->load_targets(), 3);
        source->hash = k_top_bit_hash;
        // The registry key is the unsigned decimal text of the hash, whereas order rows carry the
        // same bits as a signed number.
        sources->sources[std::to_string(k_top_bit_hash)] = source;
        ASSERT_TRUE(tm.add_ext_target(1, std::make_shared<login_backend>(std::vector<std::string>{"DU1"})));
        ASSERT_TRUE(tm.add_ext_target(2, std::make_shared<login_backend>(std::vector<std::string>{"DU2", "DU2B"})));
        ASSERT_TRUE(tm.add_ext_target(3, std::make_shared<login_backend>(std::vector<std::string>{"DU3"})));
        routing::run_neighbours wiring;
        // Plain pointers to the fixture's manager and state: the wiring does not keep them alive,
        // so TearDown has to remove it while both still exist.
        wiring.manager = &tm;
        wiring.state = g.get();
        wiring.older_globals = sources;
        routing::install_run_neighbours(std::move(wiring));
        auto es = std::make_shared<qv_ib_contract>(495512557);
        es->local_symbol = "ESZ6";
        es->symbol = "ES";
        // A tick of 0.25 makes prices of this contract show two decimals and a trailing blank, as
        // in "5000.25 ".
        es->mintick(0.25);
        ASSERT_TRUE(g->contract_map()->update_contract(std::make_shared<zorb_contract>(es, nullptr)));
        // This contract deliberately gets no local symbol, so that a row has to fall back to its
        // symbol, "EUR".
        auto under = std::make_shared<qv_ib_contract>(12087792);
        under->symbol = "EUR";
        ASSERT_TRUE(g->contract_map()->update_contract(std::make_shared<zorb_contract>(under, nullptr)));
        core::trading::pending_clear();
        core::trading::exec_clear();
    }
    // Undoes SetUp from the outside in: the tables are emptied and the wiring removed while the
    // manager and the state are alive, and the log source is withdrawn before the log it returns
    // is released. The base fixture goes last.
    void TearDown() override {
        core::trading::pending_clear();
        core::trading::exec_clear();
        routing::remove_run_neighbours();
        core::clear_main_log_source(log_of_test);
        g_log.reset();
        globals_fixture::TearDown();
    }

    // A working entry order that every lookup can resolve: target 1, the labelled source and the
    // ES contract. Tests change single fields of it, so a differing row points at the field that
    // was changed.
    static routing::order_row order(int64_t uid, const std::string& status = "Submitted") {
        routing::order_row r;
        r.uid = uid;
        r.target_id = 1;
        r.source_id = static_cast<int64_t>(k_top_bit_hash);
        r.ticket = 123;
        r.role = "entry";
        r.symbol = "US500";
        r.conid = 495512557;
        r.action = "BUY";
        r.otype = "LMT";
        r.osize = 2;
        r.lmt = 5000.25;
        r.account = "DU1";
        r.status = status;
        return r;
    }
    // Uses EXPECT because ASSERT needs a function returning void. With no rows it returns a
    // default row, so the test fails on its checks instead of reading the front of an empty
    // vector.
    static pending_row only_row() {
        const auto rows = core::trading::pending_rows(-1, true);
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? pending_row() : rows.front();
    }
    int warnings(const std::string& part) {
        // The log is closed before the file is read, so that lines not yet written out are counted
        // too.
        g_log->close_log();
        const std::string all = vlx_test::slurp(dir / "main.log");
        int n = 0;
        for (size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) ++n;
        return n;
    }
    // Saves a changed copy instead of editing the shared target in place, so the change reaches
    // the state through save_target. A failed ASSERT here leaves only this helper, not the calling
    // test.
    void set_master(int id, const char* master) {
        ASSERT_TRUE(g->target(id));
        auto t = std::make_shared<zorbex_target>(*g->target(id));
        t->master_account = gtstring<char>(master);
        ASSERT_TRUE(g->save_target(t));
    }
    // A fill of EUR whose fields can all be shown. An mt_price of 0 stands for a missing
    // MetaTrader price and gives zero costs.
    static std::shared_ptr<qv_zorb_execution> fill(const std::string& account, bool buy, double price,
                                                   double mt_price, int shares = 100) {
        auto e = std::make_shared<qv_zorb_execution>();
        e->account = qv_mfc_str(account.c_str());
        e->buy = buy;
        e->price = price;
        e->mt_price = mt_price;
        e->shares = shares;
        e->ib_symbol = "EUR";
        e->mt_symbol = "EURUSD";
        e->ticket = "555";
        e->positionid = 555;
        e->time = "20260101 10:00:00";
        e->source_label = "Gold scalper";
        return e;
    }

    std::shared_ptr<labelled_source> source = std::make_shared<labelled_source>();
    std::shared_ptr<vlx_test::recording_globals> sources = std::make_shared<vlx_test::recording_globals>();
    zorbex::target_manager tm;
};

TEST_F(TradingViews, OnlyWorkingStatusesKeepARowWhichKeepsItsPlace) {
    core::trading::pending_upsert(order(10, "PreSubmitted"));
    core::trading::pending_upsert(order(11, "PendingSubmit"));
    // The later check wants a strictly greater update text, so the two updates must not fall into
    // the same millisecond.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    core::trading::pending_upsert(order(10, "Submitted"));
    auto rows = core::trading::pending_rows(-1, true);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].uid, 10) << "the later update first";
    EXPECT_EQ(rows[0].status, "Submitted");
    EXPECT_EQ(rows[0].status_code, 2);
    EXPECT_GT(rows[0].updated, rows[1].updated);

    // Order 20 is inserted and then removed by each status, while 21 arrives with that status and
    // must not create a row, so the count stays at 2. The empty text and lower-case "filled"
    // behave the same way: a status that is not recognised as working ends a row.
    for (const char* final_status : {"Filled", "Cancelled", "Inactive", "ApiCancelled", "", "filled"}) {
        core::trading::pending_upsert(order(20, "Submitted"));
        core::trading::pending_upsert(order(20, final_status));
        core::trading::pending_upsert(order(21, final_status));  // no row: nothing changes
        EXPECT_EQ(core::trading::pending_rows(-1, true).size(), 2u) << final_status;
    }
    core::trading::pending_upsert(order(0, "Submitted"));
    EXPECT_EQ(core::trading::pending_rows(-1, true).size(), 2u) << "uid 0 is ignored";
    core::trading::pending_remove(11);
    EXPECT_EQ(only_row().uid, 10);

    // Code 1 is filled, 2 working, 3 cancelled or inactive and 0 anything else. The comparison is
    // exact, so "submitted" gives 0 although "Submitted" gives 2.
    const std::pair<const char*, int> codes[] = {{"Filled", 1}, {"ApiPending", 2}, {"Inactive", 3},
                                                 {"ApiCancelled", 3}, {"submitted", 0}, {"", 0}};
    for (const auto& [text, code] : codes) EXPECT_EQ(core::trading::pending_status_code(text), code) << text;
}

TEST_F(TradingViews, ARowIsBuiltAsTheOperatorReadsIt) {
    core::trading::pending_upsert(order(30));
    const pending_row r = only_row();
    EXPECT_EQ(r.master, "U100");
    EXPECT_EQ(r.source, "Gold scalper") << "a raw hash with the top bit set is found by its unsigned text";
    EXPECT_EQ(r.symbol, "ESZ6");
    EXPECT_EQ(r.srcsymbol, "US500");
    EXPECT_EQ(r.size, "2");
    EXPECT_EQ(r.price, "5000.25 ") << "the contract's tick format";
    EXPECT_EQ(r.ticket, "123");
    EXPECT_EQ(r.account, "DU1");
    EXPECT_TRUE(r.buy);
    EXPECT_EQ(r.updated.size(), 23u) << r.updated;

    // The roles and their ticket suffixes.
    const struct {
        const char* role;
        const char* ticket;
        const char* text;
    } roles[] = {{"entry", "123", "open"},      {"exit", "123_c", "close"},         {"stoploss", "123_s", "stop"},
                 {"takeprofit", "123_t", "target"}, {"bracket", "123", "bracket"}};
    for (const auto& c : roles) {
        auto o = order(31);
        o.role = c.role;
        core::trading::pending_upsert(o);
        const auto rows = core::trading::pending_rows(2, true);
        // Order 30 is still in the table, so the row is searched by uid and not taken by position.
        // Each upsert of 31 replaces the row of the previous role.
        const auto it = std::find_if(rows.begin(), rows.end(), [](const pending_row& p) { return p.uid == 31; });
        ASSERT_NE(it, rows.end());
        EXPECT_EQ(it->ticket, c.ticket) << c.role;
        EXPECT_EQ(it->role, c.text) << c.role;
    }
    // The next loop reads through only_row, which expects exactly one row.
    core::trading::pending_clear();

    // The price: auxiliary unless 0, through the contract's tick format or "%g"; sizes truncated toward zero.
    const struct {
        int64_t conid;
        double lmt, aux, size;
        const char* price;
        const char* size_text;
    } prices[] = {{0, 1.1, 0, 2.7, "1.1", "2"},        {0, 1.1, 1.2, -1.5, "1.2", "-1"},
                  {0, 0, 0, 1, "-", "1"},             {0, 1234567, 0, 1, "1.23457e+06", "1"},
                  {495512557, 5000, 0, 1, "5000.00 ", "1"}};
    // One uid serves all cases, so each upsert overwrites the previous row. With conid 0 there is
    // no contract and "%g" applies: 1234567 is cut to six significant digits, 1.23457e+06. In the
    // second case the auxiliary price 1.2 wins over the limit 1.1.
    for (const auto& c : prices) {
        auto o = order(40);
        o.conid = c.conid;
        o.lmt = c.lmt;
        o.aux = c.aux;
        o.osize = c.size;
        core::trading::pending_upsert(o);
        const pending_row p = only_row();
        EXPECT_EQ(p.price, c.price) << c.lmt << " " << c.aux;
        EXPECT_EQ(p.size, c.size_text) << c.size;
        // The numeric price behind the text is 0 exactly when the text is "-", that is, when limit
        // and auxiliary price are both 0.
        EXPECT_EQ(p.price_value == 0, std::string(c.price) == "-");
    }

    // Lower-case "buy" is not a buy; empty texts show "-"; an unknown target and source show "-".
    auto o = order(41);
    o.action = "buy";
    o.symbol.clear();
    o.account.clear();
    // Only targets 1 to 3 exist and no source is registered under "77", so both lookups fail and
    // the row is still built.
    o.target_id = 9;
    o.source_id = 77;
    core::trading::pending_upsert(o);
    const auto rows = core::trading::pending_rows(-1, true);
    // Order 40 from the loop above is still present, hence the search by uid.
    const auto it = std::find_if(rows.begin(), rows.end(), [](const pending_row& p) { return p.uid == 41; });
    ASSERT_NE(it, rows.end());
    EXPECT_FALSE(it->buy);
    EXPECT_EQ(it->srcsymbol, "-");
    EXPECT_EQ(it->account, "-");
    EXPECT_EQ(it->master, "-");
    EXPECT_EQ(it->source, "-");
}

TEST_F(TradingViews, AContractWithoutSymbolIsNamedByItsConidAndWarnedAboutOnce) {
    auto o = order(50);
    // No contract with this conid is in the map. Two orders use it, which is what shows that the
    // warning comes once per conid and not once per order.
    o.conid = 777;
    core::trading::pending_upsert(o);
    o.uid = 51;
    core::trading::pending_upsert(o);
    o.uid = 52;
    o.conid = 12087792;  // no local symbol: its underlying
    core::trading::pending_upsert(o);
    o.uid = 53;
    o.conid = 0;
    core::trading::pending_upsert(o);
    std::map<long long, std::string> symbols;
    // Collected by uid so that the checks do not depend on the order of the rows, which may share
    // an update time.
    for (const auto& r : core::trading::pending_rows(-1, true)) symbols[r.uid] = r.symbol;
    EXPECT_EQ(symbols[50], "conid 777");
    EXPECT_EQ(symbols[51], "conid 777");
    EXPECT_EQ(symbols[52], "EUR");
    EXPECT_EQ(symbols[53], "-");
    // The count is taken after both orders and the reading of the rows, so a repeated warning at
    // any of these steps would show up.
    EXPECT_EQ(warnings("neither a local symbol nor a symbol for conid 777."), 1);
    EXPECT_EQ(warnings("order 50 has no symbol"), 1);
}

TEST_F(TradingViews, TheExecutionsJournalKeepsTheLastThousandAndNumbersOn) {
    // One more than the journal holds: fills 1 to 1001 go in, number 1 falls out and 2 to 1001
    // stay. These exact numbers need a process in which no fill was appended before, because
    // clearing does not restart the count; the tests above append none.
    for (int i = 0; i < 1001; ++i) core::trading::exec_append(fill("DU1", true, 1.0 + i, 0));
    core::trading::exec_append(nullptr);
    auto rows = core::trading::exec_rows(-1, true);
    ASSERT_EQ(rows.size(), 1000u);
    EXPECT_EQ(rows.front().seq, 1001) << "newest first";
    EXPECT_EQ(rows.back().seq, 2) << "row 1 was dropped";
    core::trading::exec_clear();
    EXPECT_TRUE(core::trading::exec_rows(-1, true).empty());
    core::trading::exec_append(fill("DU1", true, 1.1, 0));
    rows = core::trading::exec_rows(-1, true);
    ASSERT_EQ(rows.size(), 1u);
    // 1002 shows two things at once: the null append above used up no number, and clearing the
    // journal did not start the numbering again.
    EXPECT_EQ(rows[0].seq, 1002);
    EXPECT_EQ(rows[0].price, "1.10000000");
}

TEST_F(TradingViews, CostsOfAFillAgainstTheMetaTraderPrice) {
    // The costs are the price difference times the shares, signed by side. For the buy, (1.1000 -
    // 1.0990) * 100 = 0.100; the sale at the same prices gives -0.100. Without a MetaTrader price
    // the result is 0.000 with sign 0, not a difference against zero.
    const struct {
        bool buy;
        double mt_price;
        const char* costs;
        int sign;
    } cases[] = {{true, 1.1000, "0.100", 1}, {false, 1.1000, "-0.100", -1}, {true, 0, "0.000", 0}};
    for (const auto& c : cases) {
        // Emptied for each case so that the row at index 0 is the one just appended.
        core::trading::exec_clear();
        core::trading::exec_append(fill("DU1", c.buy, 1.0990, c.mt_price));
        const exec_row r = core::trading::exec_rows(-1, true).at(0);
        EXPECT_EQ(r.costs, c.costs) << c.buy << " " << c.mt_price;
        EXPECT_EQ(r.costs_sign, c.sign);
        EXPECT_EQ(r.action, c.buy ? "BOT" : "SLD");
        EXPECT_EQ(r.mtprice, c.mt_price > 0 ? "1.10000000" : "0.00000000");
    }
    auto blank = fill("", true, 1, 1);
    // Overwrites the texts that fill has set; together with the empty account this leaves the row
    // nothing to look up a master by.
    blank->source_label = qv_mfc_str("");
    blank->ib_symbol = qv_mfc_str("");
    core::trading::exec_append(blank);
    const exec_row r = core::trading::exec_rows(8, true).at(0);  // "-" sorts before "DU1"
    EXPECT_EQ(r.account, "-");
    EXPECT_EQ(r.source, "-");
    EXPECT_EQ(r.symbol, "-");
    EXPECT_EQ(r.master, "-");
}

TEST_F(TradingViews, TheMasterOfAnAccountIsFoundThroughItsLoginAndOnlyAFoundOneIsKept) {
    // Target 3 starts with the master U3 from SetUp; it is emptied here, before the first fill, so
    // that the first lookup for DU3 finds a login without a master.
    set_master(3, "");
    core::trading::exec_append(fill("DU2B", true, 1, 0));  // the second account of the second login
    core::trading::exec_append(fill("DU3", true, 1, 0));   // its login has no master account
    core::trading::exec_append(fill("DU9", true, 1, 0));   // no login manages it
    // Reads the rows afresh on each call, so the second call shows which masters are looked up
    // again.
    const auto masters = [] {
        std::map<std::string, std::string> m;
        for (const auto& r : core::trading::exec_rows(-1, true)) m[r.account] = r.master;
        return m;
    };
    auto m = masters();
    EXPECT_EQ(m["DU2B"], "U200");
    EXPECT_EQ(m["DU3"], "-");
    EXPECT_EQ(m["DU9"], "-");
    // Both masters change after the first reading. DU2B already had U200 and must keep it, while
    // DU3 had none and must pick up the new value.
    set_master(2, "U999");
    set_master(3, "U300");
    m = masters();
    EXPECT_EQ(m["DU2B"], "U200") << "a master once found is kept";
    EXPECT_EQ(m["DU3"], "U300") << "an account without master was looked up again";
}

// One table for both views' orders: each case names the column, the direction and the rows' keys in the order
// expected.
TEST_F(TradingViews, SortOrders) {
    // Starts from an empty table each time and returns only the uids, so an expected order can be
    // written as a list of numbers.
    const auto pending = [](const std::vector<routing::order_row>& rows, int sort, bool asc) {
        core::trading::pending_clear();
        for (const auto& r : rows) core::trading::pending_upsert(r);
        std::vector<long long> uids;
        for (const auto& r : core::trading::pending_rows(sort, asc)) uids.push_back(r.uid);
        return uids;
    };
    // The defaults make rows equal in all but the named fields, so a case isolates the column it
    // sorts by.
    const auto row = [](int64_t uid, const char* srcsymbol, const char* account, int64_t ticket = 123,
                        const char* role = "entry", double size = 1) {
        auto r = order(uid);
        r.symbol = srcsymbol;
        r.account = account;
        r.ticket = ticket;
        r.role = role;
        r.osize = size;
        return r;
    };
    // Texts fold ASCII case and a prefix comes first; the ticket column is text, so 100_c before 99.
    EXPECT_EQ(pending({row(1, "ABD", "A"), row(2, "abc", "A"), row(3, "ab", "A")}, 1, true),
              (std::vector<long long>{3, 2, 1}));
    // The role "exit" turns ticket 100 into the text "100_c", and '1' comes before '9', so uid 2
    // leads although 100 is the larger number.
    EXPECT_EQ(pending({row(1, "x", "A", 99), row(2, "x", "A", 100, "exit")}, 2, true), (std::vector<long long>{2, 1}));
    // Sizes compare by value here: 9 comes before 10, where a text comparison would put "10"
    // first.
    EXPECT_EQ(pending({row(1, "x", "A", 1, "entry", 10), row(2, "x", "A", 1, "entry", 9)}, 7, true),
              (std::vector<long long>{2, 1}));
    // Equal keys: account ascending whatever the direction; columns 10, 14 and -1 are the tie-break alone.
    const std::vector<routing::order_row> equal = {row(1, "s", "B"), row(2, "s", "A"), row(3, "s", "C", 7)};
    for (const int sort : {1, 10, 14, -1, -5})
        for (const bool asc : {true, false})
            EXPECT_EQ(pending(equal, sort, asc), (std::vector<long long>{2, 1, 3})) << sort << " " << asc;
    // Column 13 orders by the account itself, so here the direction does count: C, B, A gives 3,
    // 1, 2. As a mere tie-break it would have stayed at 2, 1, 3.
    EXPECT_EQ(pending(equal, 13, false), (std::vector<long long>{3, 1, 2}));

    // Names the rows by their size text, since the two fills below share account, prices and time
    // and differ in size.
    const auto executions = [](int sort, bool asc) {
        std::vector<std::string> sizes;
        for (const auto& r : core::trading::exec_rows(sort, asc)) sizes.push_back(r.size);
        return sizes;
    };
    core::trading::exec_clear();
    auto a = fill("DU1", true, 1.0990, 1.1000, 9);  // costs 0.09
    a->positionid = 9;
    auto b = fill("DU1", true, 1.0990, 1.1000, 10);  // the newer row, costs 0.1
    b->positionid = 10;
    core::trading::exec_append(a);
    core::trading::exec_append(b);
    using sizes = std::vector<std::string>;
    EXPECT_EQ(executions(5, true), (sizes{"10", "9"})) << "positions compare as text";
    EXPECT_EQ(executions(10, true), (sizes{"9", "10"})) << "sizes compare as numbers";
    EXPECT_EQ(executions(13, true), (sizes{"9", "10"}));
    // The price difference is 0.001 for both, so the 9 shares cost 0.009 and the 10 shares 0.010,
    // which puts the smaller fill first.
    EXPECT_EQ(executions(20, true), (sizes{"9", "10"})) << "any column above 14 sorts by costs";
    EXPECT_EQ(executions(-1, true), (sizes{"10", "9"})) << "equal keys: the newer row first";
    // Both fills are equal in this column, so the newer one stays first in either direction: the
    // tie-break does not turn round with the sort.
    EXPECT_EQ(executions(7, true), (sizes{"10", "9"}));
    EXPECT_EQ(executions(7, false), (sizes{"10", "9"}));
}

TEST(TradingViewFlags, OnlyAStoredBooleanCounts) {
    auto handler = std::make_shared<config_handler>(false, nullptr, gtstring<char>());
    // A local object that is published by plain pointer on the next line; it has to be withdrawn
    // before the test returns.
    zorb_globals state(config_handler_view(handler), nullptr);
    routing::set_run_globals(&state);
    EXPECT_FALSE(core::trading::pending_tab_view()) << "missing";
    // The same path as the flag but with another type: the reader must not turn a stored 1 into
    // true.
    handler->local()->set_int64(gtstring<char>("/PendingOrders/tab_view"), 1, true);
    EXPECT_FALSE(core::trading::pending_tab_view()) << "an integer 1";
    core::trading::set_pending_tab_view(true);
    EXPECT_TRUE(core::trading::pending_tab_view());
    // Reads the configuration directly, to show that the setter stored a real boolean in place of
    // the integer and did not just remember the value.
    EXPECT_TRUE(handler->local()->get_bool(gtstring<char>("/PendingOrders/tab_view"), false));
    // Still false after the pending flag was set: the two views keep separate flags.
    EXPECT_FALSE(core::trading::exec_tab_view());
    core::trading::set_exec_tab_view(true);
    EXPECT_TRUE(core::trading::exec_tab_view());
    // Withdraws the pointer to the local state, which would otherwise outlive it, and at the same
    // time sets up the case without a configuration.
    routing::set_run_globals(nullptr);
    EXPECT_FALSE(core::trading::exec_tab_view()) << "no configuration: the default";
    core::trading::set_exec_tab_view(true);  // and nowhere to write: nothing happens
}

}  // namespace trading_views_test
