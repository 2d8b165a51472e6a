// From connectors to routes against a real config.zorbdb (targets), a real mappings.db (sets, rows, contracts,
// baskets), the session's contract map and the real ignored and excluded records, for a source whose raw hash has
// the top bit set: every record is found under its signed id, never under the raw hash.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "liball/std/log_qv.h"
#include "src/core/unmapped_symbols.h"
#include "src/ibutcontract/contract_session.h"
#include "src/ibutcontract/zorb_contract.h"
#include "src/ibutcontract/zorb_contract_map.h"
#include "src/routing/records/excluded.h"
#include "src/routing/records/ignored.h"
#include "src/routing/mt_targets/mt_target_mode.h"
#include "src/routing/links/order_gate.h"
#include "src/routing/planner/route_builder.h"
#include "src/routing/links/routed_source.h"
#include "tests/src/globals/globals_fixture.h"
#include "tests/src/routing/scripted_state_view.h"
#include "tests/src/routing/test_source.h"

namespace routing {
namespace {

using testing::test_source;

constexpr uint64_t k_raw_hash = 0x8000000000000005ull;
// The absolute value of the raw hash read as signed.
constexpr int64_t k_signed_id = 0x7ffffffffffffffbll;
constexpr int64_t k_eur_conid = 12087792;
constexpr int64_t k_gbp_conid = 12087797;
constexpr int64_t k_es_conid = 495512557;

class RouteBuilder : public vlx_test::globals_fixture {
protected:
    enum { tws = 1, mt = 2, gone = 9 };

    void SetUp() override {
        globals_fixture::SetUp();
        std::string left;
        while (unmapped_symbol_next(left)) {
        }
        ASSERT_TRUE(ignored_open((dir / "ignored.db").string()));
        ASSERT_TRUE(excluded_open((dir / "excluded.db").string()));
        stored_target(tws, zorbex_target::ib_login, "U1");
        stored_target(mt, zorbex_target::mt_target, "5001");
        ASSERT_EQ(g->load_targets(), 2);
        map = std::make_shared<zorb_contract_map>(nullptr);
        contract_session::install_contract_map(map);
        add_session_contract(k_eur_conid, 0.00005);
        add_session_contract(k_es_conid, 0.25);
        source.log = std::make_shared<qv_log>(gtstring<char>((dir / "source.log").string()), false, 0, 0x20, 6);
        set = mapping::db().set_create("to IB", "", 0);
        ASSERT_GT(set, 0);
        event.source = k_raw_hash;
        event.kind = event_kind::open;
        event.ticket = 7001;
        event.position_id = 7001;
        event.symbol = "EURUSD";
        event.lots = 0.1;
    }
    void TearDown() override {
        std::vector<ignored_row> rows;
        ignored_all(rows);
        for (const auto& r : rows) ignore_clear(r.source_id, r.ticket);
        std::string s;
        while (unmapped_symbol_next(s)) {
        }
        set_order_gate(nullptr);
        excluded_close();
        ignored_close();
        contract_session::install_contract_map(nullptr);
        globals_fixture::TearDown();
    }

    void add_session_contract(int64_t conid, double tick) {
        auto ib = std::make_shared<qv_ib_contract>(static_cast<int32_t>(conid));
        ib->mintick(tick);
        ASSERT_TRUE(map->update_contract(std::make_shared<zorb_contract>(ib, nullptr)));
    }
    int64_t store_contract(int64_t conid, const char* symbol) {
        mapping::contract_row c;
        c.conid = conid;
        c.symbol = symbol;
        c.sec_type = "CASH";
        c.currency = "USD";
        return mapping::db().contract_save(c);
    }
    // A row of the connector's set for symbol: kind 0 a contract, 1 a basket, 2 a symbol.
    int64_t map_row(const char* symbol, int kind, int64_t target_ref, const char* target_symbol = "",
                    double factor = 1.0, int64_t order_default = 0, int64_t source_contract = 0) {
        mapping::mapping_row r;
        r.set_id = set;
        r.symbol = symbol;
        r.target_kind = kind;
        r.target_ref = target_ref;
        r.target_symbol = target_symbol;
        r.conv_fac = factor;
        r.order_default_id = order_default;
        r.source_ref = source_contract;
        const int64_t id = mapping::db().mapping_save(r);
        EXPECT_NE(id, 0) << mapping::db().last_error();
        return id;
    }
    int64_t basket(std::initializer_list<int64_t> contract_uids, int64_t leg_default = 0) {
        mapping::basket_row b;
        b.name = "b" + std::to_string(++baskets);
        for (int64_t uid : contract_uids) {
            mapping::basket_row::leg l;
            l.contract_uid = uid;
            l.order_default_id = leg_default;
            b.legs.push_back(l);
        }
        return mapping::db().basket_save(b);
    }
    zorbex_route connector(int target, int64_t with_set = 0) {
        zorbex_route c;
        c.source_uid = k_signed_id;
        c.target_id = target;
        c.enabled = true;
        c.mapping_set_id = with_set;
        return c;
    }
    // The event of an IBKR source on the stored contract `conid`.
    void ibkr_event(const char* symbol, int64_t conid) {
        source.kind = routed_source::ibkr;
        source.version = 0;
        event.symbol = symbol;
        event.conid = conid;
        event_contract = map->uid_to_contract(static_cast<int32_t>(conid));
    }
    route_verdict build(const zorbex_route& c, route& out) {
        route_inputs in;
        in.source = &source;
        in.event = &event;
        in.event_contract = event_contract;
        in.house = house;
        in.park_pct = 0.5;
        in.view = &view;
        return build_route(*g, in, c, out);
    }
    std::string log_text() {
        source.log->close_log();
        std::ifstream in((dir / "source.log").string());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The ignored entry of the event's ticket under the signed id (reason ignore_none when there is none).
    ignored_row noted() {
        std::vector<ignored_row> rows;
        ignored_all(rows);
        for (const auto& r : rows) {
            EXPECT_NE(r.source_id, static_cast<int64_t>(k_raw_hash)) << "noted under the raw hash";
            if (r.source_id == k_signed_id && r.ticket == static_cast<int64_t>(event.ticket)) return r;
        }
        return {};
    }
    std::vector<unsigned long> excluded_at(int target) {
        std::vector<unsigned long> out;
        excluded_of(target, k_signed_id, out);
        return out;
    }

    std::shared_ptr<zorb_contract_map> map;
    test_source source;
    mt_event event;
    std::shared_ptr<zorb_contract> event_contract;
    house_settings house;
    testing::scripted_state_view view;
    int64_t set = 0;
    int baskets = 0;
};

TEST_F(RouteBuilder, MetaTraderSourceWithoutSetCopiesTheSymbolToMetaTraderAndIsRefusedAtTws) {
    route r;
    ASSERT_EQ(build(connector(mt), r), route_verdict::built);
    EXPECT_EQ(r.target_id, mt);
    EXPECT_EQ(r.symbol, "EURUSD");
    EXPECT_EQ(r.qty_per_lot, 10000.0);
    EXPECT_EQ(r.conid, mt_symbol_conid("EURUSD"));
    EXPECT_LT(r.conid, 0);
    EXPECT_EQ(r.min_tick, 0);
    EXPECT_EQ(r.order_default_id, 0);
    EXPECT_TRUE(r.no_book);  // no terminal mode reported yet
    EXPECT_EQ(r.park_pct, 0.5);
    mt_target_mode_note(mt, 2);
    ASSERT_EQ(build(connector(mt), r), route_verdict::built);
    EXPECT_FALSE(r.no_book);  // netting
    mt_target_mode_note(mt, 1);
    ASSERT_EQ(build(connector(mt), r), route_verdict::built);
    EXPECT_TRUE(r.no_book);

    ASSERT_EQ(build(connector(tws), r), route_verdict::refused);
    const ignored_row note = noted();
    EXPECT_EQ(note.reason, symbol_unmapped);
    EXPECT_EQ(note.target_id, tws);
    EXPECT_EQ(note.symbol, "EURUSD");
    std::string unmapped;
    ASSERT_TRUE(unmapped_symbol_next(unmapped));
    EXPECT_EQ(unmapped, "EURUSD");
    EXPECT_NE(log_text().find("[ROUTE] target 1 (U1) EURUSD: NOT copied - this connector has no mapping table"),
              std::string::npos)
        << log_text();
    // The same refusal again changes nothing on record: the symbol is not queued a second time.
    ASSERT_EQ(build(connector(tws), r), route_verdict::refused);
    EXPECT_FALSE(unmapped_symbol_next(unmapped));
}

TEST_F(RouteBuilder, PseudoConidsOfMetaTraderSymbols) {
    EXPECT_EQ(mt_symbol_conid(""), -18652613);
    for (const char* s : {"EURUSD", "XAUUSD.m", "a"}) {
        EXPECT_LT(mt_symbol_conid(s), 0) << s;
        EXPECT_GE(mt_symbol_conid(s), -static_cast<int64_t>(INT32_MAX)) << s;
    }
    EXPECT_NE(mt_symbol_conid("EURUSD"), mt_symbol_conid("EURUSD.m"));
}

TEST_F(RouteBuilder, SymbolMappingsAtTwsAndMetaTraderTargets) {
    const int64_t eur = store_contract(k_eur_conid, "EUR");
    const int64_t gbp = store_contract(k_gbp_conid, "GBP");  // stored, but not in the session's contract map
    const int64_t orphan = store_contract(0, "OLD");         // a row without a broker contract id
    map_row("EURUSD", 0, eur, "", 100000, 4);
    map_row("GBPUSD", 0, gbp);
    map_row("OLDUSD", 0, orphan);
    map_row("XAUUSD", 2, 0, "GOLD", 0.01);
    map_row("PAIR", 1, basket({eur, gbp}));
    map_row("ONE", 1, basket({eur}, 9), "", 2.0, 3);
    map_row("ONE0", 1, basket({eur}), "", 2.0, 3);

    struct tws_case {
        const char* symbol;
        const char* refusal;  // nullptr: a route
        int64_t conid = 0;
        double qty_per_lot = 0;
        int64_t order_default = 0;
    };
    const tws_case cases[] = {
        {"EURUSD", nullptr, k_eur_conid, 100000, 4},
        {"ONE", nullptr, k_eur_conid, 2.0, 9},   // a basket of one leg: the leg's own order default
        {"ONE0", nullptr, k_eur_conid, 2.0, 3},  // the leg has none: the row's
        {"USDJPY", "the symbol is not in this connector's mapping table"},
        {"XAUUSD", "the mapping table names a symbol, and this target is a TWS - it trades contracts"},
        {"PAIR", "the mapping table answers with a basket, and the order path trades one contract per order"},
        {"GBPUSD", "the contract the mapping table names is not in the contract store"},
        {"OLDUSD", "the contract the mapping table names is not in the contract store"},
    };
    for (const auto& c : cases) {
        event.symbol = c.symbol;
        ++event.ticket;
        route r;
        const route_verdict v = build(connector(tws, set), r);
        if (!c.refusal) {
            ASSERT_EQ(v, route_verdict::built) << c.symbol;
            EXPECT_EQ(r.conid, c.conid) << c.symbol;
            EXPECT_EQ(r.min_tick, 0.00005) << c.symbol;
            EXPECT_EQ(r.qty_per_lot, c.qty_per_lot) << c.symbol;
            EXPECT_EQ(r.order_default_id, c.order_default) << c.symbol;
            EXPECT_TRUE(r.symbol.empty()) << c.symbol;
            EXPECT_FALSE(r.no_book) << c.symbol;
            EXPECT_EQ(noted().reason, ignore_none) << c.symbol;
        } else {
            EXPECT_EQ(v, route_verdict::refused) << c.symbol;
            EXPECT_NE(log_text().find(std::string(c.symbol) + ": NOT copied - " + c.refusal), std::string::npos)
                << c.symbol;
            EXPECT_EQ(noted().reason, symbol_unmapped) << c.symbol;
        }
    }

    // A MetaTrader target through the same set: a symbol row gives its symbol at 10,000 units per lot times the
    // factor, a contract row is refused, a symbol the set does not hold is copied unchanged.
    event.symbol = "XAUUSD";
    route r;
    ASSERT_EQ(build(connector(mt, set), r), route_verdict::built);
    EXPECT_EQ(r.symbol, "GOLD");
    EXPECT_EQ(r.qty_per_lot, 100.0);
    EXPECT_EQ(r.conid, mt_symbol_conid("GOLD"));
    EXPECT_EQ(r.order_default_id, 0);
    event.symbol = "USDJPY";
    ASSERT_EQ(build(connector(mt, set), r), route_verdict::built);
    EXPECT_EQ(r.symbol, "USDJPY");
    EXPECT_EQ(r.qty_per_lot, 10000.0);
    event.symbol = "EURUSD";
    ++event.ticket;
    EXPECT_EQ(build(connector(mt, set), r), route_verdict::refused);
    EXPECT_NE(log_text().find("target 2 (5001) EURUSD: NOT copied - the mapping table names an IBKR contract, and "
                              "this target is a MetaTrader terminal - it trades symbols"),
              std::string::npos);

    // A connector whose target is gone is treated as a TWS target.
    event.symbol = "EURUSD";
    ASSERT_EQ(build(connector(gone, set), r), route_verdict::built);
    EXPECT_EQ(r.conid, k_eur_conid);
}

// The connectors of one event share their look-ups, each set its own: every route takes its own set's row, its own
// leg's contract and that contract's tick, whichever set a connector before it named.
TEST_F(RouteBuilder, EachConnectorOfAnEventTakesItsOwnSetsRow) {
    const int64_t to_eur = set;
    map_row("EURUSD", 0, store_contract(k_eur_conid, "EUR"), "", 100000, 4);
    set = mapping::db().set_create("to ES", "", 0);
    ASSERT_GT(set, 0);
    const int64_t to_es = set;
    map_row("EURUSD", 0, store_contract(k_es_conid, "ES"), "", 2.0, 5);

    route_inputs in;
    in.source = &source;
    in.event = &event;
    in.house = house;
    in.view = &view;
    std::vector<route> routes;
    build_routes(*g, in, {connector(tws, to_eur), connector(tws, to_es), connector(tws, 0), connector(tws, to_eur)},
                 routes);
    // The connector without a set is refused at the TWS target.
    ASSERT_EQ(routes.size(), 3u);
    const int64_t conids[] = {k_eur_conid, k_es_conid, k_eur_conid};
    const double ticks[] = {0.00005, 0.25, 0.00005};
    const double rates[] = {100000, 2.0, 100000};
    const int64_t defaults[] = {4, 5, 4};
    for (size_t i = 0; i < routes.size(); ++i) {
        EXPECT_EQ(routes[i].conid, conids[i]) << i;
        EXPECT_EQ(routes[i].min_tick, ticks[i]) << i;
        EXPECT_EQ(routes[i].qty_per_lot, rates[i]) << i;
        EXPECT_EQ(routes[i].order_default_id, defaults[i]) << i;
    }
}

TEST_F(RouteBuilder, IbkrSourcesTradeTheirOwnContractOrTheMappedOne) {
    ibkr_event("ES", k_es_conid);

    route r;
    ASSERT_EQ(build(connector(tws), r), route_verdict::built);
    EXPECT_EQ(r.conid, k_es_conid);
    EXPECT_EQ(r.min_tick, 0.25);
    EXPECT_EQ(r.qty_per_lot, 1.0);

    // A set that does not map the contract leaves the source's own at 1.0; one that maps it takes the mapped
    // contract at the row's factor.
    ASSERT_EQ(build(connector(tws, set), r), route_verdict::built);
    EXPECT_EQ(r.conid, k_es_conid);
    EXPECT_EQ(r.qty_per_lot, 1.0);
    const int64_t es = store_contract(k_es_conid, "ES");
    const int64_t eur = store_contract(k_eur_conid, "EUR");
    map_row("ES", 0, eur, "", 3.0, 0, es);
    ASSERT_EQ(build(connector(tws, set), r), route_verdict::built);
    EXPECT_EQ(r.conid, k_eur_conid);
    EXPECT_EQ(r.qty_per_lot, 3.0);
    // Sizes given in contracts are taken as they are.
    event.qty_in_contracts = true;
    ASSERT_EQ(build(connector(tws, set), r), route_verdict::built);
    EXPECT_EQ(r.qty_per_lot, 1.0);

    EXPECT_EQ(build(connector(mt), r), route_verdict::refused);
    EXPECT_NE(log_text().find("NOT copied - an IBKR source cannot feed a MetaTrader target yet - it names contracts, "
                              "and no table maps them to symbols"),
              std::string::npos);
}

// A contract that knows no tick (stored without one) gives a route without one: its prices are not rounded, and
// no change smaller than a whole unit is taken for none.
TEST_F(RouteBuilder, AContractWithoutTickGivesARouteWithoutTick) {
    constexpr int64_t k_untick_conid = 12087800;
    add_session_contract(k_untick_conid, 0);
    ibkr_event("EUR", k_untick_conid);
    route r;
    ASSERT_EQ(build(connector(tws), r), route_verdict::built);
    EXPECT_EQ(r.conid, k_untick_conid);
    EXPECT_EQ(r.min_tick, 0);
}

TEST_F(RouteBuilder, PhaseGateAndChildOrdersSkipSilently) {
    struct gate_case {
        int kind;
        int version;
        int positions_only;
        int phase;
        route_verdict verdict;
        bool positions_only_after;
    };
    const gate_case cases[] = {
        {routed_source::metatrader, 5, 1, 1, route_verdict::skipped, false},  // waits for the fill
        {routed_source::metatrader, 5, 1, 2, route_verdict::built, true},
        {routed_source::metatrader, 5, 1, 0, route_verdict::built, true},
        {routed_source::metatrader, 6, 1, 0, route_verdict::built, false},  // not a version that announces fills
        {routed_source::ibkr, 0, 1, 1, route_verdict::skipped, false},
        {routed_source::signal_api, 0, 1, 1, route_verdict::built, false},  // positions only cannot apply
        {routed_source::signal_api, 0, 1, 2, route_verdict::skipped, false},
        {routed_source::metatrader, 4, 0, 2, route_verdict::skipped, false},
        {routed_source::metatrader, 4, 0, 1, route_verdict::built, false},
        {routed_source::metatrader, 4, -1, 1, route_verdict::built, false},  // follows the house setting (off)
    };
    for (const auto& c : cases) {
        source.kind = c.kind;
        source.version = c.version;
        event.ib_mkt_phase = c.phase;
        auto conn = connector(c.kind == routed_source::ibkr ? tws : mt);
        conn.positions_only = c.positions_only;
        route r;
        const std::string what = std::to_string(c.kind) + "/" + std::to_string(c.version) + "/" +
                                 std::to_string(c.positions_only) + "/" + std::to_string(c.phase);
        ASSERT_EQ(build(conn, r), c.verdict) << what;
        if (c.verdict == route_verdict::built) {
            EXPECT_EQ(r.positions_only, c.positions_only_after) << what;
        }
    }

    // Under ignore stop loss and take profit an IBKR source's child order reaches no connector; the house setting
    // decides where the connector does not.
    source.kind = routed_source::ibkr;
    event.ib_mkt_phase = 0;
    event.parent_ticket = 7000;
    auto conn = connector(tws);
    route r;
    EXPECT_EQ(build(conn, r), route_verdict::built);
    house.ignore_sltp = true;
    EXPECT_EQ(build(conn, r), route_verdict::skipped);
    conn.ignore_sltp = 0;
    EXPECT_EQ(build(conn, r), route_verdict::built);
    EXPECT_FALSE(r.ignore_sltp);
    source.kind = routed_source::metatrader;
    conn = connector(mt);
    conn.ignore_sltp = 1;
    ASSERT_EQ(build(conn, r), route_verdict::built);  // only IBKR children are skipped
    EXPECT_TRUE(r.ignore_sltp);
    EXPECT_TRUE(log_text().find("NOT copied") == std::string::npos);
}

TEST_F(RouteBuilder, SignalOpenWhileTheTargetCannotTradeIsExcludedOnceAndStillRouted) {
    source.kind = routed_source::signal_api;
    set_order_gate([](int) { return false; });
    route r;
    ASSERT_EQ(build(connector(mt), r), route_verdict::built);
    EXPECT_EQ(r.excluded, std::vector<uint64_t>{7001});
    EXPECT_EQ(excluded_at(mt), std::vector<unsigned long>{7001});
    const ignored_row note = noted();
    EXPECT_EQ(note.reason, target_not_connected);
    EXPECT_EQ(note.target_id, mt);
    EXPECT_EQ(note.detail, "the target was not connected when this signal arrived");
    // Nothing under the raw hash read as int64.
    std::vector<unsigned long> raw;
    excluded_of(mt, static_cast<long long>(k_raw_hash), raw);
    EXPECT_TRUE(raw.empty());

    // A second event of the position finds the exclusion and adds nothing; a later modify is still routed.
    const long before = excluded_count();
    event.kind = event_kind::modify_bracket;
    ASSERT_EQ(build(connector(mt), r), route_verdict::built);
    EXPECT_EQ(excluded_count(), before);
    EXPECT_EQ(r.excluded, std::vector<uint64_t>{7001});

    // A child of the excluded position is excluded with it, whatever the gate says.
    set_order_gate([](int) { return true; });
    event.kind = event_kind::modify_pending;
    event.ticket = event.position_id = 7050;
    event.parent_ticket = 7001;
    ASSERT_EQ(build(connector(mt), r), route_verdict::built);
    EXPECT_EQ(r.excluded, (std::vector<uint64_t>{7001, 7050}));
    EXPECT_EQ(noted().reason, ignore_none);  // an exclusion only
    // Once connected, a new signal goes through.
    event.parent_ticket = 0;
    event.ticket = event.position_id = 7060;
    ASSERT_EQ(build(connector(mt), r), route_verdict::built);
    EXPECT_EQ(r.excluded.size(), 2u);
}

TEST_F(RouteBuilder, NewEntriesOffExcludesOnlyOrdersTheTargetDoesNotHold) {
    house.copy_new_entries = false;
    view.row(mt, 7001, order_role::entry, {});
    route r;
    ASSERT_EQ(build(connector(mt), r), route_verdict::built);
    EXPECT_TRUE(r.excluded.empty());  // already held there

    event.ticket = event.position_id = 7002;
    ASSERT_EQ(build(connector(mt), r), route_verdict::built);
    EXPECT_EQ(r.excluded, std::vector<uint64_t>{7002});
    EXPECT_EQ(noted().reason, entries_off);
    EXPECT_EQ(noted().detail, "copying new entries is switched off (Settings)");

    // A close is never a new entry.
    event.kind = event_kind::close;
    event.ticket = event.position_id = 7003;
    ASSERT_EQ(build(connector(mt), r), route_verdict::built);
    EXPECT_EQ(r.excluded, std::vector<uint64_t>{7002});
}

// An IBKR source exits and protects with orders of their own (new perm ids): with new entries off, such an order
// still reaches a target where it only takes back what this source's copies hold there, and nowhere else.
TEST_F(RouteBuilder, NewEntriesOffLetsAnIbkrOrderThroughThatTakesBackWhatTheCopiesHold) {
    house.copy_new_entries = false;
    ibkr_event("ES", k_es_conid);
    view.filled_source(tws, static_cast<int64_t>(k_raw_hash), k_es_conid, 100);  // the copy of BUY 100 (perm 1)
    view.row(tws, 1, order_role::entry, testing::scripted_row(false, 0, 0, 100, {}, 100));
    view.row(tws, 2, order_role::entry, testing::scripted_row(true, 5000, 0, 150));  // BUY LMT 150, working
    struct exit_case {
        event_kind kind;
        bool buy;
        double qty;
        uint64_t parent;
        bool excluded;
    };
    const exit_case cases[] = {
        {event_kind::open, false, 100, 0, false},           // MKT SELL 100: the whole exit
        {event_kind::modify_pending, false, 40, 0, false},  // a SELL LMT 40 taking part of it
        {event_kind::modify_pending, false, 150, 2, false}, // the stop attached to the working held order
        {event_kind::open, false, 150, 0, true},            // more than is held: a new short with it
        {event_kind::open, true, 10, 0, true},              // adds to the long
        {event_kind::modify_pending, false, 10, 9, true},   // a child of an order the target does not hold
    };
    uint64_t perm = 100;
    for (const exit_case& c : cases) {
        event.kind = c.kind;
        event.is_buy = event.position_is_buy = c.buy;
        event.lots = c.qty;
        event.parent_ticket = c.parent;
        event.ticket = event.position_id = ++perm;
        SCOPED_TRACE(perm);
        route r;
        ASSERT_EQ(build(connector(tws), r), route_verdict::built);
        const bool excluded = std::find(r.excluded.begin(), r.excluded.end(), perm) != r.excluded.end();
        EXPECT_EQ(excluded, c.excluded);
        EXPECT_EQ(noted().reason, c.excluded ? entries_off : ignore_none);
    }
}

TEST_F(RouteBuilder, PositionsOnlyDefersPendingOrdersTheTargetDoesNotHold) {
    event.kind = event_kind::modify_pending;
    event.mt_type = otype::lmt;
    auto conn = connector(mt);
    conn.positions_only = 1;
    route r;
    ASSERT_EQ(build(conn, r), route_verdict::built);
    EXPECT_EQ(r.deferred, std::vector<uint64_t>{7001});
    EXPECT_TRUE(r.excluded.empty());
    std::vector<unsigned long> raw;
    deferred_of(mt, static_cast<long long>(k_raw_hash), raw);
    EXPECT_TRUE(raw.empty());

    // A pending order the target already holds is not deferred; a Signal API source cannot use positions only.
    view.row(mt, 7002, order_role::entry, {});
    event.ticket = event.position_id = 7002;
    ASSERT_EQ(build(conn, r), route_verdict::built);
    EXPECT_EQ(r.deferred, std::vector<uint64_t>{7001});
    source.kind = routed_source::signal_api;
    event.ticket = event.position_id = 7003;
    ASSERT_EQ(build(conn, r), route_verdict::built);
    EXPECT_EQ(r.deferred, std::vector<uint64_t>{7001});
    deferred_remove(mt, k_signed_id, 7001);
}

}  // namespace
}  // namespace routing
