// A copy reaching MetaTrader terminals through the real VantoluxService: a source EA trades on the copy port, and
// two executor EAs take the copy, one speaking over the copy port (message type 20), one over the Signal API port.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "src/dbinterface/zorbex_config_database.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/file_bytes.h"
#include "tests/support/free_port.h"
#include "tests/support/road/road_folder.h"
#include "tests/support/service_command.h"
#include "tests/support/sim_ea/sim_ea.h"
#include "tests/support/temp_dir.h"

// Each test file of this binary keeps its helpers in its own namespace: the files are compiled several to a unit.
namespace mt_target_service_test {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using vlx_test::eventually;
using vlx_test::slurp_tree;

sim_ea::identity terminal_of(const std::string& account, const std::string& role, bool bridge_lines = true) {
    sim_ea::identity who;
    who.mtv = 5;
    who.account = account;
    who.company = "Sim Broker Ltd";
    who.role = role;
    who.bridge_lines = bridge_lines;
    return who;
}

void store_target(zorbex_config_database& db, int id, const sim_ea::terminal& ea) {
    auto t = std::make_shared<zorbex_target>();
    t->target_id = id;
    t->kind = zorbex_target::mt_target;
    t->master_account = gtstring<char>(ea.who().account);
    t->label = gtstring<char>("MT" + std::to_string(id));
    t->client_id = 5;
    t->token = gtstring<char>(ea.token());
    t->enabled = true;
    ASSERT_TRUE(db.save_target(t));
}

TEST(MtTargetService, ASourceTradeIsCopiedToTerminalsOnTheCopyPortAndTheSignalApiPort) {
    vlx_test::temp_dir dir;
    const int port = vlx_test::free_loopback_port();
    const int api_port = vlx_test::free_loopback_port();
    ASSERT_GT(port, 0);
    ASSERT_GT(api_port, 0);
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "data");
    std::ofstream(dir / "config/config.json")
        << "{\"general\": {\"loglevel\": 3}, \"MTConnection\": {\"CommPort\": " << port
        << ", \"ApiPortEnabled\": 1, \"ApiPort\": " << api_port << "}}\n";
    sim_ea::terminal source(terminal_of("5550001", ""));
    sim_ea::terminal bridge_target(terminal_of("7770001", "target"));
    sim_ea::terminal api_target(terminal_of("7770002", "target", false));
    // The source's id as the copier derives it from the terminal's identity; the connectors name it.
    const int64_t source_id = vlx_test::mt_source_id(source.who());
    {
        zorbex_config_database db(nullptr);
        ASSERT_TRUE(db.initialize_db(gtstring<char>((dir / "data/config.zorbdb").string())));
        mt_instance_save row;
        row.row.company = source.who().company;
        row.row.account = source.who().account;
        row.row.version = 5;
        row.row.source_token = source.token();
        row.row.uid = source_id;
        ASSERT_TRUE(db.save(row));
        store_target(db, 1, bridge_target);
        store_target(db, 2, api_target);
        for (int target : {1, 2}) {
            zorbex_route r;
            r.source_uid = source_id;
            r.target_id = target;
            r.enabled = true;
            ASSERT_TRUE(db.save_route(r));
        }
        db.close();
    }
    vlx_test::running_child c(vlx_test::service_command(VLX_SERVICE_BIN, dir.path()));
    ASSERT_TRUE(c.wait_for_output("copier running.", 60s)) << c.output();
    const auto logs = [&] { return slurp_tree(dir / "log"); };

    // The executor on the copy port registers as a target terminal, then says hello in its own lines.
    const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/";
    ASSERT_TRUE(eventually([&] { return bridge_target.connected() || bridge_target.connect(url); }, 20s));
    ASSERT_TRUE(bridge_target.send_register());
    ASSERT_TRUE(bridge_target.wait_until([](const sim_ea::copier_view& v) { return v.link_state.has_value(); }, 20s));
    ASSERT_EQ(bridge_target.view().link_state, 0) << logs();
    // The executor on the Signal API port says hello directly.
    const std::string api_url = "ws://127.0.0.1:" + std::to_string(api_port) + "/";
    ASSERT_TRUE(eventually([&] { return api_target.connected() || api_target.connect(api_url); }, 20s));
    for (sim_ea::terminal* t : {&bridge_target, &api_target}) {
        t->target()->set_price("EURUSD", 1.1);
        t->target()->hello();
        ASSERT_TRUE(t->wait_target([](const sim_ea::executor_view& v) { return v.admitted.has_value(); }, 20s))
            << logs();
        ASSERT_TRUE(*t->target()->view().admitted) << t->target()->view().refusal << logs();
        t->target()->report();
    }
    EXPECT_EQ(bridge_target.target()->view().target, 1);
    EXPECT_EQ(api_target.target()->view().target, 2);
    EXPECT_TRUE(eventually([&] { return logs().find("reported - the target is SYNCED") != std::string::npos; }, 20s));

    // The source trades; both terminals get the copy and fill it.
    ASSERT_TRUE(eventually([&] { return source.connected() || source.connect(url); }, 20s));
    ASSERT_TRUE(source.send_register());
    ASSERT_TRUE(source.wait_until([](const sim_ea::copier_view& v) { return v.blocks >= 1 || v.closed; }, 20s));
    ASSERT_FALSE(source.view().refusal.has_value()) << logs();
    ASSERT_TRUE(source.report_situation());
    ASSERT_NE(source.net_deal("EURUSD", sim_ea::buy, 0.10, 1.1000), 0u);
    for (sim_ea::terminal* t : {&bridge_target, &api_target}) {
        const bool copied = t->wait_target(
            [](const sim_ea::executor_view& v) {
                for (const auto& [uid, o] : v.orders)
                    if (o.symbol == "EURUSD" && o.side == "BUY" && o.state == "filled") return true;
                return false;
            },
            30s);
        ASSERT_TRUE(copied) << logs();
        const auto orders = t->target()->view().orders;
        ASSERT_EQ(orders.size(), 1u);
        EXPECT_NEAR(orders.begin()->second.lots, 0.1, 1e-9);
    }
    source.close();
    bridge_target.close();
    api_target.close();
    vlx_test::stop(c);
}

}  // namespace

}  // namespace mt_target_service_test
