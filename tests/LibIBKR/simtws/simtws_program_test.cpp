// The simulated TWS as a program: it prints where it listens, takes commands on standard input and stops
// cleanly on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include "LibIBKR/simtws/sim_requests.h"
#include "tests/LibIBKR/client/recording_wrapper.h"
#include "tests/support/child_process.h"

using namespace std::chrono_literals;

TEST(SimTwsProgram, ListensTakesCommandsAndStops) {
    // Port 0 lets the system pick a free port, so the real one has to be read from the program's
    // output.
    vlx_test::running_child sim({SIMTWS_PROGRAM, "--port", "0", "--first-order-id", "500"});
    ASSERT_TRUE(sim.wait_for_output("simtws listening on 127.0.0.1:", 20s)) << sim.output();
    std::string out = sim.output();
    auto at = out.find("127.0.0.1:") + 10;
    int port = std::stoi(out.substr(at, out.find('\n', at) - at));

    tws_test::TestChannel ch;
    ASSERT_TRUE(ch.connect(port, 3));
    EXPECT_EQ(ch.wrapper().wait_line("nextValidId"), "nextValidId 500");
    tws::Contract c;
    c.symbol = "AAPL";
    c.secType = "STK";
    tws::Order o;
    o.action = "BUY";
    o.totalQuantity = tws::DecimalFunctions::doubleToDecimal(4);
    o.orderType = "LMT";
    o.lmtPrice = 189.5;
    ch.client().placeOrder(500, c, o);
    // The order must be resting at the simulator before the fill command goes in: the two travel
    // by different channels, socket and standard input, with no order between them.
    ASSERT_NE(ch.wrapper().wait_line("orderStatus 500 Submitted"), "");
    // The price differs from the limit of 189.5, so the execution at 189.25 can only come from
    // this command.
    sim.write_stdin("fill 500 189.25\n");
    EXPECT_EQ(ch.wrapper().wait_line("execDetails"), "execDetails -1 500 BOT 4 AAPL @189.25 acct=DU1234567");
    sim.write_stdin("drop\n");
    EXPECT_NE(ch.wrapper().wait_line("connectionClosed"), "");

    // An exit code of 0 and the closing line need a handler in the program; by default SIGTERM
    // would kill it without either.
    sim.send_signal(SIGTERM);
    vlx_test::child_result r;
    ASSERT_TRUE(sim.wait_exit(20s, r));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("simtws stopped"), std::string::npos);
}

TEST(SimTwsProgram, RefusesUnknownArguments) {
    // A usage error gives exit code 2 and the usage text on standard error, not on standard
    // output.
    auto r = vlx_test::run_child({SIMTWS_PROGRAM, "--colour"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("usage: simtws"), std::string::npos);
}

TEST(SimTwsHandshake, VersionRangesAreReadStrictly) {
    // For a refused text, lo and hi are placeholders and are not compared.
    struct Case {
        const char* text;
        bool ok;
        int lo, hi;
    };
    // A single version gives a range of one, v176 as 176 to 176, and text after a space is
    // ignored. Refused are a missing v, a reversed range, a bound that is no number, no number at
    // all and a lower bound of 0.
    const Case cases[] = {{"v166..193", true, 166, 193},
                          {"v100..193 +PACEAPI", true, 100, 193},
                          {"v176", true, 176, 176},
                          {"166..193", false, 0, 0},
                          {"v193..166", false, 0, 0},
                          {"vx..1", false, 0, 0},
                          {"v", false, 0, 0},
                          {"v0..5", false, 0, 0}};
    for (const auto& c : cases) {
        int lo = 0, hi = 0;
        EXPECT_EQ(simtws::req::parse_version_range(c.text, lo, hi), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(lo, c.lo) << c.text;
            EXPECT_EQ(hi, c.hi) << c.text;
        }
    }
}
