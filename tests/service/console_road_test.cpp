// The console's listings in the real VantoluxService, typed on its line console (standard input a pipe), on the main
// road: one MetaTrader source (the simulated EA), one IB target at a simulated TWS and the connector between them.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/road/one_target_road.h"
#include "tests/support/sim_ea/sim_ea.h"

// Each test file of this binary keeps its helpers in its own namespace: the files are compiled several to a unit.
namespace console_road_test {

namespace {

using namespace std::chrono_literals;

class ConsoleRoad : public vlx_test::one_target_road {
protected:
    ConsoleRoad() : one_target_road("DU7654321", 1) {}

    // Types the command until its answer holds a line matching the pattern (states settle a moment after the
    // connections do); the line found, empty when none came.
    static std::string answer(vlx_test::running_child& c, const std::string& command, const std::string& pattern) {
        const std::regex wanted(pattern);
        std::string found;
        vlx_test::eventually(
            [&] {
                const size_t from = c.output().size();
                c.write_stdin(command + "\n");
                if (!c.wait_for_output(command == "report" ? "copier time:" : "\n", 2s)) return false;
                std::this_thread::sleep_for(200ms);
                const std::string out = c.output().substr(from);
                std::smatch m;
                if (!std::regex_search(out, m, wanted)) return false;
                found = m.str();
                return true;
            },
            40s, 100ms);
        return found;
    }
};

TEST_F(ConsoleRoad, ListsTheLiveRoadAndTheCopyTime) {
    vlx_test::running_child c(f->args(VLX_SERVICE_BIN));
    ASSERT_TRUE(c.wait_for_output("copier running.", 60s)) << c.output();
    ASSERT_TRUE(vlx_test::eventually([&] { return tws.connected_clients() == 1; }, 30s));

    // Before the first copy the report has no copy time.
    EXPECT_FALSE(answer(c, "report", "copier time: - \\(nothing copied in this run yet\\)").empty()) << c.output();

    sim_ea::terminal ea(f->who());
    std::string why;
    ASSERT_TRUE(f->board(ea, why)) << why;

    EXPECT_FALSE(answer(c, "sources", "sources \\(1\\):\n  \\S[^\n]* MT5 +connected\n").empty()) << c.output();
    EXPECT_FALSE(answer(c, "targets", "targets \\(1\\):\n  1 \\(DU7654321\\) +TWS +connected\n").empty()) << c.output();
    EXPECT_FALSE(answer(c, "routes", "routes \\(1\\):\n  [^\n]+ -> 1 \\(DU7654321\\) +live\n").empty()) << c.output();

    ASSERT_NE(ea.net_deal("AAPL", sim_ea::buy, 0.5, 190.25), 0u);
    ASSERT_TRUE(tws.wait_until([&] { return !tws.orders().empty(); }, 30s)) << c.output();
    // The copy's position at the target: master account, no subaccount, the contract and the copied size.
    EXPECT_FALSE(answer(c, "positions", "positions \\(1\\):\n[^\n]*\n[^\n]*\n  DU7654321 +- +AAPL +[1-9][0-9.]* ")
                     .empty())
        << c.output();
    const std::string report = answer(c, "report",
                                      "signals today: [0-9]+\n  copied: +1\n  not copied: +0\nerrors \\(this run\\): +[0-9]+\n"
                                      "warnings \\(this run\\): [0-9]+\ncopier time: average [0-9.]+ ms \\(median "
                                      "[0-9.]+, max [0-9.]+, 1 copies\\)");
    EXPECT_FALSE(report.empty()) << c.output();
    vlx_test::stop(c);
}

}  // namespace

}  // namespace console_road_test
