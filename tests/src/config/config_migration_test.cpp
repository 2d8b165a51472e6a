#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "liball/std/json_qv.h"
#include "liball/std/log_qv.h"
#include "src/config/_config_json.h"
#include "src/config/config_migration.h"
#include "src/config/qvpaths.h"
#include "src/core/main_log.h"
#include "tests/src/config/env_guard.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using vlx_test::slurp;
using vlx_test::spit;

namespace {

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The main log the migration writes to, as the application object would offer it.
std::shared_ptr<qv_log>& test_main_log() {
    static std::shared_ptr<qv_log> log;
    return log;
}
std::shared_ptr<qv_log> test_main_log_source() { return test_main_log(); }

class ConfigMigration : public ::testing::Test {
protected:
    void SetUp() override {
        root = tmp / "root";
        ASSERT_TRUE(qvpaths::set_data_root(root.string()));
        ASSERT_TRUE(qvpaths::ensure_data_root());
        xml = tmp / "program" / "xml";
        fs::create_directories(xml);
        log = std::make_shared<qv_log>(gtstring<char>((tmp / "main.log").string()), false, 0, 0x14, 6);
        test_main_log() = log;
        core::set_main_log_source(&test_main_log_source);
    }
    void TearDown() override {
        core::clear_main_log_source(&test_main_log_source);
        test_main_log().reset();
    }

    std::string log_text() {
        log->close_log();
        return slurp(tmp / "main.log");
    }
    // The handler as the session open makes it: the configuration database is in place before the migration.
    std::unique_ptr<config_handler> open() {
        if (!fs::exists(data() / "config.zorbdb")) spit(data() / "config.zorbdb", "");
        return std::make_unique<config_handler>(true, log, gtstring<char>());
    }
    int run(config_handler& cfg) { return config_migration::run(cfg, gtstring<char>(xml.string())); }
    // config.json as it is on disk.
    std::unique_ptr<json_qv::doc> saved() const {
        auto d = std::make_unique<json_qv::doc>();
        EXPECT_TRUE(d->parse(gtstring<char>(config_file().string()), true, gtstring<char>()));
        return d;
    }
    fs::path config_file() const { return root / "config" / "config.json"; }
    fs::path data() const { return root / "data"; }

    vlx_test::temp_dir tmp;
    vlx_test::env_guard env;
    fs::path root;
    fs::path xml;
    std::shared_ptr<qv_log> log;
};

const char* settings_in_config_folder = R"(<?xml version="1.0"?>
<settings>
  <!-- <mt default_transmission="9"/> -->
  <mt default_transmission="2" replaceTimerDelay="1500"/>
  <install wait_closed_ms="3000"/>
  <logging execdump="1"/>
  <docsread><twssetup v="0"/></docsread>
  <misc><stacked_entry_ttl>45</stacked_entry_ttl></misc>
  <IB><ci>https://example.org/info?conid=1#lang=en</ci></IB>
</settings>
)";

// An installation that already has config.json and a complete layout: values and decisions are taken over
// without overwriting anything, the old files go, the marker is saved, and a later run does nothing at all.
TEST_F(ConfigMigration, TakesOverOnceAndRemovesTheOldFiles) {
    spit(config_file(), R"({"mt": {"default_transmission": 7}, "Messages": [null, {"keep": 1}]})");
    spit(root / "config" / "settings.xml", settings_in_config_folder);
    spit(data() / "settings.xml", R"(<settings><install postwait_ms="800"/></settings>)");
    spit(xml / "messages.xml", R"(<messages>
  <msg id="7" s="0" text="Edit?"/>
  <msg s="0" ret="6" id="1">
  <msg id="1" s="0" ret="4">
  <msg id="8" s="1" ret="3"/>
  <msg id="30" s="0" ret="1"/>
  <msg id="99999999999" s="0"/>
  <msgx id="8" s="0"/>
</messages>)");
    spit(root / "messages.xml",
         R"(<messages><msg id="1" s="0" ret="3"/><msg id="8" s="00"/><msg id="8" s="0" ret="5"/></messages>)");

    // Old files that go ...
    const std::vector<fs::path> removed_files = {root / "config" / "setup.xml",
                                                 root / "config" / "config_global.json",
                                                 data() / "config.json",
                                                 data() / "setup.xml",
                                                 data() / "config.json.bak",
                                                 data() / "config.json.bak7",
                                                 data() / "default" / "a" / "b.txt",
                                                 root / "config.json",
                                                 root / "contract.db",
                                                 root / "ibdata.db",
                                                 root / "orders.db",
                                                 root / "zorbex.ini",
                                                 root / "old.zorbdb",
                                                 root / "zorbex_app" / "x.db",
                                                 root / "zorbex_plugin" / "p.txt",
                                                 root / "xml" / "m.xml",
                                                 root / "bugreport" / "r.txt",
                                                 root / "sounds" / "s.wav"};
    for (const fs::path& p : removed_files) spit(p, "old");
    // The layout move copied the older folders' files.
    spit(data() / "x.db", "old");
    spit(root / "plugin" / "p.txt", "old");
    fs::create_directories(root / "tls");
    // ... and what stays: a name that only resembles an old one, an extension that is not exactly ".zorbdb", and
    // what links point to outside the data root.
    const std::vector<fs::path> kept_files = {data() / "config.json.ba",    data() / "xconfig.json.bak1",
                                              root / "old.zorbdb.txt",      root / "Old.ZORBDB",
                                              tmp / "outside" / "file.txt", tmp / "outside" / "bak-target"};
    for (const fs::path& p : kept_files) spit(p, "keep");
    fs::create_directory_symlink(tmp / "outside", root / "sounds2");
    fs::remove_all(root / "sounds");
    fs::create_directory_symlink(tmp / "outside", root / "sounds");
    fs::create_symlink(tmp / "outside" / "bak-target", data() / "config.json.bak-link");

    auto cfg = open();
    ASSERT_TRUE(fs::exists(data() / "config.zorbdb"));
    const int removed = run(*cfg);

    auto* local = cfg->local();
    EXPECT_EQ(local->get_int("/mt/default_transmission", 0), 7) << "a value already in config.json stays";
    EXPECT_EQ(local->get_int("/mt/replace_timer_delay_ms", 0), 1500);
    EXPECT_EQ(local->get_int("/install/wait_closed_ms", 0), 3000);
    EXPECT_FALSE(local->has_tag("/install/postwait_ms")) << "only the configuration folder's settings.xml is read";
    EXPECT_TRUE(local->is_bool("/general/execDump"));
    EXPECT_TRUE(local->get_bool("/general/execDump", false));
    EXPECT_TRUE(local->is_bool("/docsread/twssetup"));
    EXPECT_FALSE(local->get_bool("/docsread/twssetup", true));
    EXPECT_EQ(local->get_int("/misc/stacked_entry_ttl", 0), 45);
    EXPECT_FALSE(local->has_tag("/misc/boarding_timeout"));
    EXPECT_EQ(local->get_str("/IB/contract_info_url", "").str(), "https://example.org/info?conid=1&lang=en");

    EXPECT_FALSE(local->get_bool("/Messages/7/show", true));
    EXPECT_EQ(local->get_int("/Messages/7/ret", 0), 2) << "no ret attribute: the message's default answer";
    EXPECT_FALSE(local->get_bool("/Messages/1/show", true));
    EXPECT_EQ(local->get_int("/Messages/1/ret", 0), 6) << "the first tag of the xml folder's file wins";
    EXPECT_EQ(local->get_int("/Messages/1/keep", 0), 1) << "what the entry held stays";
    EXPECT_FALSE(local->get_bool("/Messages/8/show", true));
    EXPECT_EQ(local->get_int("/Messages/8/ret", 0), 5) << "s must be exactly 0";
    EXPECT_FALSE(local->has_tag("/Messages/30")) << "message 30 may not be suppressed";
    EXPECT_EQ(local->get_int("/meta/settings_migrated", 0), 1);

    // The marker and the values are on disk before the handler goes.
    auto disk = saved();
    EXPECT_EQ(disk->get_int("/meta/settings_migrated", 0), 1);
    EXPECT_EQ(disk->get_int("/misc/stacked_entry_ttl", 0), 45);
    EXPECT_EQ(disk->get_int("/Messages/8/ret", 0), 5);

    EXPECT_EQ(removed, 3 + 3 + 3 /* config.json.bak, bak7, bak-link */ + 1 + 6 /* files of the root */ + 1 + 1 + 1 +
                           4 /* xml, tls, bugreport, sounds */);
    for (const fs::path& p : removed_files) EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
    for (const char* gone : {"config/settings.xml", "data/settings.xml", "messages.xml", "zorbex_app", "zorbex_plugin",
                             "data/default", "tls", "sounds", "data/config.json.bak-link"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(root / gone))) << gone;
    for (const fs::path& p : kept_files) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::exists(xml / "messages.xml")) << "the program folder is not ours to clean";
    EXPECT_TRUE(fs::exists(data() / "config.zorbdb"));
    EXPECT_TRUE(fs::exists(config_file()));

    // A second run, in this session or the next, does nothing and says nothing.
    spit(root / "config" / "setup.xml", "new");
    spit(xml / "messages.xml", R"(<msg id="8" s="0" ret="1"/>)");
    EXPECT_EQ(run(*cfg), 0);
    cfg.reset();
    auto next = open();
    EXPECT_EQ(run(*next), 0);
    EXPECT_TRUE(fs::exists(root / "config" / "setup.xml"));
    EXPECT_EQ(next->local()->get_int("/Messages/8/ret", 0), 5);

    const std::string lines = log_text();
    const std::string cfg_dir = (root / "config").string();
    EXPECT_NE(lines.find("|migrate_settings_xml|"), std::string::npos) << lines;
    EXPECT_NE(lines.find("[CONFIG] 6 value(s) taken over from " + cfg_dir + "/settings.xml into config.json"),
              std::string::npos)
        << lines;
    EXPECT_NE(
        lines.find("[CONFIG] 2 'do not show again' decision(s) taken over from " + (xml / "messages.xml").string()),
        std::string::npos)
        << lines;
    EXPECT_NE(
        lines.find("[CONFIG] 1 'do not show again' decision(s) taken over from " + (root / "messages.xml").string()),
        std::string::npos)
        << lines;
    EXPECT_NE(lines.find("|remove_one|"), std::string::npos);
    EXPECT_NE(lines.find("[CONFIG] removed " + (root / "zorbex_app").string() + " (folder)"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("[CONFIG] removed " + (root / "sounds").string() + "\n"), std::string::npos)
        << "a link is removed as a link, not as a folder\n"
        << lines;
    EXPECT_NE(lines.find("[CONFIG] all settings are in " + cfg_dir + "/config.json - " + std::to_string(removed) +
                         " old file(s)/folder(s) removed"),
              std::string::npos)
        << lines;
    EXPECT_EQ(count_of(lines, "[CONFIG] all settings are in "), 1u) << lines;
    EXPECT_EQ(lines.find("NOT removed"), std::string::npos) << lines;
}

// A first start: no config.json yet, so the layout is not complete and nothing is removed; the marker is set
// all the same and the save creates config.json, so later sessions do not try again.
TEST_F(ConfigMigration, FirstStartTakesOverButRemovesNothing) {
    spit(data() / "settings.xml", R"(<settings><misc><boarding_timeout>30</boarding_timeout></misc></settings>)");
    spit(root / "config" / "setup.xml", "old");
    {
        auto cfg = open();
        EXPECT_EQ(run(*cfg), 0);
        EXPECT_EQ(saved()->get_int("/misc/boarding_timeout", 0), 30);
        EXPECT_EQ(saved()->get_int("/meta/settings_migrated", 0), 1);
    }
    {
        auto cfg = open();
        EXPECT_EQ(run(*cfg), 0);
    }
    EXPECT_TRUE(fs::exists(data() / "settings.xml"));
    EXPECT_TRUE(fs::exists(root / "config" / "setup.xml"));

    const std::string lines = log_text();
    EXPECT_NE(lines.find("[CONFIG] 1 value(s) taken over from " + (data() / "settings.xml").string()),
              std::string::npos)
        << lines;
    EXPECT_EQ(count_of(lines, "|W|remove_legacy|"), 1u) << lines;
    EXPECT_NE(lines.find("[CONFIG] the current layout is not complete (data/config.zorbdb, config/config.json) - old "
                         "files are NOT removed"),
              std::string::npos)
        << lines;
    EXPECT_NE(
        lines.find("[CONFIG] all settings are in " + config_file().string() + " - 0 old file(s)/folder(s) removed"),
        std::string::npos)
        << lines;
}

// Without a "plugin" folder the older plugin folder is the only copy of its data and stays; an unreadable or
// unrelated settings file takes nothing over and still says so.
TEST_F(ConfigMigration, OlderPluginFolderStaysWithoutItsReplacement) {
    spit(config_file(), "{}");
    spit(root / "config" / "settings.xml", "not xml at all");
    spit(root / "zorbex_plugin" / "p.txt", "old");
    spit(root / "ibdata.db", "old");
    fs::remove_all(root / "plugin");
    auto cfg = open();
    EXPECT_EQ(run(*cfg), 2);
    EXPECT_TRUE(fs::exists(root / "zorbex_plugin" / "p.txt"));
    EXPECT_FALSE(fs::exists(root / "config" / "settings.xml"));
    EXPECT_FALSE(fs::exists(root / "ibdata.db"));
    EXPECT_NE(log_text().find("[CONFIG] 0 value(s) taken over from "), std::string::npos);
}

// The layout move could not copy everything out of the older folders (a name taken in the new folder, a copy cut
// short by a full disk): they hold the only whole copy of those files and stay, with a line naming what is missing.
TEST_F(ConfigMigration, OlderFoldersWhoseFilesWereNotCopiedWholeStay) {
    spit(root / "zorbex_app" / "config.json", "{}");
    spit(root / "zorbex_app" / "orders.db", "orders of the old installation");
    spit(root / "zorbex_plugin" / "sub" / "big.db", std::string(4096, 'p'));
    fs::create_directories(data() / "orders.db");  // the copy of orders.db fails
    gtstring<char> message;
    ASSERT_TRUE(qvpaths::migrate_layout(&message));
    ASSERT_TRUE(fs::exists(config_file()));
    fs::resize_file(root / "plugin" / "sub" / "big.db", 100);  // a copy cut short

    auto cfg = open();
    run(*cfg);
    EXPECT_EQ(slurp(root / "zorbex_app" / "orders.db"), "orders of the old installation");
    EXPECT_TRUE(fs::exists(root / "zorbex_app" / "config.json"));
    EXPECT_EQ(slurp(root / "zorbex_plugin" / "sub" / "big.db").size(), 4096u);
    EXPECT_FALSE(fs::exists(data() / "config.json")) << "the rest of the removal goes on";
    const std::string lines = log_text();
    EXPECT_NE(lines.find("[CONFIG] " + (root / "zorbex_app").string() + " is kept: " +
                         (root / "zorbex_app" / "orders.db").string() + " has no whole copy in " + data().string()),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("[CONFIG] " + (root / "zorbex_plugin").string() + " is kept: "), std::string::npos) << lines;
}

}  // namespace
