// The settings area's pages without a session: each suite runs in a process of its own, in which no start-up
// cleanup has measured a data folder.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "service/web_settings.h"
#include "service/web_views.h"

namespace web_settings_area_test {

namespace {

TEST(SettingsArea, ControlWithoutAKnownDataFolderAndOtherAreasNamesLeftAlone) {
    std::string text;
    ASSERT_TRUE(web::views::get("control", {}, text));
    rapidjson::Document d;
    d.Parse(text.c_str());
    ASSERT_TRUE(d.IsObject()) << text;
    EXPECT_TRUE(d["data_folder"].IsNull());
    EXPECT_EQ(d["errors"].GetInt(), 0);
    EXPECT_EQ(d["ports"].Size(), 3u);

    rapidjson::StringBuffer buffer;
    web::json::writer w(buffer);
    EXPECT_FALSE(web::views::settings_area::page("setup_matrix", {{"x", "1"}}, w));
    EXPECT_EQ(buffer.GetSize(), 0u);
    std::string out, note;
    rapidjson::Document body;
    body.SetObject();
    EXPECT_EQ(web::views::settings_area::act("clients_key_delete", body, out, note), -1);
    EXPECT_TRUE(web::views::needs_password("settings_close_password"));
    EXPECT_FALSE(web::views::needs_password("settings_set"));
}

}  // namespace

}  // namespace web_settings_area_test
