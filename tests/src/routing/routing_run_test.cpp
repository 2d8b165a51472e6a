// The routing run from one event to its submitted commands, against a real config.zorbdb (targets, connectors), a
// real mappings.db, the real order registry, routing records and performance ledger, with test doubles installed
// for the signal feed and the performance filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <tuple>

#include "LibIBKR/ib_copier_core/target_manager.h"
#include "diDazodaVuvezu/src/protocol_new.h"
#include "liball/std/log_qv.h"
#include "src/ibutcontract/contract_session.h"
#include "src/ibutcontract/zorb_contract.h"
#include "src/ibutcontract/zorb_contract_map.h"
#include "src/mapping/mapping_db.h"
#include "src/routing/events/mt_message_event.h"
#include "src/routing/events/source_order_events.h"
#include "src/routing/records/excluded.h"
#include "src/routing/run/app_state_view.h"
#include "src/routing/run/executor_slot.h"
#include "src/routing/planner/close_size.h"
#include "src/routing/planner/flatten.h"
#include "src/routing/links/house_settings.h"
#include "src/routing/records/ignored.h"
#include "src/routing/loadtest/loadtest_switches.h"
#include "src/routing/mt_targets/mt_target_mode.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/planner/route_builder.h"
#include "src/routing/links/run_globals.h"
#include "src/routing/links/ib_source_links.h"
#include "src/routing/links/run_links.h"
#include "src/routing/links/target_access.h"
#include "src/routing/perf/perf_filter.h"
#include "src/routing/perf/perf_ledger.h"
#include "src/routing/run/source_reported_flat.h"
#include "src/routing/run/wire.h"
#include "tests/src/globals/globals_fixture.h"
#include "tests/support/eurusd_mapping.h"
#include "tests/src/routing/routing_fixture.h"
#include "tests/src/routing/test_source.h"

namespace routing {
namespace {

using testing::test_source;

class RoutingRun : public vlx_test::globals_fixture {
protected:
    enum { tws = 1, mt = 2 };

    // The source is an IBKR login whose orders are in `conid`, a contract the store knows; the IB target is up.
    void ibkr_source_trading(int64_t conid) {
        source.kind = routed_source::ibkr;
        source.version = 0;
        const auto map = contract_session::contract_map();
        ASSERT_TRUE(map);
        ASSERT_TRUE(map->update_contract(
            std::make_shared<zorb_contract>(std::make_shared<qv_ib_contract>(static_cast<int32_t>(conid)), nullptr)));
        connect(tws);
    }

    void SetUp() override {
        globals_fixture::SetUp();
        ASSERT_TRUE(routing::registry().open((dir / "orders.db").string()));
        ASSERT_TRUE(ignored_open((dir / "ignored.db").string()));
        ASSERT_TRUE(excluded_open((dir / "excluded.db").string()));
        ASSERT_TRUE(perf_open((dir / "performance.db").string()));
        target(tws, zorbex_target::ib_login, "U1", -1);
        target(mt, zorbex_target::mt_target, "5001", 1);
        ASSERT_EQ(g->load_targets(), 2);
        set_run_globals(g.get());
        source.log = std::make_shared<qv_log>(gtstring<char>((dir / "source.log").string()), false, 0, 0x20, 6);
        change_links([this](run_links& l) {
            l.publish = [this](routed_source&, const mt_event& e) {
                ++published;
                if (throw_on_publish) throw std::runtime_error("feed down " + e.symbol);
            };
            l.is_published = [this](long long) { return published_to_group; };
            l.perf_filter_drops_event = [this](long long, const char*, const mt_event&, bool known,
                                               filter_answer& a) {
                filter_heard_known = known;
                if (!filter_drops) return false;
                a.verdict = 2;
                a.reason = "manual block";
                return true;
            };
        });
    }
    void TearDown() override {
        change_links([](run_links& l) { l = run_links{}; });
        set_open_orders_source(nullptr);
        set_house_settings_source(nullptr);
        test_set_arm(static_cast<int>(event_kind::modify_bracket), -1);
        set_run_globals(nullptr);
        std::vector<ignored_row> rows;
        ignored_all(rows);
        for (const auto& r : rows) ignore_clear(r.source_id, r.ticket);
        perf_close();
        excluded_close();
        ignored_close();
        routing::registry().close();
        globals_fixture::TearDown();
    }

    void target(int id, int kind, const char* account, int flatten) {
        auto t = stored_target(id, kind, account);
        t->flatten_on_flat = flatten;
        t->enabled = true;
        ASSERT_TRUE(db().save_target(t));
    }
    void connect(int target_id) {
        add_source(source.mtinstance_hash_signed());
        stored_route(source.mtinstance_hash_signed(), target_id);
        ASSERT_GE(g->load_routes(), 1);
    }
    mt_event event(event_kind kind, uint64_t ticket, uint64_t position, double lots = 0.1) {
        mt_event e;
        e.source = source.raw_hash;
        e.kind = kind;
        e.ticket = ticket;
        e.position_id = position;
        e.symbol = "EURUSD";
        e.is_buy = e.position_is_buy = true;
        e.lots = lots;
        e.position_lots = kind == event_kind::open ? lots : 0;
        e.mode = account_mode::hedging;
        return e;
    }
    bool run(const mt_event& e, std::vector<command>& out) { return routing_run_event(source, e, -1, &out); }
    // An IBKR source's own market sell of 100 SPY (in contract `conid`) under a new ticket.
    mt_event ibkr_market_sell(uint64_t ticket, long long conid) {
        mt_event e = event(event_kind::open, ticket, ticket, 100);
        e.symbol = "SPY";
        e.conid = conid;
        e.is_buy = e.position_is_buy = false;
        e.ib_mkt_phase = 1;
        return e;
    }
    std::string log_text() {
        source.log->close_log();
        std::ifstream in((dir / "source.log").string());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool logged(const std::string& part) { return log_text().find(part) != std::string::npos; }
    // A filled copy of this source (raw hash) at the target: sells count negative. `lots`, when given, is the
    // source's size it was placed for (what its rate is read from).
    void filled_copy(int64_t uid, int target_id, int64_t source_id, int64_t ticket, int64_t conid, bool buy,
                     double qty, double lots = 0) {
        order_row r = vlx_test::copy_row(uid, target_id, source_id, ticket, "entry", buy ? "BUY" : "SELL");
        r.conid = conid;
        r.osize = qty;
        if (lots > 0) r.source_size = lots;
        ASSERT_TRUE(routing::registry().record_sent(r));
        fill_report f{target_id, "x" + std::to_string(uid), uid, qty, 1.1, ""};
        ASSERT_EQ(routing::registry().on_fill(f), report_outcome::booked);
    }
    static zorbex::order_event open_order(int64_t uid, int64_t source_id, int64_t conid, const char* role) {
        zorbex::order_event o;
        o.uid = uid;
        o.origin.source_id = source_id;
        o.origin.role = role;
        o.con_id = conid;
        return o;
    }

    // EURUSD mapped, 10 units a lot, to the first of two EUR cash contracts the store knows, through the one
    // connector of the source, to the TWS target; repoint_to_next_contract points the row at the second (a roll).
    static constexpr int64_t eur = 12087792, next = 12087793;
    void map_to_first_contract() {
        const auto map = contract_session::contract_map();
        ASSERT_TRUE(map);
        mapping::contract_row first;
        first.conid = eur;
        first.symbol = "EUR";
        first.sec_type = "CASH";
        first.currency = "USD";
        second_contract = first;
        second_contract.conid = next;
        second_contract.local_symbol = "EUR2";
        for (const int64_t conid : {eur, next})
            ASSERT_TRUE(map->update_contract(std::make_shared<zorb_contract>(
                std::make_shared<qv_ib_contract>(static_cast<int32_t>(conid)), nullptr)));
        eurusd.set_id = mapping::db().set_create("majors", "", 0);
        eurusd.symbol = "EURUSD";
        eurusd.target_ref = mapping::db().contract_save(first);
        eurusd.conv_fac = 10;
        eurusd.id = mapping::db().mapping_save(eurusd);
        ASSERT_GT(eurusd.id, 0);
        add_source(source.mtinstance_hash_signed());
        stored_route(source.mtinstance_hash_signed(), tws, eurusd.set_id);
        ASSERT_EQ(g->load_routes(), 1);
    }
    void repoint_to_next_contract() {
        eurusd.target_ref = mapping::db().contract_save(second_contract);
        ASSERT_GT(eurusd.target_ref, 0);
        ASSERT_EQ(mapping::db().mapping_save(eurusd), eurusd.id);
    }
    // A filled copy of the source's EURUSD position `ticket` (also its uid) held in the contract.
    void hold_copy(int64_t ticket, int64_t conid, double qty) {
        order_row r = vlx_test::copy_row(ticket, tws, static_cast<int64_t>(source.raw_hash), ticket);
        r.symbol = "EURUSD";
        r.conid = conid;
        r.osize = qty;
        r.status = "Filled";
        ASSERT_TRUE(routing::registry().record_sent(r));
        ASSERT_EQ(routing::registry().on_fill({tws, "x" + std::to_string(ticket), ticket, qty, 1.1, ""}),
                  report_outcome::booked);
    }
    // A stop at 1.05 working for the whole copy of position `ticket` in the contract.
    void working_stop(int64_t uid, int64_t ticket, int64_t conid, double qty) {
        order_row stop = vlx_test::copy_row(uid, tws, static_cast<int64_t>(source.raw_hash), ticket, "stoploss", "SELL");
        stop.symbol = "EURUSD";
        stop.conid = conid;
        stop.otype = "STP";
        stop.osize = qty;
        stop.lmt = 0;
        stop.aux = 1.05;
        stop.status = "Submitted";
        ASSERT_TRUE(routing::registry().record_sent(stop));
    }
    mapping::mapping_row eurusd;
    mapping::contract_row second_contract;

    test_source source;
    std::atomic<int> published{0};
    bool throw_on_publish = false;
    bool published_to_group = false;
    bool filter_drops = false;
    bool filter_heard_known = false;
    // The source's rows in the real performance.db.
    std::vector<perf::row> ledger() {
        std::vector<perf::row> rows;
        EXPECT_TRUE(perf_load(source.mtinstance_hash_signed(), 0, 0, rows));
        return rows;
    }
};

TEST_F(RoutingRun, PositionKeysAndEventsThatCannotBeIdentified) {
    connect(mt);
    std::vector<command> out;
    source.version = 4;
    mt_event e = event(event_kind::open, 7, 0);
    e.mode = account_mode::mt4;
    ASSERT_TRUE(run(e, out));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0].key.id.ticket, 7u);
    EXPECT_EQ(out[0].key.target, mt);
    EXPECT_EQ(out[0].conid, mt_symbol_conid("EURUSD"));  // corrected from the route
    EXPECT_EQ(out[0].symbol, "EURUSD");
    EXPECT_EQ(out[0].qty, 1000);

    source.version = 5;
    e = event(event_kind::open, 7, 9);
    ASSERT_TRUE(run(e, out));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0].key.id.ticket, 9u);
    std::vector<position_book::entry> held;
    source.book().get(position_book::text("EURUSD"), held);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].first, 7u);
    EXPECT_EQ(held[1].first, 9u);

    const int before = published.load();
    EXPECT_FALSE(run(event(event_kind::open, 0, 0), out));
    EXPECT_EQ(published.load(), before + 1);  // published first
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(logged("[ROUTE] open: no ticket and no position id - the new path cannot identify this event"));

    mt_event unknown = event(event_kind::unknown, 8, 8);
    EXPECT_FALSE(run(unknown, out));
    EXPECT_EQ(published.load(), before + 1);  // kind 0: nothing published
}

TEST_F(RoutingRun, ArmingByVersionAndKind) {
    connect(mt);
    std::vector<command> out;
    // A version-6 terminal is never armed and submits nothing, not even its corrections.
    source.version = 6;
    EXPECT_FALSE(run(event(event_kind::open, 11, 11), out));
    EXPECT_FALSE(out.empty());
    EXPECT_FALSE(source.exec_slot().get());
    EXPECT_TRUE(logged("[SHADOW] open EURUSD pos=11 -> "));

    source.version = 5;
    for (bool reversals : {true, false}) {
        set_house_settings_source([reversals] {
            house_settings h;
            h.copy_reversal = reversals;
            return h;
        });
        EXPECT_EQ(routing_armed(source, static_cast<int>(event_kind::position_switch)), reversals);
    }
    EXPECT_FALSE(routing_armed(source, static_cast<int>(event_kind::close_by)));
    EXPECT_TRUE(routing_armed(source, static_cast<int>(event_kind::close)));
    source.kind = routed_source::signal_api;
    source.version = 0;
    EXPECT_TRUE(routing_armed(source, static_cast<int>(event_kind::open)));
}

TEST_F(RoutingRun, CloseByIsPlannedButOnlyItsProtectiveCorrectionsAreSubmitted) {
    connect(mt);
    mt_target_mode_note(mt, 2);  // a netting terminal: the route keeps the book
    std::vector<command> out;
    mt_event open = event(event_kind::open, 21, 21, 1.0);
    open.stop_loss = 1.05;
    ASSERT_TRUE(run(open, out));
    // The copy and its stop are at the target as far as the state view can tell.
    order_row entry = vlx_test::copy_row(101, mt, static_cast<int64_t>(source.raw_hash), 21);
    entry.conid = mt_symbol_conid("EURUSD");
    ASSERT_TRUE(routing::registry().record_sent(entry));
    order_row stop = vlx_test::copy_row(102, mt, static_cast<int64_t>(source.raw_hash), 21, "stoploss", "SELL");
    stop.conid = entry.conid;
    ASSERT_TRUE(routing::registry().record_sent(stop));

    ASSERT_TRUE(run(event(event_kind::open, 23, 23, 0.5), out));  // still held after the close-by

    mt_event by = event(event_kind::close_by, 21, 21, 1.0);
    by.position_id_by = 22;
    EXPECT_FALSE(run(by, out));
    bool has_cancel = false;
    for (const command& c : out) has_cancel |= c.kind == command_kind::cancel && c.key.id.role == order_role::stop_loss;
    ASSERT_TRUE(has_cancel);
    EXPECT_TRUE(logged("[SHADOW] close-by EURUSD pos=21"));
    EXPECT_TRUE(logged("[ROUTE] bracket reconcile: 1 command(s) on a close-by the old path keeps"));
    const auto rows = ledger();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().verdict, "shadow");
    mt_target_mode_note(mt, 0);
}

// A netting deal reports the position's volume after it: an add and a partial close leave the book, and the legs
// that follow it, at that volume.
TEST_F(RoutingRun, ANettingDealLeavesTheBookAtThePositionsNewVolume) {
    connect(mt);
    mt_target_mode_note(mt, 2);  // a netting terminal: the route keeps the book
    source.version = 5;
    const auto raw = static_cast<int64_t>(source.raw_hash);
    std::vector<command> out;
    mt_event open = event(event_kind::open, 21, 21, 1.0);
    open.mode = account_mode::netting;
    open.stop_loss = 1.05;
    ASSERT_TRUE(run(open, out));
    order_row entry = vlx_test::copy_row(101, mt, raw, 21);
    entry.conid = mt_symbol_conid("EURUSD");
    entry.source_size = 1.0;
    entry.osize = 10000;
    ASSERT_TRUE(routing::registry().record_sent(entry));
    order_row stop = vlx_test::copy_row(102, mt, raw, 21, "stoploss", "SELL");
    stop.conid = entry.conid;
    stop.source_size = 1.0;
    stop.osize = 10000;
    stop.otype = "STP";
    stop.lmt = 0;
    stop.aux = 1.05;
    ASSERT_TRUE(routing::registry().record_sent(stop));

    struct case_row {
        uint64_t ticket;
        int entry;  // deal entry: 0 in, 1 out
        double lots, after;
    };
    for (const case_row& k : {case_row{22, 0, 0.5, 1.5}, case_row{23, 1, 0.5, 1.0}}) {
        SCOPED_TRACE(k.ticket);
        mt_event deal = event(event_kind::modify_position, k.ticket, 21, k.lots);
        deal.mode = account_mode::netting;
        deal.entry = k.entry;
        deal.position_lots = k.after;
        deal.stop_loss = 1.05;
        ASSERT_TRUE(run(deal, out));
        std::vector<position_book::entry> held;
        source.book().get(position_book::text("EURUSD"), held);
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0].first, 21u);
        EXPECT_DOUBLE_EQ(held[0].second.lots, k.after);
        const auto leg = std::find_if(out.begin(), out.end(), [](const command& c) {
            return c.key.id == ticket_id{21, order_role::stop_loss};
        });
        // The stop stands at 1.0 (10000) at the target: it is brought to the new volume, or left as it stands.
        const int qty = static_cast<int>(k.after * 10000);
        if (qty == 10000 && leg == out.end()) continue;
        ASSERT_NE(leg, out.end());
        EXPECT_EQ(leg->kind, command_kind::modify);
        EXPECT_EQ(leg->qty, qty);
    }
    mt_target_mode_note(mt, 0);
}

// A MetaTrader 4 pending order that fills is reported as a modification of its ticket, now a market order: the copy
// still resting at the target is turned to market, as a filled pending order is on the other accounts, and the
// position enters the book. Once the copy has filled, a later modification only keeps the legs.
TEST_F(RoutingRun, AMetaTrader4PendingOrderThatFillsIsCopiedAsAnOpening) {
    connect(mt);
    source.version = 4;
    const auto raw = static_cast<int64_t>(source.raw_hash);
    const auto from = [&](const std::string& json) {
        qv_mt_protocol msg{qv_mfc_str(json)};
        return event_from_message(msg, 4, source.raw_hash);
    };
    const auto entry_of = [](const std::vector<command>& out) {
        return std::find_if(out.begin(), out.end(), [](const command& c) {
            return c.key.id == ticket_id{7, order_role::entry};
        });
    };
    const std::string order = R"("tck":7,"sbl":"EURUSD","lots":0.5,"price":1.3,"sl":1.29,"tp":1.32)";
    std::vector<command> out;
    ASSERT_TRUE(run(from(R"({"trans":90,"ot":4,"os":1,)" + order + "}"), out));
    ASSERT_NE(entry_of(out), out.end());
    EXPECT_EQ(entry_of(out)->order_type, otype::stp);
    order_row copy = vlx_test::copy_row(301, mt, raw, 7);
    copy.symbol = "EURUSD";
    copy.conid = mt_symbol_conid("EURUSD");
    copy.otype = "STP";
    copy.source_size = 0.5;
    copy.osize = 5000;
    copy.lmt = 0;
    copy.aux = 1.3;
    ASSERT_TRUE(routing::registry().record_sent(copy));

    ASSERT_TRUE(run(from(R"({"trans":91,"ot":0,"os":4,)" + order + "}"), out));
    const auto entry = entry_of(out);
    ASSERT_NE(entry, out.end());
    EXPECT_EQ(entry->kind, command_kind::place);  // a PLACE on the live copy: modified to market when sent
    EXPECT_EQ(entry->order_type, otype::mkt);
    EXPECT_TRUE(entry->is_buy);
    EXPECT_EQ(entry->qty, 5000);
    std::vector<position_book::entry> held;
    source.book().get(position_book::text("EURUSD"), held);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].first, 7u);
    EXPECT_DOUBLE_EQ(held[0].second.lots, 0.5);

    fill_report f{mt, "x301", 301, 5000, 1.3, ""};
    ASSERT_EQ(routing::registry().on_fill(f), report_outcome::booked);
    status_report done{mt, 301, "Filled", 5000};
    ASSERT_EQ(routing::registry().on_open_order(done), report_outcome::booked);
    ASSERT_TRUE(run(
        from(R"({"trans":91,"ot":0,"os":4,"tck":7,"sbl":"EURUSD","lots":0.5,"price":1.3,"sl":1.295,"tp":1.32})"), out));
    EXPECT_EQ(entry_of(out), out.end());
    source.book().get(position_book::text("EURUSD"), held);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_DOUBLE_EQ(held[0].second.sl, 1.295);
}

// A netting pending order that fills into a position comes as a deal of that position naming the order: the
// order's copy counts to the position from then on, whether it fills at the target after the deal (turned to market)
// or had filled already (then nothing more is placed), and the position's close takes what it filled.
TEST_F(RoutingRun, ANettingPendingOrderThatFilledIntoAPositionIsClosedWithIt) {
    connect(mt);
    source.version = 5;
    const auto raw = static_cast<int64_t>(source.raw_hash);
    const int64_t conid = mt_symbol_conid("EURUSD");
    for (const bool filled_first : {false, true}) {
        SCOPED_TRACE(filled_first);
        const uint64_t position = filled_first ? 31 : 21, order = position + 1, closing = position + 2;
        filled_copy(static_cast<int64_t>(position) * 10, mt, raw, static_cast<int64_t>(position), conid, true, 10000);
        source.book().update(position_book::text("EURUSD"), position, true, 1.0, 0, 0);
        order_row copy = vlx_test::copy_row(static_cast<int64_t>(order) * 10, mt, raw, static_cast<int64_t>(order));
        copy.symbol = "EURUSD";
        copy.conid = conid;
        copy.osize = 5000;
        copy.lmt = 1.1;
        ASSERT_TRUE(routing::registry().record_sent(copy));
        const auto fill = [&] {
            fill_report f{mt, "x" + std::to_string(copy.uid), copy.uid, 5000, 1.1, ""};
            ASSERT_EQ(routing::registry().on_fill(f), report_outcome::booked);
            status_report done{mt, copy.uid, "Filled", 5000};
            ASSERT_EQ(routing::registry().on_open_order(done), report_outcome::booked);
        };
        if (filled_first) fill();

        mt_event add = event(event_kind::modify_position, order, position, 0.5);
        add.mode = account_mode::netting;
        add.entry = 0;
        add.position_lots = 1.5;
        std::vector<command> out;
        ASSERT_TRUE(run(add, out));
        const auto placed = std::find_if(out.begin(), out.end(), [&](const command& c) {
            return c.key.id == ticket_id{order, order_role::entry};
        });
        // Resting, the copy is sent again at market; filled, it holds the deal already.
        EXPECT_EQ(placed != out.end(), !filled_first);
        if (!filled_first) fill();
        EXPECT_EQ(routing::registry().net_filled(mt, static_cast<int64_t>(position)), 15000);

        mt_event close = event(event_kind::close, closing, position, 1.5);
        close.mode = account_mode::netting;
        close.entry = 1;
        ASSERT_TRUE(run(close, out));
        const auto exit = std::find_if(out.begin(), out.end(), [&](const command& c) {
            return c.key.id == ticket_id{position, order_role::exit};
        });
        ASSERT_NE(exit, out.end());
        EXPECT_FALSE(exit->is_buy);
        EXPECT_EQ(exit->qty, 15000);
    }
}

// A netting pending order that closes or reverses a position comes as that position's close or reversal naming the
// order: the order's copy at the target counts to the position and takes part in it, whether it has filled there
// already or still works (filled in part or not at all). The target ends where the source's position is, scaled:
// flat after the close, short 1 lot after the reversal.
TEST_F(RoutingRun, ANettingPendingOrderThatClosesOrReversesAPositionLeavesNothingOverAtTheTarget) {
    connect(mt);
    source.version = 5;
    const auto raw = static_cast<int64_t>(source.raw_hash);
    const int64_t conid = mt_symbol_conid("EURUSD");
    const struct {
        const char* name;
        event_kind kind;
        double order_lots;  // the sell limit; the source was long 1 lot
        int filled_fifths;  // how much of its copy filled at the target before the deal came
        int64_t ends;       // what the target holds at the end
    } cases[] = {
        {"close, copy filled", event_kind::close, 1.0, 5, 0},
        {"close, copy resting", event_kind::close, 1.0, 0, 0},
        {"close, copy filled in part", event_kind::close, 1.0, 2, 0},
        {"reversal, copy filled", event_kind::position_switch, 2.0, 5, -10000},
        {"reversal, copy resting", event_kind::position_switch, 2.0, 0, -10000},
        {"reversal, copy filled in part", event_kind::position_switch, 2.0, 2, -10000},
    };
    uint64_t position = 50;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        position += 10;
        const uint64_t order = position + 1;
        const int32_t order_qty = static_cast<int32_t>(c.order_lots * 10000);
        filled_copy(static_cast<int64_t>(position) * 10, mt, raw, static_cast<int64_t>(position), conid, true, 10000,
                    1.0);
        status_report held_done{mt, static_cast<int64_t>(position) * 10, "Filled", 10000};
        ASSERT_EQ(routing::registry().on_open_order(held_done), report_outcome::booked);
        source.book().update(position_book::text("EURUSD"), position, true, 1.0, 0, 0);
        order_row copy =
            vlx_test::copy_row(static_cast<int64_t>(order) * 10, mt, raw, static_cast<int64_t>(order), "entry", "SELL");
        copy.symbol = "EURUSD";
        copy.conid = conid;
        copy.source_size = c.order_lots;
        copy.osize = order_qty;
        copy.lmt = 1.2;
        ASSERT_TRUE(routing::registry().record_sent(copy));
        int32_t copy_filled = 0;
        const auto fill = [&](int32_t qty, const char* status) {
            const std::string exec = "x" + std::to_string(copy.uid) + "_" + std::to_string(copy_filled);
            copy_filled += qty;
            ASSERT_EQ(routing::registry().on_fill({mt, exec, copy.uid, static_cast<double>(qty), 1.2, ""}),
                      report_outcome::booked);
            status_report done{mt, copy.uid, status, static_cast<double>(copy_filled)};
            ASSERT_EQ(routing::registry().on_open_order(done), report_outcome::booked);
        };
        const bool filled_first = c.filled_fifths == 5;
        if (c.filled_fifths > 0) fill(order_qty / 5 * c.filled_fifths, filled_first ? "Filled" : "Submitted");

        mt_event e = event(c.kind, order, position, c.order_lots);
        e.mode = account_mode::netting;
        e.is_buy = false;
        e.entry = c.kind == event_kind::close ? 1 : 2;
        e.position_is_buy = false;
        e.position_lots = c.order_lots - 1.0;
        std::vector<command> out;
        ASSERT_TRUE(run(e, out));
        const auto find = [&](uint64_t ticket, order_role role, command_kind kind) {
            const auto it = std::find_if(out.begin(), out.end(), [&](const command& x) {
                return x.key.id == ticket_id{ticket, role} && x.kind == kind;
            });
            return it == out.end() ? nullptr : &*it;
        };
        const command* cancel = find(order, order_role::entry, command_kind::cancel);
        const command* resent = find(order, order_role::entry, command_kind::place);
        const command* entry = find(position, order_role::entry, command_kind::place);
        const command* exit = find(position, order_role::exit, command_kind::place);
        // Nothing else is sent for the position or the order (a flat source's flatten closes what earlier cases left).
        EXPECT_EQ(
            std::count_if(out.begin(), out.end(),
                          [&](const command& x) { return x.key.id.ticket == position || x.key.id.ticket == order; }),
            (entry != nullptr) + (exit != nullptr) + (resent != nullptr) + (cancel != nullptr));
        // A working copy withdrawn may still fill some before its cancel lands; one left working fills whole, at
        // market when sent again.
        if (!filled_first) {
            EXPECT_EQ(cancel != nullptr, c.kind == event_kind::close);
            if (resent) {
                EXPECT_EQ(resent->order_type, otype::mkt);
            }
            if (cancel) fill(order_qty / 5, "Cancelled");
            else fill((resent ? resent->qty : order_qty) - copy_filled, "Filled");
        } else {
            EXPECT_EQ(cancel, nullptr);
        }
        // Left under the order, the copy would be out of the position's later closes.
        EXPECT_EQ(routing::registry().net_filled(mt, static_cast<int64_t>(order)), 0);
        int64_t held = routing::registry().net_filled(mt, static_cast<int64_t>(position)) +
                       routing::registry().net_filled(mt, static_cast<int64_t>(order));
        if (entry) held += entry->is_buy ? entry->qty : -entry->qty;
        // The close is sized when it is sent, from what the copies hold then.
        if (exit) held -= resolve_close_size(*exit, app_state_view(&source));
        EXPECT_EQ(held, c.ends);
    }
}

// A netting source reports the cancel of an order that filled in part without its fills: the part that filled stays
// in the position at the source and in the copy at the target, and only an order that never filled is withdrawn
// whole.
TEST_F(RoutingRun, ANettingOrderCancelledAfterItFilledInPartKeepsItsFillInTheCopy) {
    connect(mt);
    source.version = 5;
    const auto raw = static_cast<int64_t>(source.raw_hash);
    const int64_t conid = mt_symbol_conid("EURUSD");
    const auto from = [&](const std::string& json) {
        qv_mt_protocol msg{qv_mfc_str(json)};
        return event_from_message(msg, 5, source.raw_hash);
    };
    const struct {
        uint64_t ticket;
        int state;    // the order state the deletion comes with
        bool filled;  // 0.4 of the 1.0 lot filled, and its copy of 4000 at the target
    } cases[] = {{61, 2, true}, {71, 3, true}, {81, 2, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.ticket);
        const auto t = static_cast<int64_t>(k.ticket);
        std::vector<command> out;
        if (k.filled) {
            mt_event open = event(event_kind::open, k.ticket, k.ticket, 0.4);
            open.mode = account_mode::netting;
            ASSERT_TRUE(run(open, out));
            filled_copy(t * 10, mt, raw, t, conid, true, 4000);
            ASSERT_EQ(routing::registry().on_open_order(status_report{mt, t * 10, "Filled", 4000}),
                      report_outcome::booked);
        } else {
            order_row copy = vlx_test::copy_row(t * 10, mt, raw, t);
            copy.symbol = "EURUSD";
            copy.conid = conid;
            copy.osize = 10000;
            copy.lmt = 1.1;
            copy.status = "Submitted";
            ASSERT_TRUE(routing::registry().record_sent(copy));
        }
        const mt_event cancel = from(R"({"trans":2,"ot":2,"os":)" + std::to_string(k.state) + R"(,"tck":)" +
                                     std::to_string(k.ticket) + R"(,"sbl":"EURUSD","lots":1.0,"price":1.1})");
        ASSERT_EQ(cancel.kind, event_kind::cancel_pending);
        ASSERT_TRUE(run(cancel, out));
        const auto exit = std::find_if(out.begin(), out.end(), [&](const command& c) {
            return c.key.id == ticket_id{k.ticket, order_role::exit};
        });
        const auto withdrawn = std::find_if(out.begin(), out.end(), [&](const command& c) {
            return c.kind == command_kind::cancel && c.key.id == ticket_id{k.ticket, order_role::entry};
        });
        std::vector<position_book::entry> held;
        source.book().get(position_book::text("EURUSD"), held);
        const auto kept = std::find_if(held.begin(), held.end(), [&](const auto& p) { return p.first == k.ticket; });
        if (k.filled) {
            EXPECT_EQ(exit, out.end()) << "the copy's 4000 closed while the source holds 0.4 lot";
            EXPECT_NE(kept, held.end());
            if (kept != held.end()) {
                EXPECT_DOUBLE_EQ(kept->second.lots, 0.4);
            }
        } else {
            EXPECT_NE(withdrawn, out.end());
            EXPECT_EQ(kept, held.end());
        }
    }
}

// A netting order that fills in several deals names its own position in each: the first opens the copy, each later
// one brings it to the position's volume, and the same deal heard again, or a position its copy already holds, adds
// nothing more.
TEST_F(RoutingRun, ANettingOrderThatFillsInTwoDealsIsCopiedWhole) {
    connect(mt);
    source.version = 5;
    const auto raw = static_cast<int64_t>(source.raw_hash);
    const int64_t conid = mt_symbol_conid("EURUSD");
    const auto adds = [](const std::vector<command>& out) {
        std::vector<command> placed;
        for (const command& c : out)
            if (c.kind == command_kind::place && c.key.id == ticket_id{61, order_role::entry}) placed.push_back(c);
        return placed;
    };
    std::vector<command> out;
    mt_event open = event(event_kind::open, 61, 61, 0.4);
    open.mode = account_mode::netting;
    ASSERT_TRUE(run(open, out));
    filled_copy(610, mt, raw, 61, conid, true, 4000, 0.4);
    ASSERT_EQ(routing::registry().on_open_order(status_report{mt, 610, "Filled", 4000}), report_outcome::booked);

    mt_event deal = event(event_kind::modify_position, 61, 61, 0.6);
    deal.mode = account_mode::netting;
    deal.entry = 0;
    deal.position_lots = 1.0;
    ASSERT_TRUE(run(deal, out));
    std::vector<command> placed = adds(out);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_TRUE(placed[0].is_buy);
    EXPECT_EQ(placed[0].qty, 6000);
    EXPECT_EQ(placed[0].posid, 61u);

    // Heard again while the add works at the target, and after it filled.
    order_row add = vlx_test::copy_row(611, mt, raw, 61);
    add.symbol = "EURUSD";
    add.conid = conid;
    add.otype = "MKT";
    add.lmt = 0;
    add.source_size = 0.6;
    add.osize = 6000;
    add.status = "Submitted";
    ASSERT_TRUE(routing::registry().record_sent(add));
    ASSERT_TRUE(run(deal, out));
    EXPECT_TRUE(adds(out).empty());
    ASSERT_EQ(routing::registry().on_fill({mt, "x611", 611, 6000, 1.1, ""}), report_outcome::booked);
    ASSERT_EQ(routing::registry().on_open_order(status_report{mt, 611, "Filled", 6000}), report_outcome::booked);
    EXPECT_EQ(routing::registry().net_filled(mt, 61), 10000);
    ASSERT_TRUE(run(deal, out));
    EXPECT_TRUE(adds(out).empty());

    // A hedging message about the position itself still plans no order.
    mt_event hedged = event(event_kind::modify_position, 91, 91, 0.6);
    hedged.entry = 0;
    hedged.position_lots = 1.0;
    ASSERT_TRUE(run(hedged, out));
    EXPECT_TRUE(std::none_of(out.begin(), out.end(), [](const command& c) { return c.kind == command_kind::place; }));
}

TEST_F(RoutingRun, PerformanceFilterAndNoConnector) {
    std::vector<command> out;
    filter_drops = true;
    EXPECT_TRUE(run(event(event_kind::open, 31, 31), out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(source.book().empty());
    ASSERT_EQ(ledger().size(), 1u);
    EXPECT_EQ(ledger()[0].verdict, "filtered");
    EXPECT_TRUE(logged("[PERF] open EURUSD: NOT copied - the performance rule says blocked: manual block"));
    std::vector<ignored_row> rows;
    ignored_all(rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].reason, perf_filter);
    EXPECT_EQ(rows[0].source_id, source.mtinstance_hash_signed());

    // No connector carries the symbol: noted no_route unless the source is published to a Client Mode group.
    filter_drops = false;
    mt_event gbp = event(event_kind::open, 32, 32);
    EXPECT_TRUE(run(gbp, out));
    EXPECT_EQ(ledger().back().verdict, "ignored");
    ignored_all(rows);
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                            [](const ignored_row& r) { return r.ticket == 32 && r.reason == no_route; }));
    published_to_group = true;
    gbp.ticket = gbp.position_id = 33;
    EXPECT_TRUE(run(gbp, out));
    EXPECT_EQ(ledger().back().verdict, "ignored");
    ignored_all(rows);
    EXPECT_FALSE(std::any_of(rows.begin(), rows.end(), [](const ignored_row& r) { return r.ticket == 33; }));
}

TEST_F(RoutingRun, TheFilterHearsAnOrderAsKnownByItsTicketOrByThePositionItsCopyIsBookedUnder) {
    const auto raw = static_cast<int64_t>(source.raw_hash);
    filled_copy(341, mt, raw, 30, mt_symbol_conid("EURUSD"), true, 1);
    std::vector<command> out;
    mt_event deal = event(event_kind::open, 31, 30);  // a netting deal of pending order 30: its own ticket
    deal.mode = account_mode::netting;
    run(deal, out);
    EXPECT_TRUE(filter_heard_known);
    run(event(event_kind::modify_pending, 30, 0), out);
    EXPECT_TRUE(filter_heard_known);
    run(event(event_kind::open, 32, 32), out);
    EXPECT_FALSE(filter_heard_known);
    // An order attached to a copied one follows it; one attached to an order nobody copied does not.
    mt_event child = event(event_kind::modify_pending, 33, 33);
    child.parent_ticket = 30;
    run(child, out);
    EXPECT_TRUE(filter_heard_known);
    child.parent_ticket = 34;
    run(child, out);
    EXPECT_FALSE(filter_heard_known);
}

TEST_F(RoutingRun, AThrowingPublishIsLoggedAndTheEventStillPlanned) {
    connect(mt);
    throw_on_publish = true;
    std::vector<command> out;
    EXPECT_TRUE(run(event(event_kind::open, 41, 41), out));
    EXPECT_FALSE(out.empty());
    EXPECT_TRUE(
        logged("[ROUTE] publishing open EURUSD to the signal feed failed: feed down EURUSD - routed all the same"));
}

TEST_F(RoutingRun, FlattenClosesThisSourcesNetAndWithdrawsOnlyItsOwnProtectiveOrders) {
    source.raw_hash = 0x8000000000000777ull;  // negative as int64
    const auto raw = static_cast<int64_t>(source.raw_hash);
    connect(mt);
    connect(tws);  // MetaTrader source, TWS target without a set: refused, no route
    const int64_t conid = mt_symbol_conid("EURUSD");
    filled_copy(201, mt, raw, 555, conid, false, 3);     // this source: net -3 on the contract
    filled_copy(202, mt, raw + 1, 556, conid, true, 5);  // another source's copy stays
    set_open_orders_source([&](int target_id, std::vector<zorbex::order_event>& out) {
        if (target_id != mt) return;
        out = {open_order(11, raw, conid, "stoploss"), open_order(12, raw, conid, "takeprofit"),
               open_order(13, raw + 1, conid, "stoploss"), open_order(14, raw, conid + 1, "stoploss"),
               open_order(15, raw, conid, "entry")};
    });

    std::vector<command> out;
    ASSERT_TRUE(run(event(event_kind::close, 60, 60), out));
    ASSERT_EQ(out.size(), 1u);
    const command& c = out[0];
    EXPECT_EQ(c.kind, command_kind::place);
    EXPECT_TRUE(c.is_buy);
    EXPECT_EQ(c.qty, 3);
    EXPECT_EQ(c.order_type, otype::mkt);
    // Under the position it closes, sized again from it when sent.
    EXPECT_EQ(c.key.id.role, order_role::exit);
    EXPECT_EQ(c.key.id.ticket, 555u);
    EXPECT_EQ(c.posid, 555u);
    EXPECT_TRUE(c.close_lookup);
    EXPECT_EQ(c.lookup_positions, (std::array<uint64_t, 2>{555, 0}));
    EXPECT_EQ(c.lookup_source, 0);
    EXPECT_EQ(c.conid, conid);  // the route's, given after planning
    EXPECT_TRUE(
        logged("this source has -3 on this contract and 2 working protective order(s) -> withdrawing our "
               "orders and closing the rest"));
    EXPECT_TRUE(logged("withdrawing orphaned protective order uid=11 "));
    EXPECT_TRUE(logged("withdrawing orphaned protective order uid=12 "));
    for (const char* other : {"uid=13 ", "uid=14 ", "uid=15 "}) EXPECT_FALSE(logged(other)) << other;
}

// After a restart the book starts empty, and nothing refills a Signal API client's with the positions it held
// before: closing a position opened since empties it while the older one is still held at the source. Flatten on
// flat then needs the source's own report to show the symbol flat as well; a MetaTrader EA refills its book while
// it boards, so its book alone decides.
TEST_F(RoutingRun, FlattenOfASourceWhoseBookIsNotRefilledNeedsItsReportToShowItFlat) {
    connect(mt);
    const auto raw = static_cast<int64_t>(source.raw_hash);
    const int64_t conid = mt_symbol_conid("EURUSD");
    filled_copy(201, mt, raw, 61, conid, true, 3);  // the copy of P1, opened before the restart
    const struct {
        const char* what;
        int kind;
        bool reported;
        std::map<position_book::text, double> net;
        bool flattened;
    } cases[] = {
        {"Signal API without a report", routed_source::signal_api, false, {}, false},
        {"Signal API whose report holds the symbol", routed_source::signal_api, true, {{"EURUSD", 0.3}}, false},
        {"Signal API whose report is no number for it", routed_source::signal_api, true, {{"EURUSD", NAN}}, false},
        {"Signal API whose report shows it flat", routed_source::signal_api, true, {{"GBPUSD", 1}}, true},
        {"MetaTrader", routed_source::metatrader, false, {}, true},
    };
    uint64_t ticket = 62;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        source.kind = k.kind;
        source.book().clear();
        if (k.reported) source.book().set_reported_net(k.net);
        std::vector<command> out;
        run(event(event_kind::open, ticket, ticket), out);
        out.clear();
        run(event(event_kind::close, ticket, ticket), out);
        const bool closes_p1 = std::any_of(out.begin(), out.end(), [](const command& c) {
            return c.kind == command_kind::place && c.key.id.role == order_role::exit && c.key.id.ticket == 61;
        });
        EXPECT_EQ(closes_p1, k.flattened);
        ++ticket;
    }
    EXPECT_TRUE(logged("but the source's own latest report does not show it flat - no flatten"));
}

// An IBKR login's book is not refilled either: its flat is its synced position, which lists no net in the contract.
TEST_F(RoutingRun, AnIbkrLoginIsFlatWhereItsSyncedPositionHoldsNothingInTheContract) {
    source.kind = routed_source::ibkr;
    mt_event e = event(event_kind::close, 70, 70);
    e.conid = 756733;
    const struct {
        const char* what;
        bool synced;
        std::map<long, double> net;
        bool flat;
    } cases[] = {
        {"not synced", false, {}, false},
        {"holds the contract", true, {{756733, 100}}, false},
        {"holds another contract", true, {{8314, 5}}, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        set_ib_source_net_lookup([&](long long id, std::map<long, double>& out) {
            EXPECT_EQ(id, static_cast<long long>(source.raw_hash));
            out = k.net;
            return k.synced;
        });
        EXPECT_EQ(source_reported_flat(source, e), k.flat);
    }
    set_ib_source_net_lookup({});
    EXPECT_FALSE(source_reported_flat(source, e));
}

// A source flat on the symbol with a pending order resting: every event on the symbol runs flatten on flat, and the
// legs attached to the pending copy guard what it will fill, so they stay. A leg whose entry works no more is still
// withdrawn.
TEST_F(RoutingRun, FlattenKeepsTheLegsOfAPendingCopyStillWorking) {
    const auto raw = static_cast<int64_t>(source.raw_hash);
    connect(mt);
    const int64_t conid = mt_symbol_conid("EURUSD");
    order_row entry = vlx_test::copy_row(400, mt, raw, 40, "entry", "BUY");
    entry.symbol = "EURUSD";
    entry.conid = conid;
    entry.status = "Submitted";
    ASSERT_TRUE(routing::registry().record_sent(entry));
    set_open_orders_source([&](int target_id, std::vector<zorbex::order_event>& out) {
        out.clear();
        if (target_id != mt) return;
        const auto leg = [&](int64_t uid, int64_t ticket, const char* role) {
            zorbex::order_event o = open_order(uid, raw, conid, role);
            o.origin.ticket = o.origin.position_id = ticket;
            return o;
        };
        out = {leg(41, 40, "stoploss"), leg(42, 40, "takeprofit"), leg(45, 50, "stoploss")};
    });
    const auto pending = [&](event_kind kind, uint64_t ticket, double price) {
        mt_event e = event(kind, ticket, 0);
        e.mt_type = otype::lmt;
        e.price = price;
        return e;
    };
    const struct {
        const char* what;
        mt_event e;
    } cases[] = {
        {"the pending order moved", pending(event_kind::modify_pending, 40, 1.05)},
        {"another pending order placed", pending(event_kind::modify_pending, 43, 1.04)},
        {"another pending order deleted", pending(event_kind::cancel_pending, 44, 1.03)},
    };
    const std::string orphan_only =
        "this source has 0 on this contract and 1 working protective order(s) -> withdrawing our orphaned orders";
    const auto times_logged = [&](const std::string& part) {
        const std::string text = log_text();
        int n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    int runs = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<command> out;
        run(k.e, out);
        EXPECT_TRUE(std::none_of(out.begin(), out.end(), [](const command& c) {
            return c.kind == command_kind::cancel && c.key.id.ticket == 40;
        }));
        EXPECT_EQ(times_logged(orphan_only), ++runs);
    }
    EXPECT_TRUE(logged("withdrawing orphaned protective order uid=45 "));
    for (const char* kept : {"uid=41 ", "uid=42 "}) EXPECT_FALSE(logged(kept)) << kept;
}

// Flatten closes each source position its copies hold on the contract under the position, so that the fills count
// to it; the position the event closes keeps its own close. A net booked under no position (a flatten of an earlier
// version booked its close so) is closed as one order of the source on the contract, never position by position.
TEST_F(RoutingRun, FlattenClosesEachPositionUnderItsOwnKey) {
    connect(mt);
    const auto raw = static_cast<int64_t>(source.raw_hash);
    const int64_t conid = mt_symbol_conid("EURUSD");
    int64_t uid = 400;
    // A filled row of this source at the target on the contract; sells count negative.
    const auto book = [&](int64_t ticket, int64_t posid, const char* role, bool buy, int qty) {
        order_row r = vlx_test::copy_row(uid, mt, raw, ticket, role, buy ? "BUY" : "SELL");
        r.posid = posid;
        r.conid = conid;
        r.osize = qty;
        r.status = "Filled";
        ASSERT_TRUE(routing::registry().record_sent(r));
        fill_report f{mt, "x" + std::to_string(uid), uid, static_cast<double>(qty), 1.1, ""};
        ASSERT_EQ(routing::registry().on_fill(f), report_outcome::booked);
        ++uid;
    };
    struct held {
        int64_t posid;  // 0: booked under no position
        int net;
    };
    struct close {
        uint64_t ticket;
        uint64_t posid;
        int net;  // what it closes, signed as the net
        bool by_source;
        bool operator==(const close&) const = default;
    };
    const struct {
        const char* what;
        uint64_t event_position;
        std::vector<held> copies;
        std::vector<close> closes;
    } cases[] = {
        {"two positions", 70, {{71, 10000}, {73, -20000}}, {{71, 71, 10000, false}, {73, 73, -20000, false}}},
        {"the event's own", 80, {{80, 10000}, {83, 20000}}, {{80, 80, 10000, false}, {83, 83, 20000, false}}},
        {"under no position", 90, {{91, 30000}, {0, -10000}}, {{90, 0, 20000, true}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        for (const held& h : k.copies)
            book(h.posid != 0 ? h.posid : 999, h.posid, h.posid != 0 ? "entry" : "exit", h.net > 0, std::abs(h.net));
        std::vector<command> out;
        ASSERT_TRUE(run(event(event_kind::close, k.event_position, k.event_position), out));
        std::vector<close> closes;
        for (const command& c : out) {
            if (c.kind != command_kind::place) continue;
            EXPECT_EQ(c.key.id.role, order_role::exit);
            EXPECT_TRUE(c.close_lookup);
            closes.push_back({c.key.id.ticket, c.posid, c.is_buy ? -c.qty : c.qty, c.lookup_source == raw});
        }
        EXPECT_EQ(closes, k.closes);
        // The next case starts flat: the closes fill.
        for (const close& c : closes)
            book(static_cast<int64_t>(c.ticket), static_cast<int64_t>(c.posid), "exit", c.net < 0, std::abs(c.net));
        ASSERT_EQ(routing::registry().net_filled_by_source(mt, raw, conid), 0);
    }
    EXPECT_TRUE(
        logged("part of this source's 20000 is booked under no source position - closed as one order of this "
               "source on the contract"));
}

TEST_F(RoutingRun, FlattenFollowsTheTargetSettingAndWithdrawsOrphansWithoutCommands) {
    const auto raw = static_cast<int64_t>(source.raw_hash);
    const int64_t conid = mt_symbol_conid("EURUSD");
    set_open_orders_source([&](int, std::vector<zorbex::order_event>& out) {
        out = {open_order(21, raw, conid, "stoploss"), open_order(22, raw, conid, "stoploss")};
    });
    zorbex::target_manager tm;
    set_target_manager(&tm);
    route r;
    r.target_id = mt;
    r.conid = conid;
    std::vector<command> out;
    std::vector<route> routes{r};
    // Net 0 with two working stops: both withdrawn, nothing planned.
    class flat_view : public state_view {
    public:
        bool is_live(const order_key&) const override { return false; }
        bool exists(const order_key&) const override { return false; }
        void live_bracket_tickets(int, int64_t, std::vector<uint64_t>& o) const override { o.clear(); }
        int net_filled(int, uint64_t) const override { return 0; }
        bool order_snapshot(const order_key&, double&, double&, int&) const override { return false; }
        std::string sent_algo(const order_key&) const override { return {}; }
        int filled_of(const order_key&) const override { return 0; }
        int net_filled_by_source(int, int64_t, int64_t) const override { return 0; }
        void nets_by_position_of_source(int, int64_t, int64_t,
                                        std::vector<std::pair<uint64_t, int>>& o) const override {
            o.clear();
        }
        void live_bracket_tickets_of_source(int, int64_t, int64_t, std::vector<uint64_t>& o) const override {
            o.clear();
        }
        int net_filled_by_ticket(int, uint64_t) const override { return 0; }
    } view;
    mt_event e = event(event_kind::close, 70, 70);
    plan_flatten_on_flat(*g, source, e, routes, view, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(logged("-> withdrawing our orphaned orders"));
    EXPECT_TRUE(logged("withdrawing orphaned protective order uid=21 -> rc="));
    EXPECT_TRUE(logged("withdrawing orphaned protective order uid=22 -> rc="));
    set_target_manager(nullptr);

    // A target at -1 follows the house setting, off without a configuration: the run skips it, the square-off
    // (setting not applied) does not.
    r.target_id = tws;
    routes = {r};
    EXPECT_FALSE(flatten_on_source_flat(*g, source, tws));
    EXPECT_TRUE(flatten_on_source_flat(*g, source, mt));
    const std::string before = log_text();
    plan_flatten_routes(*g, source, 70, routes, view, true, nullptr, out);
    EXPECT_EQ(log_text(), before);
    plan_flatten_routes(*g, source, 70, routes, view, false, nullptr, out);
    EXPECT_TRUE(
        logged("(flatten): MetaTrader is flat here, this source has 0 on this contract and 2 working "
               "protective order(s) -> withdrawing our orphaned orders"));
}

// A source order found gone by Maintain Source Positions may have filled at the source, and one cancelled after it
// filled in part leaves that part there: the source is not flat on the symbol by either. With flatten on flat on at
// the target, neither closes the copy's fills: the order stays in the book, and nothing is placed for it.
TEST_F(RoutingRun, ACancelThatMayLeaveFillsAtTheSourceIsNoFlattenOfItsCopy) {
    const auto raw = static_cast<int64_t>(source.raw_hash);
    target(tws, zorbex_target::ib_login, "U1", 1);
    ASSERT_EQ(g->load_targets(), 2);
    connect(tws);
    const auto map = contract_session::contract_map();
    ASSERT_TRUE(map);
    ASSERT_TRUE(map->update_contract(
        std::make_shared<zorb_contract>(std::make_shared<qv_ib_contract>(static_cast<int32_t>(eur)), nullptr)));
    const struct {
        const char* what;
        int kind;
        uint64_t ticket;
        double order_filled;  // what the cancel says the source order filled (below 0: not known)
        int64_t conid;        // of the cancel; a withdrawal names none
        double copy_filled;   // the copy's fills at the target, its entry done
    } cases[] = {
        {"IBKR order found gone", routed_source::ibkr, 901, -1, 0, 10},
        {"MetaTrader ticket found gone", routed_source::metatrader, 902, -1, 0, 10},
        {"IBKR order cancelled after a part fill", routed_source::ibkr, 903, 4, eur, 4},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        source.kind = k.kind;
        source.version = k.kind == routed_source::metatrader ? 5 : 0;
        source.book().clear();
        const auto t = static_cast<int64_t>(k.ticket);
        source.book().update(position_book::text("EURUSD"), k.ticket, true, 10, 0, 0);
        filled_copy(t, tws, raw, t, eur, true, k.copy_filled);
        ASSERT_EQ(routing::registry().on_open_order(status_report{tws, t, "Filled", k.copy_filled}),
                  report_outcome::booked);
        mt_event e = event(event_kind::cancel_pending, k.ticket, k.ticket, 0);
        e.conid = k.conid;
        e.order_filled = k.order_filled;
        std::vector<command> out;
        ASSERT_TRUE(run(e, out));
        for (const command& c : out)
            EXPECT_FALSE(c.kind == command_kind::place && c.key.id.role == order_role::exit)
                << "closes " << c.qty << " under " << c.key.id.ticket << " (" << c.why << ")";
        std::vector<position_book::entry> held;
        source.book().get(position_book::text("EURUSD"), held);
        EXPECT_TRUE(std::any_of(held.begin(), held.end(), [&](const auto& p) { return p.first == k.ticket; }));
    }
}

// An IBKR source's withdrawal names its order only by perm id and symbol, so its route carries no contract: the
// cancel needs none, and the close that follows it (sized again when sent, for a fill racing the cancel) takes the
// contract the copy was booked with.
TEST_F(RoutingRun, AWithdrawalWithoutAContractClosesInTheContractTheCopyWasPlacedWith) {
    source.kind = routed_source::ibkr;
    const auto raw = static_cast<int64_t>(source.raw_hash);
    connect(tws);
    const int64_t spy = 756733;
    struct case_row {
        int64_t perm;
        double filled;  // of the copy's 10
    };
    for (const case_row& k : {case_row{1000000001, 0}, case_row{1000000002, 4}}) {
        SCOPED_TRACE(k.perm);
        order_row entry = vlx_test::copy_row(k.perm % 1000, tws, raw, k.perm);
        entry.symbol = "SPY";
        entry.conid = spy;
        ASSERT_TRUE(routing::registry().record_sent(entry));
        if (k.filled > 0) {
            fill_report f{tws, "x" + std::to_string(k.perm), entry.uid, k.filled, 580, ""};
            ASSERT_EQ(routing::registry().on_fill(f), report_outcome::booked);
        }
        mt_event gone;
        gone.source = source.raw_hash;
        gone.kind = event_kind::cancel_pending;
        gone.ticket = gone.position_id = static_cast<uint64_t>(k.perm);
        gone.symbol = "SPY";
        gone.mode = account_mode::hedging;
        std::vector<command> out;
        ASSERT_TRUE(run(gone, out));
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].kind, command_kind::cancel);
        EXPECT_EQ(out[0].key.id.role, order_role::entry);
        EXPECT_EQ(out[1].key.id.role, order_role::exit);
        EXPECT_TRUE(out[1].close_lookup);
        EXPECT_EQ(out[1].qty, static_cast<int>(k.filled));
        EXPECT_FALSE(out[1].is_buy);
        EXPECT_EQ(out[1].conid, spy);
    }
}

// The mapping row of a symbol is removed while copies placed through it are still held: the cancel and close of
// such a copy go out in what the copy was placed with (at a TWS the booked contract; at a MetaTrader terminal the
// booked symbol and its conid, never the source's symbol unmapped), while a new entry on the symbol is still refused.
TEST_F(RoutingRun, ACopyWhoseSymbolLeftTheMappingIsStillWithdrawnAndNewEntriesAreRefused) {
    const auto raw = static_cast<int64_t>(source.raw_hash);
    const int64_t eur = 12087792;
    const auto map = contract_session::contract_map();  // the session's, made by the global state
    ASSERT_TRUE(map);
    ASSERT_TRUE(map->update_contract(
        std::make_shared<zorb_contract>(std::make_shared<qv_ib_contract>(static_cast<int32_t>(eur)), nullptr)));
    const int64_t set = mapping::db().set_create("majors", "", 0);
    const mapping::mapping_row to_tws = vlx_test::save_eurusd_to_cash(set);
    const int64_t tws_row = to_tws.id;
    mapping::mapping_row to_mt = to_tws;
    to_mt.id = 0;
    to_mt.target_kind = 2;
    to_mt.target_ref = 0;
    to_mt.target_symbol = "EURUSD.m";
    to_mt.conv_fac = 1;
    // The MetaTrader target's set is its own: a second set with one symbol row.
    to_mt.set_id = mapping::db().set_create("terminal", "", 0);
    const int64_t mt_row = mapping::db().mapping_save(to_mt);
    ASSERT_GT(tws_row, 0);
    ASSERT_GT(mt_row, 0);
    add_source(source.mtinstance_hash_signed());
    stored_route(source.mtinstance_hash_signed(), tws, set);
    stored_route(source.mtinstance_hash_signed(), mt, to_mt.set_id);
    ASSERT_EQ(g->load_routes(), 2);

    struct case_row {
        int target;
        event_kind kind;
        double filled;  // of the copy's 10
        int64_t conid;  // the copy's, as booked
    };
    const case_row cases[] = {
        {tws, event_kind::cancel_pending, 0, eur},
        {tws, event_kind::close, 4, eur},
        {mt, event_kind::cancel_pending, 0, mt_symbol_conid("EURUSD.m")},
        {mt, event_kind::close, 3, mt_symbol_conid("EURUSD.m")},
    };
    // The source keeps another position on the symbol, so it never goes flat here.
    source.book().update(position_book::text("EURUSD"), 599, true, 0.1, 0, 0);
    int64_t ticket = 500;
    for (const case_row& k : cases) {
        ++ticket;
        order_row entry = vlx_test::copy_row(ticket, k.target, raw, ticket);
        entry.symbol = "EURUSD";
        // As the executor books a copy: at the terminal with the symbol it trades.
        if (k.target == mt) entry.traded_symbol = "EURUSD.m";
        entry.conid = k.conid;
        ASSERT_TRUE(routing::registry().record_sent(entry));
        source.book().update(position_book::text("EURUSD"), static_cast<uint64_t>(ticket), true, 0.1, 0, 0);
        if (k.filled > 0) {
            fill_report f{k.target, "x" + std::to_string(ticket), entry.uid, k.filled, 1.1, ""};
            ASSERT_EQ(routing::registry().on_fill(f), report_outcome::booked);
        }
    }
    ASSERT_TRUE(mapping::db().mapping_delete(tws_row));
    ASSERT_TRUE(mapping::db().mapping_delete(mt_row));

    ticket = 500;
    for (const case_row& k : cases) {
        SCOPED_TRACE(++ticket);
        std::vector<command> out;
        ASSERT_TRUE(run(event(k.kind, static_cast<uint64_t>(ticket), static_cast<uint64_t>(ticket)), out));
        std::vector<command> here;
        for (const command& c : out)
            if (c.key.target == k.target) here.push_back(c);
        // The copy still works (unfilled or partly filled): it is cancelled, and what filled is closed.
        ASSERT_EQ(here.size(), 2u);
        EXPECT_EQ(here[0].kind, command_kind::cancel);
        EXPECT_EQ(here[0].key.id, (ticket_id{static_cast<uint64_t>(ticket), order_role::entry}));
        const command& close = here[1];
        EXPECT_EQ(close.key.id.role, order_role::exit);
        EXPECT_TRUE(close.close_lookup);
        EXPECT_EQ(close.qty, static_cast<int>(k.filled));
        EXPECT_EQ(close.conid, k.conid);
        // The terminal closes in the symbol the copy was placed in, never in the source's symbol unmapped.
        EXPECT_EQ(close.symbol, k.target == mt ? "EURUSD.m" : "");
    }
    // No copy was refused at route building (a target that never held the copy still refuses the event).
    std::vector<ignored_row> rows;
    ignored_all(rows);
    ticket = 500;
    for (const case_row& k : cases) {
        ++ticket;
        if (k.target != tws) continue;
        EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [&](const ignored_row& r) {
            return r.ticket == ticket && r.target_id == tws;
        })) << ticket;
    }
    EXPECT_TRUE(
        logged("the symbol is not in this connector's mapping table - the cancel-pending goes out in what the "
               "copy was placed with"));

    // A new entry on the symbol is still refused at the TWS (the terminal trades the symbol unchanged).
    std::vector<command> out;
    ASSERT_TRUE(run(event(event_kind::open, 600, 600), out));
    EXPECT_TRUE(std::none_of(out.begin(), out.end(), [](const command& c) { return c.key.target == tws; }));
    EXPECT_TRUE(logged("EURUSD: NOT copied - the symbol is not in this connector's mapping table"));
    ignored_all(rows);
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const ignored_row& r) {
        return r.target_id == tws && r.ticket == 600 && r.reason == symbol_unmapped;
    }));
}
// A MetaTrader copy is booked with the symbol the terminal trades it in. When the mapping row then names another
// symbol, or is removed, what closes the copy (the source's close, whole or in part, or a flatten once the source is
// flat on the symbol) still goes out in that symbol, under its conid: in any other the terminal holds nothing.
TEST_F(RoutingRun, AMetaTraderCopyIsClosedInTheSymbolItWasPlacedInAfterItsRowChangesOrGoes) {
    const auto raw = static_cast<int64_t>(source.raw_hash);
    mapping::mapping_row row;
    row.set_id = mapping::db().set_create("terminal", "", 0);
    row.symbol = "EURUSD";
    row.target_kind = 2;
    row.target_symbol = "EURUSD.m";
    row.conv_fac = 1;
    add_source(source.mtinstance_hash_signed());
    stored_route(source.mtinstance_hash_signed(), mt, row.set_id);
    ASSERT_EQ(g->load_routes(), 1);
    // Filled as the executor books a copy: under the source's symbol, with the one traded and its conid.
    const auto hold = [&](int64_t ticket, const std::string& traded) {
        order_row entry = vlx_test::copy_row(ticket, mt, raw, ticket);
        entry.symbol = "EURUSD";
        entry.traded_symbol = traded;
        entry.conid = mt_symbol_conid(traded);
        entry.status = "Filled";
        ASSERT_TRUE(routing::registry().record_sent(entry));
        ASSERT_EQ(routing::registry().on_fill({mt, "x" + std::to_string(ticket), ticket, entry.osize, 1.1, ""}),
                  report_outcome::booked);
        source.book().update(position_book::text("EURUSD"), static_cast<uint64_t>(ticket), true, 0.1, 0, 0);
    };
    const struct {
        const char* what;
        const char* now;  // what the row names when the source closes; nullptr: the row is removed
        event_kind kind;
        bool flat;  // the source is flat on the symbol once the event is done
    } cases[] = {
        {"repointed, closed", "EURUSD.x", event_kind::close, false},
        {"repointed, closed in part", "EURUSD.x", event_kind::modify_position, false},
        {"repointed, flattened", "EURUSD.x", event_kind::close, true},
        {"removed, closed", nullptr, event_kind::close, false},
        {"removed, closed in part", nullptr, event_kind::modify_position, false},
        {"removed, flattened", nullptr, event_kind::close, true},
    };
    int64_t ticket = 900;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        ticket += 10;
        row.id = 0;
        row.target_symbol = "EURUSD.m";
        row.id = mapping::db().mapping_save(row);
        ASSERT_GT(row.id, 0);
        hold(ticket, "EURUSD.m");
        if (k.now) {
            row.target_symbol = k.now;
            ASSERT_EQ(mapping::db().mapping_save(row), row.id);
        } else {
            ASSERT_TRUE(mapping::db().mapping_delete(row.id));
        }
        // Flattened: the source's last position on the symbol, placed since in what the mapping names now, closes
        // (the source holds the first one no more).
        const std::string now = k.now ? k.now : "EURUSD";
        const int64_t last = k.flat ? ticket + 1 : ticket;
        if (k.flat) {
            hold(last, now);
            source.book().remove(position_book::text("EURUSD"), static_cast<uint64_t>(ticket));
        } else {
            source.book().update(position_book::text("EURUSD"), 599, true, 0.1, 0, 0);
        }
        mt_event e = event(k.kind, static_cast<uint64_t>(last), static_cast<uint64_t>(last));
        if (k.kind == event_kind::modify_position) {
            e.ticket = static_cast<uint64_t>(ticket + 5);
            e.entry = 1;
            e.is_buy = false;
            e.lots = 0.04;
            e.position_lots = 0.06;
        }
        std::vector<command> out;
        ASSERT_TRUE(run(e, out));
        std::vector<std::tuple<uint64_t, int64_t, std::string>> closes;
        for (const command& c : out)
            if (c.key.target == mt && c.kind == command_kind::place && !c.is_buy)
                closes.emplace_back(c.key.id.ticket, c.conid, c.symbol);
        std::sort(closes.begin(), closes.end());
        std::vector<std::tuple<uint64_t, int64_t, std::string>> expected{
            {static_cast<uint64_t>(k.kind == event_kind::modify_position ? ticket + 5 : ticket),
             mt_symbol_conid("EURUSD.m"), "EURUSD.m"}};
        if (k.flat) expected.emplace_back(static_cast<uint64_t>(last), mt_symbol_conid(now), now);
        EXPECT_EQ(closes, expected);
        // The case's positions close at the terminal: the next case starts with its own only.
        for (const int64_t held : {ticket, last}) {
            const int net = routing::registry().net_filled(mt, held);
            if (net == 0) continue;
            order_row exit = vlx_test::copy_row(held * 10, mt, raw, held, "exit", "SELL");
            exit.symbol = "EURUSD";
            exit.conid = held == ticket ? mt_symbol_conid("EURUSD.m") : mt_symbol_conid(now);
            exit.osize = net;
            ASSERT_TRUE(routing::registry().record_sent(exit));
            ASSERT_EQ(routing::registry().on_fill({mt, "y" + std::to_string(held), exit.uid, exit.osize, 1.1, ""}),
                      report_outcome::booked);
        }
        source.book().remove(position_book::text("EURUSD"), 599);
        for (const int64_t held : {ticket, last}) source.book().remove(position_book::text("EURUSD"), held);
        if (k.now) {
            ASSERT_TRUE(mapping::db().mapping_delete(row.id));
        }
    }
}

// An IBKR source's working limit that the trader changes to market: the market event finds the limit's copy still
// working and turns it to market (a PLACE on the live key, modified when sent) rather than placing a second order.
TEST_F(RoutingRun, AnIbkrLimitChangedToMarketTurnsItsWorkingCopyToMarket) {
    const auto raw = static_cast<int64_t>(source.raw_hash);
    const int64_t spy = 756733;
    ASSERT_NO_FATAL_FAILURE(ibkr_source_trading(spy));
    source_order_view v;
    v.perm_id = 500;
    v.symbol = "SPY";
    v.conid = spy;
    v.action = "BUY";
    v.order_type = "LMT";
    v.quantity = 100;
    v.lmt_price = 400;
    v.status = "Submitted";
    std::vector<command> out;
    ASSERT_TRUE(run(event_from_source_order_view(v, source.raw_hash, false), out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].order_type, otype::lmt);
    order_row copy = vlx_test::copy_row(21, tws, raw, 500);
    copy.symbol = "SPY";
    copy.conid = spy;
    copy.osize = 100;
    copy.lmt = 400;
    ASSERT_TRUE(routing::registry().record_sent(copy));

    v.order_type = "MKT";
    v.lmt_price = 0;
    ASSERT_TRUE(run(event_from_source_market_view(v, source.raw_hash), out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, command_kind::place);
    EXPECT_EQ(out[0].key.id, (ticket_id{500, order_role::entry}));
    EXPECT_EQ(out[0].order_type, otype::mkt);
    EXPECT_TRUE(out[0].is_buy);
    EXPECT_EQ(out[0].qty, 100);
}

// An IBKR source exits with an order of its own: while its new entries are not copied (the house setting, a block
// by hand), the exit still takes back what its copy holds.
TEST_F(RoutingRun, AnIbkrExitReachesTheCopyWhileNewEntriesAreNotCopied) {
    const auto raw = static_cast<int64_t>(source.raw_hash);
    const int64_t spy = 756733;
    ASSERT_NO_FATAL_FAILURE(ibkr_source_trading(spy));
    perf_filter_init();
    for (const bool by_hand : {false, true}) {
        SCOPED_TRACE(by_hand ? "blocked by hand" : "new entries off");
        const uint64_t bought = by_hand ? 11 : 1;
        filled_copy(static_cast<int64_t>(bought), tws, raw, static_cast<int64_t>(bought), spy, true, 100);
        set_house_settings_source([by_hand] {
            house_settings h;
            h.copy_new_entries = by_hand;
            return h;
        });
        if (by_hand) perf_filter_block(source.mtinstance_hash_signed(), "src");
        mt_event sell = ibkr_market_sell(bought + 1, spy);
        std::vector<command> out;
        ASSERT_TRUE(run(sell, out));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].kind, command_kind::place);
        EXPECT_EQ(out[0].key.id.ticket, bought + 1);
        EXPECT_FALSE(out[0].is_buy);
        EXPECT_EQ(out[0].qty, 100);
        // A second sell finds nothing left to take back: a new entry, not copied.
        filled_copy(static_cast<int64_t>(bought + 1), tws, raw, static_cast<int64_t>(bought + 1), spy, false, 100);
        sell.ticket = sell.position_id = bought + 2;
        ASSERT_TRUE(run(sell, out));
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(ledger().back().verdict == "filtered", by_hand);
    }
    perf_filter_close();
}

// The same exit through a connector whose set maps the source's contract to another: the copies hold their net in
// the mapped contract, and the exit is still not a new entry for the filter.
TEST_F(RoutingRun, AnIbkrExitThroughAMappedContractReachesTheCopyWhileTheSourceIsBlocked) {
    const auto raw = static_cast<int64_t>(source.raw_hash);
    const int64_t spy = 756733, mapped = 888;
    ASSERT_NO_FATAL_FAILURE(ibkr_source_trading(spy));
    const auto map = contract_session::contract_map();
    ASSERT_TRUE(map->update_contract(
        std::make_shared<zorb_contract>(std::make_shared<qv_ib_contract>(static_cast<int32_t>(mapped)), nullptr)));
    mapping::contract_row from;
    from.conid = spy;
    from.symbol = "SPY";
    from.sec_type = "STK";
    from.currency = "USD";
    mapping::contract_row to = from;
    to.conid = mapped;
    to.symbol = "SPYM";
    mapping::mapping_row row;
    row.set_id = mapping::db().set_create("contracts", "", 0);
    row.symbol = "SPY";
    row.source_ref = mapping::db().contract_save(from);
    row.target_ref = mapping::db().contract_save(to);
    ASSERT_GT(mapping::db().mapping_save(row), 0) << mapping::db().last_error();
    // The source's one connector now trades through the set.
    stored_route(source.mtinstance_hash_signed(), tws, row.set_id);
    ASSERT_EQ(g->load_routes(), 1);

    perf_filter_init();
    filled_copy(1, tws, raw, 1, mapped, true, 100);
    perf_filter_block(source.mtinstance_hash_signed(), "src");
    mt_event sell = ibkr_market_sell(2, spy);
    std::vector<command> out;
    ASSERT_TRUE(run(sell, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, command_kind::place);
    EXPECT_EQ(out[0].key.target, tws);
    EXPECT_EQ(out[0].conid, mapped);
    EXPECT_FALSE(out[0].is_buy);
    EXPECT_EQ(out[0].qty, 100);
    // Once the copy is flat the next sell is a new entry, not copied.
    filled_copy(2, tws, raw, 2, mapped, false, 100);
    sell.ticket = sell.position_id = 3;
    ASSERT_TRUE(run(sell, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(ledger().back().verdict, "filtered");
    perf_filter_close();
}

// A netting source exits a copied position with a sell limit placed while the source is blocked: the order is a new
// entry and not copied, but the deal that fills it closes the position's copy, whole.
TEST_F(RoutingRun, ANettingExitPlacedWhileTheSourceIsBlockedClosesTheCopy) {
    connect(mt);
    source.version = 5;
    const auto raw = static_cast<int64_t>(source.raw_hash);
    const int64_t conid = mt_symbol_conid("EURUSD");
    filled_copy(300, mt, raw, 30, conid, true, 10000);
    status_report held_done{mt, 300, "Filled", 10000};
    ASSERT_EQ(routing::registry().on_open_order(held_done), report_outcome::booked);
    source.book().update(position_book::text("EURUSD"), 30, true, 1.0, 0, 0);
    perf_filter_init();
    perf_filter_block(source.mtinstance_hash_signed(), "src");

    mt_event limit = event(event_kind::modify_pending, 40, 0, 1.0);
    limit.mode = account_mode::netting;
    limit.mt_type = otype::lmt;
    limit.price = 1.2;
    limit.is_buy = limit.position_is_buy = false;
    std::vector<command> out;
    ASSERT_TRUE(run(limit, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(ledger().back().verdict, "filtered");

    mt_event deal = event(event_kind::close, 40, 30, 1.0);
    deal.mode = account_mode::netting;
    deal.entry = 1;
    deal.is_buy = false;
    deal.position_lots = 0;
    ASSERT_TRUE(run(deal, out));
    const auto exit = std::find_if(out.begin(), out.end(), [](const command& c) {
        return c.key.id == ticket_id{30, order_role::exit} && c.kind == command_kind::place;
    });
    ASSERT_NE(exit, out.end());
    EXPECT_FALSE(exit->is_buy);
    EXPECT_EQ(resolve_close_size(*exit, app_state_view(&source)), 10000);
    perf_filter_close();
}

// The symbol's mapping row is pointed at another contract (a futures roll) while a copy placed through it is still
// held: what the source does with that position (a partial close, an add, new protection) goes out in the contract
// the copy is in, so the position's close later closes all of it there, sized at the rate the copy was placed at
// whatever factor the row names now; a new position takes the new contract and its factor. A copy whose rate was
// not booked is sized by its share of what the copy holds, and opens nothing more.
TEST_F(RoutingRun, APositionHeldInTheContractItWasMappedToStaysThereWhenTheRowIsRepointed) {
    const auto raw = static_cast<int64_t>(source.raw_hash);
    map_to_first_contract();
    const int64_t first_ref = eurusd.target_ref;

    const struct {
        double conv_fac;     // the repointed row's
        double booked_lots;  // the copy's source size as booked (0: not known)
        bool resized;        // the pending copy was changed to 5 lots (50) before it filled
        int opened;          // the new position's 1 lot at the new factor
    } factors[] = {
        {10, 3, false, 10}, {1000, 3, false, 1000}, {0.1, 3, false, 1}, {1000, 3, true, 1000}, {1000, 0, false, 1000},
    };
    uint64_t pk = 700;
    for (const auto& f : factors) {
        SCOPED_TRACE(::testing::Message() << "conv_fac " << f.conv_fac << ", booked lots " << f.booked_lots
                                          << (f.resized ? ", resized" : ""));
        pk += 10;
        eurusd.target_ref = first_ref;
        eurusd.conv_fac = 10;
        ASSERT_EQ(mapping::db().mapping_save(eurusd), eurusd.id);
        // Booked as the executor books the copy of a 3-lot entry at 10 units a lot (and its change to 5 lots).
        order_row r = vlx_test::copy_row(static_cast<int64_t>(pk), tws, raw, static_cast<int64_t>(pk));
        r.symbol = "EURUSD";
        r.conid = eur;
        r.source_size = f.booked_lots;
        r.osize = 30;
        ASSERT_TRUE(routing::registry().record_sent(r));
        if (f.resized) {
            r.source_size = 5;
            r.osize = 50;
            ASSERT_TRUE(routing::registry().record_sent(r));
        }
        const int held = f.resized ? 50 : 30;
        ASSERT_EQ(
            routing::registry().on_fill({tws, "x" + std::to_string(pk), r.uid, static_cast<double>(held), 1.1, ""}),
            report_outcome::booked);
        const double lots = f.resized ? 5 : 3;
        source.book().update(position_book::text("EURUSD"), pk, true, lots, 0, 0);
        eurusd.conv_fac = f.conv_fac;
        repoint_to_next_contract();

        mt_event partial = event(event_kind::modify_position, pk + 1, pk, 1);
        partial.entry = 1;
        partial.position_lots = lots - 1;
        mt_event add = event(event_kind::modify_position, pk + 2, pk, 1);
        add.entry = 0;
        add.position_lots = lots + 1;
        mt_event protect = event(event_kind::modify_bracket, pk, pk, 0);
        protect.stop_loss = 1.05;
        protect.position_lots = lots;
        const bool known = f.booked_lots > 0;
        const struct {
            const char* what;
            mt_event e;
            ticket_id key;  // the event's command
            bool is_buy;
            int qty;  // 0: no command
            int64_t conid;
        } cases[] = {
            {"partial close", partial, {pk + 1, order_role::entry}, false, 10, eur},
            {"add", add, {pk + 2, order_role::entry}, true, known ? 10 : 0, eur},
            {"new stop loss", protect, {pk, order_role::stop_loss}, false, held, eur},
            {"new position", event(event_kind::open, pk + 5, pk + 5, 1), {pk + 5, order_role::entry}, true,
             f.opened, next},
        };
        for (const auto& k : cases) {
            SCOPED_TRACE(k.what);
            std::vector<command> out;
            ASSERT_TRUE(run(k.e, out));
            const auto it = std::find_if(out.begin(), out.end(), [&](const command& c) {
                return c.key == order_key{tws, k.key} && c.kind == command_kind::place;
            });
            if (k.qty == 0) {
                EXPECT_EQ(it, out.end());
                continue;
            }
            ASSERT_NE(it, out.end());
            EXPECT_EQ(it->is_buy, k.is_buy);
            EXPECT_EQ(it->qty, k.qty);
            EXPECT_EQ(it->conid, k.conid);
        }
        for (const uint64_t held : {pk, pk + 5}) source.book().remove(position_book::text("EURUSD"), held);
    }
    EXPECT_TRUE(logged("the mapping now names another instrument - the modify-position goes out in what the copy "
                       "was placed with (conId 12087792)"));
    EXPECT_TRUE(logged("the rate the copy was placed at is not booked - the modify-position opens nothing"));
}

// The row is repointed while copies placed through it are still held in the first contract, and copies placed since
// are held in the second. When the source is flat on the symbol, flatten closes what its copies hold in either
// contract, each position once, in the contract it is held in, its live legs there withdrawn first. A copy of
// another source symbol, held in a third contract, is not this symbol's to close.
TEST_F(RoutingRun, FlattenClosesWhatTheCopiesHoldInEveryContractTheSymbolWasMappedTo) {
    const auto raw = static_cast<int64_t>(source.raw_hash);
    target(tws, zorbex_target::ib_login, "U1", 1);
    ASSERT_EQ(g->load_targets(), 2);
    map_to_first_contract();
    order_row other = vlx_test::copy_row(690, tws, raw, 690);
    other.symbol = "EURUSD.m";
    other.conid = next + 1;
    other.status = "Filled";
    ASSERT_TRUE(routing::registry().record_sent(other));
    ASSERT_EQ(routing::registry().on_fill({tws, "x690", 690, 10, 1.1, ""}), report_outcome::booked);
    repoint_to_next_contract();
    struct close {
        uint64_t ticket;
        int64_t conid;
        int net;  // what it closes, signed as the net
        bool operator==(const close&) const = default;
    };
    // Each case holds 30 of one position in the first contract (with a working stop when asked) and 20 of another
    // in the second, and closes the one the source still has.
    const struct {
        const char* what;
        uint64_t first, second;
        bool stop;
        uint64_t last;  // the source's last position on the symbol, closed
        std::vector<close> closes;
        std::vector<uint64_t> cancels;
    } cases[] = {
        {"the last close in the second contract", 611, 612, true, 612, {{612, next, 20}, {611, eur, 30}}, {611}},
        {"the last close in the first contract", 621, 622, false, 621, {{621, eur, 30}, {622, next, 20}}, {}},
    };
    int64_t uid = 800;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        hold_copy(static_cast<int64_t>(k.first), eur, 30);
        hold_copy(static_cast<int64_t>(k.second), next, 20);
        if (k.stop) working_stop(static_cast<int64_t>(k.first) * 10, static_cast<int64_t>(k.first), eur, 30);
        std::vector<command> out;
        ASSERT_TRUE(run(event(event_kind::close, k.last, k.last), out));
        std::vector<close> closes;
        std::vector<uint64_t> cancels;
        for (const command& c : out) {
            if (c.kind == command_kind::cancel) {
                EXPECT_EQ(c.key.id.role, order_role::stop_loss);
                cancels.push_back(c.key.id.ticket);
                continue;
            }
            EXPECT_EQ(c.kind, command_kind::place);
            EXPECT_EQ(c.key.id.role, order_role::exit);
            EXPECT_TRUE(c.close_lookup);
            closes.push_back({c.key.id.ticket, c.conid, c.is_buy ? -c.qty : c.qty});
        }
        EXPECT_EQ(closes, k.closes);
        EXPECT_EQ(cancels, k.cancels);
        // The closes fill: the next case starts with its own two positions only.
        for (const close& c : closes) {
            order_row r =
                vlx_test::copy_row(uid, tws, raw, static_cast<int64_t>(c.ticket), "exit", c.net > 0 ? "SELL" : "BUY");
            r.symbol = "EURUSD";
            r.conid = c.conid;
            r.osize = std::abs(c.net);
            ASSERT_TRUE(routing::registry().record_sent(r));
            ASSERT_EQ(routing::registry().on_fill({tws, "x" + std::to_string(uid), uid, r.osize, 1.1, ""}),
                      report_outcome::booked);
            ++uid;
        }
        if (k.stop) {
            ASSERT_TRUE(routing::registry().settle_not_at_broker(static_cast<int64_t>(k.first) * 10));
        }
    }
    EXPECT_EQ(routing::registry().net_filled_by_source(tws, raw, next), 0);
    EXPECT_EQ(routing::registry().net_filled_by_source(tws, raw, eur), 0);
    EXPECT_EQ(routing::registry().net_filled_by_source(tws, raw, next + 1), 10);
}

// An IBKR source names instruments by symbol only loosely (the expiries of a future share one): flat on the symbol in
// one contract, its copies under the symbol in another may copy a position it still holds there. A MetaTrader
// source's symbol is one instrument, held in another contract only as the mapping named it before.
TEST_F(RoutingRun, FlattenInOtherContractsIsNotForAnIbkrSource) {
    const auto raw = static_cast<int64_t>(source.raw_hash);
    order_row held = vlx_test::copy_row(901, tws, raw, 901);
    held.symbol = "EURUSD";
    held.conid = eur;
    held.status = "Filled";
    ASSERT_TRUE(routing::registry().record_sent(held));
    ASSERT_EQ(routing::registry().on_fill({tws, "x901", 901, 10, 1.1, ""}), report_outcome::booked);
    route r;
    r.target_id = tws;
    r.conid = next;
    const app_state_view view(&source);
    const struct {
        int kind;
        size_t closes;
    } cases[] = {{routed_source::metatrader, 1}, {routed_source::ibkr, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.kind);
        source.kind = k.kind;
        std::vector<command> out;
        plan_flatten_elsewhere(*g, source, "EURUSD", {r}, view, false, nullptr, out);
        ASSERT_EQ(out.size(), k.closes);
        if (k.closes) {
            EXPECT_EQ(out[0].conid, eur);
        }
    }
}

// The connectors' multiplier is raised (meant for new entries) while copies placed at the old one are held, at a
// TWS target (the route keeps the book) and at a hedging MetaTrader terminal (each position protected on its own):
// what the source does with that position goes out at the rate the copy was placed at. Its stop moved covers what
// is held, not three times that (which would open the other side when it fires); a partial close of half the
// position closes half the copy, not all of it; an add adds at the copy's rate. A new position takes the new
// multiplier.
TEST_F(RoutingRun, ACopyHeldWhenItsConnectorsMultiplierChangesKeepsTheRateItWasPlacedAt) {
    map_to_first_contract();
    stored_route(source.mtinstance_hash_signed(), mt);
    ASSERT_EQ(g->load_routes(), 2);
    const auto raw = static_cast<int64_t>(source.raw_hash);
    const struct {
        int target;
        int units;  // a lot's at the old multiplier
        int64_t conid;
        int64_t set;
    } targets[] = {{tws, 10, eur, eurusd.set_id}, {mt, 10000, mt_symbol_conid("EURUSD"), 0}};
    std::vector<command> out;
    // The commands of one target: kind, key and size.
    const auto seen = [&out](int target) {
        std::vector<std::string> s;
        for (const command& c : out)
            if (c.key.target == target)
                s.push_back(std::string(command_kind_name(c.kind)) + " " + c.key.id.str() + " " +
                            std::to_string(c.qty));
        return s;
    };
    mt_event open = event(event_kind::open, 951, 951, 1);
    open.stop_loss = 1.05;
    ASSERT_TRUE(run(open, out));
    for (const auto& t : targets) {
        SCOPED_TRACE(t.target);
        const std::string units = std::to_string(t.units);
        EXPECT_EQ(seen(t.target), (std::vector<std::string>{"PLACE 951 " + units, "PLACE 951_s " + units}));
        // Booked as the executor books the copy of the 1-lot entry and its stop, and the entry filled.
        order_row entry = vlx_test::copy_row(t.target * 10000 + 951, t.target, raw, 951);
        entry.symbol = "EURUSD";
        entry.conid = t.conid;
        entry.source_size = 1;
        entry.osize = t.units;
        ASSERT_TRUE(routing::registry().record_sent(entry));
        ASSERT_EQ(routing::registry().on_fill(
                      {t.target, "x" + std::to_string(entry.uid), entry.uid, static_cast<double>(t.units), 1.1, ""}),
                  report_outcome::booked);
        order_row stop = vlx_test::copy_row(t.target * 10000 + 9511, t.target, raw, 951, "stoploss", "SELL");
        stop.symbol = "EURUSD";
        stop.conid = t.conid;
        stop.otype = "STP";
        stop.source_size = 1;
        stop.osize = t.units;
        stop.lmt = 0;
        stop.aux = 1.05;
        stop.status = "Submitted";
        ASSERT_TRUE(routing::registry().record_sent(stop));

        zorbex_route connector;
        connector.source_uid = source.mtinstance_hash_signed();
        connector.target_id = t.target;
        connector.enabled = true;
        connector.mapping_set_id = t.set;
        connector.multiplier = 3;
        ASSERT_TRUE(g->save_route(connector));
    }

    mt_event stop = event(event_kind::modify_bracket, 951, 951, 0);
    stop.stop_loss = 1.04;
    stop.position_lots = 1;
    mt_event partial = event(event_kind::modify_position, 952, 951, 0.5);
    partial.entry = 1;
    partial.position_lots = 0.5;
    mt_event add = event(event_kind::modify_position, 953, 951, 0.5);
    add.entry = 0;
    add.position_lots = 1;
    const struct {
        const char* what;
        mt_event e;
        std::string key;  // the command looked at
        const char* kind;
        double per_unit;  // its size, in a lot's units at the old multiplier
        bool legs_held;   // no stop of 951 beyond what the copy holds
    } cases[] = {
        {"stop moved", stop, "951_s", "MODIFY", 1, true},
        {"partial close", partial, "952", "PLACE", 0.5, true},
        {"add", add, "953", "PLACE", 0.5, false},
        {"new position", event(event_kind::open, 960, 960, 1), "960", "PLACE", 3, false},
    };
    for (const auto& k : cases) {
        ASSERT_TRUE(run(k.e, out));
        for (const auto& t : targets) {
            SCOPED_TRACE(::testing::Message() << k.what << " at target " << t.target);
            const std::vector<std::string> s = seen(t.target);
            const auto it = std::find_if(s.begin(), s.end(), [&k](const std::string& c) {
                return c.find(" " + k.key + " ") != std::string::npos;
            });
            ASSERT_NE(it, s.end()) << ::testing::PrintToString(s);
            EXPECT_EQ(*it,
                      std::string(k.kind) + " " + k.key + " " + std::to_string(static_cast<int>(k.per_unit * t.units)));
            if (k.legs_held)
                for (const command& c : out)
                    if (c.key.target == t.target && c.key.id == ticket_id{951, order_role::stop_loss})
                        EXPECT_LE(c.qty, t.units);
        }
    }
}

// The row is repointed while 801's copy is held in the first contract under a working stop there; 802 was copied
// since into the second. The legs of a contract protect what is held in it: an event routed in the second contract
// neither moves nor cancels 801's stop (it works in the first, over 30 held there), and the net it protects in the
// second is 802's alone.
TEST_F(RoutingRun, TheLegsOfACopyHeldInTheContractItWasMappedToBeforeAreLeftToThatContract) {
    map_to_first_contract();
    hold_copy(801, eur, 30);
    working_stop(8011, 801, eur, 30);
    source.book().update(position_book::text("EURUSD"), 801, true, 3, 1.05, 0);
    repoint_to_next_contract();
    hold_copy(802, next, 10);
    source.book().update(position_book::text("EURUSD"), 802, true, 1, 1.06, 0);

    mt_event moved = event(event_kind::modify_bracket, 801, 801, 0);
    moved.stop_loss = 1.04;
    moved.position_lots = 3;
    mt_event protect = event(event_kind::modify_bracket, 802, 802, 0);
    protect.stop_loss = 1.06;
    protect.position_lots = 1;
    const struct {
        const char* what;
        mt_event e;
        std::vector<std::string> want;  // kind, key, contract and size of each command
    } cases[] = {
        {"801's stop moved", moved, {"MODIFY 801_s 12087792 30"}},
        {"802's new stop", protect, {"PLACE 802_s 12087793 10"}},
        {"802 closed", event(event_kind::close, 802, 802), {"CANCEL 802_s 12087793 0", "PLACE 802_c 12087793 10"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<command> out;
        ASSERT_TRUE(run(k.e, out));
        std::vector<std::string> seen;
        for (const command& c : out)
            seen.push_back(std::string(command_kind_name(c.kind)) + " " + c.key.id.str() + " " +
                           std::to_string(c.conid) + " " + std::to_string(c.qty));
        EXPECT_EQ(seen, k.want);
    }
}

// The same when the position held in the first contract carries no levels any more: as the largest it would carry
// the route's net protection, and its stop (still working in the first contract) went with "sl removed".
TEST_F(RoutingRun, AStopHeldInTheContractMappedBeforeIsNotCancelledByTheNewContractsNet) {
    map_to_first_contract();
    hold_copy(811, eur, 30);
    working_stop(8111, 811, eur, 30);
    source.book().update(position_book::text("EURUSD"), 811, true, 3, 0, 0);
    repoint_to_next_contract();
    hold_copy(812, next, 10);
    source.book().update(position_book::text("EURUSD"), 812, true, 1, 0, 0);

    mt_event e = event(event_kind::modify_bracket, 812, 812, 0);
    e.position_lots = 1;
    std::vector<command> out;
    ASSERT_TRUE(run(e, out));
    for (const command& c : out) EXPECT_NE(c.key.id.ticket, 811u) << command_kind_name(c.kind) << " " << c.why;
}

// A Signal API client's partial close names what the position holds after it: the book keeps that, not that less
// the closed part again (a position of 3 closed by 1 stood at 1, and the net protection moved to another position).
TEST_F(RoutingRun, ASignalApiPartialCloseLeavesTheBookAtWhatThePositionStillHolds) {
    const struct {
        int kind;
        double position_lots;  // as the source reports it
        double held;           // what the book holds after
    } cases[] = {{routed_source::signal_api, 2, 2}, {routed_source::metatrader, 3, 2}};
    uint64_t ticket = 901;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.kind);
        source.kind = k.kind;
        std::vector<command> out;
        run(event(event_kind::open, ticket, ticket, 3), out);
        mt_event part = event(event_kind::modify_position, ticket + 1000, ticket, 1);
        part.entry = 1;
        part.is_buy = false;
        part.position_lots = k.position_lots;
        run(part, out);
        std::vector<position_book::entry> held;
        source.book().get(position_book::text("EURUSD"), held);
        const auto it = std::find_if(held.begin(), held.end(), [&](const auto& p) { return p.first == ticket; });
        ASSERT_NE(it, held.end());
        EXPECT_DOUBLE_EQ(it->second.lots, k.held);
        ++ticket;
    }
}

TEST_F(RoutingRun, TwoThreadsAskingForTheExecutorGetOne) {
    std::shared_ptr<executor> a, b;
    std::thread t1([&] { a = routing_exec(source); });
    std::thread t2([&] { b = routing_exec(source); });
    t1.join();
    t2.join();
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(routing_exec(source), a);
}

}  // namespace
}  // namespace routing

namespace routing {
namespace {

TEST_F(RoutingRun, AnUnsizedQuantityIsLoggedOncePerTarget) {
    connect(mt);
    std::vector<command> out;
    mt_event e = event(event_kind::open, 81, 81, 1e12);
    e.stop_loss = 1.05;
    e.take_profit = 1.2;
    run(e, out);
    EXPECT_TRUE(out.empty());
    const std::string text = log_text();
    const std::string line =
        "[ROUTE] open EURUSD target=2 (5001): 1 command(s) NOT planned - 1e+12 lot(s) (position 1e+12) x 10000 per lot "
        "x factor 1";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos);
}

}  // namespace
}  // namespace routing
