// MetaTrader target terminals in process: the simulated executor EA on one side, a session of functions carrying
// its lines, the admission of its hello and the backend as the target manager sees it (a recording sink) on the
// other. Real config.zorbdb, orders.db, ignored.db and rejected.db in a fresh folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "LibIBKR/ib_copier_core/ext_target.h"
#include "LibIBKR/ib_copier_core/target_manager.h"
#include "liball/std/log_qv.h"
#include "src/core/core_start.h"
#include "src/core/main_log.h"
#include "src/routing/records/ignored.h"
#include "src/routing/mt_targets/mt_target.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/records/rejected.h"
#include "src/routing/planner/route_builder.h"
#include "src/routing/links/run_globals.h"
#include "tests/src/globals/globals_fixture.h"
#include "tests/src/routing/recording_sink.h"
#include "tests/src/routing/routing_fixture.h"
#include "tests/src/routing/test_source.h"
#include "src/routing/older_model/mtorder_links.h"
#include "tests/src/routing/mt_terminal.h"
#include "tests/support/eventually.h"

namespace {

using vlx_test::copy_row;
using vlx_test::recording_sink;

std::shared_ptr<qv_log> g_main;
std::shared_ptr<qv_log> main_log_of_test() { return g_main; }

using terminal = vlx_test::mt_terminal;

// The request id of one of the copier's lines.
long long request_id(const std::string& line) {
    const size_t at = line.find("\"id\":");
    return at == std::string::npos ? -1 : std::atoll(line.c_str() + at + 5);
}

class MtTarget : public vlx_test::globals_fixture {
protected:
    void SetUp() override {
        globals_fixture::SetUp();
        g_main = std::make_shared<qv_log>(gtstring<char>((dir / "main.log").string()), false, 0, 0x20, 6);
        core::set_main_log_source(main_log_of_test);
        ASSERT_TRUE(routing::registry().open((dir / "orders.db").string()));
        ASSERT_TRUE(routing::ignored_open((dir / "ignored.db").string()));
        ASSERT_TRUE(routing::rejected_open((dir / "rejected.db").string()));
        // Backends live for the whole process: every test has targets of its own.
        static int next_id = 100;
        id = next_id;
        next_id += 10;
        mt(id, "TOK" + std::to_string(id), "5001");
        mt(id + 1, "TOK" + std::to_string(id + 1), "5002");
        ASSERT_EQ(g->load_targets(), 2);
        routing::set_run_globals(g.get());
    }
    void TearDown() override {
        for (int t : {id, id + 1}) routing::mt_target_backend(t)->bind(t, nullptr);
        routing::set_run_globals(nullptr);
        routing::rejected_close();
        routing::ignored_close();
        routing::registry().close();
        core::clear_main_log_source(main_log_of_test);
        g_main.reset();
        globals_fixture::TearDown();
    }
    void mt(int target_id, const std::string& token, const char* account) {
        auto t = stored_target(target_id, zorbex_target::mt_target, account);
        t->token = gtstring<char>(token);
        t->enabled = true;
        ASSERT_TRUE(db().save_target(t));
    }
    // The target's backend, connected and reporting to the sink.
    std::shared_ptr<zorbex::ext_backend> backend(int target_id) {
        auto b = routing::mt_target_backend(target_id);
        b->bind(target_id, &sink);
        b->connect();
        return b;
    }
    sim_ea::executor_settings who(int target_id, const std::string& account = "5001",
                                  const std::string& mode = "netting") {
        sim_ea::executor_settings s;
        s.token = "TOK" + std::to_string(target_id);
        s.account = account;
        s.margin_mode = mode;
        return s;
    }
    std::string log_text() {
        g_main->close_log();
        std::ifstream in((dir / "main.log").string());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static zorbex::order_request market(const std::string& side, double qty, long long ticket = 7) {
        zorbex::order_request r;
        r.symbol = "EURUSD";
        r.action = side;
        r.order_type = "MKT";
        r.quantity = qty;
        r.role = "entry";
        r.source_id = 4242;
        r.ticket = ticket;
        r.position_id = ticket;
        return r;
    }

    int id = 0;
    recording_sink sink;
};

TEST_F(MtTarget, AdmissionChecksInTheirOrder) {
    struct row {
        const char* what;
        std::string token, account, mode;
        bool connected;
        const char* code;
    };
    const std::string tok = "TOK" + std::to_string(id);
    // The second target's account is emptied in the live list (the store never loads a target without one).
    g->change_targets([&](std::vector<zorb_globals::target_ptr>& v) {
        for (auto& t : v)
            if (t->target_id == id + 1) {
                auto edited = std::make_shared<zorbex_target>(*t);
                edited->master_account = gtstring<char>("");
                t = edited;
            }
    });
    const std::vector<row> rows = {
        {"unknown token", "NOPE", "5001", "netting", true, "bad_token"},
        {"empty token", "", "5001", "netting", true, "bad_token"},
        {"right token, target not connected", tok, "5001", "netting", false, "target_disabled"},
        {"no account model, other account", tok, "9999", "", true, "bad_message"},
        {"account with a leading zero", tok, "05001", "netting", true, "account_mismatch"},
        {"target without an account", "TOK" + std::to_string(id + 1), "5001", "hedging", true, "account_unset"},
    };
    for (const auto& r : rows) {
        auto b = routing::mt_target_backend(r.token == tok ? id : id + 1);
        if (r.connected) b->connect();
        else b->disconnect();
        sim_ea::executor_settings s = who(id, r.account, r.mode);
        s.token = r.token;
        terminal t(1, s);
        EXPECT_FALSE(t.hello()) << r.what;
        EXPECT_EQ(t.target, 0) << r.what;
        const auto v = t.ea.view();
        ASSERT_TRUE(v.admitted.has_value()) << r.what;
        EXPECT_FALSE(*v.admitted) << r.what;
        EXPECT_EQ(v.refusal, r.code) << r.what;
        EXPECT_EQ(b->state(), r.connected ? zorbex::target_state::connecting : zorbex::target_state::disconnected)
            << r.what;
    }
    EXPECT_NE(log_text().find("[MT] target hello from test peer (account 05001) REFUSED - the terminal is logged "
                              "into a different account than the target names"),
              std::string::npos);
}

TEST_F(MtTarget, OneSessionHoldsTheTargetUntilItCloses) {
    auto b = backend(id);
    {
        std::lock_guard<std::mutex> g(host.m);
        host.kinds.clear();
    }
    terminal first(11, who(id));
    ASSERT_TRUE(first.hello());
    EXPECT_EQ(first.target, id);
    EXPECT_EQ(first.ea.view().target, id);
    EXPECT_EQ(b->state(), zorbex::target_state::syncing);
    EXPECT_EQ(routing::mt_target_mode(id), 2);
    {
        // A first netting terminal: the mode changed (event 3) and the target did (event 2).
        std::lock_guard<std::mutex> g(host.m);
        EXPECT_EQ(host.kinds, (std::vector<int>{3, 2}));
    }

    terminal second(12, who(id));
    EXPECT_FALSE(second.hello());
    EXPECT_EQ(second.ea.view().refusal, "session_in_use");

    // A stale session's line and close change nothing.
    routing::mt_target_line(id, 12, R"({"v":1,"msg":"report_end"})");
    routing::mt_target_closed(id, 12);
    EXPECT_EQ(b->state(), zorbex::target_state::syncing);
    first.ea.report();
    first.pump();
    EXPECT_EQ(b->state(), zorbex::target_state::synced);

    routing::mt_target_closed(id, 11);
    EXPECT_EQ(b->state(), zorbex::target_state::connecting);
    EXPECT_EQ(b->place(1, market("BUY", 10000)), -3);  // the mode is kept, nothing can be sent
    {
        std::lock_guard<std::mutex> g(host.m);
        host.kinds.clear();
    }
    terminal third(13, who(id));
    ASSERT_TRUE(third.hello());
    {
        // Same mode as before: only the target's event.
        std::lock_guard<std::mutex> g(host.m);
        EXPECT_EQ(host.kinds, (std::vector<int>{2}));
    }
    // disconnect closes the transport; the binding ends with the transport's close.
    b->disconnect();
    EXPECT_EQ(third.closes, 1);
    EXPECT_EQ(b->state(), zorbex::target_state::syncing);
    routing::mt_target_closed(id, 13);
    EXPECT_EQ(b->state(), zorbex::target_state::disconnected);
}

// An executor EA that keeps its session across an account switch: a hello or an account line naming another
// account ends the session (the terminal must be admitted again), so the target's next order is not sent to the
// other account and that account's money is not booked as the target's. The admitted account, or none, keeps it.
TEST_F(MtTarget, ALineNamingAnotherAccountEndsTheSession) {
    struct row {
        const char* what;
        std::string line;
        bool ends;
    };
    const std::string tok = "TOK" + std::to_string(id);
    const std::vector<row> rows = {
        {"account line of another account",
         R"({"v":1,"msg":"account","account":"5002","currency":"USD","balance":777,"equity":777})", true},
        {"hello of another account",
         R"({"v":1,"msg":"hello","role":"target","token":")" + tok +
             R"(","account":"5002","margin_mode":"netting","currency":"USD"})",
         true},
        {"account line of the admitted account",
         R"({"v":1,"msg":"account","account":"5001","currency":"USD","balance":777,"equity":777})", false},
        {"account line naming no account", R"({"v":1,"msg":"account","currency":"USD","balance":777,"equity":777})",
         false},
        {"hello of the admitted account",
         R"({"v":1,"msg":"hello","role":"target","token":")" + tok +
             R"(","account":"5001","margin_mode":"netting","currency":"USD"})",
         false},
    };
    auto b = backend(id);
    long long session = 300;
    long long uid = 3000;
    for (const auto& r : rows) {
        terminal t(++session, who(id));
        t.ea.set_price("EURUSD", 1.1);
        ASSERT_TRUE(t.hello()) << r.what;
        t.ea.report(5000, 5100);
        t.pump();
        ASSERT_EQ(b->state(), zorbex::target_state::synced) << r.what;
        {
            std::lock_guard<std::mutex> g(sink.m);
            sink.values.clear();
        }
        routing::mt_target_line(id, t.session.id, r.line);
        EXPECT_EQ(t.closes, r.ends ? 1 : 0) << r.what;
        EXPECT_EQ(b->state(), r.ends ? zorbex::target_state::connecting : zorbex::target_state::synced) << r.what;
        {
            std::lock_guard<std::mutex> g(sink.m);
            for (const auto& v : sink.values) EXPECT_NE(v.account, "5002") << r.what;
        }
        t.to_ea.clear();
        const int placed = b->place(++uid, market("BUY", 10000, uid));
        if (r.ends) {
            EXPECT_LT(placed, 0) << r.what;
            EXPECT_TRUE(t.to_ea.empty()) << r.what;  // nothing reached the terminal of the other account
        } else {
            EXPECT_EQ(placed, 0) << r.what;
            EXPECT_FALSE(t.to_ea.empty()) << r.what;
        }
        // The transport's close; a session already let go is not touched by it.
        routing::mt_target_closed(id, t.session.id);
        EXPECT_EQ(b->state(), zorbex::target_state::connecting) << r.what;
    }
    EXPECT_NE(log_text().find("now names account 5002, not 5001 it was admitted for"), std::string::npos);
}

TEST_F(MtTarget, AnOrderIsPlacedFilledAndReportedBack) {
    auto b = routing::mt_target_backend(id + 2);  // never configured: no terminal was admitted
    b->bind(id + 2, &sink);
    EXPECT_EQ(b->place(5, market("BUY", 10000)), -2);  // not_synced
    std::vector<routing::ignored_row> ignored;
    routing::ignored_all(ignored);
    bool noted = false;
    for (const auto& r : ignored)
        noted |= r.target_id == id + 2 && r.ticket == 7 && r.reason == routing::unsupported_type;
    EXPECT_TRUE(noted);
    EXPECT_EQ(b->flatten_all(), -1);

    b = backend(id);
    terminal t(21, who(id));
    t.ea.set_price("EURUSD", 1.1);
    ASSERT_TRUE(t.hello());
    // A deal before the terminal's first report belongs to its initial report.
    ASSERT_EQ(b->place(101, market("BUY", 12346)), 0);
    t.pump();
    t.ea.report(5000, 5100);
    t.pump();
    ASSERT_EQ(b->place(102, market("SELL", 4000, 8)), 0);
    t.pump();

    std::lock_guard<std::mutex> g(sink.m);
    ASSERT_EQ(sink.fills.size(), 2u);
    EXPECT_EQ(sink.fills[0].uid, 101);
    EXPECT_TRUE(sink.fills[0].from_request);
    EXPECT_EQ(sink.fills[0].shares, 12346);  // 1.2346 lots
    EXPECT_EQ(sink.fills[0].side, "BOT");
    EXPECT_EQ(sink.fills[0].origin.source_id, 4242);
    EXPECT_EQ(sink.fills[0].account, "5001");
    EXPECT_EQ(sink.fills[0].exec_id.rfind("MT-5001-", 0), 0u);
    EXPECT_FALSE(sink.fills[1].from_request);
    EXPECT_EQ(sink.fills[1].side, "SLD");
    ASSERT_GE(sink.orders.size(), 2u);
    EXPECT_EQ(sink.orders[0].status, "Submitted");  // the ack
    EXPECT_EQ(sink.orders[0].con_id, routing::mt_symbol_conid("EURUSD"));
    EXPECT_EQ(sink.orders[1].status, "Filled");
    ASSERT_EQ(sink.values.size(), 4u);
    EXPECT_EQ(sink.values[0].tag, "NetLiquidation");
    EXPECT_EQ(sink.values[0].value, 5100);
    EXPECT_EQ(b->net_liquidation(), 5100);
    EXPECT_EQ(b->accounts(), std::vector<std::string>{"5001"});
}

// Closing everything: the terminal's closing deals name the copies they close, against their sides; they are no
// fills of those copies (booked as such, each position would count twice instead of none).
TEST_F(MtTarget, TheDealsOfAClosedAccountAreNoFillsOfTheCopiesTheyClose) {
    auto b = backend(id);
    terminal t(22, who(id));
    t.ea.set_price("EURUSD", 1.1);
    ASSERT_TRUE(t.hello());
    t.ea.report();
    t.pump();
    ASSERT_EQ(b->place(111, market("BUY", 10000)), 0);
    ASSERT_EQ(b->place(112, market("SELL", 20000, 8)), 0);
    t.pump();
    ASSERT_EQ(b->flatten_all(), 1);
    t.pump();
    std::lock_guard<std::mutex> g(sink.m);
    ASSERT_EQ(sink.fills.size(), 2u);
    EXPECT_EQ(sink.fills[0].side, "BOT");
    EXPECT_EQ(sink.fills[1].side, "SLD");
    const std::string log = log_text();
    EXPECT_NE(log.find("closes uid 111 (a BUY) - not a fill of that copy"), std::string::npos);
    EXPECT_NE(log.find("closes uid 112 (a SELL) - not a fill of that copy"), std::string::npos);
}

// A connection that closed before its close reached the copier takes no line: the order is answered as not sent
// (its row is then withdrawn), not as placed.
TEST_F(MtTarget, ALineTheClosedConnectionDidNotTakeIsNotSent) {
    auto b = backend(id);
    terminal t(23, who(id));
    ASSERT_TRUE(t.hello());
    t.ea.report();
    t.pump();
    ASSERT_EQ(b->state(), zorbex::target_state::synced);
    t.gone = true;
    EXPECT_EQ(b->place(121, market("BUY", 10000)), -3);
    EXPECT_EQ(b->modify(121, market("BUY", 20000)), -3);
    EXPECT_NE(log_text().find("the terminal's connection is gone - not sent"), std::string::npos);
}

// From a line its connection did not take the target is no longer synced, so that its queue is held until a
// terminal is back. The session stays bound until its close comes through: the terminal's last lines still reach
// the backend, and that close ends the binding as any close does. A terminal that connects again syncs anew.
TEST_F(MtTarget, ALineTheClosedConnectionDidNotTakeEndsTheSync) {
    auto b = backend(id);
    terminal t(24, who(id));
    ASSERT_TRUE(t.hello());
    t.ea.report();
    t.pump();
    ASSERT_EQ(b->state(), zorbex::target_state::synced);
    t.gone = true;
    EXPECT_EQ(b->cancel(122), -3);
    EXPECT_EQ(b->state(), zorbex::target_state::syncing);
    t.ea.account(12000, 12500);
    t.pump();
    EXPECT_DOUBLE_EQ(b->net_liquidation(), 12500);
    routing::mt_target_closed(id, 24);
    EXPECT_EQ(b->state(), zorbex::target_state::connecting);
    routing::mt_target_closed(id, 24);  // that session's close again: nothing
    EXPECT_EQ(b->state(), zorbex::target_state::connecting);

    terminal back(25, who(id));
    ASSERT_TRUE(back.hello());
    back.ea.report();
    back.pump();
    EXPECT_EQ(b->state(), zorbex::target_state::synced);
    EXPECT_EQ(b->cancel(122), 0);
}

// A hedging terminal holds one ticket per entry: a close names the filled entries the registry books for the
// position, a stop loss the entry it protects.
TEST_F(MtTarget, OnAHedgingTerminalAnExitClosesTheBookedEntryAndAStopProtectsIt) {
    auto b = backend(id);
    terminal t(71, who(id, "5001", "hedging"));
    t.ea.set_price("EURUSD", 1.1);
    ASSERT_TRUE(t.hello());
    t.ea.report();
    t.pump();
    zorbex::order_request entry = market("BUY", 10000, 9);
    ASSERT_EQ(b->place(301, entry), 0);
    t.pump();
    routing::order_row row = copy_row(301, id, 4242, 9, "entry", "BUY");
    row.symbol = "EURUSD";
    ASSERT_TRUE(routing::registry().record_sent(row));
    routing::fill_report fill;
    fill.target_id = id;
    fill.exec_id = "MT-5001-1";
    fill.uid = 301;
    fill.shares = 10000;
    fill.price = 1.1;
    ASSERT_EQ(routing::registry().on_fill(fill), routing::report_outcome::booked);

    zorbex::order_request stop = market("SELL", 10000, 9);
    stop.role = "stoploss";
    stop.order_type = "STP";
    stop.aux_price = 1.05;
    stop.parent_uid = 301;
    ASSERT_EQ(b->place(302, stop), 0);
    zorbex::order_request exit = market("SELL", 10000, 9);
    exit.role = "exit";
    ASSERT_EQ(b->place(303, exit), 0);
    t.pump();

    bool sltp_of_entry = false, close_of_entry = false;
    for (const auto& l : t.ea.view().lines) {
        sltp_of_entry |= l.find(R"("msg":"sltp")") != std::string::npos && l.find(R"("of":"301")") != std::string::npos;
        close_of_entry |=
            l.find(R"("msg":"close")") != std::string::npos && l.find(R"("of":"301")") != std::string::npos;
    }
    EXPECT_TRUE(sltp_of_entry);
    EXPECT_TRUE(close_of_entry);
    EXPECT_EQ(t.ea.view().orders.at(301).open, 0);  // the entry's ticket was closed
    const auto working = b->open_orders();
    ASSERT_EQ(working.size(), 1u);
    EXPECT_EQ(working[0].uid, 302);
    EXPECT_EQ(working[0].aux_price, 1.05);
    std::lock_guard<std::mutex> g(sink.m);
    ASSERT_EQ(sink.fills.size(), 2u);
    EXPECT_EQ(sink.fills[1].uid, 303);
    EXPECT_EQ(sink.fills[1].side, "SLD");
    EXPECT_EQ(sink.fills[1].shares, 10000);
    EXPECT_EQ(sink.fills[1].origin.role, "exit");
}

// A flatten names no source position (its position id is 0): at a ticket account it closes the filled entries this
// source holds at the target in the contract, and no other.
TEST_F(MtTarget, AFlattenWithoutPositionClosesTheSourcesFilledEntriesInTheContract) {
    struct row {
        const char* what;
        int64_t source_id, conid;
        bool closes;
    };
    const int64_t eurusd = routing::mt_symbol_conid("EURUSD");
    // The entry stays open until the last row.
    const std::vector<row> rows = {
        {"another source", 4343, eurusd, false},
        {"another contract", 4242, routing::mt_symbol_conid("GBPUSD"), false},
        {"this source, this contract", 4242, eurusd, true},
    };
    struct terminal_case {
        int target;
        const char* account;
        const char* mode;
        long long entry_uid;
    };
    for (const terminal_case& tc : {terminal_case{id, "5001", "hedging", 401}, {id + 1, "5002", "mt4", 411}}) {
        auto b = backend(tc.target);
        terminal t(81, who(tc.target, tc.account, tc.mode));
        t.ea.set_price("EURUSD", 1.1);
        ASSERT_TRUE(t.hello()) << tc.mode;
        t.ea.report();
        t.pump();
        ASSERT_EQ(b->place(tc.entry_uid, market("BUY", 10000, 11)), 0);
        t.pump();
        routing::order_row booked = copy_row(tc.entry_uid, tc.target, 4242, 11, "entry", "BUY");
        booked.symbol = "EURUSD";
        booked.conid = eurusd;
        ASSERT_TRUE(routing::registry().record_sent(booked));
        routing::fill_report fill;
        fill.target_id = tc.target;
        // Execution ids stay booked for the life of the process: this test's own.
        fill.exec_id = std::string("flatten-") + tc.mode;
        fill.uid = tc.entry_uid;
        fill.shares = 10000;
        fill.price = 1.1;
        ASSERT_EQ(routing::registry().on_fill(fill), routing::report_outcome::booked);

        long long exit_uid = tc.entry_uid;
        for (const auto& r : rows) {
            zorbex::order_request close = market("SELL", 10000, 12);
            close.role = "exit";
            close.position_id = 0;
            close.source_id = r.source_id;
            close.con_id = r.conid;
            EXPECT_EQ(b->place(++exit_uid, close), r.closes ? 0 : -2) << tc.mode << ": " << r.what;
            t.pump();
            bool closed = false;
            for (const auto& l : t.ea.view().lines)
                closed |= l.find(R"("msg":"close")") != std::string::npos &&
                          l.find(R"("of":")" + std::to_string(tc.entry_uid) + R"(")") != std::string::npos;
            EXPECT_EQ(closed, r.closes) << tc.mode << ": " << r.what;
            EXPECT_EQ(t.ea.view().orders.at(tc.entry_uid).open, r.closes ? 0 : 1) << tc.mode << ": " << r.what;
        }
        routing::mt_target_closed(tc.target, 81);
    }
}

// A netting source's position at a hedging terminal: a partial close is booked as a sell entry of the position under
// its deal's ticket, and is no ticket at the terminal. The add that follows opens a ticket of its own.
TEST_F(MtTarget, OnAHedgingTerminalAnAddAfterAPartialCloseOpensATicket) {
    auto b = backend(id);
    terminal t(72, who(id, "5001", "hedging"));
    t.ea.set_price("EURUSD", 1.1);
    ASSERT_TRUE(t.hello());
    t.ea.report();
    t.pump();
    // Each copy is sent under its deal's ticket in position 9, then booked as the engine books it: sent, filled.
    const auto copy = [&](long long uid, long long ticket, const std::string& side, double qty) {
        zorbex::order_request r = market(side, qty, ticket);
        r.position_id = 9;
        ASSERT_EQ(b->place(uid, r), 0);
        t.pump();
        routing::order_row row = copy_row(uid, id, 4242, ticket, "entry", side);
        row.posid = 9;
        row.symbol = "EURUSD";
        ASSERT_TRUE(routing::registry().record_sent(row));
        routing::fill_report fill;
        fill.target_id = id;
        fill.exec_id = "MT-5001-" + std::to_string(uid);
        fill.uid = uid;
        fill.shares = qty;
        fill.price = 1.1;
        ASSERT_EQ(routing::registry().on_fill(fill), routing::report_outcome::booked);
    };
    copy(311, 9, "BUY", 10000);   // the entry: 1 lot
    copy(312, 91, "SELL", 5000);  // the partial close: 0.5 lot off the entry's ticket
    copy(313, 92, "BUY", 3000);   // the add: 0.3 lot

    const auto v = t.ea.view();
    EXPECT_EQ(v.orders.at(311).open, 0.5);
    EXPECT_EQ(v.orders.at(313).type, "MKT");
    EXPECT_EQ(v.orders.at(313).open, 0.3);
    double held = 0;
    for (const auto& [uid, o] : v.orders) held += o.open;
    EXPECT_DOUBLE_EQ(held, 0.8);
    std::lock_guard<std::mutex> g(sink.m);
    ASSERT_EQ(sink.fills.size(), 3u);
    EXPECT_EQ(sink.fills[2].uid, 313);
    EXPECT_EQ(sink.fills[2].side, "BOT");
    EXPECT_EQ(sink.fills[2].shares, 3000);
}

TEST_F(MtTarget, PositionsAreNettedPerSymbolAndAVanishedOneIsReportedOnce) {
    auto b = backend(id);
    terminal t(31, who(id, "5001", "hedging"));
    ASSERT_TRUE(t.hello());
    for (const char* l : {R"({"v":1,"msg":"position","symbol":"EURUSD","side":"BUY","lots":1.0,"price":1.1})",
                          R"({"v":1,"msg":"position","symbol":"EURUSD","side":"SELL","lots":0.4,"price":1.2})",
                          R"({"v":1,"msg":"position","symbol":"GBPUSD","side":"BUY","lots":1.23456,"price":1.3})",
                          R"({"v":1,"msg":"positions_end"})"})
        routing::mt_target_line(id, 31, l);
    auto rows = b->positions();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].symbol, "EURUSD");
    EXPECT_EQ(rows[0].position, 6000);
    EXPECT_EQ(rows[0].avg_cost, 1.2);
    EXPECT_EQ(rows[0].sec_type, "MT");
    EXPECT_EQ(rows[1].position, 12346);

    routing::mt_target_line(id, 31, R"({"v":1,"msg":"position","symbol":"EURUSD","side":"SELL","lots":0.5})");
    routing::mt_target_line(id, 31, R"({"v":1,"msg":"positions_end"})");
    rows = b->positions();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].position, -5000);
    std::lock_guard<std::mutex> g(sink.m);
    int gbp_zero = 0;
    for (const auto& r : sink.rows) gbp_zero += r.symbol == "GBPUSD" && r.position == 0;
    EXPECT_EQ(gbp_zero, 1);
}

TEST_F(MtTarget, ARefusalIsRecordedAndCancelsAPlaceOnly) {
    auto b = backend(id);
    terminal t(41, who(id));
    ASSERT_TRUE(t.hello());
    t.ea.refuse_next(10019, "NO_MONEY", "not enough money\nOK fake line");
    ASSERT_EQ(b->place(201, market("BUY", 10000)), 0);
    t.pump();
    t.ea.refuse_next(10019, "NO_MONEY", "again");
    ASSERT_EQ(b->cancel(201), 0);
    t.pump();
    {
        std::lock_guard<std::mutex> g(sink.m);
        int cancelled = 0;
        for (const auto& e : sink.orders) cancelled += e.status == "Cancelled";
        EXPECT_EQ(cancelled, 1);
        ASSERT_FALSE(sink.orders.empty());
        EXPECT_EQ(sink.orders.front().why_held, "MetaTrader NO_MONEY 10019: not enough money\\nOK fake line");
    }
    const auto rows = routing::rejected_all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].code, -10019);
    EXPECT_EQ(rows[0].uid, 201);
    EXPECT_EQ(rows[0].message, "MetaTrader NO_MONEY 10019: again");
    routing::rejected_close();
    vlx_test::raw_db rejected((dir / "rejected.db").string());
    EXPECT_EQ(rejected.integer("SELECT code FROM rejected WHERE uid=201"), -10019);

    // A terminal's note with a line break stays one line in the log.
    t.ea.note("first\nOK second");
    t.pump();
    const std::string log = log_text();
    EXPECT_NE(log.find("terminal says: first\\nOK second"), std::string::npos);
    EXPECT_EQ(log.find("\nOK second"), std::string::npos);
    EXPECT_EQ(log.find("\nOK fake line"), std::string::npos);
}

// A terminal that refuses to close everything leaves the account open: the operator hears so at level 1 and finds
// it in the refusal record. An accepted close is no longer waited for, so a second answer to it changes nothing.
TEST_F(MtTarget, ARefusedCloseOfEverythingIsLoggedAndRecorded) {
    auto b = backend(id);
    terminal t(42, who(id));
    ASSERT_TRUE(t.hello());
    t.ea.report();
    t.pump();
    ASSERT_EQ(b->flatten_all(), 1);
    const long long accepted = request_id(t.to_ea.back());
    t.pump();
    routing::mt_target_line(id, 42,
                            R"({"v":1,"msg":"ack","id":)" + std::to_string(accepted) +
                                R"(,"ok":false,"retcode":5,"code":"late","text":"second answer"})");
    EXPECT_TRUE(routing::rejected_all().empty());

    t.ea.refuse_next(10018, "MARKET_CLOSED", "market closed");
    ASSERT_EQ(b->flatten_all(), 1);
    t.pump();
    const auto rows = routing::rejected_all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].target_id, id);
    EXPECT_EQ(rows[0].uid, 0);
    EXPECT_EQ(rows[0].role, "close all");
    EXPECT_EQ(rows[0].code, -10018);
    EXPECT_EQ(rows[0].message, "MetaTrader MARKET_CLOSED 10018: market closed");
    routing::rejected_close();
    vlx_test::raw_db rejected((dir / "rejected.db").string());
    EXPECT_EQ(rejected.integer("SELECT code FROM rejected WHERE uid=0"), -10018);
    const std::string log = log_text();
    EXPECT_NE(log.find("[MT t" + std::to_string(id) +
                       "] CLOSE ALL REFUSED by the terminal: MetaTrader MARKET_CLOSED 10018: market closed"),
              std::string::npos);
    EXPECT_EQ(log.find("CLOSE ALL REFUSED by the terminal: MetaTrader late"), std::string::npos);

    // The next close of everything is accepted: the refusal no longer stands, in memory or in the file.
    ASSERT_TRUE(routing::rejected_open((dir / "rejected.db").string()));
    ASSERT_EQ(routing::rejected_all().size(), 1u);
    ASSERT_EQ(b->flatten_all(), 1);
    t.pump();
    EXPECT_TRUE(routing::rejected_all().empty());
    routing::rejected_close();
    EXPECT_EQ(rejected.integer("SELECT COUNT(*) FROM rejected WHERE uid=0"), 0);
}

// A terminal may report where an order stands before it acknowledges the instruction: the late ack leaves the order
// there instead of making it working again.
TEST_F(MtTarget, AnAckAfterTheOrderReportLeavesTheOrderWhereItStands) {
    struct row {
        const char* what;
        long long uid;
        bool by_ea;  // the simulated EA's own answers (ack, order, deal), the ack moved last
        const char* status;
    };
    const std::vector<row> rows = {
        {"a market order filled", 141, true, "Filled"},
        {"an order the terminal rejected", 142, false, "Cancelled"},
    };
    auto b = backend(id);
    terminal t(43, who(id));
    t.ea.set_price("EURUSD", 1.1);
    ASSERT_TRUE(t.hello());
    t.ea.report();
    t.pump();
    for (const auto& r : rows) {
        ASSERT_EQ(b->place(r.uid, market("BUY", 10000, r.uid)), 0) << r.what;
        const std::string line = t.to_ea.back();
        t.to_ea.pop_back();
        const std::string ack = R"({"v":1,"msg":"ack","id":)" + std::to_string(request_id(line)) + R"(,"uid":")" +
                                std::to_string(r.uid) + R"(","ok":true})";
        if (r.by_ea) {
            t.ea.take(line);
            ASSERT_GE(t.from_ea.size(), 2u) << r.what;
            ASSERT_NE(t.from_ea.front().find(R"("msg":"ack")"), std::string::npos) << r.what;
            t.from_ea.push_back(t.from_ea.front());
            t.from_ea.pop_front();
        } else {
            t.from_ea.push_back(R"({"v":1,"msg":"order","uid":")" + std::to_string(r.uid) +
                                R"(","state":"rejected","symbol":"EURUSD","side":"BUY","type":"MKT","lots":1})");
            t.from_ea.push_back(ack);
        }
        t.pump();
        std::lock_guard<std::mutex> g(sink.m);
        std::vector<std::string> statuses;
        for (const auto& e : sink.orders)
            if (e.uid == r.uid) statuses.push_back(e.status);
        EXPECT_EQ(statuses, std::vector<std::string>{r.status}) << r.what;
    }
    std::lock_guard<std::mutex> g(sink.m);
    EXPECT_EQ(sink.fills.size(), 1u);
}

// The connection ended before the terminal answered some orders. None goes again (the terminal may have acted on
// it); the next session's report shows which the terminal holds, and each of the others is logged and recorded. One
// that cannot rest at the terminal is settled as cancelled; one that can stays open, as the report lists no working
// orders and a later cancel must still reach it.
TEST_F(MtTarget, OrdersTheEndedConnectionLeftUnansweredAreSettledByTheNextReport) {
    struct row {
        const char* what;
        long long uid;
        const char* type;
        bool reached;    // the terminal executed it; its answers were lost with the connection
        bool late_ack;   // the next session acknowledges it
        bool cancelled;  // settled as cancelled
        bool recorded;   // in the refusal record
    };
    const std::vector<row> rows = {
        {"a market order that never reached the terminal", 601, "MKT", false, false, true, true},
        {"a market order filled there, reported as its position", 602, "MKT", true, false, false, false},
        {"a limit order that never reached the terminal", 603, "LMT", false, false, false, true},
        {"a market order the next session acknowledges", 604, "MKT", false, true, false, false},
    };
    const std::string gone = "no answer from the terminal before its connection ended - check the terminal";
    auto b = backend(id);
    terminal t(91, who(id, "5001", "hedging"));
    t.ea.set_price("EURUSD", 1.1);
    ASSERT_TRUE(t.hello());
    t.ea.report();
    t.pump();
    std::vector<std::string> late;
    for (const auto& r : rows) {
        zorbex::order_request order = market("BUY", 10000, r.uid);
        order.order_type = r.type;
        if (std::string(r.type) == "LMT") order.lmt_price = 1.05;
        ASSERT_EQ(b->place(r.uid, order), 0) << r.what;
        const std::string line = t.to_ea.back();
        t.to_ea.pop_back();
        if (r.reached) {
            t.ea.take(line);
            t.from_ea.clear();
        }
        if (r.late_ack)
            late.push_back(R"({"v":1,"msg":"ack","id":)" + std::to_string(request_id(line)) + R"(,"uid":")" +
                           std::to_string(r.uid) + R"(","ok":true})");
    }
    routing::mt_target_closed(id, 91);
    // The same terminal comes back on a new connection.
    t.session.id = 92;
    ASSERT_TRUE(t.hello());
    for (const auto& l : late) t.ea.raw(l);
    t.ea.report();
    t.pump();
    ASSERT_EQ(b->state(), zorbex::target_state::synced);

    const auto refusals = routing::rejected_all();
    const std::string log = log_text();
    for (const auto& r : rows) {
        bool cancelled = false, recorded = false;
        {
            std::lock_guard<std::mutex> g(sink.m);
            for (const auto& e : sink.orders)
                cancelled |= e.uid == r.uid && e.status == "Cancelled" && e.why_held == gone;
        }
        for (const auto& f : refusals) recorded |= f.uid == r.uid && f.message == gone && f.code == -1;
        EXPECT_EQ(cancelled, r.cancelled) << r.what;
        EXPECT_EQ(recorded, r.recorded) << r.what;
        EXPECT_EQ(log.find("uid " + std::to_string(r.uid) + ": " + gone) != std::string::npos, r.recorded) << r.what;
    }
    EXPECT_EQ(t.ea.view().orders.count(601), 0u);  // nothing was sent again
    EXPECT_EQ(t.ea.view().orders.count(603), 0u);
}

// The terminal's report reaches the book on the polling thread: the target is synced only behind it, so that a
// close held for the terminal is not sized before the fill its report carried is booked.
TEST_F(MtTarget, TheTargetIsSyncedOnlyBehindTheReportThatCameBeforeIt) {
    zorbex::target_manager tm;
    const auto b = routing::mt_target_backend(id);
    ASSERT_TRUE(tm.add_ext_target(id, b));
    b->connect();
    std::vector<zorbex::target_state> at_fill;
    tm.on_execution([&](const zorbex::execution_event&) { at_fill.push_back(b->state()); });
    ASSERT_TRUE(routing::registry().record_sent(copy_row(9003, id, 77, 3)));
    terminal t(52, who(id));
    ASSERT_TRUE(t.hello());
    routing::mt_target_line(id, 52,
                            R"({"v":1,"msg":"deal","uid":"9003","deal":"D9003","symbol":"ES","side":"BUY","lots":1.0,)"
                            R"("price":5000})");
    routing::mt_target_line(id, 52, R"({"v":1,"msg":"report_end"})");
    EXPECT_EQ(b->state(), zorbex::target_state::syncing);
    tm.poll();
    EXPECT_EQ(at_fill, (std::vector<zorbex::target_state>{zorbex::target_state::syncing}));
    EXPECT_EQ(b->state(), zorbex::target_state::synced);
    EXPECT_NE(log_text().find("reported - the target is SYNCED"), std::string::npos);
    // The report of a session that closed before it came through syncs no later terminal.
    routing::mt_target_closed(id, 52);
    terminal again(53, who(id));
    ASSERT_TRUE(again.hello());
    routing::mt_target_line(id, 53, R"({"v":1,"msg":"report_end"})");
    routing::mt_target_closed(id, 53);
    terminal last(54, who(id));
    ASSERT_TRUE(last.hello());
    tm.poll();
    EXPECT_EQ(b->state(), zorbex::target_state::syncing);
}

TEST_F(MtTarget, LinesOfOtherTargetsAndOutOfRangeLotsAreDropped) {
    auto b = backend(id);
    terminal t(51, who(id));
    ASSERT_TRUE(t.hello());
    // A copy booked for the other target, and one for this target placed elsewhere (known by the registry).
    ASSERT_TRUE(routing::registry().record_sent(copy_row(9001, id + 1, 77, 1)));
    ASSERT_TRUE(routing::registry().record_sent(copy_row(9002, id, 77, 2)));
    for (const char* uid : {"9001", "9002"}) {
        const std::string u = uid;
        routing::mt_target_line(id, 51,
                                R"({"v":1,"msg":"deal","uid":")" + u + R"(","deal":"D)" + u +
                                    R"(","symbol":"ES","side":"BUY","lots":1.0,"price":5000})");
        routing::mt_target_line(id, 51,
                                R"({"v":1,"msg":"order","uid":")" + u +
                                    R"(","state":"working","symbol":"ES","side":"BUY","type":"LMT","lots":1.0})");
    }
    routing::mt_target_line(
        id, 51, R"({"v":1,"msg":"deal","uid":"9002","deal":"big","symbol":"ES","side":"BUY","lots":1e300})");
    routing::mt_target_line(id, 51, R"({"v":1,"msg":"position","symbol":"ES","side":"BUY","lots":1e300})");
    routing::mt_target_line(id, 51, R"({"v":1,"msg":"positions_end"})");
    {
        std::lock_guard<std::mutex> g(sink.m);
        ASSERT_EQ(sink.fills.size(), 1u);
        EXPECT_EQ(sink.fills[0].uid, 9002);
        EXPECT_EQ(sink.fills[0].origin.ticket, 2);
        ASSERT_EQ(sink.orders.size(), 1u);
        EXPECT_EQ(sink.orders[0].uid, 9002);
        EXPECT_TRUE(sink.rows.empty());
    }
    EXPECT_EQ(b->open_orders().size(), 1u);
    const std::string log = log_text();
    EXPECT_NE(log.find("fill for uid 9001, which is no copy of this target - dropped"), std::string::npos);
    EXPECT_NE(log.find("order report for uid 9001, which is no copy of this target - dropped"), std::string::npos);
    EXPECT_NE(log.find("lots is beyond the quantities the copier keeps - dropped"), std::string::npos);
}

TEST_F(MtTarget, UnansweredInstructionsAndPositionLinesAreBounded) {
    auto b = backend(id);
    terminal t(61, who(id));
    ASSERT_TRUE(t.hello());
    // The terminal never answers (nothing is pumped). The cancels of uids 1..10001: the 10,001st drops the oldest entry (uid 1), whose late ack is then not matched.
    for (long long uid = 1; uid <= 10001; ++uid) b->cancel(uid);
    routing::mt_target_line(id, 61, R"({"v":1,"msg":"ack","id":1,"ok":false,"retcode":5})");
    routing::mt_target_line(id, 61, R"({"v":1,"msg":"ack","id":2,"ok":false,"retcode":5})");
    const auto rows = routing::rejected_all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].uid, 2);
    for (int i = 0; i < 10002; ++i)
        routing::mt_target_line(
            id, 61, R"({"v":1,"msg":"position","symbol":"S)" + std::to_string(i) + R"(","side":"BUY","lots":0.01})");
    routing::mt_target_line(id, 61, R"({"v":1,"msg":"positions_end"})");
    EXPECT_EQ(b->positions().size(), 10000u);
    const std::string log = log_text();
    EXPECT_NE(log.find("the oldest (request 1, uid 1) is no longer waited for"), std::string::npos);
    EXPECT_NE(log.find("further position lines are refused until \"positions_end\""), std::string::npos);
}

// A registered source as both the older order model's lookup and the routing engine see it.
struct looked_up_source : routing::testing::test_source,
                          mtorder_source,
                          std::enable_shared_from_this<looked_up_source> {
    int mt_version() const override { return version; }
    uint64_t mtinstance_hash() const override { return raw_hash; }
    std::shared_ptr<qv_log> logger() const override { return log; }
    std::shared_ptr<zorbex_mt_database> dbhandler() const override { return db; }
    std::shared_ptr<config_handler> configuration() const override { return config; }
    qv_mfc_str log_name() const override { return test_source::log_name(); }
    void addPosidClosed(uint64_t position_id) override { test_source::addPosidClosed(position_id); }
    qv_mfc_str location() const override { return {}; }
    qv_mfc_str mt_account() const override { return qv_mfc_str(account); }
    bool allow_order_status_broadcast() const override { return false; }
    long ea_socket() const override { return 0; }
    bool log_order(const std::shared_ptr<mt_ib_order>&, const qv_mfc_str&, const qv_mfc_str&, int,
                   const qv_mfc_str&) override {
        return false;
    }
    std::shared_ptr<zorb_order_stack> order_stack() const override { return nullptr; }
    qv_mfc_str source_label() const override { return qv_mfc_str(name); }
    int alloc_type() const override { return 0; }
    qv_mfc_str alloc_name() const override { return {}; }
    qv_mfc_str active_alloc_method() const override { return {}; }
    double alloc_pct() const override { return 0; }
    std::shared_ptr<mtorder_source> shared_source() override { return shared_from_this(); }
};

struct one_source_globals : mtorder_globals {
    std::shared_ptr<looked_up_source> source;
    // While held, a look-up waits, as the source registry's does while a source's dispatch thread is stopped under
    // its lock.
    std::mutex held_m;
    std::condition_variable held_cv;
    bool held = false;
    int postClientMessage(const text&, const std::shared_ptr<mtorder_source>&) override { return -1; }
    std::shared_ptr<mtorder_source> mtinstance_hash_to_instance(const text& hash) override {
        std::unique_lock<std::mutex> lk(held_m);
        held_cv.wait(lk, [this] { return !held; });
        return hash.str() == std::to_string(source->raw_hash) ? source : nullptr;
    }
    uint32_t replace_timer_delay_ms() override { return 1000; }
    void hold(bool on) {
        {
            std::lock_guard<std::mutex> g(held_m);
            held = on;
        }
        held_cv.notify_all();
    }
};

TEST_F(MtTarget, ANotSentNoteNamesTheSourceByItsSignedId) {
    auto lookup = std::make_shared<one_source_globals>();
    lookup->source = std::make_shared<looked_up_source>();
    lookup->source->raw_hash = 0x8000000000000123ull;  // the top bit set: the two numbers differ
    mtorder_links::set_globals(lookup);
    auto b = routing::mt_target_backend(id + 3);  // no terminal admitted: the order is not sent
    b->bind(id + 3, &sink);
    auto order = market("BUY", 10000, 31);
    order.source_id = static_cast<int64_t>(lookup->source->raw_hash);
    EXPECT_EQ(b->place(6, order), -2);
    mtorder_links::set_globals(nullptr);
    std::vector<routing::ignored_row> ignored;
    routing::ignored_all(ignored);
    bool noted = false;
    for (const auto& r : ignored) {
        if (r.target_id != id + 3 || r.ticket != 31) continue;
        noted = true;
        EXPECT_EQ(r.source_id, lookup->source->mtinstance_hash_signed());
        EXPECT_EQ(r.source, "Src A");
    }
    EXPECT_TRUE(noted);
}

// A source's dispatch thread sends what its send threads have not reached, and it is stopped and joined under the
// source registry's lock: a placement that is not sent must not wait for that lock to note its source, or the stop
// and the thread wait for each other. The note is made on the core thread, once the look-up answers.
TEST_F(MtTarget, AnOrderNotSentDoesNotWaitForTheSourceLookUp) {
    auto lookup = std::make_shared<one_source_globals>();
    lookup->source = std::make_shared<looked_up_source>();
    lookup->source->raw_hash = 0x123;
    mtorder_links::set_globals(lookup);
    core::start();
    struct stop_all {
        std::shared_ptr<one_source_globals> lookup;
        ~stop_all() {
            lookup->hold(false);
            core::stop();
            mtorder_links::set_globals(nullptr);
        }
    } const stopped{lookup};
    auto b = routing::mt_target_backend(id + 4);  // no terminal admitted: the order is not sent
    b->bind(id + 4, &sink);
    auto order = market("BUY", 10000, 41);
    order.source_id = static_cast<int64_t>(lookup->source->raw_hash);
    lookup->hold(true);
    auto placed = std::async(std::launch::async, [&] { return b->place(7, order); });
    ASSERT_EQ(placed.wait_for(std::chrono::seconds(2)), std::future_status::ready) << "the placement waited";
    EXPECT_EQ(placed.get(), -2);
    lookup->hold(false);
    EXPECT_TRUE(vlx_test::eventually([&] {
        std::vector<routing::ignored_row> ignored;
        routing::ignored_all(ignored);
        return std::any_of(ignored.begin(), ignored.end(), [&](const routing::ignored_row& r) {
            return r.target_id == id + 4 && r.ticket == 41 && r.source == "Src A";
        });
    }));
}

}  // namespace
