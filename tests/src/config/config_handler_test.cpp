/*
 * Exercises config_handler on a fresh data root: local settings read from config.json, compiled-in
 * global values, the setting aside of a file that cannot be used, and the folder functions. The
 * fixture points the data root into a temporary folder and opens a log there. A handler saves its
 * local settings when it is destroyed, so tests close one in an inner scope before they look at
 * the file or open the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "liball/std/log_qv.h"
#include "src/config/_config_json.h"
#include "src/config/qvpaths.h"
#include "tests/src/config/env_guard.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using vlx_test::slurp;
using vlx_test::spit;

namespace {

// The files set aside beside config.json.
std::vector<fs::path> set_aside_files(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("config.json.broken-", 0) == 0) found.push_back(e.path());
    return found;
}

class ConfigHandler : public ::testing::Test {
protected:
    // Members are constructed before SetUp runs, so env has already cleared the data-root override
    // and cannot undo the root set here.
    void SetUp() override {
        root = tmp / "root";
        ASSERT_TRUE(qvpaths::set_data_root(root.string()));
        ASSERT_TRUE(qvpaths::ensure_data_root());
        log = std::make_shared<qv_log>(gtstring<char>((tmp / "main.log").string()), false, 0, 0x14, 6);
    }
    // Closes the log before reading it, so it belongs after the handler work whose lines a test
    // looks for.
    std::string log_text() {
        log->close_log();
        return slurp(tmp / "main.log");
    }
    std::unique_ptr<config_handler> open(bool with_database = true) {
        return std::make_unique<config_handler>(with_database, log, gtstring<char>());
    }
    fs::path config_file() const { return root / "config/config.json"; }

    // Members are destroyed in reverse order: log is released first, env then resets the roots,
    // and tmp goes last because root and the log file lie inside it.
    vlx_test::temp_dir tmp;
    vlx_test::env_guard env;
    fs::path root;
    std::shared_ptr<qv_log> log;
};

TEST_F(ConfigHandler, FirstStartReadsDefaultsAndWritesNothingUntilSomethingIsSet) {
    {
        auto cfg = open();
        EXPECT_EQ(cfg->local()->get_int("/general/loglevel", 2), 2);
        EXPECT_TRUE(cfg->local()->get_bool("/Logging/async", true));
        EXPECT_EQ(cfg->local()->source_path().str(), config_file().string());
    }
    EXPECT_FALSE(fs::exists(config_file())) << "an empty document is never saved";
    EXPECT_NE(log_text().find("Failed to load local configuration fn=<" + config_file().string() + ">"),
              std::string::npos);
    EXPECT_TRUE(set_aside_files(root / "config").empty()) << "a missing file is nothing to set aside";

    {
        auto cfg = open();
        ASSERT_TRUE(cfg->local()->set_int("/meta/settings_migrated", 1, true));
    }
    const std::string saved = slurp(config_file());
    EXPECT_NE(saved.find("\n    \"meta\": {\n        \"settings_migrated\": 1"), std::string::npos)
        << "saved indented on destruction:\n"
        << saved;
    auto again = open();
    EXPECT_EQ(again->local()->get_int("/meta/settings_migrated", 0), 1);
}

// The callers' defaults differ from what the file holds, so a result shows where it came from:
// loglevel holds the text "4", and getting 2 means the default was used.
TEST_F(ConfigHandler, MissingKeysGiveTheCallersDefaultAndNeverTheCompiledInOnes) {
    spit(config_file(), R"({"general": {"loglevel": "4", "keepOpen": false},
                            "links": {"getting_started": "https://elsewhere.invalid/"},
                            "Data": {"keep_days": 12.5}})");
    auto cfg = open();
    zorb_local_config_json& local = *cfg->local();
    EXPECT_EQ(local.get_int("/general/loglevel", 2), 2) << "a text is no number";
    EXPECT_FALSE(local.get_bool("/general/keepOpen", true));
    EXPECT_EQ(local.get_int("/Data/keep_days", 30), 30) << "a fraction is no int";
    EXPECT_EQ(local.get_str("/general/language", "").str(), "");
    // The same key gives 500 through global() below, so the two documents do not mix.
    EXPECT_EQ(local.get_int("/general/pnlms", -1), -1) << "no fallback to the compiled-in defaults";

    zorb_config_json& global = *cfg->global();
    EXPECT_EQ(global.get_int("/general/pnlms", 0), 500);
    EXPECT_EQ(global.get_int("/general/log_expiry_days", 0), 7);
    EXPECT_EQ(global.get_int("/contract/DefSharesPerLot/Cash", 0), 100000);
    EXPECT_EQ(global.get_int("/contract/DefSharesPerLot/Stk", 0), 10);
    EXPECT_EQ(global.get_str("/appear/colors/ClrDown", "").str(), "110, 0, 1");
    EXPECT_EQ(global.get_str("/appear/fonts/FontGrid", "").str(), "Calibri,20");
    // 253 sits in the lowest byte, 153 in the next and 45 in the third, which together make
    // 0x2D99FD.
    EXPECT_EQ(global.GetColor("/appear/colors/ClrWarn"), 253u | (153u << 8) | (45u << 16));
    const std::string link = global.get_str("/links/getting_started", "").str();
    EXPECT_EQ(link.rfind("https://", 0), 0u) << link;
    EXPECT_NE(link, "https://elsewhere.invalid/") << "config.json does not reach the compiled-in values";
    EXPECT_EQ(log_text().find("do not parse"), std::string::npos);
}

// Each case writes a file that cannot be used, starts a handler on it, sets and saves a value,
// then starts again: the old text must survive under another name and the new file must load.
TEST_F(ConfigHandler, UnusableConfigJsonIsSetAsideAndSurvivesStartAndSave) {
    struct Case {
        const char* name;
        std::string content;
    };
    // The last case is well-formed JSON, but its number lies just above the largest finite double,
    // so it fails on range and not on syntax.
    const Case cases[] = {
        {"malformed", "{\"Web\": {\"port\": 8080,"},
        {"not an object", "[1, 2, 3]"},
        {"blank", "  \n"},
        {"number too big", "{\"Data\": {\"keep_days\": 1.7976931863432517e308}}"},
    };
    for (const Case& c : cases) {
        // Starts each case without files from the one before, so the count of exactly one
        // set-aside file below belongs to this case.
        fs::remove_all(root / "config");
        spit(config_file(), c.content);
        {
            auto cfg = open();
            // Port 7 is the caller's default; the 8080 in the malformed text must not come through
            // from a partial parse.
            EXPECT_EQ(cfg->local()->get_int("/Web/port", 7), 7) << c.name;
            ASSERT_TRUE(cfg->local()->set_int("/Web/port", 9000, true)) << c.name;
            EXPECT_TRUE(cfg->local()->save_file(gtstring<char>(), gtstring<char>(), true)) << c.name;
        }
        const auto aside = set_aside_files(root / "config");
        ASSERT_EQ(aside.size(), 1u) << c.name;
        EXPECT_EQ(slurp(aside[0]), c.content) << c.name << ": the operator's file is kept byte for byte";
        auto cfg = open();
        EXPECT_EQ(cfg->local()->get_int("/Web/port", 7), 9000)
            << c.name << ": the new file holds this session's values";
        EXPECT_EQ(set_aside_files(root / "config").size(), 1u) << c.name << ": a good file is never set aside";
    }
    const std::string text = log_text();
    EXPECT_NE(text.find("[CONFIG] config.json could not be used and was set aside as <" + (root / "config").string() +
                        "/config.json.broken-"),
              std::string::npos)
        << text;
}

// with_database also picks the folder: true resolves configuration files under config, false reads
// and resolves them under plugin.
TEST_F(ConfigHandler, DatabaseHandleAndPluginSide) {
    {
        auto cfg = open(true);
        EXPECT_FALSE(cfg->local()->dbshd()) << "the session open hands the database over; the handler opens none";
        EXPECT_FALSE(fs::exists(root / "data/config.zorbdb"));
        EXPECT_EQ(cfg->local()->get_config_file("fp.html").str(), (root / "config/fp.html").string());
    }
    spit(root / "plugin/config.json", R"({"side": "plugin"})");
    auto cfg = open(false);
    EXPECT_FALSE(cfg->local()->dbshd()) << "no database without with_database";
    EXPECT_EQ(cfg->local()->get_str("/side", "").str(), "plugin");
    EXPECT_EQ(cfg->local()->get_config_file("x").str(), (root / "plugin/x").string());
    EXPECT_EQ(cfg->logger(), log);
}

TEST_F(ConfigHandler, FolderFunctions) {
    const std::string r = root.string();
    using z = zorb_config_json;
    EXPECT_EQ(z::get_working_folder_app("").str(), r + "/data");
    EXPECT_EQ(z::get_working_folder_app("orders.db").str(), r + "/data/orders.db");
    EXPECT_EQ(z::get_working_folder("").str(), r);
    EXPECT_EQ(z::get_working_folder_plugin("p").str(), r + "/plugin/p");
    EXPECT_EQ(z::get_log_folder(true, "").str(), r + "/log/plugin");
    EXPECT_EQ(z::get_log_folder(false, "sub").str(), r + "/log/sub");
    EXPECT_EQ(z::get_log_folder(true, "sub").str(), r + "/log/plugin/sub");
    EXPECT_EQ(z::get_global_config_folder("").str(), r + "/config");
    EXPECT_EQ(z::get_config_folder(false, "a").str(), r + "/config/a");
    // With the whole root gone, asking for the plugin folder must bring it back, not merely name
    // it.
    fs::remove_all(root);
    EXPECT_EQ(z::get_config_folder(true, "").str(), r + "/plugin");
    EXPECT_TRUE(fs::is_directory(root / "plugin")) << "the plugin side's folder is created with the data root";
    // The paths from here on lie under the program root, so removing the data root does not affect
    // them.
    const std::string prog = qvpaths::program_root().str();
    EXPECT_EQ(z::get_install_folder().str(), prog);
    EXPECT_EQ(z::get_documentation_file("a.html").str(), prog + "/Documentation/a.html");
    EXPECT_EQ(z::get_global_xml_folder("").str(), prog + "/xml");
}

}  // namespace
