// The main road built through the setup area's actions alone, against the real VantoluxService: a MetaTrader source by
// its EA's token, an IB target at a simulated TWS, a connector with its mapping table switched on by a matrix click;
// the EA's market order reaches simtws mapped and sized. Around it the refusals, partial saves, the questions, the
// password, Maintain Source Positions and the protection of every target.
#include <gtest/gtest.h>

#include <thread>

#include "LibIBKR/simtws/sim_tws.h"
#include "src/mapping/mapping_db.h"
#include "tests/service/setup_service_fixture.h"
#include "tests/support/road/road_folder.h"

namespace setup_road_actions_test {

namespace {

using namespace setup_service_fixture;
// Named here: the namespace ::service of the program may be in scope too.
using setup_service_fixture::service;

constexpr const char* k_account = "DU1234567";
constexpr long long k_aapl = vlx_test::k_road_conid;
const sim_ea::identity k_terminal{.mtv = 5, .account = "5550001", .company = "Sim Broker Ltd"};

class SetupRoadActions : public ::testing::Test {
protected:
    void SetUp() override {
        simtws::SimConfig cfg;
        cfg.accounts = {k_account};
        tws = std::make_unique<simtws::SimTws>(cfg);
        std::string error;
        ASSERT_TRUE(tws->start(error)) << error;
        // The mapping tables: AAPL to simtws's AAPL at 100 shares a lot (symbol to contract), and a table of
        // another direction that an IB connector of a MetaTrader source cannot use.
        std::string why;
        to_ib = vlx_test::write_mapping(s.path() / "data/mappings.db", 100, why);
        ASSERT_NE(to_ib, 0) << why;
        mapping::mapping_db& m = mapping::db();
        ASSERT_TRUE(m.open((s.path() / "data/mappings.db").string()));
        other = m.set_create("to MT", "", mapping::symbol_to_symbol);
        m.close();
        ASSERT_TRUE(s.start(why)) << why;
    }
    void TearDown() override { s.stop(); }

    std::string route(const std::string& column, const std::string& key, const std::string& target) {
        return s.db("SELECT " + column + " FROM routes WHERE source_uid=" + key + " AND target_id=" + target);
    }

    service s;
    std::unique_ptr<simtws::SimTws> tws;
    int64_t to_ib = 0, other = 0;
};

TEST_F(SetupRoadActions, TheMainRoadBuiltThroughTheActionsCopiesAnOrder) {
    sim_ea::terminal ea(k_terminal);
    auto a = s.act("setup_source_add", "{\"kind\":0,\"name\":\"Terminal\",\"token\":\"" + ea.token() + "\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    const std::string key = member(parsed(a.body), "key");
    std::string why;
    ASSERT_TRUE(s.board(ea, why)) << why << s.logs();

    // The target: a TWS login at simtws, switched on.
    a = s.act("setup_target_save", "{\"id\":0,\"kind\":0,\"master\":\"DU1234567\",\"host\":\"127.0.0.1\",\"port\":" +
                                       std::to_string(tws->port()) +
                                       ",\"active\":true,\"list_mode\":2,\"symbols\":\"MSFT\",\"ap_ref\":\"All\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    auto d = parsed(a.body);
    EXPECT_EQ(member(d, "new_group"), "false");
    const std::string target = member(d, "id");
    EXPECT_NE(s.audit().find("|setup_target_save|200 new kind=0 master=DU1234567\n"), std::string::npos) << s.audit();
    ASSERT_TRUE(vlx_test::eventually([&] { return tws->connected_clients() >= 1; }, 30s, 100ms)) << s.logs();
    const std::string target_row = "FROM targets WHERE target_id=" + target;

    // A partial save keeps the texts it does not name; a present empty one clears.
    a = s.act("setup_target_save", "{\"id\":" + target + ",\"token\":null,\"flatten_on_flat\":0}");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(s.db("SELECT symbol_list " + target_row), "MSFT");
    // The protection's reference account lives with the protection; the target's form reads it back from there.
    const auto form = s.page("setup_target", "id=" + target);
    ASSERT_EQ(form.status, 200) << form.body;
    EXPECT_EQ(member(parsed(form.body), "ap_ref"), "All") << form.body;
    EXPECT_EQ(s.db("SELECT master_account " + target_row), "DU1234567");
    EXPECT_EQ(s.db("SELECT host " + target_row), "127.0.0.1");
    a = s.act("setup_target_save", "{\"id\":" + target + ",\"symbols\":\"\",\"list_mode\":0}");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(s.db("SELECT symbol_list " + target_row), "");
    // A percentage that is no finite number is refused by name, nothing stored.
    for (const char* pct : {"\"nan\"", "\"inf\""}) {
        a = s.act("setup_target_save", "{\"id\":" + target + ",\"ap_enabled\":true,\"ap_pct\":" + pct + "}");
        EXPECT_EQ(a.status, 400) << pct;
        EXPECT_NE(member(parsed(a.body), "error").find("ap_pct"), std::string::npos) << a.body;
    }
    EXPECT_EQ(s.db("SELECT ap_enabled " + target_row), "0");

    // A second login, switched off, without connector.
    a = s.act("setup_target_save", "{\"id\":0,\"master\":\"DU7654321\",\"port\":1}");
    ASSERT_EQ(a.status, 200) << a.body;
    const std::string idle = member(parsed(a.body), "id");

    // The connector: a table of another direction is stored as none; the texts stay through a partial save.
    const std::string pair = "\"source\":\"" + key + "\",\"target\":" + target;
    a = s.act("setup_route_save", "{" + pair + ",\"mapping_set_id\":\"" + std::to_string(other) +
                                      "\",\"alloc_name\":\"DU1234567\",\"list_mode\":1,\"whitelist\":\"AAPL\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(route("mapping_set_id", key, target), "0");
    EXPECT_NE(s.audit().find("|setup_route_save|200 " + key + "->" + target + " off\n"), std::string::npos);
    a = s.act("setup_route_save", "{" + pair + ",\"mapping_set_id\":" + std::to_string(to_ib) + "}");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(route("mapping_set_id", key, target), std::to_string(to_ib));
    EXPECT_EQ(route("alloc_name", key, target), "DU1234567") << "a save without alloc_name keeps the account";
    EXPECT_EQ(route("symbol_list", key, target), "AAPL") << "a save without whitelist keeps it";
    a = s.act("setup_route_save", "{" + pair + ",\"alloc_name\":\"\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(route("alloc_name", key, target), "");
    // Refused multipliers: nothing stored, the detail still names the pair.
    a = s.act("setup_route_save", "{" + pair + ",\"multiplier\":0,\"enabled\":true}");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(member(parsed(a.body), "title"), "Connector");
    EXPECT_NE(s.audit().find("|setup_route_save|400 " + key + "->" + target + " on\n"), std::string::npos);
    for (const char* m : {"\"nan\"", "\"inf\"", "\"-inf\""}) {
        a = s.act("setup_route_save", "{" + pair + ",\"multiplier\":" + m + "}");
        EXPECT_EQ(a.status, 400) << m;
        EXPECT_NE(member(parsed(a.body), "error").find("multiplier"), std::string::npos) << a.body;
    }
    EXPECT_EQ(route("multiplier", key, target), "1.0");
    EXPECT_EQ(route("enabled", key, target), "0");
    // A percentage of an FA group that is no number is refused by name, not stored as 0 or as its leading digits.
    a = s.act("setup_route_save", "{" + pair + ",\"alloc_type\":1,\"alloc_name\":\"G\",\"alloc_method\":\"PctChange\","
                                      "\"alloc_pct\":25}");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(route("alloc_pct", key, target), "25.0");
    for (const char* pct : {"\"\"", "\"30abc\"", "\" \"", "\"nan\"", "true"}) {
        a = s.act("setup_route_save", "{" + pair + ",\"alloc_pct\":" + pct + "}");
        EXPECT_EQ(a.status, 400) << pct;
        EXPECT_NE(member(parsed(a.body), "error").find("alloc_pct"), std::string::npos) << a.body;
    }
    EXPECT_EQ(route("alloc_pct", key, target), "25.0");
    a = s.act("setup_route_save", "{" + pair + ",\"alloc_type\":0,\"alloc_name\":\"\",\"alloc_pct\":\" 12.5 \"}");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(route("alloc_pct", key, target), "0.0") << "an account allocation has no percentage";
    // A page opened before its target was deleted: refused, nothing stored under that id for a later target.
    a = s.act("setup_route_save", "{\"source\":\"" + key + "\",\"target\":99,\"enabled\":true}");
    EXPECT_EQ(a.status, 404) << a.body;
    EXPECT_EQ(member(parsed(a.body), "error"), "There is no such target.");
    EXPECT_EQ(s.db("SELECT COUNT(*) FROM routes WHERE target_id=99"), "0");
    // A store that refuses writes: 500, the connector as it was.
    ASSERT_TRUE(exec_sql(s.config_db(), "CREATE TRIGGER refuse BEFORE UPDATE ON routes BEGIN SELECT RAISE(ABORT, "
                                         "'read-only'); END;"));
    a = s.act("setup_route_save", "{" + pair + ",\"multiplier\":3}");
    EXPECT_EQ(a.status, 500) << a.body;
    EXPECT_EQ(member(parsed(a.body), "title"), "Connector");
    ASSERT_TRUE(exec_sql(s.config_db(), "DROP TRIGGER refuse"));
    EXPECT_EQ(route("multiplier", key, target), "1.0");

    // Matrix clicks: an empty cell of an ordinary target is no connector; this pair's switches on.
    a = s.act("setup_route_toggle", "{\"source\":\"" + key + "\",\"target\":" + idle + "}");
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(member(parsed(a.body), "error"), "There is no such connector.");
    EXPECT_EQ(s.act("setup_route_toggle", "{" + pair + "}").status, 200);
    EXPECT_EQ(route("enabled", key, target), "1");
    EXPECT_NE(s.audit().find("|setup_route_toggle|200 " + key + "->" + target + "\n"), std::string::npos);
    // Two clicks at once switch it twice: off and on again.
    int statuses[2] = {0, 0};
    std::thread first([&] { statuses[0] = s.act("setup_route_toggle", "{" + pair + "}").status; });
    std::thread second([&] { statuses[1] = s.act("setup_route_toggle", "{" + pair + "}").status; });
    first.join();
    second.join();
    EXPECT_EQ(statuses[0], 200);
    EXPECT_EQ(statuses[1], 200);
    EXPECT_EQ(route("enabled", key, target), "1");

    // The EA's market order reaches simtws, mapped and sized by the table.
    ASSERT_NE(ea.net_deal("AAPL", sim_ea::buy, 1.0, 190.25), 0u);
    ASSERT_TRUE(vlx_test::eventually([&] { return !tws->orders().empty(); }, 30s, 100ms)) << s.logs();
    const simtws::SimOrder copy = tws->orders().front();
    EXPECT_EQ(copy.contract.conId, k_aapl);
    EXPECT_EQ(copy.order.totalQuantity.value(), 100);
    EXPECT_EQ(copy.order.action, "BUY");
    ASSERT_TRUE(vlx_test::eventually(
        [&] {
            for (const auto& p : tws->positions())
                if (p.contract.conId == k_aapl && p.position != 0) return true;
            return false;
        },
        30s, 100ms));

    // Maintain Source Positions: behind the password; a pair without connector is refused with the plan's text.
    a = s.act("setup_maintain", "{\"source\":\"" + key + "\",\"target\":" + idle + "}");
    EXPECT_EQ(a.status, 403);
    a = s.act("setup_maintain",
              "{\"source\":\"" + key + "\",\"target\":" + idle + ",\"password\":\"" + s.password() + "\"}");
    EXPECT_EQ(a.status, 409) << a.body;
    EXPECT_NE(member(parsed(a.body), "title"), "<missing>");
    a = s.act("setup_maintain", "{" + pair + ",\"password\":\"" + s.password() + "\"}");
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(member(parsed(a.body), "sources"), "1");
    EXPECT_NE(s.audit().find("|setup_maintain|200 target=" + target + " source=" + key + " armed=1\n"),
              std::string::npos);

    // Deactivating a target with an open position asks; confirmed, it disconnects; activating never asks.
    a = s.act("setup_target_active", "{\"target\":" + target + ",\"on\":false}");
    EXPECT_EQ(a.status, 409) << a.body;
    EXPECT_EQ(member(parsed(a.body), "title"), "Deactivate target");
    EXPECT_EQ(s.act("setup_target_active", "{\"target\":" + target + ",\"on\":false,\"confirm\":true}").status, 200);
    EXPECT_TRUE(vlx_test::eventually([&] { return tws->connected_clients() == 0; }, 30s, 100ms));
    EXPECT_EQ(s.act("setup_target_active", "{\"target\":" + target + ",\"on\":true}").status, 200);
    EXPECT_TRUE(vlx_test::eventually([&] { return tws->connected_clients() >= 1; }, 30s, 100ms));
    a = s.act("setup_target_active", "{\"target\":77,\"on\":true}");
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(member(parsed(a.body), "error"), "There is no such target.");
}

TEST_F(SetupRoadActions, GroupsProtectionSwitchesAndTheirRefusals) {
    sim_ea::terminal ea(k_terminal);
    auto a = s.act("setup_source_add", "{\"name\":\"Terminal\",\"token\":\"" + ea.token() + "\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    const std::string key = member(parsed(a.body), "key");

    // Targets: a group needs its name; an unknown id is a refusal of the form, not a missing object.
    a = s.act("setup_target_save", "{\"id\":0,\"kind\":2}");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(member(parsed(a.body), "title"), "Group name missing");
    a = s.act("setup_target_save", "{\"id\":0,\"kind\":2,\"group_name\":\"Premium\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(member(parsed(a.body), "new_group"), "true");
    const std::string group = member(parsed(a.body), "id");
    a = s.act("setup_target_save", "{\"id\":999,\"master\":\"DU1\"}");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, "{\"error\":\"There is no such target.\",\"title\":\"Edit target\"}");
    // A click on a group cell publishes the source.
    EXPECT_EQ(s.act("setup_route_toggle", "{\"source\":\"" + key + "\",\"target\":" + group + "}").status, 200);
    EXPECT_EQ(s.db("SELECT enabled FROM routes WHERE source_uid=" + key + " AND target_id=" + group), "1");
    // A page opened before its source was deleted: no connector is stored for a source that is gone (a tile's
    // click is not told "no connector yet", 404, which the page would offer to create).
    for (const auto& [action, status] : {std::pair{"setup_route_toggle", 409}, std::pair{"setup_route_save", 404}}) {
        a = s.act(action, "{\"source\":\"424242\",\"target\":" + group + ",\"enabled\":true}");
        EXPECT_EQ(a.status, status) << action << " " << a.body;
        EXPECT_EQ(member(parsed(a.body), "error"), "There is no such source.") << action;
    }
    EXPECT_EQ(s.db("SELECT COUNT(*) FROM routes WHERE source_uid=424242"), "0");

    // Every connector off (behind the password) and on again.
    EXPECT_EQ(s.act("setup_routes_off", "{}").status, 403);
    EXPECT_EQ(s.act("setup_routes_off", std::string("{\"password\":\"") + s.password() + "\"}").status, 200);
    EXPECT_NE(s.audit().find("|setup_routes_off|200 1 off\n"), std::string::npos) << s.audit();
    EXPECT_EQ(s.act("setup_routes_on", "{}").status, 200);
    EXPECT_NE(s.audit().find("|setup_routes_on|200 1 on\n"), std::string::npos);

    // The protection of every target: the percentage's range when switching on; never a number that is not one.
    struct protection_case {
        const char* body;
        int status;
        const char* in_error;
    };
    const protection_case cases[] = {
        {"{\"on\":true,\"pct\":100}", 400, "between 0 and 100"},
        {"{\"on\":true,\"pct\":0}", 400, "between 0 and 100"},
        {"{\"on\":true,\"pct\":\"nan\"}", 400, "pct"},
        {"{\"on\":false,\"pct\":\"inf\"}", 400, "pct"},
        {"{\"on\":false,\"pct\":100}", 200, ""},
        {"{\"on\":true}", 200, ""},
    };
    for (const auto& c : cases) {
        a = s.act("setup_ap_all", c.body);
        EXPECT_EQ(a.status, c.status) << c.body << " " << a.body;
        if (c.status == 400) {
            EXPECT_EQ(member(parsed(a.body), "title"), "Invalid account protection") << c.body;
            EXPECT_NE(member(parsed(a.body), "error").find(c.in_error), std::string::npos) << c.body << a.body;
        }
    }
    EXPECT_NE(s.audit().find("|setup_ap_all|200 n=0 on pct=10.000000\n"), std::string::npos) << s.audit();

    EXPECT_EQ(s.act("setup_clear_marks", "{}").status, 200);
    EXPECT_NE(s.audit().find("|setup_clear_marks|200\n"), std::string::npos);
    // config.json cannot take the clearing time: answered as the failure it is.
    const fs::path config = s.path() / "config/config.json";
    const fs::path aside = s.path() / "config/config.json.kept";
    fs::rename(config, aside);
    fs::create_directories(config / "held");
    a = s.act("setup_clear_marks", "{}");
    fs::remove_all(config);
    fs::rename(aside, config);
    EXPECT_EQ(a.status, 500) << a.body;
    EXPECT_EQ(member(parsed(a.body), "error"),
              "the setting could not be stored - see the log; it holds only until the copier stops");
    EXPECT_NE(s.audit().find("|setup_clear_marks|500\n"), std::string::npos) << s.audit();

    // Deleting a target needs the password.
    EXPECT_EQ(s.act("setup_target_delete", "{\"target\":" + group + "}").status, 403);
    a = s.act("setup_target_delete", "{\"target\":" + group + ",\"password\":\"" + s.password() + "\"}");
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(s.db("SELECT COUNT(*) FROM targets WHERE target_id=" + group), "0");
    EXPECT_EQ(s.db("SELECT COUNT(*) FROM routes WHERE target_id=" + group), "0");
}

// orders.db cannot be opened (a folder stands where it should be) and the service runs on: an IB target's order
// rows could not leave its id, so deleting it is refused with a text that says why, and it stays.
TEST(SetupRoadActionsWithoutOrders, ATargetIsNotDeletedWhileTheOrderDatabaseIsNotOpen) {
    service s;
    fs::create_directories(s.path() / "data/orders.db");
    std::string why;
    ASSERT_TRUE(s.start(why)) << why;
    auto a = s.act("setup_target_save", "{\"id\":0,\"kind\":0,\"master\":\"DU7654321\",\"port\":1}");
    ASSERT_EQ(a.status, 200) << a.body;
    const std::string target = member(parsed(a.body), "id");
    a = s.act("setup_target_delete", "{\"target\":" + target + ",\"password\":\"" + s.password() + "\"}");
    EXPECT_EQ(a.status, 409) << a.body;
    EXPECT_EQ(member(parsed(a.body), "error"),
              "The target is not deleted: the order database is not open, so its orders cannot be set aside. See the "
              "log.");
    EXPECT_EQ(s.db("SELECT COUNT(*) FROM targets WHERE target_id=" + target), "1");
    s.stop();
}

}  // namespace

}  // namespace setup_road_actions_test
