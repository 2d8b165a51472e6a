#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "src/config/qvpaths.h"
#include "tests/src/config/env_guard.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using vlx_test::slurp;
using vlx_test::spit;

namespace {

const char* const env_names[] = {"VANTOLUX_DATADIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "HOME"};

}  // namespace

TEST(QvPaths, RootsFollowTheirOrderOfPrecedence) {
    vlx_test::temp_dir tmp;
    const std::string datadir = (tmp / "y").string();
    struct Row {
        const char* name;
        const char* datadir;  // --datadir
        const char* env[5];   // as env_names; nullptr unset
        std::string data, config, log;
    };
    const Row rows[] = {
        {"VANTOLUX_DATADIR alone", nullptr, {"/x", "/xd", "/xc", "/xs", "/h"}, "/x", "/x/config", "/x/log"},
        {"--datadir beats VANTOLUX_DATADIR",
         datadir.c_str(),
         {"/x", "/xd", "/xc", "/xs", "/h"},
         datadir,
         datadir + "/config",
         datadir + "/log"},
        {"XDG folders", nullptr, {nullptr, "/xd", "/xc", "/xs", "/h"}, "/xd/Vantolux", "/xc/Vantolux", "/xs/Vantolux"},
        {"empty XDG and VANTOLUX_DATADIR count as unset",
         nullptr,
         {"", "", "", "", "/h"},
         "/h/.local/share/Vantolux",
         "/h/.config/Vantolux",
         "/h/.local/state/Vantolux"},
        {"nothing set gives relative folders",
         nullptr,
         {nullptr, nullptr, nullptr, nullptr, nullptr},
         ".local/share/Vantolux",
         ".config/Vantolux",
         ".local/state/Vantolux"},
    };
    for (const Row& r : rows) {
        vlx_test::env_guard env;
        for (int i = 0; i < 5; ++i) env.set(env_names[i], r.env[i]);
        if (r.datadir) {
            ASSERT_TRUE(qvpaths::set_data_root(r.datadir)) << r.name;
        }
        EXPECT_EQ(qvpaths::data_root().str(), r.data) << r.name;
        EXPECT_EQ(qvpaths::config_root().str(), r.config) << r.name;
        EXPECT_EQ(qvpaths::log_root().str(), r.log) << r.name;
    }
}

TEST(QvPaths, SubPathsJoinWithOneSeparator) {
    vlx_test::env_guard env;
    env.set("VANTOLUX_DATADIR", "/x/");
    EXPECT_EQ(qvpaths::data_root("data/config.zorbdb").str(), "/x/data/config.zorbdb");
    env.set("VANTOLUX_DATADIR", nullptr);
    vlx_test::env_guard::fresh_roots();
    env.set("XDG_DATA_HOME", "/d");
    env.set("XDG_CONFIG_HOME", "/c");
    EXPECT_EQ(qvpaths::data_root().str(), "/d/Vantolux") << "no trailing separator for an empty sub-path";
    EXPECT_EQ(qvpaths::data_root("data/config.zorbdb").str(), "/d/Vantolux/data/config.zorbdb");
    EXPECT_EQ(qvpaths::config_root("config.json").str(), "/c/Vantolux/config.json");
    EXPECT_EQ(qvpaths::data_root_legacy("a/b").str(), "a/b");
    EXPECT_FALSE(qvpaths::program_root().empty());
    EXPECT_TRUE(fs::is_directory(qvpaths::program_root().str()));
}

TEST(QvPaths, DataRootIsKeptButXdgFoldersAreReadEachTime) {
    vlx_test::env_guard env;
    env.set("VANTOLUX_DATADIR", nullptr);
    env.set("XDG_DATA_HOME", "/first");
    env.set("XDG_CONFIG_HOME", "/c1");
    EXPECT_EQ(qvpaths::data_root().str(), "/first/Vantolux");
    EXPECT_EQ(qvpaths::config_root().str(), "/c1/Vantolux");
    env.set("XDG_DATA_HOME", "/second");
    env.set("XDG_CONFIG_HOME", "/c2");
    env.set("VANTOLUX_DATADIR", "/late");  // read once, at the first call: too late now
    EXPECT_EQ(qvpaths::data_root().str(), "/first/Vantolux");
    EXPECT_EQ(qvpaths::config_root().str(), "/c2/Vantolux");
}

TEST(QvPaths, UncreatableDataDirIsRefusedAndChangesNothing) {
    vlx_test::temp_dir tmp;
    vlx_test::env_guard env;
    spit(tmp / "file", "x");
    const std::string good = (tmp / "new/root").string();
    ASSERT_TRUE(qvpaths::set_data_root(good));
    EXPECT_TRUE(fs::is_directory(good)) << "created with its parents";
    EXPECT_FALSE(qvpaths::set_data_root((tmp / "file").string())) << "a regular file";
    EXPECT_FALSE(qvpaths::set_data_root((tmp / "file/sub").string())) << "below a regular file";
    EXPECT_EQ(qvpaths::data_root().str(), good);
    EXPECT_EQ(qvpaths::config_root().str(), good + "/config");
    ASSERT_TRUE(qvpaths::set_data_root(""));
    env.set("VANTOLUX_DATADIR", "/x");
    EXPECT_EQ(qvpaths::data_root().str(), "/x") << "an empty path clears the override";
}

TEST(QvPaths, EnsureDataRootMakesTheFiveFoldersOrStopsAtTheFirstFailure) {
    vlx_test::temp_dir tmp;
    vlx_test::env_guard env;
    ASSERT_TRUE(qvpaths::set_data_root((tmp / "root").string()));
    EXPECT_TRUE(qvpaths::ensure_data_root());
    for (const char* sub : {"", "data", "plugin", "config", "log"})
        EXPECT_TRUE(fs::is_directory(tmp / "root" / sub)) << sub;
    EXPECT_TRUE(qvpaths::ensure_data_root()) << "existing folders count as done";

    ASSERT_TRUE(qvpaths::set_data_root((tmp / "other").string()));
    spit(tmp / "other/plugin", "a file where the folder belongs");
    EXPECT_FALSE(qvpaths::ensure_data_root());
    EXPECT_TRUE(fs::is_directory(tmp / "other/data"));
    EXPECT_FALSE(fs::exists(tmp / "other/config")) << "stops at the first failure";
}

class QvLayoutMove : public ::testing::Test {
protected:
    void SetUp() override {
        root = tmp / "root";
        fs::create_directories(root);
        ASSERT_TRUE(qvpaths::set_data_root(root.string()));
    }
    std::string move() {
        gtstring<char> message("stale");
        EXPECT_TRUE(qvpaths::migrate_layout(&message));
        return message.str();
    }
    std::string moved_message(int files, int configs) const {
        return "folder layout moved: " + std::to_string(files) + " file(s) into data/plugin/log, " +
               std::to_string(configs) + " configuration file(s) into <" + (root / "config").string() +
               ">; the old zorbex_* folders are left untouched and can be deleted";
    }
    vlx_test::temp_dir tmp;
    vlx_test::env_guard env;
    fs::path root;
};

TEST_F(QvLayoutMove, NothingToMoveWritesTheFlagOnce) {
    EXPECT_EQ(move(), "");
    EXPECT_EQ(slurp(root / "migrated_layout.flag"), "nothing to move\n");
    fs::create_directories(root / "zorbex_app");
    spit(root / "zorbex_app/config.json", "{}");
    EXPECT_EQ(move(), "") << "the flag stops every later move";
    EXPECT_FALSE(fs::exists(root / "data/config.json"));

    ASSERT_TRUE(qvpaths::set_data_root((tmp / "absent").string()));
    fs::remove(tmp / "absent");
    EXPECT_EQ(move(), "");
    EXPECT_FALSE(fs::exists(tmp / "absent")) << "a first start writes no flag";
}

TEST_F(QvLayoutMove, OldFoldersAreCopiedOnceAndNeverOverwrite) {
    spit(root / "zorbex_app/config.json", "{\"old\":1}");
    spit(root / "zorbex_app/sub/orders.db", "db");
    spit(root / "zorbex_plugin/p.txt", "p");
    spit(root / "log/zorbex_app/main.log", "log");
    spit(root / "log/zorbex_plugin/mt.log", "mt");
    spit(root / "data/settings.xml", "<kept/>");  // already in the new place
    spit(root / "zorbex_app/settings.xml", "<old/>");
    spit(root / "config/settings.xml", "<mine/>");
    fs::create_directories(root / "logzorbex_plugin");

    EXPECT_EQ(move(), moved_message(5, 1));
    EXPECT_EQ(slurp(root / "migrated_layout.flag"), "layout moved\n");
    EXPECT_EQ(slurp(root / "data/config.json"), "{\"old\":1}");
    EXPECT_EQ(slurp(root / "data/sub/orders.db"), "db");
    EXPECT_EQ(slurp(root / "plugin/p.txt"), "p");
    EXPECT_EQ(slurp(root / "log/app/main.log"), "log");
    EXPECT_EQ(slurp(root / "log/plugin/mt.log"), "mt");
    EXPECT_EQ(slurp(root / "data/settings.xml"), "<kept/>") << "never overwritten";
    EXPECT_EQ(slurp(root / "config/config.json"), "{\"old\":1}");
    EXPECT_EQ(slurp(root / "config/settings.xml"), "<mine/>");
    EXPECT_EQ(slurp(root / "zorbex_app/config.json"), "{\"old\":1}") << "the old folders stay";
    EXPECT_FALSE(fs::exists(root / "logzorbex_plugin")) << "empty leftover removed";

    EXPECT_EQ(move(), "") << "once only";
    fs::remove(root / "migrated_layout.flag");
    spit(root / "zorbex_app/late.txt", "late");
    EXPECT_EQ(move(), moved_message(1, 0)) << "a repeated move copies only what is missing";
    EXPECT_EQ(slurp(root / "data/late.txt"), "late");
}

TEST_F(QvLayoutMove, OnlyConfigJsonInZorbexApp) {
    spit(root / "zorbex_app/config.json", "{}");
    spit(root / "logzorbex_plugin/keep.txt", "k");
    EXPECT_EQ(move(), moved_message(1, 1));
    EXPECT_TRUE(fs::exists(root / "data/config.json"));
    EXPECT_TRUE(fs::exists(root / "config/config.json"));
    EXPECT_TRUE(fs::exists(root / "zorbex_app/config.json"));
    EXPECT_TRUE(fs::exists(root / "logzorbex_plugin/keep.txt")) << "a leftover with files stays";
    EXPECT_FALSE(fs::exists(root / "data/keep.txt"));
}

TEST_F(QvLayoutMove, LinkedFoldersAreNotEntered) {
    spit(tmp / "outside/secret.txt", "s");
    spit(root / "zorbex_app/a.txt", "a");
    fs::create_directory_symlink(tmp / "outside", root / "zorbex_app/link");
    EXPECT_EQ(move(), moved_message(2, 0)) << "the link is copied as a link";
    EXPECT_TRUE(fs::is_symlink(root / "data/link"));
    EXPECT_EQ(fs::read_symlink(root / "data/link"), tmp / "outside");
    EXPECT_EQ(qvpaths::move_tree((tmp / "none").string(), (tmp / "to").string()), 0);
    EXPECT_FALSE(fs::exists(tmp / "to"));
}
