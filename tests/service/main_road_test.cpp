// The main road in the real VantoluxService: a MetaTrader order opened in the simulated terminal is copied into the
// IB account at a simulated TWS and closed there with it. The source, the target, the connector and its mapping are
// written into config.zorbdb and mappings.db before the start; what reached the broker is read from simtws's orders,
// what the copier booked from orders.db.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "LibIBKR/ib_copier_core/OrderRef.h"
#include "LibIBKR/simtws/sim_tws.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/trail/trail_line.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/road/one_target_road.h"
#include "tests/support/sim_ea/sim_ea.h"
#include "tests/support/sqlite_value.h"
#include "tests/support/test_hook.h"

// Each test file of this binary keeps its helpers in its own namespace: the files are compiled several to a unit.
namespace main_road_test {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* k_account = "DU1234567";
constexpr long long k_aapl = vlx_test::k_road_conid;
constexpr double k_shares_per_lot = vlx_test::k_road_shares_per_lot;
constexpr double k_route_factor = 2;

// The write lock of a database held by another connection for as long as this lives (readers go on under WAL).
class write_lock {
public:
    explicit write_lock(const fs::path& db) {
        if (sqlite3_open_v2(db.string().c_str(), &h_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return;
        sqlite3_busy_timeout(h_, 5000);
        held_ = sqlite3_exec(h_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~write_lock() {
        if (held_) sqlite3_exec(h_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(h_);
    }
    write_lock(const write_lock&) = delete;
    write_lock& operator=(const write_lock&) = delete;
    bool held() const { return held_; }

private:
    sqlite3* h_ = nullptr;
    bool held_ = false;
};

// simtws with the IB account, the data folder pointing at it, and what the tests do with both.
class MainRoad : public vlx_test::one_target_road {
protected:
    MainRoad() : one_target_road(k_account, k_route_factor) {}

    // The service, started and connected to simtws.
    std::unique_ptr<vlx_test::running_child> start_service() {
        auto c = std::make_unique<vlx_test::running_child>(f->args(VLX_SERVICE_BIN));
        EXPECT_TRUE(c->wait_for_output("copier running.", 60s)) << c->output();
        EXPECT_TRUE(vlx_test::eventually([&] { return tws.connected_clients() == 1; }, 30s)) << f->logs();
        return c;
    }
    // The EA of the source, registered and past its boarding.
    void board(sim_ea::terminal& ea) {
        std::string why;
        ASSERT_TRUE(f->board(ea, why)) << why << "\n" << f->logs();
    }
    // The copier's orders at simtws, in the order they were placed.
    std::vector<simtws::SimOrder> copies() const {
        std::vector<simtws::SimOrder> out;
        for (const auto& o : tws.orders())
            if (o.client_id == 7) out.push_back(o);
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.perm_id < b.perm_id; });
        return out;
    }
    static int64_t uid_of(const simtws::SimOrder& o) {
        const auto ref = rororudu::OrderRef::from_json(o.order.orderRef);
        return ref ? ref->uid : 0;
    }
    // What orders.db says the copy of that uid has filled (-1: no row).
    double filled(int64_t uid) const {
        return vlx_test::db_number(f->orders_db(), "SELECT filled FROM orders WHERE uid=" + std::to_string(uid));
    }
    double row_count(const std::string& where) const {
        return vlx_test::db_number(f->orders_db(), "SELECT COUNT(*) FROM orders WHERE " + where, 0);
    }
    // The EA buys half a lot of AAPL; once its copy of 100 is filled and booked, entry_uid is the copy's uid.
    void open_filled(sim_ea::terminal& ea, std::string& entry_uid) const {
        ASSERT_NE(ea.net_deal("AAPL", sim_ea::buy, 0.5, 190.25), 0u);
        ASSERT_TRUE(tws.wait_until([&] { return !copies().empty(); }, 30s)) << f->logs();
        entry_uid = std::to_string(uid_of(copies().front()));
        ASSERT_TRUE(vlx_test::eventually(
            [&] { return row_count("uid=" + entry_uid + " AND status='Filled' AND filled=100") == 1; }, 20s));
    }
    // The executions the source's own orders database holds for a copy; -1 while it has none.
    double source_executions(const std::string& uid) const {
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(f->path(), ec))
            if (e.path().filename().string().rfind("MT5_", 0) == 0 && e.path().extension() == ".zorbdb")
                return vlx_test::db_number(e.path(), "SELECT COUNT(*) FROM executions WHERE uid=" + uid);
        return -1;
    }
    // How often the text stands in the logs so far. A line that the run wrote once already (a restart's login, a
    // second loss of the connection) is waited for as one more of it.
    size_t lines_with(const std::string& text) const {
        const std::string log = f->logs();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
        return n;
    }
    bool account_flat() const {
        for (const auto& p : tws.positions())
            if (p.contract.conId == k_aapl && p.position != 0) return false;
        return true;
    }
};

// The EA's open reaches simtws as one market order once its row is in the placing journal (orders.db is locked by
// another connection until the kill); its fill is held while the copier is killed (kill -9) the moment simtws has
// the order, and started again: the row goes from the journal into orders.db, the copier knows its order, the fill
// then arrives (status before execution) and is booked once; the EA's close goes out as the exit of that quantity
// and the copier's net in the account returns to 0.
TEST_F(MainRoad, AMetaTraderPositionIsCopiedSurvivesAKillAndIsClosedWithIt) {
    tws.set_hold_market_orders(true);
    tws.set_status_before_exec(true);
    simtws::SimOrder entry;
    std::optional<rororudu::OrderRef> ref;
    sim_ea::book held(f->who().mtv);
    const auto ledger = f->orders_db().parent_path() / "performance.db";
    {
        auto c = start_service();
        sim_ea::terminal ea(f->who());
        board(ea);
        {
            // While another connection holds orders.db's write lock, the copy's row cannot reach orders.db: the
            // placing journal holds it, so the order leaves all the same, and the kill finds the row only there.
            write_lock lock(f->orders_db());
            ASSERT_TRUE(lock.held());
            ASSERT_NE(ea.net_deal("AAPL", sim_ea::buy, 0.5, 190.25), 0u);
            ASSERT_TRUE(tws.wait_until([&] { return !copies().empty(); }, 30s)) << f->logs();
            // The ledger books the run after its orders are handed off, by its own writer: it is given that moment
            // before the kill, as a ledger row lost to kill -9 is not what this test is about.
            EXPECT_TRUE(vlx_test::eventually(
                [&] {
                    return vlx_test::db_number(ledger,
                                               "SELECT COUNT(*) FROM source_events WHERE kind='open' AND symbol='AAPL'",
                                               0) == 1;
                },
                10s));
            // Mid-flight, killed the moment simtws has the order (its fill held at the broker).
            held = ea.book_copy();
            c->send_signal(SIGKILL);
            vlx_test::child_result r;
            ASSERT_TRUE(c->wait_exit(20s, r));
        }
    }
    entry = copies().front();
    EXPECT_EQ(entry.contract.conId, k_aapl);
    EXPECT_EQ(entry.order.action, "BUY");
    EXPECT_EQ(entry.order.orderType, "MKT");
    EXPECT_EQ(entry.order.totalQuantity.value(), 0.5 * k_shares_per_lot * k_route_factor);
    ref = rororudu::OrderRef::from_json(entry.order.orderRef);
    ASSERT_TRUE(ref.has_value()) << entry.order.orderRef;
    const double install_id = vlx_test::db_number(f->orders_db(), "SELECT v FROM meta WHERE k='install_id'");
    EXPECT_EQ(static_cast<double>(ref->uid >> 32), install_id) << entry.order.orderRef;
    EXPECT_EQ(ref->source_id, f->raw_hash());
    EXPECT_EQ(ref->role, rororudu::OrderRole::ENTRY);
    EXPECT_NE(ref->ticket, 0);
    EXPECT_EQ(row_count("uid=" + std::to_string(ref->uid)), 0) << "orders.db was locked until the kill";
    // The performance ledger recorded the entry once, as copied to its one target.
    EXPECT_EQ(vlx_test::db_number(ledger,
                                  "SELECT COUNT(*) FROM source_events WHERE kind='open' AND symbol='AAPL' AND "
                                  "verdict='copied' AND targets='1' AND qty_unit='lots'",
                                  0),
              1);

    // The first run's log stays in the folder: its login line is not the restart's.
    const size_t logins_before = lines_with("Target 1: master account");
    auto c = start_service();
    EXPECT_TRUE(vlx_test::eventually(
        [&] { return f->logs().find("order registry: 1 order(s) loaded from") != std::string::npos; }, 10s))
        << f->logs();
    EXPECT_NE(f->logs().find("1 row(s) of placed orders taken from the placing journal"), std::string::npos)
        << f->logs();
    EXPECT_EQ(row_count("uid=" + std::to_string(ref->uid)), 1) << "the copy at the broker has no row";
    sim_ea::terminal ea(f->who(), held);
    board(ea);
    const std::string uid = std::to_string(ref->uid);
    ASSERT_TRUE(vlx_test::eventually([&] { return lines_with("Target 1: master account") > logins_before; }, 30s))
        << f->logs();
    ASSERT_TRUE(tws.fill_order(entry.order_id, 190.25, std::nullopt, 7));
    ASSERT_TRUE(vlx_test::eventually([&] { return filled(ref->uid) == 100; }, 20s)) << f->logs();
    ASSERT_TRUE(vlx_test::eventually([&] { return source_executions(uid) == 1; }, 20s)) << f->logs();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(f->logs().find("is not among the working orders"), std::string::npos) << "the listed copy was settled";
    EXPECT_EQ(copies().size(), 1u);
    EXPECT_EQ(filled(ref->uid), 100);
    EXPECT_EQ(vlx_test::db_number(f->orders_db(), "SELECT COUNT(*) FROM fills WHERE uid=" + uid), 1);
    EXPECT_EQ(source_executions(uid), 1);

    // The EA closes: the copy is closed with it.
    tws.set_hold_market_orders(false);
    ASSERT_NE(ea.net_deal("AAPL", sim_ea::sell, 0.5, 190.30), 0u);
    ASSERT_TRUE(tws.wait_until([&] { return copies().size() >= 2; }, 30s)) << f->logs();
    const simtws::SimOrder exit = copies().back();
    EXPECT_EQ(exit.order.action, "SELL");
    EXPECT_EQ(exit.order.totalQuantity.value(), 100);
    const auto exit_ref = rororudu::OrderRef::from_json(exit.order.orderRef);
    ASSERT_TRUE(exit_ref.has_value());
    EXPECT_EQ(exit_ref->role, rororudu::OrderRole::EXIT);
    EXPECT_EQ(exit_ref->ticket, ref->ticket);
    EXPECT_EQ(exit_ref->source_id, f->raw_hash());
    const std::string net = "SELECT SUM(CASE action WHEN 'BUY' THEN filled ELSE -filled END) FROM orders WHERE conid=" +
                            std::to_string(k_aapl);
    ASSERT_TRUE(vlx_test::eventually([&] { return vlx_test::db_number(f->orders_db(), net) == 0; }, 20s)) << f->logs();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(copies().size(), 2u);
    EXPECT_TRUE(account_flat());
    vlx_test::stop(*c);
}

// A source blocked by hand opens nothing at the broker: its open and its close place nothing at simtws, the ignored
// record names the entry filter and the ledger books both as filtered; released, its next open is copied.
TEST_F(MainRoad, ASourceBlockedByHandOpensNothingNewUntilReleased) {
    fs::create_directories(f->path() / "data/test_hooks");
    vlx_test::running_child c(f->args(VLX_SERVICE_BIN), {"VLX_TEST_HOOKS=1"});
    ASSERT_TRUE(c.wait_for_output("copier running.", 60s)) << c.output();
    ASSERT_TRUE(vlx_test::eventually([&] { return tws.connected_clients() == 1; }, 30s)) << f->logs();
    auto block = [&](bool on) {
        return vlx_test::hook_answer(f->path(), "perf_block",
                                     std::to_string(f->source_id()) + (on ? "\n1\n" : "\n0\n"));
    };
    const auto ledger = f->orders_db().parent_path() / "performance.db";
    auto filtered = [&] {
        return vlx_test::db_number(ledger,
                                   "SELECT COUNT(*) FROM source_events WHERE symbol='AAPL' AND verdict='filtered'", 0);
    };
    ASSERT_EQ(block(true), "blocked=1\n");

    sim_ea::terminal ea(f->who());
    board(ea);
    ASSERT_NE(ea.net_deal("AAPL", sim_ea::buy, 0.5, 190.25), 0u);
    ASSERT_TRUE(vlx_test::eventually([&] { return filtered() == 1; }, 20s)) << f->logs();
    ASSERT_NE(ea.net_deal("AAPL", sim_ea::sell, 0.5, 190.30), 0u);
    ASSERT_TRUE(vlx_test::eventually([&] { return filtered() == 2; }, 20s)) << f->logs();
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(copies().empty());
    EXPECT_GE(vlx_test::db_number(
                  f->orders_db().parent_path() / "ignored.db",
                  "SELECT COUNT(*) FROM ignored WHERE reason=8 AND source_id=" + std::to_string(f->source_id()), 0),
              1);
    EXPECT_GE(lines_with("NOT copied - the performance rule says blocked: blocked by hand"), 1u) << f->logs();

    ASSERT_EQ(block(false), "blocked=0\n");
    ASSERT_NE(ea.net_deal("AAPL", sim_ea::buy, 0.5, 190.40), 0u);
    ASSERT_TRUE(tws.wait_until([&] { return !copies().empty(); }, 30s)) << f->logs();
    EXPECT_EQ(copies().front().order.action, "BUY");
    vlx_test::stop(c);
}

// simtws refuses the copy at once: its error names the order id before any status of the order has told the copier
// which copy holds that id. The copy is recorded as refused (rejected.db and the trail's ERROR line, with the copy's
// identifiers), not left as working at the broker.
TEST_F(MainRoad, ACopyTheBrokerRefusesAtOnceIsRecordedAsRefused) {
    tws.set_refusal("not enough margin");
    auto c = start_service();
    sim_ea::terminal ea(f->who());
    board(ea);
    const uint64_t ticket = ea.net_deal("AAPL", sim_ea::buy, 0.5, 190.25);
    ASSERT_NE(ticket, 0u);
    ASSERT_TRUE(tws.wait_until([&] { return !copies().empty(); }, 30s)) << f->logs();
    const simtws::SimOrder copy = copies().front();
    const std::string uid = std::to_string(uid_of(copy));
    const auto rejected = f->orders_db().parent_path() / "rejected.db";
    ASSERT_TRUE(vlx_test::eventually(
        [&] { return vlx_test::db_number(rejected, "SELECT code FROM rejected WHERE target_id=1 AND uid=" + uid) == 201; },
        20s))
        << f->logs();
    EXPECT_EQ(vlx_test::db_number(rejected, "SELECT ticket FROM rejected WHERE uid=" + uid), static_cast<double>(ticket));
    EXPECT_EQ(lines_with("belongs to no order"), 0u) << f->logs();

    const auto error_line = [&]() -> std::optional<routing::trail::line> {
        std::ifstream in(f->path() / "log" / "main.csv");
        for (std::string raw; std::getline(in, raw);)
            if (const auto l = routing::trail::parse(raw); l.ok && l.kind == "ERROR" && std::to_string(l.uid) == uid)
                return l;
        return std::nullopt;
    };
    ASSERT_TRUE(vlx_test::eventually([&] { return error_line().has_value(); }, 20s))
        << vlx_test::slurp(f->path() / "log" / "main.csv");
    const auto l = *error_line();
    EXPECT_EQ(l.func, "reject_note");
    EXPECT_EQ(l.source, "");
    EXPECT_EQ(l.target, 1);
    EXPECT_EQ(l.ticket, static_cast<int64_t>(ticket));
    EXPECT_NE(l.posid, 0);
    EXPECT_EQ(l.orderid, copy.order_id);
    EXPECT_EQ(l.text, "\"REFUSED by the broker - code 201: Order rejected - reason:not enough margin\"");

    // The run's lines whose texts the log thread makes from the event's values reach the trail, in the run's order,
    // and the source log.
    const auto run_lines = [&] {
        std::vector<std::string> kinds;
        std::ifstream in(f->path() / "log" / "main.csv");
        for (std::string raw; std::getline(in, raw);) {
            const auto t = routing::trail::parse(raw);
            if (!t.ok) continue;
            if ((t.kind == "INGEST" && t.text.starts_with("\"open armed=1 sym=AAPL buy=1")) ||
                (t.kind == "PLAN" && t.text.starts_with("\"PLACE BUY ")) ||
                (t.kind == "CMD_Q" && t.text.starts_with("\"queued ")))
                kinds.push_back(t.kind);
        }
        return kinds;
    };
    EXPECT_EQ(run_lines(), (std::vector<std::string>{"INGEST", "PLAN", "CMD_Q"}));
    ASSERT_TRUE(vlx_test::eventually(
        [&] {
            const std::string logs = f->logs();
            const auto plan = logs.find("[ROUTE] open AAPL pos=");
            return plan != std::string::npos && logs.find("-> 1 command(s) over 1 route(s)", plan) != std::string::npos &&
                   logs.find("[ROUTE]   PLACE target=1 BUY MKT qty=", plan) != std::string::npos;
        },
        20s))
        << f->logs();
    vlx_test::stop(*c);
}

// A copy's row committed before its send, left by a copier stopped before the send (or while the order waited in the
// send buffer): once simtws has listed its working orders at the next start, the row is settled and nothing is sent.
TEST_F(MainRoad, ARowWhoseOrderNeverReachedTheBrokerIsSettledAtTheNextStart) {
    {
        routing::order_registry reg;
        ASSERT_TRUE(reg.open(f->orders_db().string()));
        routing::order_row r;
        r.uid = 4242;
        r.target_id = 1;
        r.src_type = 5;
        r.source_id = f->raw_hash();
        r.ticket = 77;
        r.posid = 77;
        r.role = "entry";
        r.symbol = "AAPL";
        r.conid = k_aapl;
        r.action = "BUY";
        r.otype = "MKT";
        r.osize = 100;
        r.status = "PendingSubmit";
        ASSERT_TRUE(reg.record_placing(r));
        reg.close();
    }
    auto c = start_service();
    ASSERT_TRUE(vlx_test::eventually([&] { return row_count("uid=4242 AND status='Inactive'") == 1; }, 30s))
        << f->logs();
    EXPECT_NE(f->logs().find("uid 4242 (ticket 77 entry, BUY 100) is not among the working orders target"),
              std::string::npos)
        << f->logs();
    EXPECT_TRUE(copies().empty());
    vlx_test::stop(*c);
}

// A position with a stop loss: while simtws drops the copier and refuses it, the EA moves the stop and closes. Once
// simtws accepts again, the stop is moved to the new price, then cancelled, and the close goes out.
TEST_F(MainRoad, WhatTheEaDidWhileTheBrokerWasAwayReachesItInOrderOnceItIsBack) {
    auto c = start_service();
    sim_ea::terminal ea(f->who());
    board(ea);
    ASSERT_NE(ea.net_deal("AAPL", sim_ea::buy, 0.5, 190.25), 0u);
    ASSERT_NE(ea.net_position_change("AAPL", 180.0, 0), 0u);
    const auto stop_order = [&]() -> std::optional<simtws::SimOrder> {
        for (const auto& o : copies())
            if (o.order.orderType == "STP") return o;
        return std::nullopt;
    };
    ASSERT_TRUE(tws.wait_until([&] { return stop_order().has_value(); }, 30s)) << f->logs();
    const simtws::SimOrder stop_loss = *stop_order();
    EXPECT_EQ(stop_loss.order.action, "SELL");
    EXPECT_EQ(stop_loss.order.totalQuantity.value(), 100);
    EXPECT_DOUBLE_EQ(stop_loss.order.auxPrice, 180.0);
    ASSERT_EQ(copies().size(), 2u);
    // The entry's fill and its status are booked: a close planned while the status still read working would also
    // cancel the filled entry.
    const std::string entry_uid = std::to_string(uid_of(copies().front()));
    ASSERT_TRUE(vlx_test::eventually(
        [&] { return row_count("uid=" + entry_uid + " AND status='Filled' AND filled=100") == 1; }, 20s));

    // The copier has seen this connection go before the EA acts: a modify written into the closed connection before
    // that is lost with it. A loss earlier in the run (a liveness probe on a loaded machine) left its own line, so
    // the wait is for one more.
    const size_t lost_before = lines_with("order channel lost");
    tws.set_refusing(true);
    tws.drop_connections();
    ASSERT_TRUE(vlx_test::eventually([&] { return lines_with("order channel lost") > lost_before; }, 20s)) << f->logs();
    const size_t seen = tws.request_log().size();
    ASSERT_NE(ea.net_position_change("AAPL", 185.0, 0), 0u);
    ASSERT_NE(ea.net_deal("AAPL", sim_ea::sell, 0.5, 190.30), 0u);
    std::this_thread::sleep_for(2s);
    tws.set_refusing(false);

    ASSERT_TRUE(tws.wait_until([&] { return copies().size() >= 3; }, 60s)) << f->logs();
    const simtws::SimOrder close = copies().back();
    EXPECT_EQ(close.order.action, "SELL");
    EXPECT_EQ(close.order.orderType, "MKT");
    EXPECT_EQ(close.order.totalQuantity.value(), 100);
    const auto moved = stop_order();
    ASSERT_TRUE(moved.has_value());
    EXPECT_DOUBLE_EQ(moved->order.auxPrice, 185.0);
    EXPECT_EQ(moved->status, "Cancelled");
    // After the return: the stop's modify, its cancel, then the close.
    std::vector<std::pair<int, std::string>> after;
    const auto log = tws.request_log();
    for (size_t i = seen; i < log.size(); ++i)
        if (log[i].client_id == 7 && (log[i].message_id == 3 || log[i].message_id == 4))
            after.emplace_back(log[i].message_id, log[i].detail);
    const std::string stop_id = std::to_string(stop_loss.order_id);
    const std::vector<std::pair<int, std::string>> expected = {
        {3, stop_id}, {4, stop_id}, {3, std::to_string(close.order_id)}};
    EXPECT_EQ(after, expected) << f->logs();
    ASSERT_TRUE(tws.wait_until([&] { return account_flat(); }, 20s));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(copies().size(), 3u);
    vlx_test::stop(*c);
}

// While simtws drops the copier and refuses it, the EA closes half its position and then the rest. Once simtws
// accepts again, the two go out back to back and the market holds them unfilled: the close takes only the half the
// partial close leaves, and once both fill the account is flat, not short that half.
TEST_F(MainRoad, AHalfCloseAndTheCloseHeldWhileTheBrokerWasAwayCloseNoMoreThanWasHeld) {
    auto c = start_service();
    sim_ea::terminal ea(f->who());
    board(ea);
    std::string entry_uid;
    ASSERT_NO_FATAL_FAILURE(open_filled(ea, entry_uid));

    const size_t lost_before = lines_with("order channel lost");
    tws.set_refusing(true);
    tws.drop_connections();
    ASSERT_TRUE(vlx_test::eventually([&] { return lines_with("order channel lost") > lost_before; }, 20s)) << f->logs();
    ASSERT_NE(ea.net_deal("AAPL", sim_ea::sell, 0.25, 190.30), 0u);
    ASSERT_NE(ea.net_deal("AAPL", sim_ea::sell, 0.25, 190.35), 0u);
    std::this_thread::sleep_for(2s);
    tws.set_hold_market_orders(true);
    tws.set_refusing(false);

    ASSERT_TRUE(tws.wait_until([&] { return copies().size() >= 3; }, 60s)) << f->logs();
    std::this_thread::sleep_for(1s);
    const auto sent = copies();
    ASSERT_EQ(sent.size(), 3u) << f->logs();
    for (size_t i = 1; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].order.action, "SELL");
        EXPECT_EQ(sent[i].order.totalQuantity.value(), 50);
    }
    for (size_t i = 1; i < sent.size(); ++i) ASSERT_TRUE(tws.fill_order(sent[i].order_id, 190.3, std::nullopt, 7));
    ASSERT_TRUE(tws.wait_until([&] { return account_flat(); }, 20s)) << f->logs();
    vlx_test::stop(*c);
}

// A position under a stop and a target whose target fills 40 of its 100 at the broker: when the EA moves its stop,
// the stop is cut to the 60 held and the target keeps its filled part in its size (the broker reads the quantity as
// the total), so it still works for all 60.
TEST_F(MainRoad, ATargetThatFilledInPartStillWorksForAllThatIsHeld) {
    auto c = start_service();
    sim_ea::terminal ea(f->who());
    board(ea);
    std::string entry_uid;
    ASSERT_NO_FATAL_FAILURE(open_filled(ea, entry_uid));
    ASSERT_NE(ea.net_position_change("AAPL", 180.0, 200.0), 0u);
    const auto leg = [&](const char* type) -> std::optional<simtws::SimOrder> {
        for (const auto& o : copies())
            if (o.order.orderType == type) return o;
        return std::nullopt;
    };
    ASSERT_TRUE(tws.wait_until([&] { return leg("STP") && leg("LMT"); }, 30s)) << f->logs();
    const simtws::SimOrder target = *leg("LMT");
    EXPECT_EQ(target.order.totalQuantity.value(), 100);
    ASSERT_TRUE(tws.fill_order(target.order_id, 200.0, 40.0, 7));
    ASSERT_TRUE(vlx_test::eventually([&] { return filled(uid_of(target)) == 40; }, 20s)) << f->logs();

    ASSERT_NE(ea.net_position_change("AAPL", 185.0, 200.0), 0u);
    ASSERT_TRUE(tws.wait_until([&] { return leg("STP")->order.auxPrice == 185.0; }, 30s)) << f->logs();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(leg("STP")->order.totalQuantity.value(), 60);
    EXPECT_EQ(leg("LMT")->order.totalQuantity.value(), 100);
    EXPECT_EQ(leg("LMT")->remaining, 60);
    EXPECT_EQ(copies().size(), 3u);
    vlx_test::stop(*c);
}

// The broker takes the legs of a copy but its entry never fills (it cancels it, as it refuses one it cannot take):
// at the EA's next change the legs over the flat account are cancelled, and none is placed again.
TEST_F(MainRoad, TheLegsOfAnEntryThatNeverFilledAreCancelled) {
    tws.set_hold_market_orders(true);
    auto c = start_service();
    sim_ea::terminal ea(f->who());
    board(ea);
    ASSERT_NE(ea.net_deal("AAPL", sim_ea::buy, 0.5, 190.25), 0u);
    ASSERT_TRUE(tws.wait_until([&] { return !copies().empty(); }, 30s)) << f->logs();
    // The legs go out over the entry still working.
    ASSERT_NE(ea.net_position_change("AAPL", 180.0, 200.0), 0u);
    ASSERT_TRUE(tws.wait_until([&] { return copies().size() == 3; }, 30s)) << f->logs();
    const simtws::SimOrder entry = copies().front();
    EXPECT_EQ(entry.order.orderType, "MKT");
    ASSERT_TRUE(tws.cancel_by_broker(entry.order_id, 7));
    ASSERT_TRUE(vlx_test::eventually(
        [&] { return row_count("uid=" + std::to_string(uid_of(entry)) + " AND status='Cancelled'") == 1; }, 20s))
        << f->logs();

    ASSERT_NE(ea.net_position_change("AAPL", 185.0, 200.0), 0u);
    ASSERT_TRUE(tws.wait_until(
        [&] {
            const auto all = copies();
            return all.size() == 3 && all[1].status == "Cancelled" && all[2].status == "Cancelled";
        },
        30s))
        << f->logs();
    // The log thread writes the line; the cancels can reach TWS first.
    EXPECT_TRUE(vlx_test::eventually([&] { return f->logs().find("(nothing held)") != std::string::npos; }, 10s))
        << f->logs();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(copies().size(), 3u);
    EXPECT_TRUE(account_flat());
    vlx_test::stop(*c);
}

// The EA's position, copied and filled, with the target's log showing the account holding the copy: a flat report
// after this is newer than the fill's booking (on a busy machine the holding report can come well after the fill).
class HeldCopy : public MainRoad {
protected:
    void SetUp() override {
        MainRoad::SetUp();
        c = start_service();
        ea = std::make_unique<sim_ea::terminal>(f->who());
        board(*ea);
        ASSERT_NE(ea->net_deal("AAPL", sim_ea::buy, 0.5, 190.25), 0u);
        ASSERT_TRUE(tws.wait_until([&] { return !copies().empty(); }, 30s)) << f->logs();
        // The fill's last report (its status) is booked, so no later change of the copy's row makes a report
        // after this look older than it; and the account was seen holding the copy.
        const std::string uid = std::to_string(uid_of(copies().front()));
        ASSERT_TRUE(vlx_test::eventually(
            [&] { return row_count("uid=" + uid + " AND status='Filled' AND filled=100") == 1; }, 20s));
        ASSERT_TRUE(vlx_test::eventually([&] { return f->logs().find(k_held) != std::string::npos; }, 20s))
            << f->logs();
        aapl.conId = k_aapl;
    }
    // Waits until the target's log shows the account flat after it showed the copy held.
    void wait_for_flat_report() {
        ASSERT_TRUE(vlx_test::eventually(
            [&] {
                const std::string log = f->logs();
                const auto held = log.find(k_held);
                return held != std::string::npos &&
                       log.find("[POSITIONS] target=1 (DU1234567): flat", held) != std::string::npos;
            },
            20s))
            << f->logs();
    }
    static constexpr const char* k_held = "[POSITIONS] target=1 (DU1234567): AAPL=100.00@";
    std::unique_ptr<vlx_test::running_child> c;
    std::unique_ptr<sim_ea::terminal> ea;
    tws::Contract aapl;
};

// The copy's position is closed by hand at the broker. Once a position report newer than the copy's fill shows the
// account flat, the EA's close sends nothing (it would open a short position) and says so.
TEST_F(HeldCopy, AClosePositionedElsewhereIsNotSentAgain) {
    tws::Order by_hand;
    by_hand.action = "SELL";
    by_hand.orderType = "MKT";
    by_hand.totalQuantity = tws::Decimal(100);
    by_hand.account = k_account;
    ASSERT_NE(tws.enter_manual_order(aapl, by_hand), 0);
    wait_for_flat_report();

    ASSERT_NE(ea->net_deal("AAPL", sim_ea::sell, 0.5, 190.30), 0u);
    ASSERT_TRUE(vlx_test::eventually(
        [&] { return f->logs().find("skipped: account " + std::string(k_account) + " holds 0") != std::string::npos; },
        20s))
        << f->logs();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(copies().size(), 1u);
    EXPECT_TRUE(account_flat());
    vlx_test::stop(*c);
}

// A report that left the broker before the copy's fill reaches the copier after the fill was booked (positions come
// on their own connection) and shows the account flat. The EA's close does not trust it: the positions are asked
// anew, the answer shows the copy held, and the close goes out whole.
TEST_F(HeldCopy, APositionReportOlderThanTheFillDoesNotSkipTheClose) {
    tws.send_position_report(k_account, aapl, 0);
    wait_for_flat_report();

    ASSERT_NE(ea->net_deal("AAPL", sim_ea::sell, 0.5, 190.30), 0u);
    ASSERT_TRUE(tws.wait_until([&] { return copies().size() == 2; }, 30s)) << f->logs();
    EXPECT_EQ(copies().back().order.action, "SELL");
    EXPECT_EQ(copies().back().order.totalQuantity.value(), 100);
    // The log thread writes the line a moment after the send.
    EXPECT_TRUE(vlx_test::eventually(
        [&] {
            return f->logs().find("a position report of account " + std::string(k_account) +
                                  " (0) disagreed with this copier's copies - asked anew, it holds 100") !=
                   std::string::npos;
        },
        10s, 20ms))
        << f->logs();
    EXPECT_TRUE(tws.wait_until([&] { return account_flat(); }, 20s));
    EXPECT_EQ(f->logs().find("nothing of this copy is left to close"), std::string::npos);
    vlx_test::stop(*c);
}

// HeldCopy with a hook on the copier asking simtws for its positions anew: the hook runs before simtws answers.
class HeldCopyRenewed : public HeldCopy {
protected:
    void SetUp() override {
        tws.set_on_frame_read([this](int message_id) {
            constexpr int k_req_positions_multi = 74;
            if (message_id != k_req_positions_multi) return;
            std::function<void()> hook;
            {
                std::lock_guard g(hook_mutex);
                hook.swap(on_renew);
            }
            if (hook) hook();
        });
        HeldCopy::SetUp();
    }
    std::mutex hook_mutex;
    std::function<void()> on_renew;  // runs once, on the next request
};

// The EA's close goes out as a market order that the broker holds; the EA sends that close's message again (a
// message sent twice) while a position report already shows the account flat and the first close's fill is not
// booked yet. The second close asks for the positions anew, and while it waits the first close fills and is booked:
// the answer and the copier's copies agree on flat, and the second close sends nothing (sized from before the wait,
// it would sell the 100 again and leave the account short).
TEST_F(HeldCopyRenewed, ACloseSizedBeforeThePositionsWereAskedAnewIsSizedAgainAfter) {
    tws.set_hold_market_orders(true);
    std::mutex sent_mutex;
    std::vector<std::string> sent;
    ea->on_send([&](const std::string& json) {
        std::lock_guard g(sent_mutex);
        if (json.rfind("{\"msgt\":4,", 0) == 0) sent.push_back(json);
    });
    ASSERT_NE(ea->net_deal("AAPL", sim_ea::sell, 0.5, 190.30), 0u);
    ea->on_send({});
    ASSERT_TRUE(tws.wait_until([&] { return copies().size() == 2; }, 30s)) << f->logs();
    const simtws::SimOrder close = copies().back();
    ASSERT_EQ(close.order.action, "SELL");
    ASSERT_EQ(close.order.totalQuantity.value(), 100);
    tws.send_position_report(k_account, aapl, 0);
    wait_for_flat_report();

    const std::string booked = "uid=" + std::to_string(uid_of(close)) + " AND status='Filled' AND filled=100";
    const auto renewed = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard g(hook_mutex);
        on_renew = [this, close, booked, renewed] {
            tws.fill_order(close.order_id, 190.30, std::nullopt, 7);
            vlx_test::eventually([&] { return row_count(booked) == 1; }, 2s);
            *renewed = true;
        };
    }
    for (const std::string& json : sent) ASSERT_TRUE(ea->send_raw(json));
    ASSERT_TRUE(vlx_test::eventually([&] { return renewed->load(); }, 20s)) << f->logs();
    ASSERT_EQ(row_count(booked), 1) << f->logs();
    ASSERT_TRUE(vlx_test::eventually([&] { return lines_with("asked anew, it holds 0") > 0; }, 20s)) << f->logs();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(copies().size(), 2u) << f->logs();
    EXPECT_TRUE(account_flat());
    vlx_test::stop(*c);
}

}  // namespace

}  // namespace main_road_test
