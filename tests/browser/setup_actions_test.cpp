// The setup dialogs with real peers: the real service on the main road's folder (its mapping table maps the EA's
// AAPL to simtws's AAPL), a second simulated EA whose terminal the browser adds as a source by its token, a second
// simtws whose login the browser adds as a target; the browser builds the connector and switches it on, and the
// EA's market order reaches that simtws mapped and sized (tests/browser/setup_actions.js).
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <memory>
#include <string>

#include "LibIBKR/simtws/sim_tws.h"
#include "tests/support/eventually.h"
#include "tests/support/road/road_folder.h"
#include "tests/support/sim_ea/sim_ea.h"
#include "tests/support/sqlite_value.h"
#include "tests/support/web_service.h"

namespace setup_actions_browser_test {

namespace {

using namespace std::chrono_literals;
using vlx_test::web_service;

// The road's one mapping table: its id, read from mappings.db.
std::string road_table(const vlx_test::road_folder& road) {
    return vlx_test::db_text(road.path() / "data/mappings.db", "SELECT MIN(id) FROM mapping_set");
}

// The id of the target whose row name holds the account, from the matrix the operator reads; empty when none.
std::string target_named(web_service& service, const std::string& account) {
    const vlx_test::web_session op = service.login(service.options().user, service.options().password);
    const auto a = service.as(op, "GET", "/api/setup_matrix");
    rapidjson::Document d;
    d.Parse(a.body.c_str(), a.body.size());
    if (a.status != 200 || d.HasParseError() || !d.IsObject() || !d.HasMember("targets")) return {};
    for (const auto& t : d["targets"].GetArray())
        if (std::string(t["name"].GetString()).find(account) != std::string::npos) return std::to_string(t["id"].GetInt());
    return {};
}

}  // namespace

TEST(BrowserSetupActions, TheMainRoadBuiltInTheDialogsCopiesAnOrder) {
    std::string why;
    ASSERT_TRUE(web_service::browser_ready(why)) << why;
    simtws::SimConfig road_login;
    road_login.accounts = {"DU1234567"};
    simtws::SimTws road_tws(road_login);
    ASSERT_TRUE(road_tws.start(why)) << why;
    simtws::SimConfig login;
    login.accounts = {"DU7777777"};
    simtws::SimTws tws(login);
    ASSERT_TRUE(tws.start(why)) << why;
    vlx_test::road_folder road({.tws_port = road_tws.port(),
                                .who = {.mtv = 5, .account = "5550001", .company = "Sim Broker Ltd"},
                                .targets = {{.id = 1, .account = "DU1234567", .client_id = 7}}});
    ASSERT_TRUE(road.ok()) << road.error();
    const std::string table = road_table(road);
    ASSERT_FALSE(table.empty());

    web_service service(road);
    ASSERT_TRUE(service.ok()) << service.error();
    const sim_ea::identity beta{.mtv = 5, .account = "5550009", .company = "Sim Broker Ltd"};
    sim_ea::terminal ea(beta);
    auto node = service.start_node("setup_actions.js", {ea.token(), std::to_string(tws.port()), table});

    ASSERT_TRUE(web_service::await_step(*node, "added")) << node->output() << road.logs();
    ASSERT_TRUE(road.board(ea, why)) << why << road.logs();
    ASSERT_TRUE(vlx_test::eventually([&] { return tws.connected_clients() >= 1; }, 30s)) << road.logs();
    const std::string target = target_named(service, "DU7777777");
    ASSERT_FALSE(target.empty());
    web_service::answer_step(*node, target);

    ASSERT_TRUE(web_service::await_step(*node, "live")) << node->output() << road.logs();
    ASSERT_NE(ea.net_deal("AAPL", sim_ea::buy, 0.5, 190.25), 0u);
    EXPECT_TRUE(vlx_test::eventually([&] { return !tws.orders().empty(); }, 30s)) << road.logs();
    if (!tws.orders().empty()) {
        const simtws::SimOrder copy = tws.orders().front();
        EXPECT_EQ(copy.contract.conId, vlx_test::k_road_conid);
        EXPECT_EQ(copy.order.totalQuantity.value(), 0.5 * vlx_test::k_road_shares_per_lot);
    }
    EXPECT_TRUE(road_tws.orders().empty()) << "the road's own target has no connector from this source";
    web_service::answer_step(*node);

    ASSERT_TRUE(web_service::await_step(*node, "deleted")) << node->output() << road.logs();
    EXPECT_TRUE(ea.wait_until([](const sim_ea::copier_view& v) { return v.refusal.has_value() || v.closed; }, 20s))
        << road.logs();
    web_service::answer_step(*node);
    vlx_test::expect_browser_ok(web_service::finish_node(*node));
}

}  // namespace setup_actions_browser_test
