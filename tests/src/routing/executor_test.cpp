// The executor and the order sending against the real order registry and a real target manager whose target is an
// external one with a scripted backend (its answers and the requests it saw), serviced on the test's thread or on
// the send service's threads.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "LibIBKR/ib_copier_core/PlaceError.h"
#include "LibIBKR/ib_copier_core/ext_target.h"
#include "LibIBKR/ib_copier_core/target_manager.h"
#include "liball/std/log_qv.h"
#include "src/core/evlog.h"
#include "src/core/unmapped_symbols.h"
#include "src/ibutcontract/contract_session.h"
#include "src/ibutcontract/zorb_contract.h"
#include "src/ibutcontract/zorb_contract_map.h"
#include "src/routing/run/app_state_view.h"
#include "src/routing/run/executor.h"
#include "src/globals/zorb_globals.h"
#include "src/routing/links/run_globals.h"
#include "src/routing/records/ignored.h"
#include "src/routing/loadtest/loadtest_switches.h"
#include "src/routing/planner/order_attrs.h"
#include "src/routing/planner/route_planner.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/registry/placing_journal.h"
#include "src/routing/registry/recorded_place.h"
#include "src/routing/run/run_neighbours.h"
#include "src/routing/run/send_clock.h"
#include "src/routing/run/send_service.h"
#include "tests/src/globals/globals_fixture.h"
#include "tests/src/routing/planner_fixture.h"
#include "tests/src/routing/routing_fixture.h"
#include "tests/src/routing/test_source.h"

namespace routing {
namespace {

constexpr int k_target = 4;
constexpr int64_t k_conid = 265598;

class scripted_backend : public zorbex::ext_backend {
public:
    struct sent {
        std::string what;
        long long uid;
        zorbex::order_request req;
    };
    std::mutex m;
    std::vector<sent> seen;
    int place_rc = 0, modify_rc = 0, cancel_rc = 0;
    // Runs on the sending thread as a placement reaches the target.
    std::function<void(const zorbex::order_request&)> before_place;

    void bind(int, zorbex::ext_sink*) override {}
    zorbex::target_state state() const override { return zorbex::target_state::synced; }
    void connect() override {}
    void disconnect() override {}
    int place(long long uid, const zorbex::order_request& r) override {
        if (before_place) before_place(r);
        return note("PLACE", uid, r, place_rc);
    }
    int modify(long long uid, const zorbex::order_request& r) override { return note("MODIFY", uid, r, modify_rc); }
    int cancel(long long uid) override { return note("CANCEL", uid, {}, cancel_rc); }
    int flatten_all() override { return 0; }
    std::vector<zorbex::position_row> positions() const override { return {}; }
    std::vector<zorbex::acct_value> account_values() const override { return {}; }
    std::vector<zorbex::order_event> open_orders() const override { return {}; }
    std::vector<std::string> accounts() const override { return {"DU1"}; }
    double net_liquidation() const override { return 0; }

    std::vector<sent> all() {
        std::lock_guard<std::mutex> g(m);
        return seen;
    }

private:
    int note(const char* what, long long uid, const zorbex::order_request& r, int rc) {
        std::lock_guard<std::mutex> g(m);
        seen.push_back({what, uid, r});
        return rc;
    }
};

class Executor : public vlx_test::app_fixture {
protected:
    void SetUp() override {
        app_fixture::SetUp();
        ASSERT_TRUE(registry().open(file("orders.db")));
        ASSERT_TRUE(ignored_open(file("ignored.db")));
        map = std::make_shared<zorb_contract_map>(nullptr);
        contract_session::install_contract_map(map);
        auto ib = std::make_shared<qv_ib_contract>(static_cast<int32_t>(k_conid));
        ib->mintick(0.01);
        ib->symbol = "AAPL";
        ib->local_symbol = "AAPL";
        ib->currency = "USD";
        ib->sec_type("STK");
        ASSERT_TRUE(map->update_contract(std::make_shared<zorb_contract>(ib, nullptr)));
        tm.set_uid_block(5000, 9000, nullptr, 0, 0);
        ASSERT_TRUE(tm.add_ext_target(k_target, backend));
        run_neighbours wiring;
        wiring.manager = &tm;
        wiring.order_gate = [this](int) { return can_trade.load(); };
        wiring.openings_stopped = [this](int target_id) { return target_id == k_target && protection_hit.load(); };
        install_run_neighbours(std::move(wiring));
        source.log = std::make_shared<qv_log>(gtstring<char>(file("source.log")), false, 0, 0x20, 6);
        exec = std::make_unique<executor>(&source);
    }
    void TearDown() override {
        exec.reset();
        remove_run_neighbours();
        contract_session::install_contract_map(nullptr);
        std::vector<ignored_row> rows;
        ignored_all(rows);
        for (const auto& r : rows) ignore_clear(r.source_id, r.ticket);
        std::string symbol;
        while (unmapped_symbol_next(symbol)) {
        }
        ignored_close();
        registry().close();
        app_fixture::TearDown();
    }

    command cmd(uint64_t ticket, order_role role = order_role::entry, command_kind kind = command_kind::place,
                int qty = 10) {
        command c;
        c.kind = kind;
        c.key = order_key{k_target, ticket_id{ticket, role}};
        c.conid = k_conid;
        c.is_buy = role == order_role::entry;
        c.qty = qty;
        c.order_type = role == order_role::stop_loss ? otype::stp : otype::lmt;
        c.lmt = 101.2347;
        c.stp = role == order_role::stop_loss ? 99.996 : 0;
        c.posid = ticket;
        c.why = "test";
        return c;
    }
    zorbex_route connector() {
        zorbex_route r;
        r.source_uid = source.mtinstance_hash_signed();
        r.target_id = k_target;
        r.enabled = true;
        return r;
    }
    // Submits and services the target's queue on this thread.
    int send(const std::vector<command>& commands, zorbex_route route = {}) {
        if (route.target_id == 0) route = connector();
        exec->submit(std::vector<command>(commands), {route}, qv_mfc_str("AAPL"), k_conid);
        return exec->service(k_target, exec->queue_of(k_target));
    }
    std::string log_text() {
        source.log->close_log();
        return vlx_test::read_text(file("source.log"));
    }
    int count(const std::string& part) {
        const std::string t = log_text();
        int n = 0;
        for (size_t at = t.find(part); at != std::string::npos; at = t.find(part, at + 1)) ++n;
        return n;
    }

    std::shared_ptr<zorb_contract_map> map;
    zorbex::target_manager tm;
    std::shared_ptr<scripted_backend> backend = std::make_shared<scripted_backend>();
    std::atomic<bool> can_trade{true};
    // The target's account protection has triggered.
    std::atomic<bool> protection_hit{false};
    testing::test_source source;
    std::unique_ptr<executor> exec;
};

TEST_F(Executor, PlacesWithTheContractAndBooksTheSentOrder) {
    ASSERT_EQ(send({cmd(11)}), 1);
    const auto seen = backend->all();
    ASSERT_EQ(seen.size(), 1u);
    const auto& r = seen[0].req;
    EXPECT_EQ(seen[0].what, "PLACE");
    EXPECT_EQ(r.con_id, k_conid);
    EXPECT_EQ(r.symbol, "AAPL");
    EXPECT_EQ(r.sec_type, "STK");
    EXPECT_EQ(r.action, "BUY");
    EXPECT_EQ(r.order_type, "LMT");
    EXPECT_DOUBLE_EQ(r.lmt_price, 101.23);  // rounded to the tick
    EXPECT_EQ(r.quantity, 10);
    EXPECT_EQ(r.source_id, static_cast<int64_t>(source.raw_hash));
    EXPECT_EQ(r.ticket, 11);
    EXPECT_EQ(r.role, "entry");
    EXPECT_EQ(r.custom, "{\"k\":1}");
    EXPECT_TRUE(r.oca_group.empty());

    order_row row;
    ASSERT_TRUE(registry().find(k_target, 11, "entry", row));
    EXPECT_EQ(row.uid, seen[0].uid);
    EXPECT_EQ(row.status, "PendingSubmit");
    EXPECT_EQ(row.source_id, static_cast<int64_t>(source.raw_hash));
    EXPECT_DOUBLE_EQ(row.lmt, 101.23);

    // The same ticket and role again: a modification of the live order, whatever the command says.
    ASSERT_EQ(send({cmd(11)}), 1);
    EXPECT_EQ(backend->all().back().what, "MODIFY");
    EXPECT_EQ(backend->all().back().uid, seen[0].uid);
    // A PLACE of size 0 is not sent even though the book holds the row; a MODIFY of size 0 is.
    ASSERT_EQ(send({cmd(11, order_role::entry, command_kind::place, 0)}), 1);
    EXPECT_EQ(backend->all().size(), 2u);
    EXPECT_EQ(count("[EXEC] 11 target=4: size 0 and no existing order - not sent (test)"), 1);
    ASSERT_EQ(send({cmd(11, order_role::entry, command_kind::modify, 0)}), 1);
    EXPECT_EQ(backend->all().size(), 3u);

    // A MetaTrader target's command carries its symbol and goes out as planned, without a contract.
    command mt = cmd(12);
    mt.symbol = "EURUSD.m";
    mt.conid = -77;
    ASSERT_EQ(send({mt}), 1);
    const auto m = backend->all().back().req;
    EXPECT_EQ(m.sec_type, "MT");
    EXPECT_EQ(m.symbol, "EURUSD.m");
    EXPECT_EQ(m.con_id, -77);
    EXPECT_DOUBLE_EQ(m.lmt_price, 101.2347);
    EXPECT_TRUE(m.tif.empty());

    // Whether it opens exposure goes with the order, so that a stop can withhold it while it waits unsent.
    EXPECT_FALSE(r.opens);
    command opening = cmd(13);
    opening.opens = true;
    ASSERT_EQ(send({opening}), 1);
    EXPECT_TRUE(backend->all().back().req.opens);
}

TEST_F(Executor, ProtectiveOrdersCarryTheirOcaGroupOrTheirParent) {
    ASSERT_EQ(send({cmd(21)}), 1);  // the entry the stop protects, working
    command stop = cmd(21, order_role::stop_loss);
    stop.tif = "GTD";
    ASSERT_EQ(send({stop}), 1);
    auto r = backend->all().back().req;
    EXPECT_EQ(r.oca_group, "oca_t21_5012345_5");
    EXPECT_EQ(r.oca_type, 2);
    EXPECT_EQ(r.parent_uid, 0);
    EXPECT_EQ(r.tif, "GTC");
    EXPECT_DOUBLE_EQ(r.aux_price, 100.0);
    EXPECT_EQ(r.custom, "{\"k\":6}");

    ASSERT_EQ(send({cmd(22)}), 1);
    const long long parent = backend->all().back().uid;
    command attached = cmd(22, order_role::take_profit);
    attached.has_parent = true;
    attached.parent = ticket_id{22, order_role::entry};
    ASSERT_EQ(send({attached}), 1);
    r = backend->all().back().req;
    EXPECT_EQ(r.parent_uid, parent);
    EXPECT_TRUE(r.oca_group.empty());
    EXPECT_EQ(r.custom, "{\"k\":5}");
}

// A contract that knows no tick sends every price as planned: rounded to a whole unit, a stop would trigger at
// once and a target fill at once.
TEST_F(Executor, PricesOfAContractWithoutTickGoOutAsPlanned) {
    constexpr int64_t k_eur = 12087792;
    auto ib = std::make_shared<qv_ib_contract>(static_cast<int32_t>(k_eur));
    ib->symbol = "EUR";
    ib->local_symbol = "EUR.USD";
    ib->currency = "USD";
    ib->sec_type("CASH");
    ASSERT_TRUE(map->update_contract(std::make_shared<zorb_contract>(ib, nullptr)));
    command entry = cmd(31);
    entry.conid = k_eur;
    entry.lmt = 1.08523;
    command stop = cmd(31, order_role::stop_loss);
    stop.conid = k_eur;
    stop.lmt = 0;
    stop.stp = 1.08;
    ASSERT_EQ(send({entry, stop}), 2);
    const auto seen = backend->all();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].req.con_id, k_eur);
    EXPECT_DOUBLE_EQ(seen[0].req.lmt_price, 1.08523);
    EXPECT_DOUBLE_EQ(seen[1].req.aux_price, 1.08);
    order_row row;
    ASSERT_TRUE(registry().find(k_target, 31, "entry", row));
    EXPECT_DOUBLE_EQ(row.lmt, 1.08523);
}

TEST_F(Executor, ConnectorAllocations) {
    struct alloc_case {
        int type;
        const char* name;
        const char* method;
        double pct;
        const char *group, *want_method, *want_pct, *account;
    };
    const alloc_case cases[] = {
        {1, "Growth", "", 25, "Growth", "NetLiq", "", ""},
        {1, "Growth", "pctchange", 25, "Growth", "pctchange", "25", ""},
        {0, "U123", "", 0, "", "", "", "U123"},
        {1, "", "", 0, "", "", "", ""},
    };
    uint64_t ticket = 30;
    for (const auto& c : cases) {
        zorbex_route route = connector();
        route.alloc_type = c.type;
        route.alloc_name = c.name;
        route.alloc_method = c.method;
        route.alloc_pct = c.pct;
        ASSERT_EQ(send({cmd(++ticket)}, route), 1);
        const auto r = backend->all().back().req;
        EXPECT_EQ(r.fa_group, c.group) << c.name;
        EXPECT_EQ(r.fa_method, c.want_method) << c.name;
        EXPECT_EQ(r.fa_percentage, c.want_pct) << c.name;
        EXPECT_EQ(r.account, c.account) << c.name;
    }
}

TEST(OrderAttrs, TimeInForceAndOutsideHours) {
    struct attrs_case {
        bool protective, found;
        const char* def_tif;
        bool def_rth;
        const char* contract_tif;
        const char* cmd_tif;
        int cmd_rth;
        const char* tif;
        bool rth;
    };
    const attrs_case cases[] = {
        {true, true, "DAY", false, "DAY", "GTD", 1, "GTC", false},
        {true, false, "", false, "DAY", "", 1, "GTC", true},
        {true, false, "", false, "DAY", "IOC", -1, "IOC", false},
        {false, true, "DAY", true, "GTC", "IOC", 0, "DAY", true},
        {false, true, "", true, "GTC", "", 0, "GTC", true},
        {false, false, "", false, "GTC", "", 1, "GTC", true},
        {false, false, "", false, "GTC", "FOK", -1, "FOK", false},
    };
    for (const auto& c : cases) {
        const order_attrs a =
            choose_order_attrs(c.protective, c.found, c.def_tif, c.def_rth, c.contract_tif, c.cmd_tif, c.cmd_rth);
        EXPECT_EQ(a.tif, c.tif) << c.cmd_tif;
        EXPECT_EQ(a.outside_rth, c.rth) << c.cmd_tif;
    }
}

TEST_F(Executor, RefusalsAndCancels) {
    backend->place_rc = -6;
    ASSERT_EQ(send({cmd(41)}), 1);
    order_row row;
    ASSERT_TRUE(registry().find(k_target, 41, "entry", row));
    EXPECT_LT(row.uid, 0);  // still only planned
    EXPECT_EQ(count("[EXEC] PLACE 41 target=4 REFUSED rc=-6 (test) - not sent"), 1);
    backend->place_rc = 0;

    ASSERT_EQ(send({cmd(42)}), 1);
    ASSERT_TRUE(registry().find(k_target, 42, "entry", row));
    backend->cancel_rc = -20;
    can_trade = false;
    // The target cannot trade: the cancel is held with its queue; once it can again, -20 closes the row.
    EXPECT_EQ(send({cmd(42, order_role::entry, command_kind::cancel)}), 0);
    can_trade = true;
    ASSERT_EQ(exec->service(k_target, exec->queue_of(k_target)), 1);
    EXPECT_EQ(count("the broker does not hold this order - nothing to withdraw, the order book row is closed"), 1);
    EXPECT_TRUE(registry().is_settled(row.uid));

    backend->cancel_rc = -9;
    ASSERT_EQ(send({cmd(43)}), 1);
    ASSERT_EQ(send({cmd(43, order_role::entry, command_kind::cancel)}), 1);
    EXPECT_EQ(count("[EXEC] CANCEL 43 target=4 uid="), 1);
    EXPECT_EQ(count("REFUSED rc=-9"), 1);
    // A cancel of an order the book does not hold does nothing.
    const size_t before = backend->all().size();
    ASSERT_EQ(send({cmd(44, order_role::stop_loss, command_kind::cancel)}), 1);
    EXPECT_EQ(backend->all().size(), before);
}

// A MetaTrader target whose terminal took no line (its connection went, its close not yet through) answers -3: no
// terminal had the command, the broker refused nothing. The command stays first in the queue, which stops, and goes
// out once the terminal is back: the placement under a new uid booked once, the modification and the cancel again.
TEST_F(Executor, ACommandNoTerminalTookIsHeldAndSentOnceTheTerminalIsBack) {
    ASSERT_EQ(send({cmd(91), cmd(93)}), 2);
    order_row working;
    ASSERT_TRUE(registry().find(k_target, 91, "entry", working));
    backend->place_rc = backend->modify_rc = backend->cancel_rc = -3;
    const size_t before = backend->all().size();
    EXPECT_EQ(send({cmd(92), cmd(93, order_role::entry, command_kind::place, 20),
                    cmd(91, order_role::entry, command_kind::cancel)}),
              0);
    ASSERT_EQ(backend->all().size(), before + 1);
    EXPECT_EQ(exec->pending(), 3);
    // Each of the three first in the queue in turn: not taken, it stays there.
    for (auto* rc : {&backend->place_rc, &backend->modify_rc}) {
        EXPECT_EQ(exec->service(k_target, exec->queue_of(k_target)), 0);
        *rc = 0;
        EXPECT_EQ(exec->service(k_target, exec->queue_of(k_target)), 1);
    }
    EXPECT_EQ(exec->service(k_target, exec->queue_of(k_target)), 0);
    // The terminal gone, the queue is held; back, the cancel goes.
    can_trade = false;
    EXPECT_EQ(exec->service(k_target, exec->queue_of(k_target)), 0);
    backend->cancel_rc = 0;
    can_trade = true;
    EXPECT_EQ(exec->service(k_target, exec->queue_of(k_target)), 1);
    EXPECT_EQ(exec->pending(), 0);

    std::vector<std::string> seen;
    std::vector<long long> placements;
    const auto all = backend->all();
    for (size_t i = before; i < all.size(); ++i) {
        const auto& s = all[i];
        seen.push_back(s.what + " " + std::to_string(s.what == "CANCEL" ? s.uid : s.req.ticket));
        if (s.what == "PLACE") placements.push_back(s.uid);
    }
    const std::string cancel = "CANCEL " + std::to_string(working.uid);
    EXPECT_EQ(seen, (std::vector<std::string>{"PLACE 92", "PLACE 92", "PLACE 92", "MODIFY 93", "MODIFY 93",
                                              "MODIFY 93", cancel, cancel, cancel}));
    EXPECT_EQ(count("REFUSED rc=-3"), 0);
    EXPECT_EQ(count("no terminal took it - held in the queue until the terminal is back (test)"), 6);

    // Each placement not taken went under a uid of its own, withdrawn again.
    ASSERT_EQ(placements.size(), 3u);
    order_row placed, gone;
    ASSERT_TRUE(registry().find(k_target, 92, "entry", placed));
    EXPECT_EQ(placed.uid, placements.back());
    EXPECT_EQ(placed.status, "PendingSubmit");
    for (const long long uid : {placements[0], placements[1]}) {
        EXPECT_NE(uid, placed.uid);
        EXPECT_FALSE(registry().find_uid(uid, gone)) << uid;
    }
    registry().flush();
    vlx_test::raw_db raw(file("orders.db"));
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM orders WHERE ticket=92"), 1);
    EXPECT_EQ(raw.integer("SELECT uid FROM orders WHERE ticket=92"), placed.uid);
}

TEST_F(Executor, ACancelWhoseContractLeftTheStoreIsStillSent) {
    ASSERT_EQ(send({cmd(51)}), 1);
    map->rem_contract(static_cast<int32_t>(k_conid));
    ASSERT_EQ(send({cmd(51, order_role::entry, command_kind::cancel)}), 1);
    EXPECT_EQ(backend->all().back().what, "CANCEL");
    // Anything else without its contract is dropped and noted.
    ASSERT_EQ(send({cmd(52)}), 1);
    EXPECT_EQ(backend->all().back().what, "CANCEL");
    EXPECT_EQ(count("[EXEC] 52: symbol AAPL is not mapped any more - command dropped"), 1);
    std::vector<ignored_row> rows;
    ignored_all(rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].reason, contract_unknown);
    EXPECT_EQ(rows[0].source_id, source.mtinstance_hash_signed());
}

TEST_F(Executor, AHeldTargetKeepsItsQueueAndSendsItInOrderLater) {
    can_trade = false;
    std::vector<command> ten;
    for (uint64_t t = 61; t <= 70; ++t) ten.push_back(cmd(t));
    EXPECT_EQ(send(ten), 0);
    EXPECT_EQ(exec->service(k_target, exec->queue_of(k_target)), 0);
    EXPECT_EQ(count("[EXEC] target 4 cannot trade - 10 command(s) held in ITS queue"), 1);
    EXPECT_TRUE(backend->all().empty());
    can_trade = true;
    EXPECT_EQ(exec->service(k_target, exec->queue_of(k_target)), 10);
    EXPECT_EQ(count("[EXEC] target 4 can trade again - sending 10 held command(s)"), 1);
    const auto seen = backend->all();
    ASSERT_EQ(seen.size(), 10u);
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].req.ticket, static_cast<int64_t>(61 + i));

    // A Signal API source's opening is refused, not held, and its leg with it; its close waits for the target
    // like any source's (the client was told it went).
    source.kind = routed_source::signal_api;
    can_trade = false;
    command opening = cmd(71);
    opening.opens = true;
    const command leg = cmd(71, order_role::stop_loss);
    const command close = cmd(60, order_role::exit, command_kind::place, 7);
    exec->submit({opening, leg, close}, {connector()}, qv_mfc_str("AAPL"), k_conid);
    EXPECT_EQ(exec->pending(), 1);
    order_row row;
    EXPECT_FALSE(registry().find(k_target, 71, "entry", row));
    can_trade = true;
    EXPECT_EQ(exec->service(k_target, exec->queue_of(k_target)), 1);
    ASSERT_EQ(backend->all().size(), 11u);
    EXPECT_EQ(backend->all().back().req.ticket, 60);
}

// A Signal API source's change of a copy still resting at its target waits for the target like a close: refused
// as an opening, the copy kept working at the terms the client had changed. A new order is refused as before.
TEST_F(Executor, ASignalChangeOfAWorkingCopyWaitsForItsTarget) {
    ASSERT_EQ(send({cmd(81)}), 1);
    source.kind = routed_source::signal_api;
    can_trade = false;
    command change = cmd(81, order_role::entry, command_kind::modify);
    change.opens = true;  // as a pending order's change is planned
    change.lmt = 100.5;
    command fresh = cmd(82);
    fresh.opens = true;
    exec->submit({change, fresh}, {connector()}, qv_mfc_str("AAPL"), k_conid);
    EXPECT_EQ(exec->pending(), 1);
    can_trade = true;
    EXPECT_EQ(exec->service(k_target, exec->queue_of(k_target)), 1);
    const auto seen = backend->all();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].what, "MODIFY");
    EXPECT_EQ(seen[1].uid, seen[0].uid);
    EXPECT_DOUBLE_EQ(seen[1].req.lmt_price, 100.5);
    order_row row;
    EXPECT_FALSE(registry().find(k_target, 82, "entry", row));
}

// The emergency stop takes the entries a target that cannot trade holds out of its queue: they never leave when it
// can trade again. Its exits, partial closes and cancels stay.
TEST_F(Executor, DroppedQueuedEntriesNeverLeaveAndExitsStay) {
    can_trade = false;
    command entry = cmd(72);
    entry.opens = true;
    command exit = cmd(73, order_role::exit, command_kind::place, 7);
    command cancel = cmd(74, order_role::entry, command_kind::cancel);
    command partial_close = cmd(75);  // an entry-role order that reduces a position
    // The entry's legs: they open nothing themselves, but without their entry they would open a position: the one
    // to be attached to it, and the one that protects its position without naming a parent.
    command leg = cmd(72, order_role::stop_loss);
    leg.has_parent = true;
    leg.parent = ticket_id{72, order_role::entry};
    command lone_leg = cmd(72, order_role::take_profit);
    // The leg of another position, held before: it stays, and protects the copy that position holds.
    order_row held = vlx_test::copy_row(6079, k_target, static_cast<int64_t>(source.raw_hash), 79);
    held.conid = k_conid;
    ASSERT_TRUE(registry().record_sent(held));
    ASSERT_EQ(registry().on_fill({k_target, "f79", 6079, 10, 100, ""}), report_outcome::booked);
    command other_leg = cmd(79, order_role::stop_loss);
    EXPECT_EQ(send({entry, leg, lone_leg, exit, cancel, partial_close, other_leg}), 0);
    EXPECT_EQ(exec->pending(), 7);
    EXPECT_EQ(send_service::get().drop_queued_openings(), 3);
    EXPECT_EQ(exec->pending(), 4);
    EXPECT_EQ(count("held in the queue - DROPPED by the emergency stop"), 3);
    registry().flush();
    vlx_test::raw_db raw(file("orders.db"));
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM orders WHERE ticket=72"), 0) << "its recorded row is withdrawn";
    can_trade = true;
    exec->service(k_target, exec->queue_of(k_target));
    for (const auto& sent : backend->all()) EXPECT_NE(sent.req.ticket, 72);
    EXPECT_EQ(backend->all().size(), 3u);  // the exit, the partial close and the other leg; the cancel finds no order
}

// An opening the operator switched off before it left (its connector, its target or its source), or whose target's
// account protection triggered before it left, does not go out later: not when its target, unable to trade, held it
// in its queue, nor when its row was recorded at submission; its row is withdrawn, and its leg stays unsent with it.
// The exit queued with them goes out.
TEST_F(Executor, AnOpeningSwitchedOffBeforeItLeftNeverLeavesAndItsExitDoes) {
    vlx_test::memory_config config;
    zorb_globals state(std::shared_ptr<globals_config>(&config, [](globals_config*) {}), nullptr);
    contract_session::install_contract_map(map);  // the global state installed a map of its own
    const auto target = std::make_shared<zorbex_target>();
    target->target_id = k_target;
    target->enabled = true;
    state.change_targets([&](std::vector<zorb_globals::target_ptr>& v) { v = {target}; });
    set_run_globals(&state);
    struct unset {
        ~unset() { set_run_globals(nullptr); }
    } const unset_after;
    const auto route_enabled = [&](bool on) {
        state.change_routes([&](std::vector<zorbex_route>& v) {
            v = {connector()};
            v.front().enabled = on;
        });
    };
    const struct {
        const char* off;
        std::function<void(bool)> switch_on;
    } cases[] = {
        {"its connector is switched off", route_enabled},
        {"its target is switched off", [&](bool on) { target->enabled = on; }},
        {"its source is switched off", [&](bool on) { source.on = on; }},
        {"its target's account protection has triggered", [&](bool on) { protection_hit = !on; }},
    };
    uint64_t ticket = 80;
    for (const auto& c : cases)
        for (const bool held : {true, false}) {
            const std::string what = std::string(c.off) + (held ? ", held" : ", recorded");
            route_enabled(true);
            for (const auto& other : cases) other.switch_on(true);
            can_trade = !held;
            const size_t sent_before = backend->all().size();
            command entry = cmd(ticket);
            entry.opens = true;
            command leg = cmd(ticket, order_role::stop_loss);
            leg.has_parent = true;
            leg.parent = entry.key.id;
            // An IB target's leg over the source's book names no parent: it stays behind with its entry too.
            const command lone_leg = cmd(ticket, order_role::take_profit);
            const command exit = cmd(ticket + 1, order_role::exit, command_kind::place, 7);
            exec->submit({entry, leg, lone_leg, exit}, {connector()}, qv_mfc_str("AAPL"), k_conid);
            c.switch_on(false);
            can_trade = true;
            EXPECT_EQ(exec->service(k_target, exec->queue_of(k_target)), 4) << what;
            EXPECT_EQ(exec->pending(), 0) << what;
            const auto seen = backend->all();
            ASSERT_EQ(seen.size(), sent_before + 1) << what;
            EXPECT_EQ(seen.back().req.ticket, static_cast<int64_t>(ticket + 1)) << what;
            EXPECT_EQ(count("[EXEC] " + std::to_string(ticket) + " target=4: " + c.off +
                            " - DROPPED, not sent (test)"),
                      1)
                << what;
            EXPECT_EQ(count("[EXEC] " + std::to_string(ticket) + "_s target=4: its parent order was never placed"), 1)
                << what;
            EXPECT_EQ(count("[EXEC] " + std::to_string(ticket) + "_t target=4: " + c.off + " - DROPPED, not sent"), 1)
                << what;
            registry().flush();
            vlx_test::raw_db raw(file("orders.db"));
            EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM orders WHERE ticket=" + std::to_string(ticket)), 0) << what;
            EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM orders WHERE ticket=" + std::to_string(ticket + 1)), 1)
                << what;
            ticket += 2;
        }
}

// While a target's account protection stands triggered, its working copies are still changed and cancelled, and a
// change of a pending entry that works there goes out; a new entry does not. Armed again, the next entry goes out.
TEST_F(Executor, ATriggeredProtectionStopsNewOpeningsOnlyAndUntilItIsArmedAgain) {
    command resting = cmd(91);
    resting.opens = true;
    ASSERT_EQ(send({resting}), 1);
    protection_hit = true;
    command change = cmd(91, order_role::entry, command_kind::modify);
    change.opens = true;  // as a pending order's change is planned
    change.lmt = 100.5;
    command fresh = cmd(92);
    fresh.opens = true;
    const command cancel = cmd(91, order_role::entry, command_kind::cancel);
    EXPECT_EQ(send({change, fresh, cancel}), 3);
    auto seen = backend->all();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].what, "MODIFY");
    EXPECT_EQ(seen[2].what, "CANCEL");
    EXPECT_EQ(count("[EXEC] 92 target=4: its target's account protection has triggered - DROPPED, not sent (test)"),
              1);
    order_row row;
    EXPECT_FALSE(registry().find(k_target, 92, "entry", row) && row.uid > 0);

    protection_hit = false;
    command next = cmd(93);
    next.opens = true;
    EXPECT_EQ(send({next}), 1);
    seen = backend->all();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3].what, "PLACE");
    EXPECT_EQ(seen[3].req.ticket, 93);
}

// A leg to be attached to an entry that was never placed (dropped before it left, or refused) is not sent: without
// its parent it would work alone and open a position.
TEST_F(Executor, ALegWhoseEntryWasNeverPlacedIsNotSent) {
    // The entry only planned: its command went (a stop took it) before it was sent.
    order_row planned;
    planned.target_id = k_target;
    planned.ticket = 76;
    planned.role = "entry";
    planned.action = "BUY";
    registry().reserve(planned);
    for (const uint64_t ticket : {76, 77}) {  // 77: not even planned
        command leg = cmd(ticket, order_role::take_profit);
        leg.is_buy = false;
        leg.has_parent = true;
        leg.parent = ticket_id{ticket, order_role::entry};
        ASSERT_EQ(send({leg}), 1) << ticket;
        EXPECT_EQ(count("[EXEC] " + std::to_string(ticket) +
                        "_t target=4: its parent order was never placed - not sent (test)"),
                  1);
        order_row row;
        EXPECT_FALSE(registry().find(k_target, static_cast<int64_t>(ticket), "takeprofit", row) && row.uid > 0);
    }
    EXPECT_TRUE(backend->all().empty());
    registry().flush();
    vlx_test::raw_db raw(file("orders.db"));
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM orders WHERE ticket IN (76, 77)"), 0) << "no row is left recorded";
}

// A leg that names no parent (an IB target's legs over the source's book) is not placed anew while its entry does not
// work and its position holds nothing: the broker refused that entry, and alone the leg would open a position when
// it fires. Queued behind its entry in one event, it goes out behind it; over a position that holds a net it goes
// out, and so it does as the net position's leg over what the source's other copies hold in the contract.
TEST_F(Executor, ALegWithoutParentIsNotPlacedOverAPositionThatHoldsNothing) {
    const auto opening = [&](uint64_t ticket) {
        command c = cmd(ticket);
        c.opens = true;
        return c;
    };
    const auto legs_of = [&](uint64_t ticket) {
        std::vector<command> legs{cmd(ticket, order_role::stop_loss), cmd(ticket, order_role::take_profit)};
        for (command& leg : legs) leg.is_buy = false;
        return legs;
    };
    const auto legs_sent = [&](uint64_t ticket) {
        int n = 0;
        for (const auto& s : backend->all())
            if (s.what == "PLACE" && s.req.ticket == static_cast<int64_t>(ticket) && s.req.role != "entry") ++n;
        return n;
    };
    const auto not_sent = [&](uint64_t ticket) {
        return count("[EXEC] " + std::to_string(ticket) + "_s target=4: its entry does not work and its position " +
                     "holds nothing - not sent (test)") +
               count("[EXEC] " + std::to_string(ticket) + "_t target=4: its entry does not work and its position " +
                     "holds nothing - not sent (test)");
    };
    const auto entry_uid = [&](uint64_t ticket) {
        order_row row;
        return registry().find(k_target, static_cast<int64_t>(ticket), "entry", row) ? row.uid : 0;
    };
    const auto with_entry = [&](uint64_t ticket) {
        std::vector<command> all{opening(ticket)};
        for (const command& leg : legs_of(ticket)) all.push_back(leg);
        return all;
    };

    // An open with its legs in one event: the entry goes first, the legs behind it while it works.
    ASSERT_EQ(send(with_entry(131)), 3);
    EXPECT_EQ(legs_sent(131), 2);

    // The entry refused at once: its legs stay behind.
    backend->before_place = [&](const zorbex::order_request& r) { backend->place_rc = r.role == "entry" ? -6 : 0; };
    ASSERT_EQ(send(with_entry(132)), 3);
    backend->before_place = nullptr;
    backend->place_rc = 0;
    EXPECT_EQ(legs_sent(132), 0);
    EXPECT_EQ(not_sent(132), 2);

    // The entry went out and the broker refused it later, unfilled: the legs of a later event stay behind.
    ASSERT_EQ(send({opening(133)}), 1);
    registry().on_open_order({k_target, entry_uid(133), "Inactive", 0, 10});
    ASSERT_EQ(send(legs_of(133)), 2);
    EXPECT_EQ(legs_sent(133), 0);
    EXPECT_EQ(not_sent(133), 2);

    // The entry filled: its position holds, the legs go out.
    ASSERT_EQ(send({opening(134)}), 1);
    registry().on_open_order({k_target, entry_uid(134), "Filled", 10, 0});
    ASSERT_EQ(send(legs_of(134)), 2);
    EXPECT_EQ(legs_sent(134), 2);

    // The net position's carrier, whose own entry was refused, over the net that the copies of 131 and 134 hold:
    // its legs go out. Over nothing of their side (a buy leg over that long net) they do not.
    backend->place_rc = -6;
    ASSERT_EQ(send({opening(135)}), 1);
    ASSERT_EQ(send({opening(136)}), 1);
    backend->place_rc = 0;
    registry().on_open_order({k_target, entry_uid(131), "Filled", 10, 0});
    ASSERT_EQ(send(legs_of(135)), 2);
    EXPECT_EQ(legs_sent(135), 2);
    std::vector<command> buy_legs = legs_of(136);
    for (command& leg : buy_legs) leg.is_buy = true;
    ASSERT_EQ(send(buy_legs), 2);
    EXPECT_EQ(legs_sent(136), 0);
    EXPECT_EQ(not_sent(136), 2);
}

// A deleted target's queued commands, whatever they are, leave its queue; another target's stay.
TEST_F(Executor, ADeletedTargetsQueuedCommandsAreAllDropped) {
    can_trade = false;
    command other = cmd(78);
    other.key.target = k_target + 1;
    zorbex_route to_other = connector();
    to_other.target_id = k_target + 1;
    exec->submit({cmd(76), cmd(77, order_role::exit, command_kind::place, 7), other}, {connector(), to_other},
                 qv_mfc_str("AAPL"), k_conid);
    EXPECT_EQ(exec->pending(), 3);
    EXPECT_EQ(send_service::get().drop_queued_of(k_target), 2);
    EXPECT_EQ(exec->pending(), 1);
    EXPECT_EQ(count("held in the queue - DROPPED since its target was deleted"), 2);
    can_trade = true;
    EXPECT_EQ(exec->service(k_target, exec->queue_of(k_target)), 0);
    EXPECT_TRUE(backend->all().empty());
}

TEST_F(Executor, SubmitRefusesCommandsWithoutTargetTicketOrConnector) {
    command no_ticket = cmd(0);
    command no_route = cmd(81);
    no_route.key.target = 9;
    exec->submit({no_ticket, no_route}, {connector(), connector()}, qv_mfc_str("AAPL"), k_conid);
    EXPECT_EQ(exec->pending(), 0);
    EXPECT_EQ(count("[EXEC] refused a command without a connection (test) - there is no fallback target"), 1);
    EXPECT_EQ(count("[EXEC] command for target 9 has no route (test) - dropped"), 1);
}

TEST_F(Executor, ClosesAreSizedFromWhatTheCopierHolds) {
    // A filled sell of 3 for position 90 at the target.
    order_row sold = vlx_test::copy_row(6001, k_target, static_cast<int64_t>(source.raw_hash), 90, "entry", "SELL");
    sold.conid = k_conid;
    sold.osize = 3;
    ASSERT_TRUE(registry().record_sent(sold));
    fill_report f{k_target, "f90", 6001, 3, 100, ""};
    ASSERT_EQ(registry().on_fill(f), report_outcome::booked);

    command close = cmd(90, order_role::exit, command_kind::place, 7);
    close.order_type = otype::mkt;
    close.close_lookup = true;
    close.lookup_positions = {90};
    ASSERT_EQ(send({close}), 1);
    const auto r = backend->all().back().req;
    EXPECT_EQ(r.action, "BUY");
    EXPECT_EQ(r.quantity, 3);
    EXPECT_EQ(r.role, "exit");
    EXPECT_EQ(r.custom, "{\"k\":3}");
    EXPECT_EQ(source.closed, std::vector<uint64_t>{90});
    EXPECT_EQ(count("[EXEC] close pos=90 target=4: size 7 -> 3 after the cancels settled"), 1);

    close.key.id.ticket = close.posid = 91;
    close.lookup_positions = {91};
    const size_t before = backend->all().size();
    ASSERT_EQ(send({close}), 1);
    EXPECT_EQ(backend->all().size(), before);
    EXPECT_EQ(count("[EXEC] close pos=91 target=4 skipped: nothing filled on this connection"), 1);
}

// An IBKR source order's executions as the planner plans their copies against the registry and the send sizes them:
// the copy ends with the order's whole fill, whether the copy of the execution before still works when the next
// comes, or works when it is planned and is done by the time it is sent.
TEST_F(Executor, TheCopiesOfAnOrdersExecutionsEndWithItsWholeFill) {
    const route shares = testing::route_to(k_target, true, 1);
    const auto planned = [&](uint64_t perm, double lots, double so_far) {
        mt_event e = testing::event_of(event_kind::open, perm, true, lots, lots);
        e.order_filled = so_far;
        e.ib_mkt_phase = 2;
        const app_state_view view(&source);
        return plan(e, {shares}, view, {});
    };
    ASSERT_EQ(send(planned(81, 30, 30)), 1);
    const auto first = backend->all().back();
    ASSERT_EQ(first.what, "PLACE");
    EXPECT_EQ(first.req.quantity, 30);
    ASSERT_EQ(send(planned(81, 70, 100)), 1);  // the copy of the 30 is still pending at the target
    EXPECT_EQ(backend->all().back().what, "MODIFY");
    EXPECT_EQ(backend->all().back().uid, first.uid);
    EXPECT_EQ(backend->all().back().req.quantity, 100);

    ASSERT_EQ(send(planned(82, 30, 30)), 1);
    const long long uid = backend->all().back().uid;
    const auto rest = planned(82, 70, 100);  // planned while the copy of the 30 works
    ASSERT_EQ(registry().on_fill({k_target, "x82", uid, 30, 100, ""}), report_outcome::booked);
    registry().on_open_order({k_target, uid, "Filled", 30, 0});
    ASSERT_EQ(send(rest), 1);
    EXPECT_EQ(backend->all().back().what, "PLACE");
    EXPECT_NE(backend->all().back().uid, uid);
    EXPECT_EQ(backend->all().back().req.quantity, 70);
    EXPECT_EQ(count("[EXEC] 82 target=4: size 100 -> 70"), 1);

    // Sent once more (a replay): the copy holds it all, nothing goes out.
    const size_t before = backend->all().size();
    ASSERT_EQ(send(rest), 1);
    EXPECT_EQ(backend->all().size(), before);
    EXPECT_EQ(count("[EXEC] 82 target=4: holds and works for 100 of the 100 its source order filled"), 1);
}

// A close waits for the cancels its queue sent. When the wait runs out and the close would send nothing while a
// cancel is still unanswered, it waits on: the answer may be the fill of the cancelled entry (booked late on a busy
// copier), and a close skipped then would leave the copy open at the target.
TEST_F(Executor, ACloseThatWouldSendNothingWaitsOnForAnUnansweredCancel) {
    ASSERT_EQ(send({cmd(95)}), 1);
    order_row entry;
    ASSERT_TRUE(registry().find(k_target, 95, "entry", entry));
    ASSERT_EQ(send({cmd(95, order_role::entry, command_kind::cancel)}), 1);
    ASSERT_EQ(backend->all().back().what, "CANCEL");

    command close = cmd(95, order_role::exit, command_kind::place, 10);
    close.order_type = otype::mkt;
    close.close_lookup = true;
    close.lookup_positions = {95};
    const size_t before = backend->all().size();
    EXPECT_EQ(send({close}), 0) << "waits for the cancel";
    std::this_thread::sleep_for(std::chrono::milliseconds(550));
    EXPECT_EQ(exec->service(k_target, exec->queue_of(k_target)), 0) << "nothing filled yet, the cancel unanswered";
    EXPECT_EQ(exec->service(k_target, exec->queue_of(k_target)), 0);
    EXPECT_EQ(backend->all().size(), before);
    EXPECT_EQ(count("[EXEC] close pos=95 target=4: the cancels are unanswered after 500ms"), 1) << "said once";
    EXPECT_EQ(count("skipped: nothing filled"), 0);

    // The broker fills the entry instead of cancelling it: the close goes out for the fill.
    ASSERT_EQ(registry().on_fill({k_target, "f95", entry.uid, 10, 100, ""}), report_outcome::booked);
    registry().on_open_order({k_target, entry.uid, "Filled", 10, 0});
    ASSERT_TRUE(registry().is_settled(entry.uid));
    EXPECT_EQ(exec->service(k_target, exec->queue_of(k_target)), 1);
    ASSERT_EQ(backend->all().size(), before + 1);
    EXPECT_EQ(backend->all().back().req.action, "SELL");
    EXPECT_EQ(backend->all().back().req.quantity, 10);

    // A cancel answered as cancelled, nothing filled: the close is skipped as before.
    ASSERT_EQ(send({cmd(96)}), 1);
    ASSERT_TRUE(registry().find(k_target, 96, "entry", entry));
    ASSERT_EQ(send({cmd(96, order_role::entry, command_kind::cancel)}), 1);
    close.key.id.ticket = close.posid = 96;
    close.lookup_positions = {96};
    const size_t sent = backend->all().size();
    EXPECT_EQ(send({close}), 0);
    registry().on_open_order({k_target, entry.uid, "Cancelled", 0, 10});
    EXPECT_EQ(exec->service(k_target, exec->queue_of(k_target)), 1);
    EXPECT_EQ(backend->all().size(), sent) << "nothing more went out";
    EXPECT_EQ(count("[EXEC] close pos=96 target=4 skipped: nothing filled on this connection"), 1);

    // Commands are made in the memory of done ones: a close starts a wait of its own, not the one an earlier close
    // ran out of. Part of this entry filled and its cancel unanswered, the close waits rather than go out at once.
    ASSERT_EQ(send({cmd(97)}), 1);
    ASSERT_TRUE(registry().find(k_target, 97, "entry", entry));
    ASSERT_EQ(registry().on_fill({k_target, "f97", entry.uid, 4, 100, ""}), report_outcome::booked);
    ASSERT_EQ(send({cmd(97, order_role::entry, command_kind::cancel)}), 1);
    close.key.id.ticket = close.posid = 97;
    close.lookup_positions = {97};
    const size_t cancelled = backend->all().size();
    EXPECT_EQ(send({close}), 0) << "waits for the cancel";
    EXPECT_EQ(backend->all().size(), cancelled);
    registry().on_open_order({k_target, entry.uid, "Cancelled", 4, 6});
    EXPECT_EQ(exec->service(k_target, exec->queue_of(k_target)), 1);
    ASSERT_EQ(backend->all().size(), cancelled + 1);
    EXPECT_EQ(backend->all().back().req.quantity, 4);
}

// A close's wait for its cancels runs on the steady clock, which the test moves while the wall clock barely does
// (as when the wall clock is set back): part of the entry filled, the close goes out once the 500 ms have passed on
// the steady clock; nothing filled, it waits on for the answer until 30 s have passed on it, and only then is skipped.
std::atomic<long long> g_steady_ms{1'000'000};
long long test_steady_ms() { return g_steady_ms.load(); }

TEST_F(Executor, ACloseWaitsForItsCancelsOnTheSteadyClock) {
    struct installed {
        installed() { send_clock::install(&test_steady_ms); }
        ~installed() { send_clock::install(nullptr); }
    } clock;
    const struct {
        uint64_t pos;
        int filled;  // of the entry of 10 when its cancel goes out, unanswered
    } cases[] = {{98, 0}, {99, 4}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.pos);
        ASSERT_EQ(send({cmd(k.pos)}), 1);
        order_row entry;
        ASSERT_TRUE(registry().find(k_target, static_cast<int64_t>(k.pos), "entry", entry));
        if (k.filled > 0) {
            ASSERT_EQ(registry().on_fill({k_target, "s" + std::to_string(k.pos), entry.uid, double(k.filled), 100, ""}),
                      report_outcome::booked);
        }
        ASSERT_EQ(send({cmd(k.pos, order_role::entry, command_kind::cancel)}), 1);
        command close = cmd(k.pos, order_role::exit, command_kind::place, 10);
        close.order_type = otype::mkt;
        close.close_lookup = true;
        close.lookup_positions = {k.pos};
        const size_t before = backend->all().size();
        EXPECT_EQ(send({close}), 0) << "waits for the cancel";
        g_steady_ms += 400;
        EXPECT_EQ(exec->service(k_target, exec->queue_of(k_target)), 0) << "still within the 500 ms";

        g_steady_ms += 200;
        const std::string unanswered =
            fmt::format("[EXEC] close pos={} target=4: the cancels are unanswered after 500ms", k.pos);
        const std::string skipped = fmt::format("[EXEC] close pos={} target=4 skipped: nothing filled", k.pos);
        if (k.filled > 0) {
            EXPECT_EQ(exec->service(k_target, exec->queue_of(k_target)), 1) << "sized without the cancel";
            ASSERT_EQ(backend->all().size(), before + 1);
            EXPECT_EQ(backend->all().back().req.action, "SELL");
            EXPECT_EQ(backend->all().back().req.quantity, k.filled);
            EXPECT_EQ(count(unanswered), 1);
            continue;
        }
        EXPECT_EQ(exec->service(k_target, exec->queue_of(k_target)), 0) << "the answer may be a fill";
        EXPECT_EQ(count(unanswered), 1);
        g_steady_ms += 29'000;
        EXPECT_EQ(exec->service(k_target, exec->queue_of(k_target)), 0) << "still within the 30 s";
        EXPECT_EQ(count(skipped), 0);
        g_steady_ms += 1'000;
        EXPECT_EQ(exec->service(k_target, exec->queue_of(k_target)), 1);
        EXPECT_EQ(backend->all().size(), before) << "nothing went out";
        EXPECT_EQ(count(unanswered), 1) << "said once";
        EXPECT_EQ(count(skipped), 1);
    }
}

// An IBKR source order of 0.5 lots cancelled after it filled 0.2: its copy of 50 keeps 20. The copy may fill more
// before its cancel lands; once the cancel is answered the close takes what it holds beyond the 20, however much
// that came to, and nothing when it holds no more. The same cancel planned again (a replay) closes nothing more.
TEST_F(Executor, ACopyWhoseSourceKeptAPartClosesWhatFilledBeyondItUntilItsCancelLanded) {
    const route lots = testing::route_to(k_target, true, 100);
    const auto planned = [&](uint64_t perm) {
        mt_event e = testing::event_of(event_kind::cancel_pending, perm, true, 0.5);
        e.order_filled = 0.2;
        const app_state_view view(&source);
        return plan(e, {lots}, view, {});
    };
    const struct {
        uint64_t perm;
        int before;  // filled when the cancel is planned
        int late;    // filled after, before the cancel is answered
        int closed;  // the close sent, 0: none
    } cases[] = {{101, 20, 15, 15}, {102, 20, 0, 0}, {103, 30, 0, 10}, {104, 30, 5, 15}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.perm);
        ASSERT_EQ(send({cmd(k.perm, order_role::entry, command_kind::place, 50)}), 1);
        order_row entry;
        ASSERT_TRUE(registry().find(k_target, static_cast<int64_t>(k.perm), "entry", entry));
        ASSERT_EQ(registry().on_fill({k_target, "a" + std::to_string(k.perm), entry.uid, double(k.before), 100, ""}),
                  report_outcome::booked);
        const size_t before = backend->all().size();
        send(planned(k.perm));
        ASSERT_GT(backend->all().size(), before);
        EXPECT_EQ(backend->all()[before].what, "CANCEL");
        if (k.late > 0) {
            ASSERT_EQ(registry().on_fill({k_target, "b" + std::to_string(k.perm), entry.uid, double(k.late), 100, ""}),
                      report_outcome::booked);
        }
        const int filled = k.before + k.late;
        registry().on_open_order({k_target, entry.uid, "Cancelled", double(filled), double(50 - filled)});
        ASSERT_TRUE(registry().is_settled(entry.uid));
        exec->service(k_target, exec->queue_of(k_target));
        EXPECT_EQ(exec->pending(), 0);
        const auto sent = backend->all();
        std::vector<std::string> closes;
        for (size_t i = before + 1; i < sent.size(); ++i)
            closes.push_back(fmt::format("{} {} {:g}", sent[i].what, sent[i].req.action, sent[i].req.quantity));
        EXPECT_EQ(closes, k.closed > 0 ? std::vector<std::string>{"PLACE SELL " + std::to_string(k.closed)}
                                       : std::vector<std::string>{});
        if (closes.empty()) continue;
        ASSERT_EQ(registry().on_fill({k_target, "c" + std::to_string(k.perm), sent.back().uid, double(k.closed), 100,
                                      ""}),
                  report_outcome::booked);
        registry().on_open_order({k_target, sent.back().uid, "Filled", double(k.closed), 0});
        const size_t closed = backend->all().size();
        send(planned(k.perm));
        EXPECT_EQ(backend->all().size(), closed) << "the copy holds what the source kept";
    }
}

// Once the events are routed, the routing thread sends what no send thread has reached yet, but never from a queue
// a send thread is running: the target's orders would overtake each other.
TEST_F(Executor, TheRoutingThreadHelpsSendButNeverBesideASendThread) {
    std::mutex m;
    std::condition_variable cv;
    bool in_place = false, release = false;
    backend->before_place = [&](const zorbex::order_request& r) {
        std::unique_lock<std::mutex> lk(m);
        if (release || r.ticket != 81) return;
        in_place = true;
        cv.notify_all();
        cv.wait(lk, [&] { return release; });
    };
    exec->submit({cmd(81), cmd(82)}, {connector()}, qv_mfc_str("AAPL"), k_conid);
    std::thread sender([&] { EXPECT_EQ(exec->service(k_target, exec->queue_of(k_target)), 2); });
    {
        std::unique_lock<std::mutex> lk(m);
        ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(10), [&] { return in_place; }));
    }
    EXPECT_EQ(exec->help_send(), 0) << "the queue is the send thread's while it runs it";
    {
        std::lock_guard<std::mutex> g(m);
        release = true;
    }
    cv.notify_all();
    sender.join();
    const auto sent = backend->all();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].req.ticket, 81);
    EXPECT_EQ(sent[1].req.ticket, 82);
    EXPECT_EQ(exec->pending(), 0);

    // An event that came in meanwhile goes first: the queues not reached yet stay for the send threads.
    exec->submit({cmd(83)}, {connector()}, qv_mfc_str("AAPL"), k_conid);
    EXPECT_EQ(exec->help_send([] { return true; }), 0);
    EXPECT_EQ(exec->pending(), 1);
    EXPECT_EQ(exec->help_send([] { return false; }), 1);
}

TEST_F(Executor, SendThreadsRunWhatDrainWakes) {
    exec->submit({cmd(95), cmd(96)}, {connector()}, qv_mfc_str("AAPL"), k_conid);
    exec->drain();
    EXPECT_GE(executor::pool_threads_running(), 1);
    for (int i = 0; i < 200 && backend->all().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(backend->all().size(), 2u);
    EXPECT_EQ(backend->all()[0].req.ticket, 95);
    exec.reset();  // the last executor leaves: the pool stops
    EXPECT_EQ(executor::pool_threads_running(), 0);
}

// The routing thread wakes only one send thread itself; the others are woken by those (or by it, when their
// parent is awake already). A rouse before the orders are queued wakes them early, and the orders' wake then only
// raises counts: whether it comes while the roused threads are still asleep, while they look, or after they have
// gone back to sleep, every target's order still leaves at once (the timed pass out of reach), round after round;
// and once the rouse's look is over the threads take no processor time.
TEST_F(Executor, EveryTargetsSendThreadIsWokenWithoutTheTimedPass) {
    constexpr int k_targets = 11;
    struct restore {
        restore() {
            send_service::set_pass_interval(std::chrono::seconds(60));
            send_service::set_rouse_everywhere(true);
            test_set_send_threads(k_targets);
        }
        ~restore() {
            test_set_send_threads(-1);
            send_service::set_rouse_everywhere(false);
            send_service::set_pass_interval(std::chrono::milliseconds(200));
        }
    } settings;
    std::vector<zorbex_route> routes;
    for (int i = 0; i < k_targets; ++i) {
        if (i > 0) {
            ASSERT_TRUE(tm.add_ext_target(k_target + i, backend));
        }
        zorbex_route r = connector();
        r.target_id = k_target + i;
        routes.push_back(r);
    }
    exec->drain();  // the pool starts; its threads go to sleep
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    struct round_kind {
        const char* name;
        bool rouse;
        std::chrono::microseconds queued_after;
    };
    const round_kind rounds[] = {
        {"no rouse", false, {}},
        {"queued at once after the rouse", true, {}},
        {"queued while the roused threads look", true, std::chrono::microseconds(300)},
        {"queued after the look is over", true, send_service::rouse_window * 5},
        {"no rouse again", false, {}},
        {"queued at once after the rouse, again", true, {}},
    };
    size_t expected = 0;
    int round = 0;
    for (const round_kind& r : rounds) {
        if (r.rouse) send_service::get().rouse();
        std::this_thread::sleep_for(r.queued_after);
        std::vector<command> commands;
        for (int i = 0; i < k_targets; ++i) {
            command c = cmd(200 + round);
            c.key.target = k_target + i;
            commands.push_back(c);
        }
        exec->submit(std::move(commands), routes, qv_mfc_str("AAPL"), k_conid);
        expected += k_targets;
        for (int i = 0; i < 500 && backend->all().size() < expected; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(backend->all().size(), expected) << r.name;
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * (round % 3)));
        ++round;
    }
    // Idle after a rouse: a thread still looking, or looking again and again, would take a processor the whole time.
    send_service::get().rouse();
    std::this_thread::sleep_for(send_service::rouse_window * 20);
    const auto cpu_now = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return std::chrono::nanoseconds(static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec);
    };
    const auto cpu_before = cpu_now();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LT(cpu_now() - cpu_before, std::chrono::milliseconds(40));
}

// A wake's tree hands every sleeping thread but the roots to one parent, and a parent gets its children before it
// is handed on itself: handed on first, it could be woken and asleep again before its children reached its list.
TEST(SendServiceTree, EveryThreadHasOneParentThatHoldsItBeforeItIsHandedOn) {
    for (const size_t roots : {size_t{1}, size_t{4}}) {
        for (size_t n = 0; n <= 64; ++n) {
            std::vector<int> parent(n, -1);
            std::vector<size_t> order_handed(n, 0);  // when a thread was handed to its parent, 1-based
            size_t step = 0;
            bool in_order = true;
            send_service::tree_pairs(n, roots, [&](size_t p, size_t first, size_t end) {
                ++step;
                EXPECT_LT(p, first);
                EXPECT_LE(end - first, 2u);
                // Its children come to a parent not yet handed on itself.
                if (p < n && order_handed[p] != 0) in_order = false;
                for (size_t at = first; at < end && at < n; ++at) {
                    EXPECT_EQ(parent[at], -1) << "one parent each";
                    parent[at] = static_cast<int>(p);
                    order_handed[at] = step;
                }
            });
            EXPECT_TRUE(in_order) << "roots " << roots << ", " << n << " threads";
            for (size_t at = 0; at < n; ++at) EXPECT_EQ(parent[at] == -1, at < roots) << at << " of " << n;
        }
    }
}

// A pool that starts (or is rebuilt for another count) serves what is queued already: the wake of those orders
// went to threads that were told to stop, or to no pool at all, and does not come again.
TEST_F(Executor, ANewPoolSendsWhatWasQueuedBeforeIt) {
    struct restore {
        restore() { send_service::set_pass_interval(std::chrono::seconds(60)); }
        ~restore() { send_service::set_pass_interval(std::chrono::milliseconds(200)); }
    } settings;
    send_service::get().stop();
    exec->submit({cmd(97)}, {connector()}, qv_mfc_str("AAPL"), k_conid);  // no pool: its wake reaches no thread
    ASSERT_EQ(exec->pending(), 1);
    send_service::get().ensure(2, 1);  // another source's routing starts the pool
    for (int i = 0; i < 200 && backend->all().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(backend->all().size(), 1u);
    EXPECT_EQ(backend->all()[0].req.ticket, 97);
}

// A send thread woken before its event's rows are written waits at the event's gate: the order leaves only once
// the gate opens, under its recorded uid, and books whether the row reached the disk; its trail lines follow the
// event's.
TEST_F(Executor, AQueuedPlacementLeavesOnlyOnceItsEventsRowsAreWritten) {
    recorded_row recorded;
    recorded.row = vlx_test::copy_row(tm.take_uid(), k_target, static_cast<int64_t>(source.raw_hash), 301, "entry",
                                      "BUY");
    recorded.row.osize = 5;
    recorded.gate = std::make_shared<placing_gate>();
    const auto gate = recorded.gate;
    order_row row = recorded.row;
    row.uid = 0;
    zorbex::order_request req;
    req.symbol = "AAPL";
    req.action = "BUY";
    req.quantity = 5;
    req.order_type = "MKT";
    long long rc = 0;
    std::thread sender([&] { rc = place_recorded(tm, k_target, req, row, &recorded); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(backend->all().empty()) << "the order left before its row was written";
    ASSERT_TRUE(registry().record_placing(std::vector<order_row>{recorded.row}));
    gate->open(true);
    sender.join();
    ASSERT_EQ(backend->all().size(), 1u);
    EXPECT_EQ(rc, backend->all()[0].uid);
    EXPECT_EQ(backend->all()[0].uid, row.uid);
    EXPECT_EQ(recorded.row.uid, 0) << "the recorded row was used";
    // The order's own trail lines wait for the event's, which are handed on after the opening.
    std::atomic<bool> after{false};
    std::thread trail([&] {
        recorded.after_event_trail();
        after = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(after.load()) << "an order's line went before its event's";
    gate->trail_handed();
    trail.join();
    EXPECT_FALSE(recorded.gate);
}

// A command that modified an order instead of placing under its recorded row withdraws that row after its trail
// lines: the withdrawal still waits for the event's record, which it would otherwise overtake in orders.db.
TEST_F(Executor, ARecordedRowLeftUnusedIsWithdrawnOnlyAfterItsEventsRecord) {
    recorded_row recorded;
    recorded.row = vlx_test::copy_row(tm.take_uid(), k_target, static_cast<int64_t>(source.raw_hash), 302, "entry",
                                      "BUY");
    recorded.gate = std::make_shared<placing_gate>();
    const auto gate = recorded.gate;
    gate->trail_handed();
    recorded.after_event_trail();
    std::atomic<bool> waited{false};
    bool on_disk = false;
    std::thread withdrawing([&] {
        on_disk = recorded.written();
        waited = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(waited.load()) << "the withdrawal went ahead of the record";
    gate->open(true);
    withdrawing.join();
    EXPECT_TRUE(on_disk);
}

// What runs when the target took a placement (the load test's moment of leaving) runs after the order left and
// before the registry booked it, and not at all for a refused placement.
TEST_F(Executor, APlacementsTookMomentComesAfterItLeftAndBeforeItIsBooked) {
    zorbex::order_request req;
    req.symbol = "AAPL";
    req.action = "BUY";
    req.quantity = 5;
    req.order_type = "MKT";
    struct seen {
        size_t left = 0;
        bool booked = true;
        int calls = 0;
    };
    const auto place = [&](int64_t ticket, seen& at) {
        order_row row = vlx_test::copy_row(0, k_target, static_cast<int64_t>(source.raw_hash), ticket, "entry", "BUY");
        row.osize = 5;
        const long long rc = place_recorded(tm, k_target, req, row, nullptr, [&] {
            ++at.calls;
            at.left = backend->all().size();
            order_row booked;
            at.booked = registry().find(k_target, ticket, "entry", booked) && booked.uid == row.uid;
        });
        return rc;
    };
    seen placed;
    EXPECT_GT(place(401, placed), 0);
    EXPECT_EQ(placed.calls, 1);
    EXPECT_EQ(placed.left, 1u) << "the order had not left";
    EXPECT_FALSE(placed.booked) << "the order was booked before";
    order_row row;
    EXPECT_TRUE(registry().find(k_target, 401, "entry", row));

    backend->place_rc = -6;
    seen refused;
    EXPECT_LT(place(402, refused), 0);
    EXPECT_EQ(refused.calls, 0);
    backend->place_rc = 0;
}

// With the uid block used up and orders.db giving no new one, nothing is placed: handed to the target to take a uid of
// its own, the order left under one freed a moment later, with no row recorded, and the book saw nothing working.
TEST_F(Executor, APlacementWithNoUidToBeHadIsNotSent) {
    const auto asked = std::make_shared<std::atomic<int>>(0);
    tm.set_uid_block(9000, 9001, [asked](long long end) { return ++*asked == 1 ? 0 : end + 100; }, 0, 0);
    ASSERT_EQ(tm.take_uid(), 9000);
    zorbex::order_request req;
    req.symbol = "AAPL";
    req.action = "BUY";
    req.quantity = 5;
    req.order_type = "MKT";
    const auto place = [&](int64_t ticket) {
        order_row row = vlx_test::copy_row(0, k_target, static_cast<int64_t>(source.raw_hash), ticket, "entry", "BUY");
        row.osize = 5;
        return place_recorded(tm, k_target, req, row);
    };
    EXPECT_EQ(place(403), static_cast<long long>(rororudu::PlaceError::NO_UID));
    EXPECT_TRUE(backend->all().empty()) << "an order left without its row";
    order_row row;
    EXPECT_FALSE(registry().find(k_target, 403, "entry", row));
    // A block to be had again: the next placement goes under its row.
    const long long uid = place(404);
    ASSERT_GT(uid, 0);
    ASSERT_EQ(backend->all().size(), 1u);
    ASSERT_TRUE(registry().find(k_target, 404, "entry", row));
    EXPECT_EQ(row.uid, uid);
}

// The rows of an event's new placements are crash-proof together when submit returns (in the placing journal, or
// in orders.db once the writer folded them in), before any send thread got them, and each order goes out under its
// row: a bracket's child names the row of its parent, and a command whose order already works there is a
// modification with no row of its own.
TEST_F(Executor, SubmitRecordsTheRowsOfAnEventsPlacementsBeforeTheirSend) {
    ASSERT_EQ(send({cmd(103)}), 1);
    const long long working = backend->all().back().uid;
    command tp = cmd(101, order_role::take_profit);
    tp.has_parent = true;
    tp.parent = ticket_id{101, order_role::entry};
    exec->submit({cmd(101), tp, cmd(103)}, {connector()}, qv_mfc_str("AAPL"), k_conid);

    // The journal is read first: the writer empties it only once orders.db holds what it held.
    std::vector<routing::order_row> rows = routing::placing_journal::read(file("orders.db") + "-placing");
    if (rows.empty()) {
        vlx_test::raw_db raw(file("orders.db"));
        for (const char* role : {"entry", "takeprofit"}) {
            const std::string where = " FROM orders WHERE ticket=101 AND role='" + std::string(role) + "'";
            routing::order_row r;
            r.ticket = 101;
            r.role = role;
            r.uid = raw.integer("SELECT uid" + where);
            r.parent_uid = raw.integer("SELECT parent_uid" + where);
            r.status = raw.text("SELECT status" + where);
            r.lmt = std::stod("0" + raw.text("SELECT lmt" + where));
            rows.push_back(r);
        }
    }
    const auto row_of = [&](const std::string& role) {
        for (const routing::order_row& r : rows)
            if (r.ticket == 101 && r.role == role) return r;
        return routing::order_row{};
    };
    const routing::order_row entry_row = row_of("entry"), child_row = row_of("takeprofit");
    const long long entry = entry_row.uid, child = child_row.uid;
    ASSERT_GT(entry, 0);
    ASSERT_GT(child, 0);
    EXPECT_EQ(child_row.parent_uid, entry);
    EXPECT_EQ(entry_row.status, "PendingSubmit");
    EXPECT_DOUBLE_EQ(entry_row.lmt, 101.23);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [&](const routing::order_row& r) { return r.ticket == 103 && r.uid != working; }),
              0);
    EXPECT_EQ(backend->all().size(), 1u);  // nothing of this event was sent yet

    ASSERT_EQ(exec->service(k_target, exec->queue_of(k_target)), 3);
    const auto seen = backend->all();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].what, "PLACE");
    EXPECT_EQ(seen[1].uid, entry);
    EXPECT_EQ(seen[2].uid, child);
    EXPECT_EQ(seen[2].req.parent_uid, entry);
    EXPECT_EQ(seen[3].what, "MODIFY");
    EXPECT_EQ(seen[3].uid, working);
    registry().flush();
    vlx_test::raw_db raw(file("orders.db"));
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM orders"), 3);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM orders WHERE ticket=103"), 1);
}

// Every queued command has its trail line, in the order queued, with its queue's depth: those that wait for their
// event's record (queued together) and one sent at once alike.
TEST_F(Executor, EveryQueuedCommandHasItsTrailLineInOrder) {
    std::mutex m;
    std::vector<std::string> lines;
    evlog::set_writer([&](evlog::kind k, const evlog::ctx& c, const char*, const std::string& text) {
        if (k != evlog::CMD_Q) return;
        std::lock_guard<std::mutex> g(m);
        lines.push_back(fmt::format("{}|{}|{}|{}|{}", c.source, c.target, c.ticket, c.posid, text));
    });
    command tp = cmd(121, order_role::take_profit);
    tp.has_parent = true;
    tp.parent = ticket_id{121, order_role::entry};
    exec->submit({cmd(121), tp, cmd(122)}, {connector()}, qv_mfc_str("AAPL"), k_conid);
    // A cancel of an order never placed records no row: it is queued at once.
    exec->submit({cmd(119, order_role::entry, command_kind::cancel)}, {connector()}, qv_mfc_str("AAPL"), k_conid);
    evlog::set_writer(nullptr);
    const std::string name = source.log_name().str();
    std::lock_guard<std::mutex> g(m);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], fmt::format("{}|{}|121|121|queued 121 depth=1", name, k_target));
    EXPECT_EQ(lines[1], fmt::format("{}|{}|121|121|queued 121_t depth=2", name, k_target));
    EXPECT_EQ(lines[2], fmt::format("{}|{}|122|122|queued 122 depth=3", name, k_target));
    // The send threads may have taken some of the others meanwhile.
    EXPECT_EQ(lines[3].rfind(fmt::format("{}|{}|119|119|queued 119 depth=", name, k_target), 0), 0u) << lines[3];
}

// A row recorded at submission that its command does not place an order under leaves orders.db again: a refused
// placement, a command whose key an earlier one placed meanwhile (it modifies that order), a close that finds
// nothing to close or is re-sized (then placed under a row of its own), and a command the executor drops unsent.
TEST_F(Executor, ARecordedRowNoOrderWentUnderLeavesTheFileAgain) {
    vlx_test::raw_db raw(file("orders.db"));
    const auto rows = [&](const std::string& where) {
        registry().flush();
        return raw.integer("SELECT COUNT(*) FROM orders WHERE " + where);
    };

    backend->place_rc = -6;
    ASSERT_EQ(send({cmd(111)}), 1);
    EXPECT_EQ(rows("ticket=111"), 0);
    backend->place_rc = 0;

    // Both submitted before either is sent: the second modifies what the first placed.
    exec->submit({cmd(112)}, {connector()}, qv_mfc_str("AAPL"), k_conid);
    exec->submit({cmd(112)}, {connector()}, qv_mfc_str("AAPL"), k_conid);
    EXPECT_EQ(rows("ticket=112"), 2);
    ASSERT_EQ(exec->service(k_target, exec->queue_of(k_target)), 2);
    EXPECT_EQ(backend->all().back().what, "MODIFY");
    EXPECT_EQ(rows("ticket=112"), 1);
    EXPECT_EQ(rows("uid=" + std::to_string(backend->all().back().uid)), 1);

    command close = cmd(113, order_role::exit, command_kind::place, 7);
    close.order_type = otype::mkt;
    close.close_lookup = true;
    close.lookup_positions = {113};
    ASSERT_EQ(send({close}), 1);
    EXPECT_EQ(count("[EXEC] close pos=113 target=4 skipped: nothing filled on this connection"), 1);
    EXPECT_EQ(rows("ticket=113"), 0);

    order_row sold = vlx_test::copy_row(6114, k_target, static_cast<int64_t>(source.raw_hash), 114, "entry", "SELL");
    sold.conid = k_conid;
    sold.osize = 3;
    ASSERT_TRUE(registry().record_sent(sold));
    ASSERT_EQ(registry().on_fill({k_target, "f114", 6114, 3, 100, ""}), report_outcome::booked);
    close.key.id.ticket = close.posid = 114;
    close.lookup_positions = {114};
    ASSERT_EQ(send({close}), 1);
    EXPECT_EQ(backend->all().back().req.quantity, 3);
    EXPECT_EQ(rows("ticket=114 AND role='exit'"), 1);
    EXPECT_EQ(rows("ticket=114 AND role='exit' AND osize=3 AND uid=" + std::to_string(backend->all().back().uid)), 1);

    // Recorded while the target could trade, then held, then dropped with the executor.
    exec->submit({cmd(115)}, {connector()}, qv_mfc_str("AAPL"), k_conid);
    EXPECT_EQ(rows("ticket=115"), 1);
    can_trade = false;
    EXPECT_EQ(exec->service(k_target, exec->queue_of(k_target)), 0);
    exec.reset();
    EXPECT_EQ(rows("ticket=115"), 0);
}

// An item is filled again and again with new commands, keeping the texts of its last one where they are the same:
// none of its last command's row may stay behind where the new one's differs or holds none.
TEST(ExecutorItem, ARefilledItemHoldsOnlyItsNewCommandsTerms) {
    const auto same_row = [](const order_row& a, const order_row& b) {
        EXPECT_EQ(a.uid, b.uid);
        EXPECT_EQ(a.target_id, b.target_id);
        EXPECT_EQ(a.src_type, b.src_type);
        EXPECT_EQ(a.source_id, b.source_id);
        EXPECT_EQ(a.ticket, b.ticket);
        EXPECT_EQ(a.prev_ticket, b.prev_ticket);
        EXPECT_EQ(a.posid, b.posid);
        EXPECT_EQ(a.role, b.role);
        EXPECT_EQ(a.parent_uid, b.parent_uid);
        EXPECT_EQ(a.perm_id, b.perm_id);
        EXPECT_EQ(a.order_id, b.order_id);
        EXPECT_EQ(a.symbol, b.symbol);
        EXPECT_EQ(a.traded_symbol, b.traded_symbol);
        EXPECT_EQ(a.conid, b.conid);
        EXPECT_EQ(a.action, b.action);
        EXPECT_EQ(a.otype, b.otype);
        EXPECT_EQ(a.source_size, b.source_size);
        EXPECT_EQ(a.osize, b.osize);
        EXPECT_EQ(a.lmt, b.lmt);
        EXPECT_EQ(a.aux, b.aux);
        EXPECT_EQ(a.account, b.account);
        EXPECT_EQ(a.algo, b.algo);
        EXPECT_EQ(a.fa_group, b.fa_group);
        EXPECT_EQ(a.allocation_known, b.allocation_known);
        EXPECT_EQ(a.filled, b.filled);
        EXPECT_EQ(a.avg_price, b.avg_price);
        EXPECT_EQ(a.status, b.status);
        EXPECT_EQ(a.created_ms, b.created_ms);
        EXPECT_EQ(a.updated_ms, b.updated_ms);
    };
    command leg;
    leg.key = {k_target, {41, order_role::stop_loss}};
    leg.order_type = otype::stp;
    leg.is_buy = false;
    leg.qty = 3;
    leg.stp = 99.5;
    leg.posid = 40;
    leg.symbol = "EURUSD.x";
    leg.algo.strategy = "Adaptive";
    command entry;
    entry.key = {k_target, {42, order_role::entry}};
    entry.is_buy = true;
    entry.qty = 5;
    entry.posid = 42;
    command same_side = entry;
    same_side.key.id.ticket = 43;
    zorbex_route group;
    group.alloc_type = 1;
    group.alloc_name = "G1";
    group.alloc_method = "PctChange";
    group.alloc_pct = 25;
    zorbex_route account;
    account.alloc_name = "DU7";
    executor::item it;
    it.refill(command(leg), group, qv_mfc_str("EURUSD"), 0);
    // What a placement adds to the row, as submit and the send do.
    it.recorded.row.uid = 17;
    it.recorded.row.account = "DU7";
    it.recorded.row.fa_group = "G1";
    it.recorded.row.status = "PendingSubmit";
    it.recorded.row.conid = 5;
    const struct {
        const command& c;
        const zorbex_route& route;
        const char* symbol;
    } fills[] = {{entry, account, "AAPL"}, {same_side, account, "AAPL"}, {leg, group, "EURUSD"}};
    for (const auto& f : fills) {
        it.refill(command(f.c), f.route, qv_mfc_str(f.symbol), k_conid);
        order_row booked;
        executor::booked_terms(f.c, qv_mfc_str(f.symbol), booked);
        same_row(it.recorded.row, booked);
        EXPECT_EQ(it.symbol.str(), f.symbol);
        EXPECT_EQ(it.alloc.type, f.route.alloc_type);
        EXPECT_EQ(it.alloc.name.str(), f.route.alloc_name.str());
        EXPECT_EQ(it.alloc.method.str(), f.route.alloc_method.str());
        EXPECT_EQ(it.alloc.pct, f.route.alloc_pct);
        EXPECT_EQ(it.conid, k_conid);
        EXPECT_EQ(it.cmd.key, f.c.key);
        EXPECT_FALSE(it.recorded.gate);
    }
}

TEST(SendService, ThreadCountsAndBindings) {
    EXPECT_EQ(send_service::choose_threads(0, 3, 2), 2);
    EXPECT_EQ(send_service::choose_threads(0, 1, 2), 1);
    EXPECT_EQ(send_service::choose_threads(0, 0, 2), 1);
    EXPECT_EQ(send_service::choose_threads(6, 1, 2), 6);
    EXPECT_EQ(send_service::choose_threads(0, 5, 0), 5);
    EXPECT_EQ(send_service::choose_threads(1000, 1, 2), 64);

    send_service& s = send_service::get();
    s.ensure(2, 0);
    EXPECT_EQ(send_service::threads_running(), 2);
    EXPECT_EQ(s.shard_of(12), 0);
    EXPECT_EQ(s.shard_of(5), 1);
    EXPECT_EQ(s.shard_of(9), 0);
    EXPECT_EQ(s.shard_of(12), 0);
    s.stop();
    EXPECT_EQ(send_service::threads_running(), 0);
    s.wake({12});  // no pool: nothing
}

}  // namespace
}  // namespace routing

#include "src/contracts/target_snapshot.h"

namespace routing {
namespace {

class CloseCheck : public Executor {
protected:
    void filled(int64_t uid, int64_t source_id, int64_t posid, const char* action, double qty, int target = k_target) {
        order_row r = vlx_test::copy_row(uid, target, source_id, posid, "entry", action);
        r.conid = k_conid;
        r.osize = qty;
        ASSERT_TRUE(registry().record_sent(r));
        fill_report f{target, "c" + std::to_string(uid), uid, qty, 100, "DU1"};
        ASSERT_EQ(registry().on_fill(f), report_outcome::booked);
    }
    void broker_holds(double position) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a report newer than the fills
        qvsnap::position_row p;
        p.account = "DU1";
        p.contract_id = k_conid;
        p.position = position;
        qvsnap::of(k_target).set_positions({p});
    }
    command close_of(uint64_t posid) {
        command c = cmd(posid, order_role::exit, command_kind::place, 3);
        c.order_type = otype::mkt;
        c.close_lookup = true;
        c.lookup_positions = {posid};
        return c;
    }
    // What a source does with a copy of position `pos` holding 3 (a partial close of 1 as ticket pos+1, a stop
    // loss, an add of 1 as ticket pos+2), a new position (pos+3), a change of the pending entry `pending`, and the
    // position's close: the first three and the last go where the copy is, the new position where the connector says.
    std::vector<command> orders_around(uint64_t pos, uint64_t pending) {
        command partial = cmd(pos + 1, order_role::entry, command_kind::place, 1);
        partial.posid = pos;
        partial.is_buy = false;
        partial.order_type = otype::mkt;
        command stop = cmd(pos, order_role::stop_loss, command_kind::place, 3);
        stop.is_buy = false;
        command add = cmd(pos + 2, order_role::entry, command_kind::place, 1);
        add.posid = pos;
        add.opens = true;
        command opening = cmd(pos + 3);
        opening.opens = true;
        return {partial, stop, add, opening, cmd(pending), close_of(pos)};
    }
    // The exit flatten on flat plans under a position's key: sized by the source's whole net on the contract.
    command flatten_of(uint64_t posid) {
        command c = close_of(posid);
        c.lookup_positions = {};
        c.lookup_source = raw;
        c.lookup_conid = k_conid;
        c.posid = 0;  // as planned: a close by source and contract names no position
        c.why = "flatten: MetaTrader is flat on this symbol";
        return c;
    }
    void TearDown() override {
        qvsnap::of(k_target).set_positions({});
        Executor::TearDown();
    }
    const int64_t raw = static_cast<int64_t>(source.raw_hash);
};

TEST_F(CloseCheck, BeforeAReportNewerThanTheFillTheCloseGoesOutWhole) {
    broker_holds(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    filled(7001, raw, 100, "BUY", 3);
    ASSERT_EQ(send({close_of(100)}), 1);
    ASSERT_EQ(backend->all().size(), 1u);
    EXPECT_EQ(backend->all().back().req.action, "SELL");
    EXPECT_EQ(backend->all().back().req.quantity, 3);
}

TEST_F(CloseCheck, ANewerReportOfAFlatAccountSendsNothing) {
    filled(7002, raw, 200, "BUY", 3);
    broker_holds(0);
    ASSERT_EQ(send({close_of(200)}), 1);
    EXPECT_TRUE(backend->all().empty());
    EXPECT_EQ(count("[EXEC] close pos=200 target=4 skipped: account DU1 holds 0 of this contract while this copier's "
                    "copies hold 3 - nothing of this copy is left to close"),
              1);
}

// The routing thread, helping the send threads, never waits (the next event would wait with it): a close that
// would first ask the positions anew is left to the target's send thread, with what follows it.
TEST_F(CloseCheck, TheRoutingThreadLeavesACloseThatWouldAskThePositionsAnew) {
    filled(7011, raw, 210, "BUY", 3);
    broker_holds(0);
    exec->submit({close_of(210), cmd(211)}, {connector()}, qv_mfc_str("AAPL"), k_conid);
    EXPECT_EQ(exec->help_send(), 0);
    EXPECT_EQ(exec->pending(), 2);
    EXPECT_EQ(exec->service(k_target, exec->queue_of(k_target)), 2);
    EXPECT_EQ(count("[EXEC] close pos=210 target=4 skipped: account DU1 holds 0"), 1);
    ASSERT_EQ(backend->all().size(), 1u);
    EXPECT_EQ(backend->all().back().req.ticket, 211);

    // A close the report does not weigh (the fill is newer) goes out from the routing thread.
    filled(7012, raw, 212, "BUY", 3);
    exec->submit({close_of(212)}, {connector()}, qv_mfc_str("AAPL"), k_conid);
    EXPECT_EQ(exec->help_send(), 1);
    ASSERT_EQ(backend->all().size(), 2u);
    EXPECT_EQ(backend->all().back().req.action, "SELL");
    EXPECT_EQ(backend->all().back().req.quantity, 3);
}

TEST_F(CloseCheck, AnotherSourcesCopyOnTheOtherSideLeavesTheCloseWhole) {
    filled(7003, raw, 300, "BUY", 3);
    filled(7004, raw + 1, 301, "SELL", 5);
    broker_holds(0);  // the copier's net is -2, the account flat: disagree, but this copy's 3 are all there
    ASSERT_EQ(send({close_of(300)}), 1);
    ASSERT_EQ(backend->all().size(), 1u);
    EXPECT_EQ(backend->all().back().req.quantity, 3);
}

// Two targets copy into one account; the source hedges, and the other target's copy of the other side nets this
// one out in the account's figure. The account does hold this copy: its close goes out whole.
TEST_F(CloseCheck, AnAccountOtherTargetsCopyIntoDoesNotCutTheClose) {
    filled(7006, raw, 500, "BUY", 3);
    filled(7007, raw, 501, "SELL", 3, k_target + 1);
    broker_holds(0);
    ASSERT_EQ(send({close_of(500)}), 1);
    ASSERT_EQ(backend->all().size(), 1u);
    EXPECT_EQ(backend->all().back().req.action, "SELL");
    EXPECT_EQ(backend->all().back().req.quantity, 3);
    EXPECT_EQ(count("nothing of this copy is left to close"), 0);
}

// Another position's close was sent moments ago and filled at the broker; its execution is not booked yet, but the
// account's report already shows it. This copy's 3 are all there: its close goes out whole. An order that rests
// unchanged beyond the window (a protective stop) holds nothing up.
TEST_F(CloseCheck, AFillStillInFlightLeavesTheCloseWhole) {
    filled(7008, raw, 600, "BUY", 3);
    filled(7009, raw, 601, "BUY", 1);
    order_row other_close = vlx_test::copy_row(7010, k_target, raw, 601, "exit", "SELL");
    other_close.conid = k_conid;
    other_close.osize = 1;
    other_close.account = "DU1";
    other_close.status = "Submitted";
    ASSERT_TRUE(registry().record_sent(other_close));
    broker_holds(3);  // 4 booked, the other close's 1 gone at the broker
    EXPECT_TRUE(registry().fills_in_flight(k_target, k_conid, "DU1", 600, "exit", 5000));
    EXPECT_FALSE(registry().fills_in_flight(k_target, k_conid, "DU1", 601, "exit", 5000)) << "its own order";
    EXPECT_FALSE(registry().fills_in_flight(k_target, k_conid, "DU2", 600, "exit", 5000)) << "another account";
    ASSERT_EQ(send({close_of(600)}), 1);
    ASSERT_EQ(backend->all().size(), 1u);
    EXPECT_EQ(backend->all().back().req.quantity, 3);
    EXPECT_EQ(count("the close is cut"), 0);
    // The close just sent works in the account too.
    EXPECT_TRUE(registry().fills_in_flight(k_target, k_conid, "DU1", 601, "exit", 5000));

    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(registry().fills_in_flight(k_target, k_conid, "DU1", 600, "exit", 10)) << "resting beyond the window";
    ASSERT_EQ(registry().on_fill({k_target, "c7010", 7010, 1, 100, "DU1"}), report_outcome::booked);
    EXPECT_FALSE(registry().fills_in_flight(k_target, k_conid, "DU1", 600, "exit", 5000)) << "filled in full";
}

// The operator closed the account's position from the positions screen (an exit with no source): the copy alone, or
// the copy with a manual position beside it. The source's later close finds the account flat: nothing is sent (it
// sold short the whole copy before).
TEST_F(CloseCheck, AnOperatorsCloseOfTheAccountLeavesTheSourcesCloseNothing) {
    const struct {
        uint64_t posid;
        double closed_by_hand;  // the whole account position the operator's exit sold
    } cases[] = {{700, 3}, {710, 5}};
    int64_t uid = 7100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.posid);
        filled(++uid, raw, static_cast<int64_t>(c.posid), "BUY", 3);
        order_row by_hand = vlx_test::copy_row(++uid, k_target, 0, 0, "exit", "SELL");
        by_hand.conid = k_conid;
        by_hand.osize = c.closed_by_hand;
        by_hand.account = "DU1";
        ASSERT_TRUE(registry().record_sent(by_hand));
        ASSERT_EQ(registry().on_fill({k_target, "c" + std::to_string(uid), uid, c.closed_by_hand, 100, "DU1"}),
                  report_outcome::booked);
        broker_holds(0);
        ASSERT_EQ(send({close_of(c.posid)}), 1);
        EXPECT_TRUE(backend->all().empty())
            << backend->all().back().req.action << " " << backend->all().back().req.quantity;
        if (!backend->all().empty()) return;
        EXPECT_EQ(count("[EXEC] close pos=" + std::to_string(c.posid) +
                        " target=4 skipped: account DU1 holds 0 of this contract"),
                  1);
    }
}

// The source was flat while the copier was down and the copy was closed by hand in TWS: the flatten exit (a close by
// source and contract, no position of its own) is weighed in the one account the copies are in, and sends nothing.
// With copies in two accounts it is not weighed at all.
TEST_F(CloseCheck, AFlattenIsWeighedInTheAccountItsCopiesAreIn) {
    filled(7201, raw, 720, "BUY", 3);
    broker_holds(0);
    ASSERT_EQ(send({flatten_of(720)}), 1);
    EXPECT_TRUE(backend->all().empty());
    EXPECT_EQ(count("target=4 skipped: account DU1 holds 0 of this contract"), 1);
    EXPECT_EQ(registry().sole_account_of_source(k_target, raw, k_conid), "DU1");

    order_row other = vlx_test::copy_row(7202, k_target, raw, 721, "entry", "BUY");
    other.conid = k_conid;
    other.osize = 2;
    ASSERT_TRUE(registry().record_sent(other));
    ASSERT_EQ(registry().on_fill({k_target, "c7202", 7202, 2, 100, "DU2"}), report_outcome::booked);
    EXPECT_EQ(registry().sole_account_of_source(k_target, raw, k_conid), "");
    EXPECT_EQ(registry().sole_account_of_source(k_target + 1, raw, k_conid), "");
}

TEST_F(CloseCheck, TheCloseIsCutToWhatTheAccountHolds) {
    filled(7005, raw, 400, "BUY", 3);
    broker_holds(1);
    ASSERT_EQ(send({close_of(400)}), 1);
    ASSERT_EQ(backend->all().size(), 1u);
    EXPECT_EQ(backend->all().back().req.action, "SELL");
    EXPECT_EQ(backend->all().back().req.quantity, 1);
    EXPECT_EQ(count("account DU1 holds 1 of this contract - the close is cut from 3 to 1"), 1);
}

// The source held two positions on one contract and closed both; the second close left it flat, so flatten on flat
// planned its own exit beside the ordinary close (same key). The first close has filled only in part when the
// flatten exit is sized: what the target is asked to close in all must not exceed what the copies hold.
TEST_F(CloseCheck, AFlattenBesideWorkingClosesNeverClosesMoreThanTheCopiesHold) {
    filled(6101, raw, 60, "BUY", 3);
    filled(6102, raw, 61, "BUY", 3);
    ASSERT_EQ(send({close_of(60)}), 1);
    const long long first = backend->all().back().uid;
    fill_report part{k_target, "c60", first, 1, 100, "DU1"};  // 1 of its 3 filled
    ASSERT_EQ(registry().on_fill(part), report_outcome::booked);
    command flatten = flatten_of(61);
    flatten.qty = 6;
    ASSERT_EQ(send({close_of(61), flatten}), 2);

    std::map<long long, int> closing;  // the last size asked of each order at the target
    for (const auto& s : backend->all())
        if (s.req.role == "exit" && s.req.action == "SELL") closing[s.uid] = s.req.quantity;
    int total = 0;
    for (const auto& [uid, qty] : closing) total += qty;
    EXPECT_EQ(closing.size(), 2u);
    EXPECT_EQ(total, 6);
    EXPECT_EQ(count("working exits of this source close 2 - the close is cut from 5 to 3"), 1);
}

// The target could not trade while the source closed half a copy and then the rest: both wait in the queue and go
// out back to back once it can. The partial close has not filled when the close is sized: the close takes only what
// it leaves, or both would fill and the account would hold the other side.
TEST_F(CloseCheck, AHeldPartialCloseSentJustBeforeTheCloseIsTakenOffIt) {
    filled(6301, raw, 63, "BUY", 3);
    can_trade = false;
    const std::vector<command> around = orders_around(63, 0);
    EXPECT_EQ(send({around[0], close_of(63)}), 0);
    can_trade = true;
    EXPECT_EQ(exec->service(k_target, exec->queue_of(k_target)), 2);
    const auto seen = backend->all();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].req.ticket, 64);
    EXPECT_EQ(seen[0].req.action, "SELL");
    EXPECT_EQ(seen[0].req.quantity, 1);
    EXPECT_EQ(seen[1].req.role, "exit");
    EXPECT_EQ(seen[1].req.action, "SELL");
    EXPECT_EQ(seen[1].req.quantity, 2);
    EXPECT_EQ(count("working partial closes of this position close 1 - the close is cut from 3 to 2"), 1);
}

// What the position's other orders at the target leave the close of a copy holding 3: the unfilled rest of its
// partial closes still working (or reported filled before their last fill is booked) is taken off; what they filled
// is in the net already; a settled one, an add and a planned one count nothing.
TEST_F(CloseCheck, TheCloseTakesOffWhatThePositionsWorkingPartialClosesHaveLeft) {
    const struct {
        const char* what;
        const char* action;
        double osize;
        double filled;
        const char* status;
        int64_t uid;  // 0: only planned
        int close;    // 0: nothing sent
    } cases[] = {
        {"a partial close working", "SELL", 1, 0, "Submitted", 1, 2},
        {"a partial close filled in part", "SELL", 2, 1, "Submitted", 1, 1},
        {"a partial close filled", "SELL", 1, 1, "Filled", 1, 2},
        {"a partial close reported filled, its fill not booked", "SELL", 1, 0, "Filled", 1, 2},
        {"a partial close cancelled", "SELL", 1, 0, "Cancelled", 1, 3},
        {"an add working", "BUY", 1, 0, "Submitted", 1, 3},
        {"a partial close only planned", "SELL", 1, 0, "", 0, 3},
        {"a partial close working for all that is held", "SELL", 3, 0, "Submitted", 1, 0},
    };
    uint64_t pos = 6400;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pos += 10;
        filled(static_cast<int64_t>(pos), raw, static_cast<int64_t>(pos), "BUY", 3);
        order_row r = vlx_test::copy_row(static_cast<int64_t>(pos + 1), k_target, raw, static_cast<int64_t>(pos + 1),
                                         "entry", c.action);
        r.posid = static_cast<int64_t>(pos);
        r.conid = k_conid;
        r.osize = c.osize;
        r.status = c.status;
        if (c.uid == 0) {
            registry().reserve(r);
        } else {
            ASSERT_TRUE(registry().record_sent(r));
            if (c.filled > 0) {
                ASSERT_EQ(registry().on_fill({k_target, "c" + std::to_string(pos + 1), r.uid, c.filled, 100, "DU1"}),
                          report_outcome::booked);
            }
        }
        const size_t before = backend->all().size();
        ASSERT_EQ(send({close_of(pos)}), 1);
        if (c.close == 0) {
            EXPECT_EQ(backend->all().size(), before);
            continue;
        }
        ASSERT_EQ(backend->all().size(), before + 1);
        EXPECT_EQ(backend->all().back().req.action, "SELL");
        EXPECT_EQ(backend->all().back().req.quantity, c.close);
    }
    EXPECT_EQ(count("skipped: working partial closes of this position close all it holds"), 1);
}

// A second exit under the key of a close that has filled in part re-sizes that close: the target reads an order's
// quantity as its total, filled part included, so the modify asks for what filled plus what is still held.
TEST_F(CloseCheck, AResizedCloseThatFilledInPartKeepsItsFilledPartInItsTotal) {
    filled(6201, raw, 62, "BUY", 3);
    ASSERT_EQ(send({close_of(62)}), 1);
    const long long uid = backend->all().back().uid;
    fill_report part{k_target, "c62", uid, 1, 100, "DU1"};  // 1 of its 3 filled
    ASSERT_EQ(registry().on_fill(part), report_outcome::booked);
    ASSERT_EQ(send({flatten_of(62)}), 1);
    ASSERT_EQ(backend->all().size(), 2u);
    EXPECT_EQ(backend->all().back().uid, uid);
    EXPECT_EQ(backend->all().back().req.action, "SELL");
    EXPECT_EQ(backend->all().back().req.quantity, 3);
    EXPECT_EQ(count("[EXEC] close pos=0 target=4: the working close filled 1 - it is modified to 3 in all"), 1);
}

// The operator moved the connector to another account while a copy was open in the first. What closes, reduces,
// adds to or protects that copy goes to the account it is in, and a modify to the account its order works in; a new
// position goes to the connector's new account. An FA group spreads a copy over accounts no row names: it stays
// with the group.
TEST_F(CloseCheck, OrdersOfACopyGoToTheAccountTheCopyIsIn) {
    zorbex_route route = connector();
    route.alloc_type = 0;
    route.alloc_name = "DU1";
    ASSERT_EQ(send({cmd(950)}, route), 1);  // a pending entry, working in DU1
    filled(9401, raw, 940, "BUY", 3);

    route.alloc_name = "DU2";
    ASSERT_EQ(send(orders_around(940, 950), route), 6);
    const struct {
        int64_t ticket;
        const char* role;
        const char* what;
        const char* account;
    } want[] = {{941, "entry", "PLACE", "DU1"},
                {940, "stoploss", "PLACE", "DU1"},
                {942, "entry", "PLACE", "DU1"},
                {943, "entry", "PLACE", "DU2"},
                {950, "entry", "MODIFY", "DU1"},
                {940, "exit", "PLACE", "DU1"}};
    const auto seen = backend->all();
    ASSERT_EQ(seen.size(), 7u);
    for (size_t i = 0; i < std::size(want); ++i) {
        const auto& s = seen[i + 1];
        SCOPED_TRACE(std::to_string(want[i].ticket) + " " + want[i].role);
        EXPECT_EQ(s.req.ticket, want[i].ticket);
        EXPECT_EQ(s.req.role, want[i].role);
        EXPECT_EQ(s.what, want[i].what);
        EXPECT_EQ(s.req.account, want[i].account);
        EXPECT_TRUE(s.req.fa_group.empty());
    }
    // The partial close of 1 went out unfilled before the close: the close takes the 2 it leaves. The add still
    // working is not counted: the close stays within what has filled.
    EXPECT_EQ(seen.back().req.quantity, 2);

    zorbex_route group = connector();
    group.alloc_type = 1;
    group.alloc_name = "Growth";
    ASSERT_EQ(send({cmd(960)}, group), 1);
    ASSERT_EQ(registry().on_fill({k_target, "c960", backend->all().back().uid, 10, 100, "DU1"}),
              report_outcome::booked);
    ASSERT_EQ(send({close_of(960)}, group), 1);
    EXPECT_EQ(backend->all().back().req.fa_group, "Growth");
    EXPECT_TRUE(backend->all().back().req.account.empty());
}

// The operator moved the connector from account DU1 to FA group Growth (DU1 among its accounts) while a copy held 3
// in DU1 and an entry worked there. What closes, reduces, adds to or protects that copy, and the modify, go to DU1:
// sent to the group, the close sold in every account of it. A new position goes to the group.
TEST_F(CloseCheck, OrdersOfACopyInAnAccountStayThereWhenTheConnectorMovesToAGroup) {
    zorbex_route route = connector();
    route.alloc_type = 0;
    route.alloc_name = "DU1";
    ASSERT_EQ(send({cmd(990)}, route), 1);  // a pending entry, working in DU1
    ASSERT_EQ(send({cmd(980, order_role::entry, command_kind::place, 3)}, route), 1);
    ASSERT_EQ(registry().on_fill({k_target, "c980", backend->all().back().uid, 3, 100, "DU1"}), report_outcome::booked);

    route.alloc_type = 1;
    route.alloc_name = "Growth";
    ASSERT_EQ(send(orders_around(980, 990), route), 6);
    const struct {
        int64_t ticket;
        const char* role;
        const char* what;
        const char* account;  // empty: the group
    } want[] = {{981, "entry", "PLACE", "DU1"}, {980, "stoploss", "PLACE", "DU1"}, {982, "entry", "PLACE", "DU1"},
                {983, "entry", "PLACE", ""},    {990, "entry", "MODIFY", "DU1"},   {980, "exit", "PLACE", "DU1"}};
    const auto seen = backend->all();
    ASSERT_EQ(seen.size(), 8u);
    for (size_t i = 0; i < std::size(want); ++i) {
        const auto& s = seen[i + 2];
        SCOPED_TRACE(std::to_string(want[i].ticket) + " " + want[i].role);
        EXPECT_EQ(s.req.ticket, want[i].ticket);
        EXPECT_EQ(s.req.role, want[i].role);
        EXPECT_EQ(s.what, want[i].what);
        EXPECT_EQ(s.req.account, want[i].account);
        EXPECT_EQ(s.req.fa_group, *want[i].account ? "" : "Growth");
    }
    // As where the connector moved to another account: the unfilled partial close of 1 is taken off the close.
    EXPECT_EQ(seen.back().req.quantity, 2);
}

// The other way round: a copy placed for group Growth, spread over U1 and U2, and the connector moved to account DU1.
// Its close and its stop go to the group. A copy an earlier version booked kept no group, only the account its last
// fill named: under a connector's group its orders go to that group, as they did, and to the account under an
// account's connector.
TEST_F(CloseCheck, ACopyPlacedForAGroupStaysWithItAndAnEarlierVersionsCopyWithTheConnectorsGroup) {
    zorbex_route group = connector();
    group.alloc_type = 1;
    group.alloc_name = "Growth";
    ASSERT_EQ(send({cmd(985)}, group), 1);
    const long long uid = backend->all().back().uid;
    ASSERT_EQ(registry().on_fill({k_target, "c985a", uid, 5, 100, "U1"}), report_outcome::booked);
    ASSERT_EQ(registry().on_fill({k_target, "c985b", uid, 5, 100, "U2"}), report_outcome::booked);
    zorbex_route account = connector();
    account.alloc_type = 0;
    account.alloc_name = "DU1";
    command stop = cmd(985, order_role::stop_loss, command_kind::place, 10);
    stop.is_buy = false;
    command close = close_of(985);
    close.qty = 10;
    ASSERT_EQ(send({stop, close}, account), 2);
    for (const auto& s : {backend->all()[1], backend->all()[2]}) {
        SCOPED_TRACE(s.req.role);
        EXPECT_EQ(s.req.fa_group, "Growth");
        EXPECT_EQ(s.req.fa_method, "NetLiq");
        EXPECT_TRUE(s.req.account.empty());
    }
    EXPECT_EQ(backend->all()[2].req.quantity, 10);

    order_row earlier = vlx_test::copy_row(9860, k_target, raw, 986, "entry", "BUY");
    earlier.conid = k_conid;
    earlier.osize = 4;
    earlier.account.clear();
    earlier.allocation_known = false;
    ASSERT_TRUE(registry().record_sent(earlier));
    ASSERT_EQ(registry().on_fill({k_target, "c9860", 9860, 4, 100, "U2"}), report_outcome::booked);
    EXPECT_FALSE(registry().allocation_known_of_source(k_target, raw, k_conid));
    const struct {
        const char* what;
        zorbex_route route;
        command c;
        const char* account;
    } cases[] = {{"close, group", group, close_of(986), ""},
                 {"flatten, group", group, flatten_of(986), ""},
                 {"close, account", account, close_of(986), "U2"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(send({k.c}, k.route), 1);
        const auto sent = backend->all().back();
        EXPECT_EQ(sent.req.role, "exit");
        EXPECT_EQ(sent.req.account, k.account);
        EXPECT_EQ(sent.req.fa_group, *k.account ? "" : "Growth");
        ASSERT_TRUE(registry().settle_not_at_broker(sent.uid));  // the next case places its own
    }
}

// A copy placed through an FA group: the group spreads it over its accounts, and TWS reports one execution per
// account. Its row names none of them, so its close is weighed in none (the copy is not all in one) and goes to the
// group whole; a flatten finds no one account either.
TEST_F(CloseCheck, ACopyTheGroupSpreadOverItsAccountsClosesWhole) {
    zorbex_route group = connector();
    group.alloc_type = 1;
    group.alloc_name = "Growth";
    ASSERT_EQ(send({cmd(980)}, group), 1);
    const long long uid = backend->all().back().uid;
    ASSERT_EQ(registry().on_fill({k_target, "c980a", uid, 5, 100, "U1"}), report_outcome::booked);
    ASSERT_EQ(registry().on_fill({k_target, "c980b", uid, 5, 100, "U2"}), report_outcome::booked);
    order_row row;
    ASSERT_TRUE(registry().find_uid(uid, row));
    EXPECT_TRUE(row.account.empty());
    EXPECT_EQ(row.fa_group, "Growth");
    EXPECT_EQ(registry().sole_account_of_source(k_target, raw, k_conid), "");

    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a report newer than the fills
    std::vector<qvsnap::position_row> held(2);
    for (size_t i = 0; i < held.size(); ++i) {
        held[i].account = i == 0 ? "U1" : "U2";
        held[i].contract_id = k_conid;
        held[i].position = 5;
    }
    qvsnap::of(k_target).set_positions(held);
    command close = close_of(980);
    close.qty = 10;
    ASSERT_EQ(send({close}, group), 1);
    const auto sent = backend->all().back().req;
    EXPECT_EQ(sent.role, "exit");
    EXPECT_EQ(sent.action, "SELL");
    EXPECT_EQ(sent.quantity, 10);
    EXPECT_EQ(sent.fa_group, "Growth");
    EXPECT_TRUE(sent.account.empty());
    EXPECT_EQ(count("the close is cut"), 0);
}

// The operator moved the connector to another account while a copy held 3 in the first; then the source went flat
// (flatten: a close by source and contract, no position of its own), or an IBKR source sold with an order of its own
// (it takes back what its copies hold). Either goes to the account the copy is in: sent to the new one it opened a
// short there and left the copy long. A MetaTrader source's new sell is a new position: the connector's account.
TEST_F(CloseCheck, ACloseWithNoPositionOfItsOwnGoesToTheAccountTheCopiesAreIn) {
    const struct {
        const char* what;
        int kind;
        bool flatten;
        const char* account;
    } cases[] = {{"flatten", routed_source::metatrader, true, "DU1"},
                 {"IBKR source's own sell", routed_source::ibkr, false, "DU1"},
                 {"MetaTrader source's new sell", routed_source::metatrader, false, "DU2"}};
    zorbex_route route = connector();
    route.alloc_type = 0;
    route.alloc_name = "DU2";
    // Another source's copy in an account of its own: this source's copies still decide.
    order_row others = vlx_test::copy_row(9699, k_target, raw + 1, 969, "entry", "BUY");
    others.conid = k_conid;
    others.osize = 5;
    ASSERT_TRUE(registry().record_sent(others));
    ASSERT_EQ(registry().on_fill({k_target, "c9699", 9699, 5, 100, "DU3"}), report_outcome::booked);
    uint64_t posid = 970;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        source.kind = k.kind;
        ++posid;
        filled(static_cast<int64_t>(9700 + posid), raw, static_cast<int64_t>(posid), "BUY", 3);
        ASSERT_EQ(registry().sole_account_of_source(k_target, raw, k_conid), "DU1");
        command c = k.flatten ? flatten_of(posid) : cmd(posid + 100, order_role::entry, command_kind::place, 3);
        if (!k.flatten) {
            c.is_buy = false;
            c.order_type = otype::mkt;
            c.opens = true;
        }
        const size_t before = backend->all().size();
        ASSERT_EQ(send({c}, route), 1);
        ASSERT_EQ(backend->all().size(), before + 1);
        const auto sent = backend->all().back();
        EXPECT_EQ(sent.req.action, "SELL");
        EXPECT_EQ(sent.req.quantity, 3);
        EXPECT_EQ(sent.req.account, k.account);
        // What the order filled counts where it went: the next case starts from the copy in DU1 alone.
        ASSERT_EQ(registry().on_fill({k_target, "c" + std::to_string(posid) + "s", sent.uid, 3, 100, sent.req.account}),
                  report_outcome::booked);
    }
    // The last copy is long in DU1, the new position short in DU2: no one account holds the source's copies.
    EXPECT_EQ(registry().sole_account_of_source(k_target, raw, k_conid), "");
    EXPECT_EQ(registry().sole_account_of_source(k_target + 1, raw, k_conid), "");
}

}  // namespace
}  // namespace routing
