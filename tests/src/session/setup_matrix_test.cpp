// The setup page's matrix texts over the real registry of sources, the global state's targets and connectors, the
// routing records and the order registry in a temporary folder; the NLV lines against an IB target facade whose
// target logs in to a simulated TWS.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "diDazodaVuvezu/src/ident_token.h"
#include "src/accountbuffer/zorbb_acc_protection.h"
#include "src/routing/mt_targets/mt_target_mode.h"
#include "src/routing/records/ignored.h"
#include "src/routing/records/rejected.h"
#include "src/routing/registry/order_registry.h"
#include "src/session/app.h"
#include "src/session/config_store.h"
#include "src/session/house_actions.h"
#include "src/session/setup_marks.h"
#include "src/session/setup_matrix.h"
#include "src/session/setup_summary.h"
#include "src/session/setup_target_form.h"
#include "src/session/wall_clock.h"
#include "tests/src/ib/facade_fixture.h"
#include "tests/src/session/setup_fixture.h"

namespace {

namespace setup = core::setup;
using source_ptr = std::shared_ptr<zorb_metatrader>;

// These tests compare the exact texts, order and counts that the setup page's matrix shows for
// sources, targets, connectors and marks. Most build records in memory through the fixture's
// makers and pass them to the text functions; the marks tests also write to the routing databases
// or the configuration and read the result back. The time window is tested with a pinned clock and
// a fixed time zone, both of which are process-wide and put back at the end. The last fixture,
// setup_matrix_nlv, logs in to a simulated TWS because value and stop lines need a connected
// facade.
struct setup_matrix : vlx_test::setup_fixture {
    // Reduces the heads to their titles in unchanged order, so a whole column order can be
    // compared at once.
    static std::vector<std::string> titles_of(const std::vector<setup::source_head>& heads) {
        std::vector<std::string> out;
        for (const auto& h : heads) out.push_back(h.title);
        return out;
    }
};

// Covers title and text for each way of making a source. Without a label the title falls back to
// platform and account.
TEST_F(setup_matrix, SourceHeadersOfEveryKind) {
    struct row {
        source_ptr source;
        std::string title, text;
    };
    // Made outside the table because its address has to be set before the header is built. The
    // address then appears as a line between title and broker.
    const auto peer = mt("", "Sim Broker", "4321", 5);
    ASSERT_TRUE(peer);
    peer->set_peer_ip(gtstring<char>("10.0.0.7"));
    const row rows[] = {
        {mt("Alpha", "Sim Broker", "1234", 5), "Alpha", "Alpha\nSim Broker  -  MT5 1234"},
        {mt("", "Other Broker", "1234", 54), "MT5 1234", "MT5 1234\nOther Broker  -  MT5 1234"},
        {mt("", "", "1234", 4), "MT4 1234", "MT4 1234\nMT4 1234"},
        {peer, "MT5 4321", "MT5 4321\n10.0.0.7\nSim Broker  -  MT5 4321"},
        {api("Api", "Client Co"), "Api", "Api\nSignal API"},
        {ibkr("", "", 7496, "U1"), "TWS U1", "TWS U1\n127.0.0.1:7496\nTWS U1"},
        {ibkr("Login", "10.1.1.1", 4001, ""), "Login", "Login\n10.1.1.1:4001\nTWS 10.1.1.1:4001"},
        {remote("Feed", "Sender Inc"), "Feed", "Feed\nSender Inc  -  Remote Copier"},
    };
    for (const auto& r : rows) {
        // Stops with the row's title if the registry returned no source, before the pointer is
        // used.
        ASSERT_TRUE(r.source) << r.title;
        const auto h = setup::source_header(r.source);
        EXPECT_EQ(h.source_id, r.source->mtinstance_hash_signed());
        EXPECT_EQ(h.title, r.title);
        EXPECT_EQ(h.text, r.text);
    }
    // A null source gives an empty head with id 0 and not a failure.
    const auto none = setup::source_header(nullptr);
    EXPECT_EQ(none.source_id, 0);
    EXPECT_TRUE(none.title.empty() && none.text.empty());
}

TEST_F(setup_matrix, TargetHeadersAndRowTextsWithoutAConnection) {
    auto mt4 = target(3, zorbex_target::mt_target, "5001", "", 0);
    mt4->token = ident_token::make(4, "5001", "Broker Four");
    routing::mt_target_mode_note(3, 2);  // a netting account: the token's version decides all the same
    // The master account stays empty, and the title then uses the label L4, not the account 5002
    // inside the token. Mode 1, noted below, adds "(hedge)".
    auto mt5 = target(4, zorbex_target::mt_target, "", "", 0);
    mt5->token = ident_token::make(5, "5002", "");
    routing::mt_target_mode_note(4, 1);
    auto group = target(5, zorbex_target::client_group, "", "", 0);
    group->label = gtstring<char>("Premium");
    struct row {
        std::shared_ptr<zorbex_target> t;
        std::string title, text;
    };
    // An empty host is shown as localhost, and port 0 drops the address line altogether.
    const row rows[] = {
        {target(1, zorbex_target::ib_login, "U5", "", 7497), "TWS U5", "TWS U5\nlocalhost:7497"},
        {target(2, zorbex_target::ib_login, "U6", "", 0), "TWS U6", "TWS U6"},
        {mt4, "MT4 5001", "MT4 5001\nbroker four"},
        {mt5, "MT5 (hedge) L4", "MT5 (hedge) L4"},
        {group, "=> Premium", "=> Premium\nClient Mode"},
    };
    for (const auto& r : rows) {
        const auto h = setup::target_header(r.t);
        EXPECT_EQ(h.target_id, r.t->target_id);
        EXPECT_EQ(h.title, r.title);
        // The token keeps its company in the token's own reduced form.
        if (r.t->kind == zorbex_target::mt_target && !ident_token::parse(r.t->token()).company.empty())
            EXPECT_EQ(h.text, h.title + "\n" + ident_token::parse(r.t->token()).company.str());
        else EXPECT_EQ(h.text, r.text);
    }
    // The last argument is the connection state. 2 stands for connected, yet without a facade only
    // the address is added to the base text.
    EXPECT_EQ(setup::target_row_text(rows[0].t, "base", 2), "base\nlocalhost:7497") << "no facade: no NLV";
    EXPECT_EQ(setup::target_row_text(group, "=> Premium", 0), "=> Premium\n0 copier(s) connected");
    // A missing target leaves the base text as it was.
    EXPECT_EQ(setup::target_row_text(nullptr, "base", 2), "base");
}

TEST_F(setup_matrix, ColumnsAndRowsAreOrderedCaseBlindAndStable) {
    ASSERT_TRUE(api("beta", ""));
    ASSERT_TRUE(api("Alpha", ""));
    ASSERT_TRUE(api("alpha2", ""));
    EXPECT_EQ(titles_of(setup::matrix_sources()), (std::vector<std::string>{"Alpha", "alpha2", "beta"}));

    // The targets "same" and "SAME" are equal when letter case is ignored, so only their order of
    // insertion, 2 before 4, can decide between them.
    add_target(target(1, 0, "beta", "", 0));
    add_target(target(2, 0, "same", "", 0));
    add_target(target(3, 0, "Alpha", "", 0));
    add_target(target(4, 0, "SAME", "", 0));
    add_target(target(5, 0, "alpha2", "", 0));
    auto ids = [](const std::vector<setup::target_head>& heads) {
        std::vector<int> out;
        for (const auto& h : heads) out.push_back(h.target_id);
        return out;
    };
    EXPECT_EQ(ids(setup::matrix_targets(true)), (std::vector<int>{3, 5, 1, 2, 4}));
    // Descending is not simply the reversed list: that would give 4, 2, 1, 5, 3. Equal titles keep
    // their insertion order in both directions.
    EXPECT_EQ(ids(setup::matrix_targets(false)), (std::vector<int>{2, 4, 1, 5, 3}));
}

TEST_F(setup_matrix, ConnectorSummaries) {
    // The connector is never added to the global state, as the summaries work from the pointer
    // alone. The house setting is the one input taken from the session.
    zorbex_route r;
    r.source_uid = 1;
    r.target_id = 1;
    EXPECT_EQ(setup::route_summary(&r, {}), "alloc: target default\nsize x1\nbalance ratio: off\nmapping: none");
    EXPECT_EQ(setup::route_summary_short(&r), "size x1    balance ratio: off");
    // The untouched connector follows the house setting and gains the SL/TP line. Its own value of
    // 0, set next, overrides the house setting and removes the line again.
    core::actions::set_house_ignore_sltp(true);
    EXPECT_EQ(setup::route_summary(&r, {}),
              "alloc: target default\nsize x1\nbalance ratio: off\nmapping: none\nSL/TP: not copied");
    r.ignore_sltp = 0;
    EXPECT_EQ(setup::route_summary(&r, {}), "alloc: target default\nsize x1\nbalance ratio: off\nmapping: none");
    // Switched back so that the summaries below depend on the connector's own fields only.
    core::actions::set_house_ignore_sltp(false);

    r.alloc_type = 1;
    r.alloc_name = gtstring<char>("G");
    r.multiplier = 2;
    r.bal_armed = true;
    r.mapping_set_id = 7;
    r.positions_only = 1;
    r.list_mode = 1;
    r.symbol_list = gtstring<char>("EURUSD, GBPUSD");
    // Both lists are filled, but list mode 1 counts only the whitelist, "EURUSD, GBPUSD", hence 2
    // symbols.
    r.symbol_blacklist = gtstring<char>("XAUUSD");
    // The group shows NetLiq although no method was set. Mapping id 7 is replaced by its name from
    // the list passed in.
    EXPECT_EQ(setup::route_summary(&r, {{7, "Majors"}}),
              "group G / NetLiq\nsize x2\nbalance ratio: ON\nMajors\npending orders: not copied\nwhitelist: 2 "
              "symbol(s)");
    EXPECT_EQ(setup::route_summary_short(&r), "size x2    balance ratio: ON");
    // An account allocation names no method, so only the account remains in the first line.
    r.alloc_type = 0;
    r.list_mode = 2;
    r.symbol_blacklist = gtstring<char>("");
    // Set 7 is not in the list passed here, so the line reads as if no mapping were chosen. Mode 2
    // is shown even with an empty blacklist, as 0 symbols.
    EXPECT_EQ(setup::route_summary(&r, {{8, "Other"}}),
              "account G\nsize x2\nbalance ratio: ON\nmapping: none\npending orders: not copied\nblacklist: 0 "
              "symbol(s)")
        << "a deleted mapping set";
    EXPECT_EQ(setup::route_summary(nullptr, {}), "");
    EXPECT_EQ(setup::route_summary_short(nullptr), "");

    struct count_case {
        const char* list;
        int n;
    };
    // Only commas separate symbols: "EURUSD GBPUSD" counts as one. Pieces that are empty or blank
    // are skipped, so ", ,AUDUSD,," is one as well.
    for (const auto& c : {count_case{"EURUSD GBPUSD", 1}, count_case{", ,AUDUSD,,", 1}, count_case{"", 0},
                          count_case{"EURUSD, GBPUSD", 2}, count_case{"\t,EURUSD\t", 1}})
        EXPECT_EQ(setup::symbol_count(c.list), c.n) << c.list;
}

// Writes one record to each of the three stores and checks that all of them land in the column of
// the same source, although the stores hold its id in two different forms.
TEST_F(setup_matrix, MarksCountEachRecordInItsSourcesColumn) {
    ASSERT_TRUE(routing::ignored_open((dir / "ignored.db").string()));
    ASSERT_TRUE(routing::rejected_open((dir / "rejected.db").string()));
    ASSERT_TRUE(routing::registry().open((dir / "orders.db").string()));
    // A source whose raw hash has the top bit set: its two numbers differ.
    source_ptr high;
    // Registers sources until one has the wanted hash. The earlier ones stay registered but are
    // not among the columns asked for.
    for (int i = 0; !high && i < 64; ++i) {
        auto s = api("Src" + std::to_string(i), "");
        ASSERT_TRUE(s);
        if (s->mtinstance_hash() >> 63) high = s;
    }
    ASSERT_TRUE(high);
    const auto low = api("Low", "");
    ASSERT_TRUE(low);
    // The unsigned hash reinterpreted as a signed number. The next line makes sure it differs from
    // the signed id; otherwise the test would prove nothing about matching the two.
    const int64_t raw = static_cast<int64_t>(high->mtinstance_hash());
    ASSERT_NE(raw, high->mtinstance_hash_signed());

    // This store is given the signed id, while the refusal and the order below carry the raw one.
    // Target 0 ties the record to no single target.
    EXPECT_TRUE(routing::ignore_note(high->mtinstance_hash_signed(), "High", 11, "EURUSD", routing::symbol_unmapped, 0,
                                     nullptr));
    routing::rejected_row refusal;
    refusal.target_id = 2;
    refusal.uid = 900;
    refusal.source_id = raw;
    refusal.symbol = "ES";
    refusal.code = 201;
    refusal.message = "Order rejected";
    routing::reject_note(refusal);
    // A new uid makes this a second record and not a repeat of the first.
    refusal.uid = 901;
    refusal.source_id = 0x1234;  // no registered source
    routing::reject_note(refusal);
    routing::order_row copy;
    copy.uid = 902;
    copy.target_id = 1;
    copy.source_id = raw;
    copy.ticket = 5;
    copy.symbol = "ES";
    // Stamped with the current time so that the copy falls into the window that starts today.
    copy.created_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    routing::registry().record_sent(copy);

    const std::vector<long long> columns = {high->mtinstance_hash_signed(), low->mtinstance_hash_signed(), 0x1234};
    // The cells come row by row, one row per target: index = row * 3 + column. cells[3] is
    // therefore target 2 in the first column, and cells[5] is target 2 under 0x1234.
    const auto cells = setup::count_marks(columns, {1, 2});
    ASSERT_EQ(cells.size(), 6u);
    // Row 1: not sent (target 0 counts in every row) and one copy; row 2: not sent and the refusal.
    EXPECT_EQ(cells[0].not_sent, 1);
    EXPECT_EQ(cells[0].copied, 1);
    EXPECT_EQ(cells[0].refused, 0);
    EXPECT_EQ(cells[3].not_sent, 1);
    EXPECT_EQ(cells[3].refused, 1);
    EXPECT_EQ(cells[3].refused_text, "ES: 201 Order rejected");
    EXPECT_EQ(cells[3].not_sent_text, std::string("EURUSD: ") + routing::ignore_reason_label(routing::symbol_unmapped));
    // The refusal for 0x1234 must not appear even though that number is asked for as a column,
    // because no registered source stands behind it.
    for (size_t i : {1u, 2u, 4u, 5u})
        EXPECT_EQ(cells[i].copied + cells[i].refused + cells[i].not_sent, 0) << "cell " << i;
    EXPECT_EQ(setup::marks_column(0x1234), (routing::marks::column{0, 0}));
    // Either list being empty means no cells at all.
    EXPECT_TRUE(setup::count_marks({}, {1}).empty());
    EXPECT_TRUE(setup::count_marks(columns, {}).empty());

    // A mark with a count of zero has an empty tooltip; the others give the count, and the refusal
    // also its last message.
    const auto tips = setup::mark_tooltips(cells[3]);
    EXPECT_TRUE(tips.copied.empty());
    EXPECT_EQ(tips.refused, "1 refused by the broker - last: ES: 201 Order rejected\nClick for the list.");
    EXPECT_EQ(setup::mark_tooltips(cells[0]).copied, "1 orders copied\nClick for the order journal.");
    const auto none = setup::mark_tooltips(cells[1]);
    EXPECT_TRUE(none.copied.empty() && none.refused.empty() && none.not_sent.empty());

    // The stores live in the temporary folder and are closed before the fixture tears down.
    routing::registry().close();
    routing::rejected_close();
    routing::ignored_close();
}

TEST_F(setup_matrix, ClearingStoresTheSecondAndTellsTheOpenPages) {
    EXPECT_EQ(setup::marks_cleared_ms(), 0);
    // Stored text that is no number reads as 0, the same as nothing stored.
    ASSERT_TRUE(core::store_text("/Routing/marks_cleared_ms", "abc", "test"));
    EXPECT_EQ(setup::marks_cleared_ms(), 0);
    // Taken before the clearing, as a lower bound for the stored time.
    const int64_t before =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    ASSERT_TRUE(setup::clear_marks());
    const int64_t cleared = setup::marks_cleared_ms();
    EXPECT_EQ(cleared % 1000, 0);
    // The clearing is cut to whole seconds and can lie below the moment taken before it, so that
    // moment is cut the same way: 5450 ms would be compared as 5000.
    EXPECT_GE(cleared, before / 1000 * 1000);
    EXPECT_EQ(setup::marks_since_ms(), cleared);
    EXPECT_EQ(core::stored_text("/Routing/marks_cleared_ms", ""), std::to_string(cleared)) << "a decimal text";
    EXPECT_TRUE(host.said("routing marks cleared at " + std::to_string(cleared)));
    // The list of kinds is read directly here, so the test has to hold the host's mutex itself.
    std::lock_guard<std::mutex> hold(host.m);
    EXPECT_NE(std::find(host.kinds.begin(), host.kinds.end(), 23), host.kinds.end());
}

// The frontends' wall clock, pinned by the test.
std::atomic<int64_t> g_pinned_ms{0};
// The time sits in a global so that the test can move it without installing the clock again.
int64_t pinned_clock() { return g_pinned_ms.load(); }

TEST_F(setup_matrix, TheWindowStartsAtMidnightOrTheClearingWhicheverIsLater) {
    const char* old_tz = std::getenv("TZ");
    // Copied at once, because setenv may invalidate the string that getenv returned. Afterwards
    // old_tz is only tested for null.
    const std::string kept = old_tz ? old_tz : "";
    setenv("TZ", "Europe/Berlin", 1);
    // Makes the C library take over the changed zone, which local midnight is computed from.
    tzset();
    core::set_wall_clock(pinned_clock);
    const int64_t midnight = 1774738800000;           // 2026-03-29 00:00 CET, the spring change day
    // Only 14 hours have passed at 15:00, because the clocks jumped from 02:00 to 03:00 that
    // night.
    g_pinned_ms = midnight + 14 * 3600 * 1000 + 400;  // 15:00:00.400 CEST
    EXPECT_EQ(setup::marks_since_ms(), midnight);
    ASSERT_TRUE(setup::clear_marks());
    // The 400 ms of the pinned time are dropped.
    EXPECT_EQ(setup::marks_cleared_ms(), midnight + 14 * 3600 * 1000) << "whole seconds";
    EXPECT_EQ(setup::marks_since_ms(), midnight + 14 * 3600 * 1000);
    // The day has 23 hours, so 33 hours after its start is 10 hours into the next day.
    g_pinned_ms = midnight + 33 * 3600 * 1000;  // the next day, 10:00 CEST
    // The next midnight lies 23 hours on; adding a fixed 24 would land at 01:00. It is later than
    // the clearing at 14 hours and so takes over as the start.
    EXPECT_EQ(setup::marks_since_ms(), midnight + 23 * 3600 * 1000) << "the next midnight moves the window on";
    // Clock and zone apply to the whole process and would otherwise carry over into the tests that
    // follow.
    core::set_wall_clock(nullptr);
    if (old_tz) setenv("TZ", kept.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST_F(setup_matrix, AnyRouteOnAndGroupTexts) {
    EXPECT_FALSE(setup::any_route_on());
    zorbex_route r;
    r.source_uid = 5;
    r.target_id = 1;
    // The list receives a copy, so the changes to r below do not touch this first connector, which
    // stays off.
    state->change_routes([&](std::vector<zorbex_route>& list) { list.push_back(r); });
    EXPECT_FALSE(setup::any_route_on());
    r.target_id = 2;
    r.enabled = true;
    state->change_routes([&](std::vector<zorbex_route>& list) { list.push_back(r); });
    EXPECT_TRUE(setup::any_route_on());
    EXPECT_EQ(setup::group_tile_text(5, false), "not sent");
    EXPECT_EQ(setup::group_tile_text(5, true), "SENT");
    // There is no client group among the targets, so the source has no group state to show.
    EXPECT_EQ(setup::source_group_state(5), 0);
}

// The NLV and stop lines come from the facade while the target is connected.
struct setup_matrix_nlv : vlx_test::facade_fixture {
    vlx_app app;
    // The login needs its value set before the server is constructed, and a lambda called on the
    // spot does that inside the member initialiser.
    simtws::SimTws tws{[] {
        auto c = vlx_test::login("DU1");
        c.net_liquidation = 95000;
        return c;
    }()};
    void TearDown() override {
        app.ib.reset();
        app.global_state.reset();
        facade_fixture::TearDown();
    }
};

TEST_F(setup_matrix_nlv, AConnectedTargetShowsItsValueAndTheProtectionsStop) {
    ASSERT_NO_FATAL_FAILURE(log_in({{&tws, "DU1"}}, 7));
    app.global_state = std::shared_ptr<zorb_globals>(g.get(), [](zorb_globals*) {});
    app.ib = ib;
    // The account value arrives some time after the login, so the test waits for it before
    // comparing texts.
    ASSERT_TRUE(drive([&] { return ib->TARGET_NLV(1) == 95000; }));
    auto t = g->target(1);
    // Uses the port stored in the target, since the simulated server's port is not fixed here.
    const std::string address = "\n127.0.0.1:" + std::to_string(t->port);
    EXPECT_EQ(setup::target_row_text(t, "TWS DU1", 2), "TWS DU1" + address + "\nNLV 95000");
    // The stop is the one of the protection the target form stores, armed at the login's money; the record's old
    // fields are no protection.
    t->ap_enabled = true;
    t->ap_baseline = 100000;
    setup::target_form f;
    // The form is loaded from the target whose old fields were just set, so protection is switched
    // off explicitly before saving.
    ASSERT_TRUE(setup::target_form_of(1, f));
    f.ap_enabled = false;
    ASSERT_TRUE(setup::save_target_form(f, true).ok);
    // Fetched again so that the text is built from the record as it is after the save.
    t = g->target(1);
    EXPECT_EQ(setup::target_row_text(t, "TWS DU1", 2), "TWS DU1" + address + "\nNLV 95000") << "not armed";
    f.ap_enabled = true;
    f.ap_pct = 20;
    ASSERT_TRUE(setup::save_target_form(f, true).ok);
    const auto p = ib->protection(1);
    ASSERT_TRUE(p);
    // Fixes the armed value at 100000. With 20 percent the stop is 100000 * 0.8 = 80000, and the
    // login's 95000 lies 5000 below the armed value, shown as -5000.
    p->evaluate(100000);  // the reading it armed at
    t = g->target(1);
    EXPECT_EQ(setup::target_row_text(t, "TWS DU1", 2),
              "TWS DU1" + address + "\nNLV 95000\nstop 80000   -5000 since armed");
    // With state 1 both the value and the stop disappear, although the facade itself is still
    // logged in.
    EXPECT_EQ(setup::target_row_text(t, "TWS DU1", 1), "TWS DU1" + address) << "not connected";
    f.ap_enabled = false;
    ASSERT_TRUE(setup::save_target_form(f, true).ok);
    // Disarming removes only the stop line; the value stays.
    EXPECT_EQ(setup::target_row_text(g->target(1), "TWS DU1", 2), "TWS DU1" + address + "\nNLV 95000") << "disarmed";
}

}  // namespace
