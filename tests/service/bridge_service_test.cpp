// A MetaTrader terminal reaching the real VantoluxService: the simulated EA program's library connects to the copy
// port, registers by its ident token on a source stored in config.zorbdb, reports and trades; after a kill -9 the
// restarted service loads the source again and the EA registers on it anew.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "liball/std/fnv1a.h"
#include "src/dbinterface/zorbex_config_database.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/file_bytes.h"
#include "tests/support/free_port.h"
#include "tests/support/service_command.h"
#include "tests/support/sim_ea/sim_ea.h"
#include "tests/support/temp_dir.h"

// Each test file of this binary keeps its helpers in its own namespace: the files are compiled several to a unit.
namespace bridge_service_test {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using vlx_test::slurp_tree;

// The service's files are read at each poll, so it is asked every 100 ms.
bool eventually(const std::function<bool()>& ok, std::chrono::milliseconds limit) {
    return vlx_test::eventually(ok, limit, 100ms);
}

TEST(BridgeService, AnEaRegistersTradesAndRegistersAgainAfterAKill) {
    vlx_test::temp_dir dir;
    const int port = vlx_test::free_loopback_port();
    ASSERT_GT(port, 0);
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "data");
    std::ofstream(dir / "config/config.json")
        << "{\"general\": {\"loglevel\": 3}, \"MTConnection\": {\"CommPort\": " << port << "}}\n";
    sim_ea::identity who;
    who.mtv = 5;
    who.account = "5550001";
    who.company = "Sim Broker Ltd";
    {
        sim_ea::terminal probe(who);
        zorbex_config_database db(nullptr);
        ASSERT_TRUE(db.initialize_db(gtstring<char>((dir / "data/config.zorbdb").string())));
        mt_instance_save row;
        row.row.company = who.company;
        row.row.account = who.account;
        row.row.version = 5;
        row.row.source_token = probe.token();
        row.row.uid = 12345;  // the load puts the row under its source id
        ASSERT_TRUE(db.save(row));
        db.close();
    }
    const std::vector<std::string> args = vlx_test::service_command(VLX_SERVICE_BIN, dir.path());
    const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/";
    const auto source_logs = [&] { return slurp_tree(dir / "log/source"); };
    {
        vlx_test::running_child c(args);
        ASSERT_TRUE(c.wait_for_output("copier running.", 60s)) << c.output();
        sim_ea::terminal ea(who);
        ASSERT_TRUE(eventually([&] { return ea.connected() || ea.connect(url); }, 20s));
        ASSERT_TRUE(ea.send_register());
        ASSERT_TRUE(ea.wait_until([](const sim_ea::copier_view& v) { return v.blocks >= 1 || v.closed; }, 20s));
        ASSERT_FALSE(ea.view().refusal.has_value()) << slurp_tree(dir / "log");
        ASSERT_TRUE(ea.report_situation());
        ASSERT_NE(ea.net_deal("EURUSD", sim_ea::buy, 0.10, 1.1000), 0u);
        EXPECT_TRUE(eventually([&] { return source_logs().find("command stacked") != std::string::npos; }, 20s))
            << source_logs() << "\n--- main log:\n"
            << slurp_tree(dir / "log");
        c.send_signal(SIGKILL);
        vlx_test::child_result r;
        ASSERT_TRUE(c.wait_exit(20s, r));
    }
    {
        vlx_test::running_child c(args);
        ASSERT_TRUE(c.wait_for_output("copier running.", 60s)) << c.output();
        sim_ea::terminal ea(who);
        ASSERT_TRUE(eventually([&] { return ea.connected() || ea.connect(url); }, 20s));
        ASSERT_TRUE(ea.send_register());
        ASSERT_TRUE(ea.wait_until([](const sim_ea::copier_view& v) { return v.blocks >= 1 || v.closed; }, 20s));
        EXPECT_FALSE(ea.view().refusal.has_value());
        EXPECT_GE(ea.view().blocks, 1);
        ea.close();
        vlx_test::stop(c);
    }
}

}  // namespace

}  // namespace bridge_service_test
