// The simulated TWS against an independent TWS client that nobody here wrote (@stoqey/ib under Node), so that a
// misreading of the protocol shared by our client and our simulator cannot pass unnoticed.
#include <gtest/gtest.h>

#include <filesystem>

#include "LibIBKR/simtws/sim_tws.h"
#include "tests/support/child_process.h"

using namespace std::chrono_literals;

TEST(IndependentClient, StoqeyClientRunsTheWholeScenarioAgainstTheSimulator) {
    const std::filesystem::path dir = std::filesystem::path(VLX_TEST_SOURCE_DIR) / "tests/LibIBKR/node";
    ASSERT_TRUE(std::filesystem::exists(dir / "node_modules/@stoqey/ib"))
        << "the Node client is not installed; run scripts/setup.sh (npm ci in " << dir << ")";

    simtws::SimTws sim;
    std::string err;
    ASSERT_TRUE(sim.start(err)) << err;
    vlx_test::running_child node({"node", (dir / "crosscheck.js").string(), std::to_string(sim.port())});
    ASSERT_TRUE(node.wait_for_output("DROP_NOW", 60s)) << node.output();
    sim.drop_connections();
    vlx_test::child_result result;
    ASSERT_TRUE(node.wait_exit(60s, result)) << node.output();
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("CROSSCHECK OK"), std::string::npos) << result.out << result.err;

    // What the simulator saw from the independent client: a market fill and a cancelled limit order.
    auto orders = sim.orders();
    ASSERT_EQ(orders.size(), 3u);
    EXPECT_EQ(orders[0].status, "Filled");
    EXPECT_EQ(orders[1].status, "Cancelled");
    EXPECT_EQ(orders[1].order.lmtPrice, 421.25);
    EXPECT_EQ(orders[2].status, "Submitted");
}
