// The setup area's action table and answer forms, without a running copier: which names are its own, which need
// the password, and the JSON of its refusals, questions and source results.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "service/web_area_setup_actions.h"
#include "service/web_views.h"

namespace setup_action_table_test {

namespace {

TEST(SetupActionTable, ThePasswordGuardsExactlyTheFourDestructiveActions) {
    const char* names[] = {"setup_source_add",      "setup_source_save",   "setup_source_delete",
                           "setup_source_block",    "setup_source_entries", "setup_perf_filter_save",
                           "setup_remote_probe",    "setup_remote_add",    "setup_fetch_mappings",
                           "setup_target_save",     "setup_target_active", "setup_target_delete",
                           "setup_route_save",      "setup_route_toggle",  "setup_routes_on",
                           "setup_routes_off",      "setup_maintain",      "setup_ap_all",
                           "setup_clear_marks"};
    std::vector<std::string> guarded;
    for (const char* n : names)
        if (web::views::setup_needs_password(n)) guarded.push_back(n);
    EXPECT_EQ(guarded, (std::vector<std::string>{"setup_source_delete", "setup_target_delete", "setup_routes_off",
                                                 "setup_maintain"}));
    // The web server asks the areas in turn: the setup area answers for its own names only.
    EXPECT_TRUE(web::views::needs_password("setup_maintain"));
    EXPECT_FALSE(web::views::needs_password("setup_source_add"));
    EXPECT_FALSE(web::views::setup_needs_password("SETUP_MAINTAIN"));
}

TEST(SetupActionTable, ANameNotOfTheAreaIsLeftToTheNextOne) {
    rapidjson::Document body;
    body.Parse("{\"source\":\"1\"}");
    for (const char* name : {"setup_matrix", "setup_source_add ", "Setup_source_add", "", "setup_"}) {
        std::string answer = "kept", detail = "kept";
        EXPECT_EQ(web::views::setup_act(name, body, answer, detail), -1) << name;
        EXPECT_EQ(answer, "kept");
        EXPECT_EQ(detail, "kept");
    }
}

TEST(SetupActionTable, TheAnswerForms) {
    EXPECT_EQ(web::views::msg_json("error", "Title \"1\"", "line\nbreak"),
              "{\"error\":\"line\\nbreak\",\"title\":\"Title \\\"1\\\"\"}");
    std::string answer;
    web::views::ask(answer, "Block source", "Block it?");
    EXPECT_EQ(answer, "{\"confirm\":\"Block it?\",\"title\":\"Block source\"}");
    core::setup::source_done done;
    done.ok = true;
    done.info = true;
    done.title = "T";
    done.text = "x";
    done.key = -9007199254740993LL;
    EXPECT_EQ(web::views::done_json(done),
              "{\"ok\":true,\"info\":true,\"title\":\"T\",\"text\":\"x\",\"key\":\"-9007199254740993\"}");
}

}  // namespace

}  // namespace setup_action_table_test
