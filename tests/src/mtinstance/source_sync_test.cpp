// A source's own position reports and Maintain Source Positions on the real source object: reports pushed as the
// bridge intake does, a real order registry with prepared copies and fills, real connectors to two targets and
// the real executor booking the closes. Withdrawals of copies go through the routing run, which a recorder stands
// in for here; the source's own closes after a square-off go through the real one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "LibIBKR/ib_copier_core/ext_target.h"
#include "LibIBKR/ib_copier_core/target_manager.h"
#include "liball/std/log_qv.h"
#include "src/mapping/mapping_db.h"
#include "src/mtinstance/sync_reports.h"
#include "src/routing/events/mt_event.h"
#include "src/routing/planner/route_builder.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/run/run_neighbours.h"
#include "src/routing/run/send_service.h"
#include "src/routing/run/wire.h"
#include "tests/src/mtinstance/source_fixture.h"
#include "tests/support/eventually.h"

namespace {

using vlx_test::source_fixture;

constexpr int64_t k_eur = 12087792;

class sync_recording_source : public zorb_metatrader {
public:
    using zorb_metatrader::zorb_metatrader;
    bool routing_run_event(const routing::mt_event& e, int, std::vector<routing::command>*) override {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back(e);
        return true;
    }
    std::mutex lock;
    std::vector<routing::mt_event> events;
};

// A target that takes every order and keeps what it was asked to place.
class placed_backend : public zorbex::ext_backend {
public:
    void bind(int, zorbex::ext_sink*) override {}
    zorbex::target_state state() const override { return zorbex::target_state::synced; }
    void connect() override {}
    void disconnect() override {}
    int place(long long uid, const zorbex::order_request& r) override {
        std::lock_guard<std::mutex> hold(lock);
        placed.push_back(r);
        uids.push_back(uid);
        return 0;
    }
    int modify(long long, const zorbex::order_request&) override {
        ++modified;
        return 0;
    }
    int cancel(long long) override { return 0; }
    int flatten_all() override { return 0; }
    std::vector<zorbex::position_row> positions() const override { return {}; }
    std::vector<zorbex::acct_value> account_values() const override { return {}; }
    std::vector<zorbex::order_event> open_orders() const override { return {}; }
    std::vector<std::string> accounts() const override { return {}; }
    double net_liquidation() const override { return 0; }

    std::vector<zorbex::order_request> all() {
        std::lock_guard<std::mutex> hold(lock);
        return placed;
    }
    std::atomic<int> modified{0};
    // The uid each order of all() was placed under, in the same order.
    std::vector<long long> placed_uids() {
        std::lock_guard<std::mutex> hold(lock);
        return uids;
    }

private:
    std::mutex lock;
    std::vector<zorbex::order_request> placed;
    std::vector<long long> uids;
};

class source_sync : public source_fixture {
protected:
    void SetUp() override {
        source_fixture::SetUp();
        ASSERT_TRUE(routing::registry().open((dir / "orders.db").string()));
        for (int id : {3, 4}) {
            auto t = std::make_shared<zorbex_target>();
            t->target_id = id;
            t->kind = zorbex_target::ib_login;
            t->master_account = gtstring<char>("U" + std::to_string(id));
            t->label = gtstring<char>("L" + std::to_string(id));
            t->enabled = true;
            ASSERT_TRUE(config->doc->db->save_target(t));
        }
        ASSERT_EQ(state->load_targets(), 2);
        src = std::make_shared<sync_recording_source>(mt_row("Broker", "777", 5), nullptr, nullptr);
        src->create_instance_loggers();
        for (int id : {3, 4}) {
            zorbex_route r;
            r.source_uid = src->mtinstance_hash_signed();
            r.target_id = id;
            r.enabled = true;
            ASSERT_TRUE(config->doc->db->save_route(r));
        }
        ASSERT_EQ(state->load_routes(), 2);
    }
    void TearDown() override {
        routing::send_service::get().stop();
        src.reset();
        routing::registry().close();
        source_fixture::TearDown();
    }

    // A copy of the source's order at the target, live, and filled by `filled` (signed) when not 0; booked as a
    // limit order at 1.1 unless `otype` names another ("MKT": no price, "STP": the stop at 1.1).
    void copy(int64_t uid, int target, int64_t ticket, const std::string& role, int filled = 0,
              const std::string& symbol = "EURUSD", int64_t conid = k_eur, const std::string& otype = "LMT") {
        routing::order_row r;
        r.uid = uid;
        r.target_id = target;
        r.src_type = 5;
        r.source_id = static_cast<int64_t>(src->mtinstance_hash());
        r.ticket = r.posid = ticket;
        r.role = role;
        r.symbol = symbol;
        r.conid = conid;
        r.action = filled < 0 ? "SELL" : "BUY";
        r.otype = otype;
        r.osize = filled != 0 ? std::abs(filled) : 1;
        r.lmt = otype == "LMT" ? 1.1 : 0;
        r.aux = otype == "STP" ? 1.1 : 0;
        r.account = "U" + std::to_string(target);
        r.status = "PendingSubmit";
        ASSERT_TRUE(routing::registry().record_sent(r));
        if (filled == 0) return;
        routing::fill_report f;
        f.target_id = target;
        // Execution ids stay booked for the life of the process.
        static int executions = 0;
        f.exec_id = "sync-e" + std::to_string(++executions);
        f.uid = uid;
        f.shares = std::abs(filled);
        f.price = 1.1;
        ASSERT_EQ(routing::registry().on_fill(f), routing::report_outcome::booked);
    }
    // The target reports the order done, filled in all.
    static void filled_in_all(int target, int64_t uid, double filled) {
        routing::status_report s;
        s.target_id = target;
        s.uid = uid;
        s.status = "Filled";
        s.filled = filled;
        EXPECT_EQ(routing::registry().on_open_order(s), routing::report_outcome::booked) << uid;
    }
    void sync_message(const std::string& fields) { src->push_message(message("{\"msgt\":3," + fields + "}"), false); }
    std::string source_log() {
        src->logger()->close_log();
        return slurp(src->path_instance_log().str());
    }
    int count(const std::string& part) {
        const std::string all = source_log();
        int n = 0;
        for (size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) ++n;
        return n;
    }
    // A MetaTrader terminal as target `id`, with an enabled connector of the source (through the mapping set when
    // not 0), served by a backend that takes every order; the caller loads targets and routes.
    std::shared_ptr<placed_backend> terminal(zorbex::target_manager& tm, int id, int64_t mapping_set = 0) {
        auto t = std::make_shared<zorbex_target>();
        t->target_id = id;
        t->kind = zorbex_target::mt_target;
        t->master_account = gtstring<char>("500" + std::to_string(id));
        t->label = gtstring<char>("MT" + std::to_string(id));
        t->token = gtstring<char>("TOK" + std::to_string(id));
        t->enabled = true;
        EXPECT_TRUE(config->doc->db->save_target(t));
        zorbex_route r;
        r.source_uid = src->mtinstance_hash_signed();
        r.target_id = id;
        r.mapping_set_id = mapping_set;
        r.enabled = true;
        EXPECT_TRUE(config->doc->db->save_route(r));
        auto backend = std::make_shared<placed_backend>();
        EXPECT_TRUE(tm.add_ext_target(id, backend));
        return backend;
    }
    // The routing run's neighbours around the target manager: every target may place orders.
    void wire(zorbex::target_manager& tm) {
        routing::run_neighbours wiring;
        wiring.manager = &tm;
        wiring.order_gate = [](int) { return true; };
        wiring.state = state.get();
        routing::install_run_neighbours(std::move(wiring));
    }
    std::vector<int64_t> planned_closes() {
        std::vector<int64_t> targets;
        for (const auto& row : routing::registry().recent(50))
            if (row.role == "exit") targets.push_back(row.target_id);
        return targets;
    }

    std::shared_ptr<sync_recording_source> src;
};

TEST(SyncReports, ItemsTicketsAndSymbolKeys) {
    using namespace sync_reports;
    EXPECT_EQ(parse_positions("EURUSD=0.5^=3^GBPUSD^^US30= 2abc^EURUSD=1^X=junk"),
              (std::map<std::string, double>{{"EURUSD", 1.0}, {"US30", 2.0}, {"X", 0.0}}));
    EXPECT_EQ(parse_net("EURUSD=1^EURUSD=-1^eurusd=2"),
              (std::map<std::string, double>{{"EURUSD", 0.0}, {"eurusd", 2.0}}));
    EXPECT_EQ(parse_orders("0^-3^abc^42^42"), (std::set<long long>{42}));
    EXPECT_TRUE(parse_orders("").empty());
    EXPECT_EQ(symbol_key("  eurusd \t"), "EURUSD");
}

TEST_F(source_sync, OnlyTheNewestOfTheWaitingReportsIsHandled) {
    sync_message(R"("sync":"EURUSD=1","ords":"5^6","net":"EURUSD=1")");
    sync_message(R"("sync":"EURUSD=2")");
    sync_message(R"("sync":"EURUSD=3")");
    ASSERT_TRUE(src->has_sync_command());
    EXPECT_EQ(src->pop_next_sync_command().str(), "EURUSD=3");
    EXPECT_FALSE(src->has_sync_command());
    EXPECT_EQ(src->pop_next_sync_command().str(), "#");
    // A report without /ords or /net leaves the last ones in place.
    std::string orders, net;
    EXPECT_TRUE(src->orders_report(orders));
    EXPECT_EQ(orders, "5^6");
    EXPECT_TRUE(src->net_report(net));
    EXPECT_EQ(net, "EURUSD=1");
}

TEST_F(source_sync, TheBookDropsFlatSymbolsAndOnlyWarnsWhereTheNetDiffers) {
    src->book().update("EURUSD", 1, true, 0.5, 0, 0);
    src->book().update("GBPUSD", 2, true, 1.0, 0, 0);
    src->book().update("GBPUSD", 3, false, 0.3, 0, 0);
    // Not armed: the report is kept and nothing is squared off.
    EXPECT_EQ(src->process_sync_command(zorb_metatrader::text(" eurusd =0.5^GBPUSD=0")), 0);
    EXPECT_EQ(
        count("[BOOK] Broker (777, v5) GBPUSD: MetaTrader reports FLAT, the book still held 2 position(s) (net 0.70 "
              "lots) - dropped."),
        1);
    EXPECT_EQ(count("[BOOK] Broker (777, v5): 2 stale position(s) dropped from the source book"), 1);
    EXPECT_EQ(count("[BOOK] EURUSD: agrees with MetaTrader (0.50 lots)"), 1);
    EXPECT_EQ(count("sync report kept but not acted on - position sync is not armed."), 1);
    EXPECT_EQ(src->book().symbols(), std::vector<routing::position_book::text>{"EURUSD"});
    std::map<std::string, double> reported;
    EXPECT_TRUE(src->reported_net(reported));
    EXPECT_EQ(reported, (std::map<std::string, double>{{"EURUSD", 0.5}}));

    // A net report whose items cancel out: the size is compared with 0, never corrected.
    src->set_net_report(zorb_metatrader::text("EURUSD=1^EURUSD=-1"));
    EXPECT_EQ(src->process_sync_command(zorb_metatrader::text("EURUSD=1")), 0);
    EXPECT_EQ(
        count("[BOOK] Broker (777, v5) EURUSD: MetaTrader holds 0.00 lots, the book says 0.50 across 1 position(s) "
              "- NOT corrected"),
        1);
    EXPECT_EQ(src->book().symbols().size(), 1u);
}

TEST_F(source_sync, ArmingsAddUpAndRunOnceOnTheLastReport) {
    // No report yet: armed, waiting.
    src->request_position_sync(3);
    EXPECT_EQ(count("but NO position report has been received yet - it will run on the first one"), 1);
    src->request_position_sync(5);
    std::set<int> targets;
    ASSERT_TRUE(src->take_position_sync_request(targets));
    EXPECT_EQ(targets, (std::set<int>{3, 5}));
    EXPECT_FALSE(src->take_position_sync_request(targets));

    // An EA older than 58 gets no message: its last report is queued again and runs on the dispatch turn.
    EXPECT_EQ(src->process_sync_command(zorb_metatrader::text("EURUSD=1")), 0);
    src->request_position_sync(0);
    EXPECT_EQ(count("running now on the EA's last position report"), 1);
    ASSERT_TRUE(src->has_sync_command());
    const auto report = src->pop_next_sync_command();
    EXPECT_EQ(report.str(), "EURUSD=1");
    src->process_sync_command(report);
    EXPECT_EQ(count("Position sync RUNNING for source Broker (777, v5) on every target it has an enabled connector to"),
              1);
    EXPECT_EQ(count("this EA reports no order list - copies of pending orders cannot be reconciled"), 1);
    EXPECT_FALSE(src->position_sync_armed());
}

// A Signal API source and a Client Mode source have no dispatch thread: their reports are handled on the core
// thread, where the arming runs too, so the arming runs at once on the last report instead of queueing it for a
// thread that never reads it.
TEST_F(source_sync, WithoutADispatchThreadTheArmingRunsAtOnceOnTheLastReport) {
    const struct {
        const char* what;
        int kind;
        const char* line;
    } cases[] = {{"Signal API", zorb_metatrader::kind_signal, "running now on the client's virtual position (vpos)"},
                 {"Client Mode", zorb_metatrader::kind_remote,
                  "running now on the last position report received over the signal feed"}};
    int account = 800;
    for (const auto& c : cases) {
        mt_instance_record row = mt_row("Remote", std::to_string(++account), 300);
        row.source_kind = c.kind;
        auto s = std::make_shared<sync_recording_source>(row, nullptr, nullptr);
        ASSERT_EQ(s->source_kind(), c.kind) << c.what;
        s->create_instance_loggers();
        EXPECT_EQ(s->process_sync_command(zorb_metatrader::text("EURUSD=1")), 0) << c.what;
        s->request_position_sync(0);
        EXPECT_FALSE(s->position_sync_armed()) << c.what;
        EXPECT_FALSE(s->has_sync_command()) << c.what;
        s->logger()->close_log();
        const std::string log = slurp(s->path_instance_log().str());
        for (const char* line : {c.line, "on every target it has an enabled connector to (armed by the user)",
                                 "user position reconcile - this copier holds no position of its own for this source; "
                                 "nothing to square off",
                                 "finished - 0 contract(s) queued to be squared off"})
            EXPECT_NE(log.find(line), std::string::npos) << c.what << ": " << line << "\n" << log;
    }
}

TEST_F(source_sync, AFlatSourceSquaresOffOnlyWhatThisCopierHolds) {
    copy(101, 3, 11, "entry", 2);
    copy(102, 4, 12, "entry", -3);
    src->request_position_sync(3);
    src->request_position_sync(4);
    EXPECT_EQ(src->process_sync_command(zorb_metatrader::text("")), 5);
    EXPECT_EQ(count("Position sync RUNNING for source Broker (777, v5) on target(s) 3 (U3) 4 (U4)"), 1) << source_log();
    EXPECT_EQ(count("[SYNC] Broker (777, v5) EURUSD: the source is FLAT - squaring off this copier's own 2 on target"),
              1);
    EXPECT_EQ(count("[SYNC] Broker (777, v5) EURUSD: the source is FLAT - squaring off this copier's own -3 on target"),
              1);
    EXPECT_EQ(count("finished - 5 contract(s) queued to be squared off, 0 position(s)"), 1);
    auto closes = planned_closes();
    std::sort(closes.begin(), closes.end());
    EXPECT_EQ(closes, (std::vector<int64_t>{3, 4}));
}

// An EA older than 58 cannot be asked for a fresh report: the run replays the last one, taken before a copy that
// filled since. Flat in that report says nothing about the later fill: only the copy filled before it is squared off.
TEST_F(source_sync, AReplayedReportSquaresOffNoCopyFilledAfterItArrived) {
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
    copy(101, 3, 11, "entry", 2);
    pause();
    // Not armed: kept. It names no EURUSD, so EURUSD reads flat in it.
    EXPECT_EQ(src->process_sync_command(zorb_metatrader::text("GBPUSD=1")), 0);
    pause();
    copy(102, 4, 12, "entry", -3);
    src->request_position_sync(0);
    EXPECT_EQ(count("running now on the EA's last position report"), 1);
    int64_t received = 0;
    const auto report = src->pop_next_sync_command(&received);
    EXPECT_EQ(report.str(), "GBPUSD=1");
    EXPECT_GT(received, 0);
    // As the dispatch thread runs it.
    EXPECT_EQ(src->process_sync_command(report, received), 2);
    EXPECT_EQ(count("[SYNC] Broker (777, v5) EURUSD: the source is FLAT - squaring off this copier's own 2 on target"),
              1);
    EXPECT_EQ(count("[SYNC] Broker (777, v5) EURUSD: the source's report shows it FLAT, but this copier's own -3 on "
                    "target 4 filled"),
              1)
        << source_log();
    EXPECT_EQ(planned_closes(), std::vector<int64_t>{3});
}

// A MetaTrader terminal closes by symbol: the square-off's close goes out in the symbol its copies were booked in,
// the source's own or the one the connector's mapping table names for it.
TEST_F(source_sync, ASquareOffAtAMetaTraderTerminalGoesOutInTheBookedSymbol) {
    ASSERT_TRUE(mapping::db().open((dir / "mappings.db").string()));
    const int64_t set = mapping::db().set_create("to MT", "", 0);
    ASSERT_GT(set, 0);
    mapping::mapping_row m;
    m.set_id = set;
    m.symbol = "EURUSD";
    m.target_kind = 2;
    m.target_symbol = "EURUSD.m";
    m.conv_fac = 1;
    ASSERT_NE(mapping::db().mapping_save(m), 0);
    struct terminal_case {
        int target;
        int64_t mapping_set;
        const char* booked;
    };
    const terminal_case cases[] = {{5, 0, "EURUSD"}, {6, set, "EURUSD.m"}};
    zorbex::target_manager tm;
    tm.set_uid_block(5000, 9000, nullptr, 0, 0);
    std::map<int, std::shared_ptr<placed_backend>> backends;
    for (const auto& c : cases) backends[c.target] = terminal(tm, c.target, c.mapping_set);
    ASSERT_EQ(state->load_targets(), 4);
    ASSERT_EQ(state->load_routes(), 4);
    wire(tm);

    copy(301, 5, 21, "entry", 2000, "EURUSD", routing::mt_symbol_conid("EURUSD"));
    copy(302, 6, 22, "entry", -3000, "EURUSD", routing::mt_symbol_conid("EURUSD.m"));
    EXPECT_EQ(src->square_off_own_positions({}, {5, 6}, true, "test"), 5000);
    for (const auto& c : cases) {
        placed_backend& b = *backends[c.target];
        EXPECT_TRUE(vlx_test::eventually([&] { return !b.all().empty(); })) << c.target << "\n" << source_log();
        const auto placed = b.all();
        ASSERT_EQ(placed.size(), 1u) << c.target;
        EXPECT_EQ(placed[0].role, "exit") << c.target;
        EXPECT_EQ(placed[0].symbol, c.booked) << c.target;
        EXPECT_EQ(placed[0].con_id, routing::mt_symbol_conid(c.booked)) << c.target;
    }
    routing::send_service::get().stop();
    routing::remove_run_neighbours();
    mapping::db().close();
}

// A source on a hedging account holds a buy of 1 lot whose copy the targets hold, and opened a hedging sell while
// the copier was down: its net is 0 and Maintain squares off. Each position is closed under its own id, so what
// the square-off filled counts to it, and the source's own close of the position later sends nothing more (a
// second close left the target short). Target 6 holds two copied positions: two closes, each of its own size.
TEST_F(source_sync, ASquareOffClosesEachPositionUnderItsIdSoItsLaterCloseSendsNothing) {
    zorbex::target_manager tm;
    tm.set_uid_block(5000, 9000, nullptr, 0, 0);
    std::map<int, std::shared_ptr<placed_backend>> backends;
    for (int id : {5, 6}) backends[id] = terminal(tm, id);
    ASSERT_EQ(state->load_targets(), 4);
    ASSERT_EQ(state->load_routes(), 4);
    wire(tm);

    const struct {
        int target;
        uint64_t posid;
        int net;  // 1/10000 lot
    } copies[] = {{5, 1001, 10000}, {6, 1001, 10000}, {6, 1003, 20000}};
    const int64_t conid = routing::mt_symbol_conid("EURUSD");
    int64_t uid = 301;
    for (const auto& c : copies) {
        copy(uid, c.target, static_cast<int64_t>(c.posid), "entry", c.net, "EURUSD", conid);
        filled_in_all(c.target, uid++, c.net);
    }

    src->set_net_report(zorb_metatrader::text("EURUSD=1^EURUSD=-1"));
    src->request_position_sync(0);
    EXPECT_EQ(src->process_sync_command(zorb_metatrader::text("EURUSD=1")), 40000);
    EXPECT_EQ(count("EURUSD: MetaTrader holds positions in this symbol, but their NET position is 0 - reconciled as "
                    "flat"),
              1);
    EXPECT_EQ(count("[SYNC] Broker (777, v5) EURUSD: the source is FLAT - squaring off this copier's own 30000 on "
                    "target"),
              1);
    // Each close is filled as placed.
    std::map<int, std::vector<std::pair<int64_t, double>>> closes;
    for (const auto& [id, backend] : backends) {
        const size_t expected = id == 5 ? 1 : 2;
        EXPECT_TRUE(vlx_test::eventually([&] { return backend->all().size() >= expected; })) << id;
        const auto placed = backend->all();
        const auto uids = backend->placed_uids();
        for (size_t i = 0; i < placed.size(); ++i) {
            EXPECT_EQ(placed[i].role, "exit");
            EXPECT_EQ(placed[i].action, "SELL");
            closes[id].emplace_back(placed[i].position_id, placed[i].quantity);
            // The send thread books the close once the target took it, a moment after the target has it.
            EXPECT_TRUE(vlx_test::eventually([&] {
                routing::order_row booked;
                return routing::registry().find_uid(uids[i], booked);
            })) << uids[i];
            routing::fill_report f;
            f.target_id = id;
            f.exec_id = "square-" + std::to_string(uids[i]);
            f.uid = uids[i];
            f.shares = placed[i].quantity;
            f.price = 1.1;
            EXPECT_EQ(routing::registry().on_fill(f), routing::report_outcome::booked);
            filled_in_all(id, uids[i], placed[i].quantity);
        }
        std::sort(closes[id].begin(), closes[id].end());
    }
    EXPECT_EQ(closes[5], (std::vector<std::pair<int64_t, double>>{{1001, 10000}}));
    EXPECT_EQ(closes[6], (std::vector<std::pair<int64_t, double>>{{1001, 10000}, {1003, 20000}}));
    for (const auto& c : copies)
        EXPECT_EQ(routing::registry().net_filled(c.target, static_cast<int64_t>(c.posid)), 0)
            << c.target << " " << c.posid;

    // The source closes its copied positions now: nothing is left of them to close.
    for (uint64_t posid : {1001u, 1003u}) {
        routing::mt_event e;
        e.source = src->mtinstance_hash();
        e.kind = routing::event_kind::close;
        e.ticket = posid + 8000;
        e.position_id = posid;
        e.symbol = "EURUSD";
        e.is_buy = false;
        e.position_is_buy = true;
        e.lots = posid == 1001 ? 1 : 2;
        e.mode = routing::account_mode::hedging;
        std::vector<routing::command> out;
        routing::routing_run_event(*src, e, -1, &out);
        for (const auto& c : out)
            EXPECT_NE(c.kind, routing::command_kind::place)
                << posid << ": " << c.key.id.str() << " target " << c.key.target << " qty " << c.qty;
    }
    routing::routing_drain(*src);
    for (const auto& [id, backend] : backends) {
        EXPECT_EQ(backend->all().size(), id == 5 ? 1u : 2u) << id;
        EXPECT_EQ(backend->modified.load(), 0) << id;
    }
    routing::send_service::get().stop();
    routing::remove_run_neighbours();
}

TEST_F(source_sync, AHeldOrUnreadableSymbolIsLeftAloneAndAMissingCopyIsOnlyReported) {
    copy(101, 3, 11, "entry", 1);
    const struct {
        const char* what;
        const char* net;
        const char* report;
        const char* line;
    } cases[] = {
        {"held", nullptr, "EURUSD=0.5",
         "[SYNC] EURUSD: the source holds 0.50 and this copier holds 1 on target 3 - left alone"},
        {"nan", nullptr, "EURUSD=nan", "[SYNC] Broker (777, v5) EURUSD: the position report gives nan lots"},
        {"inf", nullptr, "EURUSD=inf", "[SYNC] Broker (777, v5) EURUSD: the position report gives inf lots"},
        {"net nan", "EURUSD=1^EURUSD=nan", "EURUSD=1", "[SYNC] Broker (777, v5) EURUSD: the net report gives nan lots"},
    };
    for (const auto& c : cases) {
        if (c.net) src->set_net_report(zorb_metatrader::text(c.net));
        src->book().update("EURUSD", 11, true, 1.0, 0, 0);
        src->request_position_sync(0);
        EXPECT_EQ(src->process_sync_command(zorb_metatrader::text(c.report)), 0) << c.what;
        EXPECT_EQ(count(c.line), 1) << c.what << "\n" << source_log();
        EXPECT_TRUE(planned_closes().empty()) << c.what;
        EXPECT_EQ(src->book().symbols().size(), 1u) << c.what;
    }

    // The source holds GBPUSD, the copier nothing of it: reported, never opened.
    EXPECT_EQ(src->report_unmatched_positions({{"GBPUSD", 0.5}}, {3}), 1);
    EXPECT_EQ(
        count("[SYNC] Broker (777, v5) GBPUSD: MetaTrader holds 0.50 lot(s) and this copier holds NOTHING of it on "
              "target 3 (U3) - NOT opened."),
        1);
    // Scope limited to a target where nothing is held.
    EXPECT_EQ(src->square_off_own_positions({}, {4}, true, "test"), 0);
    EXPECT_EQ(count("this copier holds no position of its own for this source on the chosen target(s); nothing to "
                    "square off"),
              1);
}

TEST_F(source_sync, EntriesMissingFromTheOrderListAreWithdrawnOncePerTicket) {
    copy(201, 3, 5, "entry");
    copy(202, 4, 5, "entry");
    copy(203, 3, 6, "stoploss");
    copy(204, 3, 7, "entry");
    const long long later =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() +
        60000;
    EXPECT_EQ(src->reconcile_orders_report(zorb_metatrader::text("7"), later), 1);
    EXPECT_EQ(count("MetaTrader ticket 5 is GONE (deleted or filled while this copier was down) - withdrawing our "
                    "entry on target"),
              2);
    ASSERT_EQ(src->events.size(), 1u);
    EXPECT_EQ(src->events[0].kind, routing::event_kind::cancel_pending);
    EXPECT_EQ(src->events[0].ticket, 5u);
    EXPECT_EQ(src->events[0].position_id, 5u);
    EXPECT_EQ(src->events[0].symbol, "EURUSD");
    EXPECT_EQ(src->events[0].mode, routing::account_mode::hedging);
    EXPECT_LT(src->events[0].order_filled, 0);  // deleted or filled: the copy's fills stay
    EXPECT_EQ(count("held 4 order(s) over 3 ticket(s) (3 resting entry, 1 protective/exit"), 1);

    // A list older than the copies judges none of them.
    src->events.clear();
    EXPECT_EQ(src->reconcile_orders_report(zorb_metatrader::text(""), 1), 0);
    EXPECT_EQ(count("was placed after MetaTrader's order list arrived - not judged by it, left alone"), 3);
    EXPECT_TRUE(src->events.empty());
}

// Market opens, adds and partial closes are booked as entries too, and MetaTrader never lists them among its
// working orders: a copy of one still working at the target (its market closed) is not the copy of a deleted
// pending order. Only the copies booked as pending orders are judged by the list.
TEST_F(source_sync, OnlyCopiesOfPendingOrdersAreJudgedByTheOrderList) {
    const struct {
        const char* what;
        int64_t ticket;
        const char* otype;
        bool withdrawn;
    } cases[] = {
        {"market open", 31, "MKT", false},
        {"partial close", 32, "MKT", false},
        {"limit", 33, "LMT", true},
        {"stop", 34, "STP", true},
    };
    int64_t uid = 401;
    for (const auto& c : cases) copy(uid++, 3, c.ticket, "entry", 0, "EURUSD", k_eur, c.otype);
    const long long later =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() +
        60000;
    EXPECT_EQ(src->reconcile_orders_report(zorb_metatrader::text(""), later), 2);
    std::set<uint64_t> withdrawn;
    for (const auto& e : src->events) {
        EXPECT_EQ(e.kind, routing::event_kind::cancel_pending);
        withdrawn.insert(e.ticket);
    }
    for (const auto& c : cases) EXPECT_EQ(withdrawn.count(c.ticket), c.withdrawn ? 1u : 0u) << c.what;
    EXPECT_EQ(count("is the copy of a market order, which MetaTrader's order list never names - not judged by it, "
                    "left alone"),
              2);
    EXPECT_EQ(count("held 4 order(s) over 4 ticket(s) (2 resting entry, 0 protective/exit"), 1);
}

}  // namespace
