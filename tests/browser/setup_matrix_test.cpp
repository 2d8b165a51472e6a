// The routing matrix with real peers: the real service on the main road's folder (the simulated EA's MetaTrader 5
// terminal as the source, an IB login at simtws as target 1, a connector between them), and besides it a source
// named like markup, a disabled target named "a&b <c>" with a switched-off connector and a Client Mode group. The
// tiles come from what the peers do: the EA attached and the login synchronised give "live", the EA detached
// "SOURCE NOT CONNECTED", a copy counts in its tile; the browser draws what the page says
// (tests/browser/setup_matrix.js).
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <memory>
#include <string>

#include "LibIBKR/simtws/sim_tws.h"
#include "src/dbinterface/zorbex_config_database.h"
#include "src/dbinterface/zorbex_route.h"
#include "src/dbinterface/zorbex_target.h"
#include "tests/support/eventually.h"
#include "tests/support/road/road_folder.h"
#include "tests/support/sim_ea/sim_ea.h"
#include "tests/support/web_service.h"

namespace setup_matrix_test {

namespace {

using namespace std::chrono_literals;

constexpr const char* k_account = "DU1234567";

// The source, targets and connectors beside the road's, written into its config.zorbdb before the start.
bool add_neighbours(const vlx_test::road_folder& road, std::string& why) {
    zorbex_config_database db(nullptr);
    if (!db.initialize_db(gtstring<char>((road.path() / "data/config.zorbdb").string()))) {
        why = "config.zorbdb could not be opened";
        return false;
    }
    const sim_ea::identity other{.mtv = 5, .account = "5550002", .company = "Sim Broker Ltd"};
    mt_instance_save row;
    row.row.company = other.company;
    row.row.account = other.account;
    row.row.version = 5;
    row.row.source_token = sim_ea::terminal(other).token();
    row.row.uid = vlx_test::mt_source_id(other);
    row.row.label = "<img src=x onerror=alert(1)>";
    bool saved = db.save(row);

    const auto target = [](int id, int kind, const char* label, bool on) {
        auto t = std::make_shared<zorbex_target>();
        t->target_id = id;
        t->kind = kind;
        t->label = gtstring<char>(label);
        // An IB login without a master account is dropped at the load: the row name is the master account.
        if (kind != zorbex_target::client_group) t->master_account = gtstring<char>(label);
        t->host = gtstring<char>("127.0.0.1");
        t->port = 1;
        t->client_id = 20 + id;
        t->enabled = on;
        return t;
    };
    saved = db.save_target(target(2, zorbex_target::ib_login, "a&b <c>", false)) && saved;
    saved = db.save_target(target(3, zorbex_target::client_group, "Premium", true)) && saved;
    for (const int id : {2, 3}) {
        zorbex_route r;
        r.source_uid = road.source_id();
        r.target_id = id;
        r.enabled = false;
        saved = db.save_route(r) && saved;
    }
    db.close();
    if (!saved) why = "a neighbour could not be saved";
    return saved;
}

// A cell of "setup_matrix" as the operator reads it.
struct tile_seen {
    std::string state, marker, copies_text;
    int copies = -1;
};

tile_seen road_tile(vlx_test::web_service& service, const vlx_test::web_session& op, int64_t key, int target) {
    const auto a = service.as(op, "GET", "/api/setup_matrix");
    rapidjson::Document d;
    d.Parse(a.body.c_str(), a.body.size());
    if (a.status != 200 || d.HasParseError() || !d.IsObject() || !d.HasMember("cells")) return {};
    for (const auto& c : d["cells"].GetArray())
        if (c["source"].GetString() == std::to_string(key) && c["target"].GetInt() == target)
            return {c["state"].GetString(), c["marker"].GetString(), c["copies_text"].GetString(), c["copies"].GetInt()};
    return {};
}

void run_script(vlx_test::web_service& service, const std::vector<std::string>& args, const std::string& out) {
    vlx_test::expect_browser_ok(service.run_node("setup_matrix.js", args, out));
}

}  // namespace

TEST(BrowserSetupMatrix, TilesFromRealPeersTextsAsTextAndAViewerWithoutWriteControls) {
    std::string why;
    ASSERT_TRUE(vlx_test::web_service::browser_ready(why)) << why;
    simtws::SimConfig login;
    login.accounts = {k_account};
    simtws::SimTws tws(login);
    ASSERT_TRUE(tws.start(why)) << why;
    vlx_test::road_folder road({.tws_port = tws.port(),
                                .who = {.mtv = 5, .account = "5550001", .company = "Sim Broker Ltd"},
                                .targets = {{.id = 1, .account = k_account, .client_id = 7}}});
    ASSERT_TRUE(road.ok()) << road.error();
    ASSERT_TRUE(add_neighbours(road, why)) << why;

    vlx_test::web_service service(road);
    ASSERT_TRUE(service.ok()) << service.error();
    const vlx_test::web_session op = service.login(service.options().user, service.options().password);
    ASSERT_FALSE(op.cookie.empty());
    const auto viewer = service.as(op, "POST", "/api/users",
                                   "{\"user\":\"vera\",\"role\":\"viewer\",\"new_password\":\"vera-pass-123\","
                                   "\"password\":\"" + service.options().password + "\"}");
    ASSERT_EQ(viewer.status, 200) << viewer.body;

    sim_ea::terminal ea(road.who());
    ASSERT_TRUE(road.board(ea, why)) << why;
    const int64_t key = road.source_id();
    tile_seen tile;
    EXPECT_TRUE(vlx_test::eventually([&] { return (tile = road_tile(service, op, key, 1)).state == "live"; }, 60s))
        << tile.state << " " << tile.marker << "\n" << service.output();
    EXPECT_EQ(tile.marker, "");
    EXPECT_EQ(tile.copies, 0);
    const tile_seen disabled = road_tile(service, op, key, 2);
    EXPECT_EQ(disabled.state, "off");
    EXPECT_EQ(disabled.marker, "CONNECTOR DISABLED");

    // A real copy counts in its tile, with its tooltip.
    ASSERT_NE(ea.net_deal("AAPL", sim_ea::buy, 0.5, 190.25), 0u);
    EXPECT_TRUE(vlx_test::eventually([&] { return (tile = road_tile(service, op, key, 1)).copies >= 1; }, 30s))
        << service.output();
    EXPECT_EQ(tile.copies, 1);
    EXPECT_EQ(tile.copies_text, "1 orders copied\nClick for the order journal.");
    EXPECT_EQ(road_tile(service, op, key, 2).copies, 0) << "the switched-off connector copied nothing";
    run_script(service, {"live", std::to_string(key), "vera", "vera-pass-123"}, "setup_matrix_live");

    ea.close();
    EXPECT_TRUE(vlx_test::eventually([&] { return (tile = road_tile(service, op, key, 1)).state == "on"; }, 30s))
        << tile.state;
    EXPECT_EQ(tile.marker, "SOURCE NOT CONNECTED");
    run_script(service, {"detached", std::to_string(key)}, "setup_matrix_detached");
}

}  // namespace setup_matrix_test
