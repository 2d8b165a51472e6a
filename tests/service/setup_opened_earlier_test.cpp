// A connector, target or source dialog opened earlier and saved later, against the real VantoluxService: the dialog
// sends what it loaded for its switch (and a target's dialog the master account it showed); a save over a change
// made since is refused with 409 and stores nothing, a body without those members is read as before.
#include <gtest/gtest.h>

#include "tests/service/setup_service_fixture.h"

namespace setup_opened_earlier_test {

namespace {

using namespace setup_service_fixture;
using setup_service_fixture::service;

constexpr const char* k_changed = "This was changed since you opened it - open it again.";

TEST(SetupOpenedEarlier, ASaveOverAChangeMadeSinceIsRefused) {
    service s;
    std::string why;
    ASSERT_TRUE(s.start(why)) << why;
    sim_ea::terminal ea({.mtv = 5, .account = "5550002", .company = "Sim Broker Ltd"});
    auto a = s.act("setup_source_add", "{\"name\":\"Terminal\",\"token\":\"" + ea.token() + "\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    const std::string key = member(parsed(a.body), "key");
    a = s.act("setup_target_save", "{\"id\":0,\"kind\":0,\"master\":\"DU1111111\",\"port\":1}");
    ASSERT_EQ(a.status, 200) << a.body;
    const std::string target = member(parsed(a.body), "id");
    const std::string pair = "\"source\":\"" + key + "\",\"target\":" + target;
    const std::string route_row = "FROM routes WHERE source_uid=" + key + " AND target_id=" + target;

    // The connector dialog loaded it switched on; every connector is switched off before it is saved.
    ASSERT_EQ(s.act("setup_route_save", "{" + pair + ",\"enabled\":true}").status, 200);
    const auto form = s.page("setup_route", "source=" + key + "&target=" + target);
    ASSERT_EQ(form.status, 200) << form.body;
    ASSERT_EQ(member(parsed(form.body), "enabled"), "true");
    ASSERT_EQ(s.act("setup_routes_off", std::string("{\"password\":\"") + s.password() + "\"}").status, 200);
    a = s.act("setup_route_save", "{" + pair + ",\"enabled\":true,\"loaded_enabled\":true,\"multiplier\":2}");
    EXPECT_EQ(a.status, 409) << a.body;
    EXPECT_EQ(member(parsed(a.body), "error"), k_changed);
    EXPECT_EQ(s.db("SELECT enabled " + route_row), "0");
    EXPECT_EQ(s.db("SELECT multiplier " + route_row), "1.0");
    EXPECT_NE(s.audit().find("|setup_route_save|409 " + key + "->" + target + " changed since opened\n"),
              std::string::npos)
        << s.audit();
    // A dialog opened after the change, and a caller that sends no loaded state, save as before.
    EXPECT_EQ(s.act("setup_route_save", "{" + pair + ",\"loaded_enabled\":false,\"multiplier\":2}").status, 200);
    EXPECT_EQ(s.db("SELECT multiplier " + route_row), "2.0");
    EXPECT_EQ(s.act("setup_route_save", "{" + pair + ",\"enabled\":true}").status, 200);
    EXPECT_EQ(s.db("SELECT enabled " + route_row), "1");

    // The source dialog: its switch as loaded against the stored one.
    const auto source_form = s.page("setup_source", "key=" + key);
    ASSERT_EQ(source_form.status, 200) << source_form.body;
    const bool active = member(parsed(source_form.body), "active") == "true";
    const std::string source_row = "SELECT label FROM mtinstance WHERE uid=" + key;
    a = s.act("setup_source_save", "{\"source\":\"" + key + "\",\"name\":\"Old\",\"loaded_active\":" +
                                       (active ? "false" : "true") + "}");
    EXPECT_EQ(a.status, 409) << a.body;
    EXPECT_EQ(member(parsed(a.body), "error"), k_changed);
    EXPECT_EQ(s.db(source_row), "Terminal");
    a = s.act("setup_source_save", "{\"source\":\"" + key + "\",\"name\":\"New\",\"loaded_active\":" +
                                       (active ? "true" : "false") + "}");
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(s.db(source_row), "New");

    // A target dialog opened before its target was deleted and its id given to another login.
    a = s.act("setup_target_delete", "{\"target\":" + target + ",\"password\":\"" + s.password() + "\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    a = s.act("setup_target_save", "{\"id\":0,\"kind\":0,\"master\":\"DU2222222\",\"port\":2}");
    ASSERT_EQ(a.status, 200) << a.body;
    ASSERT_EQ(member(parsed(a.body), "id"), target) << "the lowest free id is given again";
    const std::string target_row = "FROM targets WHERE target_id=" + target;
    struct target_case {
        const char* loaded;
        int status;
    };
    const target_case cases[] = {
        {"\"loaded_active\":false,\"loaded_master\":\"DU1111111\"", 409},  // another login under the id
        {"\"loaded_active\":true,\"loaded_master\":\"DU2222222\"", 409},   // switched since
    };
    for (const auto& c : cases) {
        a = s.act("setup_target_save", "{\"id\":" + target + ",\"master\":\"DU1111111\",\"port\":1,\"symbols\":\"X\"," +
                                           c.loaded + "}");
        EXPECT_EQ(a.status, c.status) << c.loaded << " " << a.body;
        EXPECT_EQ(member(parsed(a.body), "error"), k_changed) << c.loaded;
        EXPECT_EQ(s.db("SELECT master_account " + target_row), "DU2222222") << c.loaded;
        EXPECT_EQ(s.db("SELECT port " + target_row), "2") << c.loaded;
        EXPECT_EQ(s.db("SELECT symbol_list " + target_row), "") << c.loaded;
    }
    EXPECT_NE(s.audit().find("|setup_target_save|409 edit " + target + " changed since opened\n"), std::string::npos);
    a = s.act("setup_target_save",
              "{\"id\":" + target + ",\"symbols\":\"X\",\"loaded_active\":false,\"loaded_master\":\"DU2222222\"}");
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(s.db("SELECT symbol_list " + target_row), "X");
    s.stop();
}

}  // namespace

}  // namespace setup_opened_earlier_test
