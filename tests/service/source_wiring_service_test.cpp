// Sources that do not come through the bridge, inside the real VantoluxService: a Signal API client admitted by
// the token of a stored Signal API source, and an IBKR login watched on a simulated TWS, each reaching the routing
// run through the registry's source object (with no connector, the run says the order is copied nowhere); and
// Maintain Source Positions armed through the test hook on a MetaTrader source whose EA answers the copier's
// request for a fresh position report.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "LibIBKR/simtws/sim_tws.h"
#include "src/dbinterface/zorbex_config_database.h"
#include "tests/support/beast_client/beast_client.h"
#include "tests/support/child_process.h"
#include "tests/support/manual_order.h"
#include "tests/support/eventually.h"
#include "tests/support/file_bytes.h"
#include "tests/support/free_port.h"
#include "tests/support/road/road_folder.h"
#include "tests/support/service_command.h"
#include "tests/support/service_folder.h"
#include "tests/support/sim_ea/sim_ea.h"
#include "tests/support/source_id.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_hook.h"

// Each test file of this binary keeps its helpers in its own namespace: the files are compiled several to a unit.
namespace source_wiring_service_test {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using vlx_test::slurp_tree;

// The service's files are read at each poll, so it is asked every 100 ms.
bool eventually(const std::function<bool()>& ok, std::chrono::milliseconds limit) {
    return vlx_test::eventually(ok, limit, 100ms);
}

// The shared folder, with this file's own setups: one target with a connector from the source, and a Signal API
// source admitted by its token.
struct service_folder : vlx_test::service_folder {
    using vlx_test::service_folder::service_folder;

    void add_target_and_route(int64_t source_id, int port = 1, const std::string& account = "DU1234567") {
        add_target(1, account, port);
        add_route(source_id, 1);
    }
    void add_signal_source(const std::string& token, const std::string& client) {
        mt_instance_record row;
        row.uid = 4242;  // the load keeps the row under the source's id
        row.source_kind = 2;
        row.source_token = token;
        row.account = client;
        add_source(row);
    }
    std::string all_logs() const { return main_log() + source_logs(); }
};

using vlx_test::stop;
using vlx_test::type_limit_order;

TEST(SourceWiringService, ASignalApiClientReachesTheRoutingRunThroughItsStoredSource) {
    const int port = vlx_test::free_loopback_port();
    ASSERT_GT(port, 0);
    service_folder f(",\"MTConnection\": {\"ApiPortEnabled\": 1, \"ApiPort\": " + std::to_string(port) + "}");
    f.add_signal_source("SIG-WIRE0001", "wiring client");
    vlx_test::running_child c(f.args());
    ASSERT_TRUE(c.wait_for_output("copier running.", 60s)) << c.output();

    nettest::ws_client ws;
    ASSERT_TRUE(ws.connect(port));
    ws.send(R"({"v":1,"msg":"hello","id":1,"token":"SIG-WIRE0001","client":"wiring test"})");
    EXPECT_EQ(ws.read().data, R"({"v":1,"msg":"ack","id":1,"ok":true})") << f.all_logs();
    ws.send(R"({"v":1,"msg":"place","id":2,"oid":"o1","symbol":"US500","side":"BUY","type":"LMT",)"
            R"("qty_unit":"contracts","qty":1,"price":5000})");
    EXPECT_EQ(ws.read().data, R"({"v":1,"msg":"ack","id":2,"ok":true})");
    EXPECT_TRUE(eventually(
        [&] {
            return f.source_logs().find("US500: NO route to any target - this order is copied NOWHERE") !=
                   std::string::npos;
        },
        20s))
        << f.all_logs();
    EXPECT_NE(f.source_logs().find("[SIGNAL] client connected: session"), std::string::npos);
    // Another token finds no source.
    nettest::ws_client other;
    ASSERT_TRUE(other.connect(port));
    other.send(R"({"v":1,"msg":"hello","id":3,"token":"SIG-NOBODY1"})");
    EXPECT_EQ(other.read().data, R"({"v":1,"msg":"ack","id":3,"ok":false,"code":"bad_token"})");
    ws.close();
    stop(c);
}

TEST(SourceWiringService, TheRemoteTlsPortCarriesSignalApiClientsAndPostsWhileTheApiRuns) {
    const int api = vlx_test::free_loopback_port();
    const int remote = vlx_test::free_loopback_port();
    ASSERT_GT(api, 0);
    ASSERT_GT(remote, 0);
    service_folder f(",\"MTConnection\": {\"ApiPortEnabled\": 1, \"ApiPort\": " + std::to_string(api) +
                     ", \"RemotePortEnabled\": 1, \"RemotePort\": " + std::to_string(remote) +
                     ", \"RemoteBind\": \"127.0.0.1\"}");
    f.add_signal_source("SIG-WIRE0002", "remote client");
    vlx_test::running_child c(f.args());
    ASSERT_TRUE(c.wait_for_output("copier running.", 60s)) << c.output();
    ASSERT_TRUE(eventually(
        [&] { return f.main_log().find("remote port " + std::to_string(remote) + " OPEN") != std::string::npos; }, 20s))
        << f.main_log();

    nettest::client_options tls;
    tls.ca_file = (f.dir / "config/api_cert.pem").string();
    tls.path = "/signal";
    nettest::ws_client ws;
    std::string error;
    ASSERT_TRUE(ws.connect(remote, tls, &error)) << error;
    ws.send(R"({"v":1,"msg":"hello","id":1,"token":"SIG-WIRE0002"})");
    EXPECT_EQ(ws.read().data, R"({"v":1,"msg":"ack","id":1,"ok":true})") << f.all_logs();
    tls.path = "/signal";
    const nettest::http_answer post =
        nettest::http_call(remote, "POST", "/signal", R"({"msg":"hello","id":2,"token":"SIG-WIRE0002"})", tls);
    EXPECT_EQ(post.status, 200);
    EXPECT_EQ(post.body, R"({"v":1,"msg":"ack","id":2,"ok":true})");
    ws.close();
    stop(c);
}

TEST(SourceWiringService, AnOrderAtAWatchedIbLoginReachesTheRoutingRunThroughTheRealSource) {
    simtws::SimConfig login;
    login.master_client_id = 0;
    login.accounts = {"DU5550001"};
    simtws::SimTws tws(login);
    std::string error;
    ASSERT_TRUE(tws.start(error)) << error;
    service_folder f;
    mt_instance_record row;
    row.uid = 4343;
    row.source_kind = 1;
    row.ib_host = "127.0.0.1";
    row.ib_port = tws.port();
    row.ib_client_id = 0;
    row.ib_account = "DU5550001";
    row.label = "watched";
    f.add_source(row);
    vlx_test::running_child c(f.args());
    ASSERT_TRUE(c.wait_for_output("copier running.", 60s)) << c.output();
    // The login's lines carry the name it is stored under.
    ASSERT_TRUE(eventually(
        [&] {
            return f.all_logs().find("[IBSRC] watched: connected and observing (the app sees it as LIVE)") !=
                   std::string::npos;
        },
        30s))
        << f.all_logs();

    ASSERT_GT(type_limit_order(tws), 0);
    EXPECT_TRUE(eventually(
        [&] {
            return f.source_logs().find("SPY: NO route to any target - this order is copied NOWHERE") !=
                   std::string::npos;
        },
        20s))
        << f.all_logs();
    stop(c);
}

TEST(SourceWiringService, AnArmedMetaTraderSourceAsksItsEaForAReportAndRunsOnTheAnswer) {
    const int port = vlx_test::free_loopback_port();
    ASSERT_GT(port, 0);
    service_folder f(",\"MTConnection\": {\"CommPort\": " + std::to_string(port) + "}");
    sim_ea::identity who;
    who.account = "5550002";
    {
        sim_ea::terminal probe(who);
        mt_instance_record row;
        row.company = who.company;
        row.account = who.account;
        row.version = 5;
        row.source_token = probe.token();
        row.uid = 777;
        f.add_source(row);
    }
    // The connector names the source by its source id: the identity hash read as signed, made non-negative.
    f.add_target_and_route(vlx_test::mt_source_id(who));

    fs::create_directories(f.dir / "data/test_hooks");
    vlx_test::running_child c(f.args(), {"VLX_TEST_HOOKS=1"});
    ASSERT_TRUE(c.wait_for_output("copier running.", 60s)) << c.output();
    sim_ea::terminal ea(who);
    const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/";
    ASSERT_TRUE(eventually([&] { return ea.connected() || ea.connect(url); }, 20s));
    ASSERT_TRUE(ea.send_register());
    ASSERT_TRUE(ea.wait_until([](const sim_ea::copier_view& v) { return v.blocks >= 1 || v.closed; }, 20s));
    ASSERT_FALSE(ea.view().refusal.has_value()) << f.all_logs();

    const std::string maintained = vlx_test::hook_answer(f.dir.path(), "maintain_all", "\n");
    ASSERT_FALSE(maintained.empty()) << f.all_logs();
    EXPECT_EQ(maintained.substr(0, 9), "sources=1") << maintained;
    ASSERT_TRUE(ea.wait_until([](const sim_ea::copier_view& v) { return !v.position_requests.empty(); }, 20s));
    EXPECT_TRUE(eventually(
        [&] { return f.source_logs().find("finished - 0 contract(s) queued to be squared off") != std::string::npos; },
        20s))
        << f.all_logs();
    const std::string logs = f.source_logs();
    EXPECT_NE(logs.find("asked the EA for a fresh position report"), std::string::npos) << logs;
    EXPECT_NE(logs.find("(armed by the user) - it closes only what this copier opened for this source"),
              std::string::npos);
    ea.close();
    stop(c);
}

// How often the text holds the line.
size_t occurrences(const std::string& text, const std::string& line) {
    size_t n = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

// The IBKR source's raw instance hash and its source id, as the copier forms them from the login's address.
int64_t ibkr_source_id(int port, int client_id) {
    return vlx_test::source_id_of("IBKR-127.0.0.1-" + std::to_string(port) + "-" + std::to_string(client_id));
}

// The copier's orders at the target simtws.
std::vector<simtws::SimOrder> copies_at(const simtws::SimTws& tws) {
    std::vector<simtws::SimOrder> out;
    for (const auto& o : tws.orders())
        if (o.client_id == 7) out.push_back(o);
    return out;
}

// A watched IBKR login (client 0 on its own simtws) routed to an IB target on another simtws, stored in a data
// folder before the start.
struct watched_login {
    simtws::SimTws target{login_of("DU1111111", -1)};
    simtws::SimTws source{login_of("DU5550001", 0)};
    service_folder f;

    static simtws::SimConfig login_of(const std::string& account, int master_client) {
        simtws::SimConfig c;
        c.accounts = {account};
        c.master_client_id = master_client;
        return c;
    }
    void prepare() {
        std::string error;
        ASSERT_TRUE(target.start(error)) << error;
        ASSERT_TRUE(source.start(error)) << error;
        const int64_t id = ibkr_source_id(source.port(), 0);
        mt_instance_record row;
        row.uid = id;
        row.source_kind = 1;
        row.ib_host = "127.0.0.1";
        row.ib_port = source.port();
        row.ib_client_id = 0;
        row.ib_account = "DU5550001";
        f.add_source(row);
        f.add_target_and_route(id, target.port(), "DU1111111");
    }
    // The service started and both logins synced in its run'th start on this folder: the logs of earlier runs
    // stay in the log folder and hold the same lines.
    void started(vlx_test::running_child& c, size_t run = 1) {
        ASSERT_TRUE(c.wait_for_output("copier running.", 60s)) << c.output();
        ASSERT_TRUE(eventually(
            [&] { return occurrences(f.all_logs(), ": connected and observing (the app sees it as LIVE)") >= run; },
            30s))
            << f.all_logs();
        ASSERT_TRUE(eventually(
            [&] { return occurrences(f.target_logs(), "master account 'DU1111111' verified") >= run; },
            30s))
            << f.all_logs();
    }
};

TEST(SourceWiringService, ALimitOrderTypedAtAWatchedLoginIsCopiedToTheTargetAndWithdrawnWithIt) {
    watched_login w;
    ASSERT_NO_FATAL_FAILURE(w.prepare());
    vlx_test::running_child c(w.f.args());
    ASSERT_NO_FATAL_FAILURE(w.started(c));
    const long long perm = type_limit_order(w.source);
    ASSERT_GT(perm, 0);
    ASSERT_TRUE(eventually([&] { return copies_at(w.target).size() == 1; }, 30s)) << w.f.all_logs();
    const simtws::SimOrder copy = copies_at(w.target).front();
    EXPECT_EQ(copy.contract.conId, 756733);
    EXPECT_EQ(copy.order.action, "BUY");
    EXPECT_EQ(copy.order.orderType, "LMT");
    EXPECT_DOUBLE_EQ(copy.order.lmtPrice, 580);
    EXPECT_DOUBLE_EQ(tws::DecimalFunctions::decimalToDouble(copy.order.totalQuantity), 7);

    ASSERT_TRUE(w.source.cancel_by_perm(perm));
    EXPECT_TRUE(eventually([&] { return copies_at(w.target).front().status == "Cancelled"; }, 30s)) << w.f.all_logs();
    EXPECT_EQ(copies_at(w.target).size(), 1u);
    stop(c);
}

// The source order is cancelled while the copier is down (kill -9): after the restart its copy keeps working until
// the operator's Maintain Source Positions (the test hook) withdraws it, once.
TEST(SourceWiringService, MaintainWithdrawsTheCopyOfASourceOrderCancelledWhileTheCopierWasDown) {
    watched_login w;
    ASSERT_NO_FATAL_FAILURE(w.prepare());
    fs::create_directories(w.f.dir / "data/test_hooks");
    long long perm = 0;
    {
        vlx_test::running_child c(w.f.args(), {"VLX_TEST_HOOKS=1"});
        ASSERT_NO_FATAL_FAILURE(w.started(c));
        perm = type_limit_order(w.source);
        ASSERT_GT(perm, 0);
        ASSERT_TRUE(eventually([&] { return copies_at(w.target).size() == 1; }, 30s)) << w.f.all_logs();
        ASSERT_TRUE(eventually([&] { return copies_at(w.target).front().status == "Submitted"; }, 30s));
        // Killed as soon as simtws has the copy: its row is on disk before the order leaves.
        c.send_signal(SIGKILL);
        vlx_test::child_result r;
        ASSERT_TRUE(c.wait_exit(20s, r));
    }
    ASSERT_TRUE(w.source.cancel_by_perm(perm));
    vlx_test::running_child c(w.f.args(), {"VLX_TEST_HOOKS=1"});
    ASSERT_NO_FATAL_FAILURE(w.started(c, 2));
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(copies_at(w.target).front().status, "Submitted") << "withdrawn before Maintain was asked";

    const std::string maintained = vlx_test::hook_answer(w.f.dir.path(), "maintain_all", "\n");
    ASSERT_FALSE(maintained.empty()) << w.f.all_logs();
    EXPECT_EQ(maintained.substr(0, 9), "sources=1") << maintained;
    EXPECT_TRUE(eventually([&] { return copies_at(w.target).front().status == "Cancelled"; }, 30s)) << w.f.all_logs();
    EXPECT_EQ(copies_at(w.target).size(), 1u);
    // Info lines reach the files at the next periodic flush; after the stop every line is in place.
    stop(c);
    const std::string logs = w.f.all_logs();
    EXPECT_EQ(occurrences(logs, "is GONE (cancelled or filled while this copier was down)"), 1u) << logs;
    // Only the unfilled rest is withdrawn: whether the source order filled is not known here, and a fill of the
    // copy is left to the positions' reconcile.
    EXPECT_EQ(logs.find("skipped: nothing filled on this connection"), std::string::npos) << logs;
    // Withdrawing an unfilled copy drops no command and records nothing as ignored.
    const std::string every_log = slurp_tree(w.f.dir / "log");
    EXPECT_EQ(every_log.find("is not mapped any more"), std::string::npos) << every_log;
    EXPECT_EQ(every_log.find("[IGNORED]"), std::string::npos) << every_log;
}

// The "signal_source" hook sets up a Signal API source with a connector per listed target, the allocation listed for
// each, and the API port on; the client is then let in under its token, and everything is stored.
TEST(SourceWiringService, TheSignalSourceHookSetsUpASourceWithItsConnectors) {
    const int port = vlx_test::free_loopback_port();
    ASSERT_GT(port, 0);
    service_folder f(",\"MTConnection\": {\"ApiPort\": " + std::to_string(port) + "}");
    // The listed targets, switched off: a connector is stored only for a target that exists.
    f.add_target(3, "DU3", vlx_test::free_loopback_port(), false);
    f.add_target(5, "DU5", vlx_test::free_loopback_port(), false);
    fs::create_directories(f.dir / "data/test_hooks");
    vlx_test::running_child c(f.args(), {"VLX_TEST_HOOKS=1"});
    ASSERT_TRUE(c.wait_for_output("copier running.", 60s)) << c.output();

    const std::string answer = vlx_test::hook_answer(f.dir.path(), "signal_source",
                                                     "Hooked\nSIG-HOOK0001\n3,5\n0\non\n5:GroupA:EqualQuantity;3:x\n");
    ASSERT_FALSE(answer.empty()) << f.all_logs();
    ASSERT_EQ(answer.substr(0, 4), "key=") << answer;
    const long long key = std::stoll(answer.substr(4));
    EXPECT_NE(answer.find("\nroutes=2\nport=1\n"), std::string::npos) << answer;

    nettest::ws_client ws;
    ASSERT_TRUE(ws.connect(port));
    ws.send(R"({"v":1,"msg":"hello","id":1,"token":"SIG-HOOK0001","client":"hook test"})");
    EXPECT_EQ(ws.read().data, R"({"v":1,"msg":"ack","id":1,"ok":true})") << f.all_logs();
    ws.close();

    // An unknown token switched "off" creates nothing.
    ASSERT_EQ(vlx_test::hook_answer(f.dir.path(), "signal_source", "\nSIG-NOBODY\n3\n0\noff\n\n"), "error=no source\n");
    stop(c);

    zorbex_config_database db(nullptr);
    ASSERT_TRUE(db.initialize_db(gtstring<char>((f.dir / "data/config.zorbdb").string())));
    std::vector<zorbex_route> routes;
    db.load_routes(routes);
    ASSERT_EQ(routes.size(), 2u);
    for (const auto& r : routes) {
        EXPECT_EQ(r.source_uid, key);
        EXPECT_TRUE(r.enabled);
        EXPECT_EQ(r.alloc_type, r.target_id == 5 ? 1 : 0) << r.target_id;
        if (r.target_id == 5) {
            EXPECT_EQ(r.alloc_name.str(), "GroupA");
            EXPECT_EQ(r.alloc_method.str(), "EqualQuantity");
        }
    }
    mt_instance_record row;
    ASSERT_TRUE(db.restore_instance(key, row));
    EXPECT_EQ(row.label.str(), "Hooked");
    EXPECT_TRUE(row.active);
    db.close();
}

}  // namespace

}  // namespace source_wiring_service_test
