// The emergency stop typed at the running service's console, with a copied position at one IB target and a second
// target whose TWS does not answer: every connector goes off and stays off in config.zorbdb, the EA is told to stop
// copying, the reachable account is flat again, and the unreachable target is counted, not hidden.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "LibIBKR/simtws/sim_tws.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/free_port.h"
#include "tests/support/road/road_folder.h"
#include "tests/support/sim_ea/sim_ea.h"
#include "tests/support/sqlite_value.h"

namespace emergency_stop_service_test {
namespace {

using namespace std::chrono_literals;

TEST(EmergencyStopService, YesTurnsEveryConnectorOffTellsTheEaAndFlattensWhatItReaches) {
    simtws::SimConfig cfg;
    cfg.accounts = {"DU1234567"};
    simtws::SimTws tws{cfg};
    std::string error;
    ASSERT_TRUE(tws.start(error)) << error;
    const int silent_port = vlx_test::free_loopback_port();  // a TWS that is not running
    ASSERT_NE(silent_port, 0);
    vlx_test::road_folder f(vlx_test::road_setup{
        .tws_port = tws.port(),
        .who = {.mtv = 5, .account = "5550001", .company = "Sim Broker Ltd"},
        .targets = {{.id = 1, .account = "DU1234567", .client_id = 7},
                    {.id = 2, .account = "DU7654321", .client_id = 8, .port = silent_port}}});
    ASSERT_TRUE(f.ok()) << f.error();
    const auto config_db = f.path() / "data/config.zorbdb";
    ASSERT_EQ(vlx_test::db_number(config_db, "SELECT COUNT(*) FROM routes WHERE enabled<>0"), 2);

    vlx_test::running_child c(f.args(VLX_SERVICE_BIN));
    ASSERT_TRUE(c.wait_for_output("copier running.", 60s)) << c.output();
    ASSERT_TRUE(vlx_test::eventually([&] { return tws.connected_clients() == 1; }, 30s)) << f.logs();
    sim_ea::terminal ea(f.who());
    ASSERT_TRUE(f.board(ea, error)) << error << "\n" << f.logs();
    ASSERT_NE(ea.net_deal("AAPL", sim_ea::buy, 0.5, 190.25), 0u);
    const auto held = [&] {
        for (const auto& p : tws.positions())
            if (p.position != 0) return true;
        return false;
    };
    ASSERT_TRUE(vlx_test::eventually(held, 30s)) << f.logs();

    c.write_stdin("emstop\n");
    ASSERT_TRUE(c.wait_for_output("Type YES", 10s)) << c.output();
    c.write_stdin("YES\n");
    ASSERT_TRUE(c.wait_for_output("emergency stop done: 2 connector(s) switched off, 1 target(s) NOT reached", 30s))
        << c.output();
    EXPECT_TRUE(ea.wait_until([](const sim_ea::copier_view& v) { return v.close_requested; }, 10s));
    EXPECT_TRUE(vlx_test::eventually([&] { return !held(); }, 20s)) << f.logs();
    EXPECT_EQ(vlx_test::db_number(config_db, "SELECT COUNT(*) FROM routes WHERE enabled<>0"), 0);
    vlx_test::stop(c);
}

// A copied limit order works at TWS, which never answers its cancel: the stop does not report all clear, it names the
// order that may still fill.
TEST(EmergencyStopService, ACancelTwsDoesNotFinishIsReportedAsAnOrderThatMayStillWork) {
    simtws::SimConfig cfg;
    cfg.accounts = {"DU1234567"};
    simtws::SimTws tws{cfg};
    std::string error;
    ASSERT_TRUE(tws.start(error)) << error;
    vlx_test::road_folder f(vlx_test::road_setup{.tws_port = tws.port(),
                                                 .who = {.mtv = 5, .account = "5550001", .company = "Sim Broker Ltd"},
                                                 .targets = {{.id = 1, .account = "DU1234567", .client_id = 7}}});
    ASSERT_TRUE(f.ok()) << f.error();

    vlx_test::running_child c(f.args(VLX_SERVICE_BIN));
    ASSERT_TRUE(c.wait_for_output("copier running.", 60s)) << c.output();
    ASSERT_TRUE(vlx_test::eventually([&] { return tws.connected_clients() == 1; }, 30s)) << f.logs();
    sim_ea::terminal ea(f.who());
    ASSERT_TRUE(f.board(ea, error)) << error << "\n" << f.logs();
    const uint64_t ticket = ea.pending_add({.symbol = "AAPL", .type = 2, .lots = 0.5, .price = 150.0});
    ASSERT_NE(ticket, 0u);
    ASSERT_NE(ea.pending_update(ticket, 150.0, 0, 0), 0u);
    const auto working = [&] {
        int n = 0;
        for (const auto& o : tws.orders()) n += !o.is_final();
        return n;
    };
    ASSERT_TRUE(vlx_test::eventually([&] { return working() == 1; }, 30s)) << f.logs();
    tws.set_hold_cancels(true);

    c.write_stdin("emstop\n");
    ASSERT_TRUE(c.wait_for_output("Type YES", 10s)) << c.output();
    c.write_stdin("YES\n");
    ASSERT_TRUE(
        c.wait_for_output("emergency stop done: 1 connector(s) switched off, 1 order(s) could NOT be cancelled "
                          "and may still work - see the log",
                          30s))
        << c.output();
    EXPECT_EQ(working(), 1);
    tws.set_hold_cancels(false);
    vlx_test::stop(c);
}

}  // namespace
}  // namespace emergency_stop_service_test
