// The setup area's source actions against the real VantoluxService: a MetaTrader source added by its EA's ident token,
// edited in part, blocked, its published entries stopped, its performance rule stored, and deleted behind the
// password; every answer and audit detail as the browser and the audit log see them.
#include <gtest/gtest.h>

#include "tests/service/setup_service_fixture.h"

namespace setup_source_actions_test {

namespace {

using namespace setup_service_fixture;
// Named here: the namespace ::service of the program may be in scope too.
using setup_service_fixture::service;

const sim_ea::identity k_terminal{.mtv = 5, .account = "5550001", .company = "Sim Broker Ltd"};

TEST(SetupSourceActions, AddEditBlockAndDeleteAMetaTraderSource) {
    service s;
    std::string why;
    ASSERT_TRUE(s.start(why)) << why;
    sim_ea::terminal ea(k_terminal);

    // An empty add: the operations layer's refusal, nothing added; the detail names no token.
    auto a = s.act("setup_source_add", "{}");
    EXPECT_EQ(a.status, 400) << a.body;
    auto d = parsed(a.body);
    EXPECT_EQ(member(d, "ok"), "false");
    EXPECT_EQ(member(d, "info"), "false");
    EXPECT_EQ(member(d, "title"), "Name missing");
    EXPECT_EQ(member(d, "key"), "0");
    EXPECT_NE(s.audit().find("|setup_source_add|400 kind=0 name=\n"), std::string::npos) << s.audit();

    a = s.act("setup_source_add", "{\"kind\":0,\"name\":\"Alpha\",\"token\":\"" + ea.token() + "\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    d = parsed(a.body);
    EXPECT_EQ(member(d, "ok"), "true");
    const std::string key = member(d, "key");
    ASSERT_NE(key, "0");
    EXPECT_EQ(s.audit().find(ea.token()), std::string::npos) << "a token never goes into the audit log";
    ASSERT_TRUE(s.board(ea, why)) << why << s.logs();
    const std::string row = "FROM mtinstance WHERE uid=" + key;
    a = s.act("setup_source_save", "{\"source\":\"" + key + "\",\"name\":\"Alpha\",\"neg_magic\":\"77\",\"pos_magic\":\"5\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(s.db("SELECT neg_magic " + row), "77");

    // A partial edit: the name only; the key as a text or a number alike. What the body leaves out stays.
    a = s.act("setup_source_save", "{\"source\":\"" + key + "\",\"name\":\"Renamed\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(member(parsed(a.body), "key"), key);
    EXPECT_EQ(s.db("SELECT label " + row), "Renamed");
    EXPECT_EQ(s.db("SELECT neg_magic " + row), "77") << "a body without neg_magic keeps the block list";
    EXPECT_EQ(s.db("SELECT pos_magic " + row), "5");
    EXPECT_EQ(s.db("SELECT active " + row), "1") << "a body without active keeps the source's switch";
    EXPECT_NE(s.audit().find("|setup_source_save|200 " + key + " name=Renamed\n"), std::string::npos);
    EXPECT_FALSE(ea.view().closed) << "the EA stays attached through a rename";
    // A member present and empty clears; the kind is the stored one whatever the body says.
    a = s.act("setup_source_save", "{\"source\":" + key + ",\"neg_magic\":\"\",\"kind\":1}");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(s.db("SELECT neg_magic " + row), "");
    EXPECT_EQ(s.db("SELECT label " + row), "Renamed");
    EXPECT_EQ(s.db("SELECT source_kind " + row), "0");

    // A store that refuses writes: a server fault, not a refusal and not a success; the row as it was.
    ASSERT_TRUE(exec_sql(s.config_db(),
                         "CREATE TRIGGER refuse_update BEFORE UPDATE ON mtinstance BEGIN SELECT RAISE(ABORT, "
                         "'read-only'); END; CREATE TRIGGER refuse_insert BEFORE INSERT ON mtinstance BEGIN SELECT "
                         "RAISE(ABORT, 'read-only'); END;"));
    a = s.act("setup_source_save", "{\"source\":\"" + key + "\",\"name\":\"Unstored\"}");
    EXPECT_EQ(a.status, 500) << a.body;
    d = parsed(a.body);
    EXPECT_EQ(member(d, "ok"), "false");
    EXPECT_EQ(member(d, "title"), "Edit source");
    ASSERT_TRUE(exec_sql(s.config_db(), "DROP TRIGGER refuse_update; DROP TRIGGER refuse_insert;"));
    EXPECT_EQ(s.db("SELECT label " + row), "Renamed");

    // No such source: 404 and no detail.
    a = s.act("setup_source_save", "{\"source\":\"123\",\"name\":\"x\"}");
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(member(parsed(a.body), "error"), "There is no such source.");
    EXPECT_NE(s.audit().find("|setup_source_save|404\n"), std::string::npos);

    // Block: the question first, then the confirmed block; a second block releases at once.
    a = s.act("setup_source_block", "{\"source\":\"" + key + "\"}");
    EXPECT_EQ(a.status, 409) << a.body;
    d = parsed(a.body);
    EXPECT_EQ(member(d, "title"), "Block source");
    EXPECT_NE(member(d, "confirm").find("Block Renamed?"), std::string::npos) << a.body;
    EXPECT_EQ(s.act("setup_source_block", "{\"source\":\"" + key + "\",\"confirm\":true}").status, 200);
    EXPECT_EQ(s.act("setup_source_block", "{\"source\":\"" + key + "\"}").status, 200) << "released without a question";
    EXPECT_EQ(s.act("setup_source_block", "{\"source\":\"" + key + "\"}").status, 409) << "released, it asks again";

    // Published to a Client Mode group: stopping its entries asks; resuming never does.
    a = s.act("setup_target_save", "{\"id\":0,\"kind\":2,\"group_name\":\"Premium\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    const std::string group = member(parsed(a.body), "id");
    EXPECT_EQ(s.act("setup_route_toggle", "{\"source\":\"" + key + "\",\"target\":" + group + "}").status, 200);
    a = s.act("setup_source_entries", "{\"source\":\"" + key + "\"}");
    EXPECT_EQ(a.status, 409);
    EXPECT_EQ(member(parsed(a.body), "title"), "Stop new entries");
    EXPECT_EQ(s.act("setup_source_entries", "{\"source\":\"" + key + "\",\"confirm\":true}").status, 200);
    EXPECT_NE(s.audit().find("|setup_source_entries|200 " + key + " stopped withdrawn=0\n"), std::string::npos)
        << s.audit();
    EXPECT_EQ(s.act("setup_source_entries", "{\"source\":\"" + key + "\"}").status, 200);
    EXPECT_NE(s.audit().find("|setup_source_entries|200 " + key + " resumed\n"), std::string::npos);

    // The performance rule: a valid one is stored, a broken one refused with its reasons, removing it works.
    a = s.act("setup_perf_filter_save", "{\"source\":\"" + key + "\",\"text\":\"{\\\"v\\\":1,\\\"enabled\\\":true,\\\"deny\\\":[{\\\"symbol\\\":\\\"EURUSD\\\"}]}\"}");
    EXPECT_EQ(a.status, 200) << a.body;
    const auto shown_rule = [&] { return parsed(s.page("setup_perf_filter", "source=" + key).body); };
    d = shown_rule();
    EXPECT_EQ(member(d, "has_rule"), "true");
    EXPECT_NE(member(d, "text").find("EURUSD"), std::string::npos) << member(d, "text");
    const std::string stored_rule = member(d, "text");
    a = s.act("setup_perf_filter_save", "{\"source\":\"" + key + "\",\"text\":\"this is no rule\"}");
    EXPECT_EQ(a.status, 400);
    d = parsed(a.body);
    EXPECT_EQ(member(d, "title"), "Performance filter");
    EXPECT_NE(member(d, "error").find("NOT saved"), std::string::npos) << a.body;
    EXPECT_EQ(member(shown_rule(), "text"), stored_rule) << "a refused rule leaves the stored one";
    EXPECT_EQ(s.act("setup_perf_filter_save", "{\"source\":\"" + key + "\",\"remove\":true}").status, 200);
    EXPECT_NE(s.audit().find("|setup_perf_filter_save|200 " + key + " remove\n"), std::string::npos);
    EXPECT_EQ(member(shown_rule(), "has_rule"), "false");

    // Delete: the password first (a wrong one leaves the source), then the EA is told the source is unknown.
    a = s.act("setup_source_delete", "{\"source\":\"" + key + "\",\"password\":\"wrong\"}");
    EXPECT_EQ(a.status, 403);
    EXPECT_EQ(s.db("SELECT COUNT(*) " + row), "1");
    a = s.act("setup_source_delete", "{\"source\":\"" + key + "\",\"password\":\"" + s.password() + "\"}");
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(s.db("SELECT COUNT(*) " + row), "0");
    EXPECT_TRUE(ea.wait_until([](const sim_ea::copier_view& v) { return v.refusal.has_value() || v.closed; }, 20s))
        << s.logs();
    EXPECT_EQ(s.act("setup_source_delete", "{\"source\":\"" + key + "\",\"password\":\"" + s.password() + "\"}").status,
              404);
    s.stop();
}

}  // namespace

}  // namespace setup_source_actions_test
