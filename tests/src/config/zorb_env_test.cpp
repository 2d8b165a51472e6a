/*
 * Checks where zorb_env places its folders and files. The fixture points qvpaths at a fresh root
 * under a temporary directory. The tests then build zorb_env objects or call its static functions,
 * and compare the resulting paths with that root and the directories found on disk. __pbridge_env
 * is shared by the whole process, so every object is a local that is gone before its test ends.
 * The data root must be set before an object is built, because the paths are expected to follow
 * it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "diDazodaVuvezu/src/protocol_parser.h"
#include "src/config/qvpaths.h"
#include "src/config/zorb_env.h"
#include "tests/src/config/env_guard.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using vlx_test::slurp;
using vlx_test::spit;

namespace {

// Members are destroyed in reverse order: root first, then env, and tmp last.
class ZorbEnv : public ::testing::Test {
protected:
    void SetUp() override {
        root = (tmp / "root").string();
        // A fatal assertion here keeps the test body from running against some other data root.
        ASSERT_TRUE(qvpaths::set_data_root(root));
    }
    vlx_test::temp_dir tmp;
    vlx_test::env_guard env;
    std::string root;
};

TEST_F(ZorbEnv, CopierFoldersWithTheEmptySubFolder) {
    ASSERT_EQ(__pbridge_env, nullptr);
    {
        zorb_env e({}, false, "");
        EXPECT_EQ(__pbridge_env, &e);
        EXPECT_EQ(e.env_folder().str(), root);
        // With an empty sub-folder the config, database and log paths end in a slash, while the
        // API path does not. Code that appends a file name has to allow for both forms.
        EXPECT_EQ(e.config_folder().str(), root + "/config/");
        EXPECT_EQ(e.database_folder().str(), root + "/data/");
        EXPECT_EQ(e.api_folder().str(), root + "/data/api");
        EXPECT_EQ(e.log_folder().str(), root + "/log/");
        EXPECT_EQ(e.trail_folder().str(), "");
        for (const char* made : {"data", "data/api", "config", "log"})
            EXPECT_TRUE(fs::is_directory(fs::path(root) / made)) << made;
        EXPECT_FALSE(fs::exists(fs::path(root) / "bugreport")) << "only the working folders are created";

        // An empty name yields the folder itself, slash included.
        EXPECT_EQ(e.name_log("").str(), root + "/log/");
        EXPECT_EQ(e.name_log("x").str(), root + "/log/x");
        // The trail folder is empty, so the name comes back without any directory in front.
        EXPECT_EQ(e.name_trail("orders.txt").str(), "orders.txt");
        EXPECT_EQ(e.name_database("orders.db").str(), root + "/data/orders.db");
        EXPECT_EQ(e.name_config("a").str(), root + "/config/a");
        EXPECT_EQ(e.name_top("a").str(), root + "/data/a");
        EXPECT_EQ(e.name_api("contract.db").str(), root + "/data/api/contract.db");
        EXPECT_EQ(e.GlobalConfigFile("g").str(), root + "/config/g");
        // The XML, documentation and update paths hang off the program root, so moving the data
        // root leaves them where they are.
        const std::string prog = qvpaths::program_root().str();
        EXPECT_EQ(e.name_xml("s.xml").str(), prog + "/xml/s.xml");
        EXPECT_EQ(e.name_document("help.html").str(), prog + "/Documentation/help.html");
        EXPECT_EQ(e.name_update("u").str(), prog + "/update/u");

        // second is destroyed before e, and neither its construction nor its existence may replace
        // the registered pointer. Once e goes too, the pointer must be null again.
        zorb_env second({}, false, "");
        EXPECT_EQ(__pbridge_env, &e) << "the first object stays the process-wide one";
    }
    EXPECT_EQ(__pbridge_env, nullptr);
}

TEST_F(ZorbEnv, PluginSideAndSubFolder) {
    zorb_env e({}, true, "mt");
    // On the plugin side config and database share one folder, so equal file names in the two
    // would collide.
    EXPECT_EQ(e.config_folder().str(), root + "/plugin/mt");
    EXPECT_EQ(e.database_folder().str(), root + "/plugin/mt");
    EXPECT_EQ(e.api_folder().str(), root + "/plugin/mt/api");
    EXPECT_EQ(e.log_folder().str(), root + "/log/plugin/mt");
    EXPECT_TRUE(fs::is_directory(root + "/plugin/mt"));
    EXPECT_TRUE(fs::is_directory(root + "/log/plugin"));
    EXPECT_FALSE(fs::exists(root + "/plugin/mt/api")) << "the plugin side makes no API folder";
    // The temporary log folder carries the process id, which keeps processes running at once
    // apart. It is static and does not include the "mt" of the object above.
    EXPECT_EQ(zorb_env::tmp_log_folder(true).str(), root + "/log/plugin/tmp_" + std::to_string(::getpid()));
    EXPECT_EQ(zorb_env::tmp_log_folder(false).str(), root + "/log/tmp_" + std::to_string(::getpid()));
}

TEST_F(ZorbEnv, TrailingSeparatorOfTheDataRootMakesNoDifference) {
    std::string with, without;
    {
        // The inner scope ends this object before the data root changes, so the next one is built
        // from the new root alone.
        zorb_env e({}, false, "");
        without = e.name_env("f.txt").str();
    }
    ASSERT_TRUE(qvpaths::set_data_root(root + "/"));
    {
        zorb_env e({}, false, "");
        with = e.name_env("f.txt").str();
    }
    EXPECT_EQ(without, root + "/f.txt");
    EXPECT_EQ(with, without);
}

TEST_F(ZorbEnv, InstanceFoldersComeOnlyFromPlainNames) {
    using qv_bridge_protocol::parser;
    // The name is lower-cased and joined to the other two values: "Demo-Server", "1234" and 5
    // become demo-server_1234_v5.
    EXPECT_EQ(parser::make_plugin_folder_name("Demo-Server", "1234", 5).str(), "demo-server_1234_v5");
    zorb_env e({}, false, "");
    EXPECT_EQ(e.name_plugin("p.ini", "Demo-Server", "1234", 5).str(), root + "/plugin/demo-server_1234_v5/p.ini");
    // With 0 as the last argument no instance folder is added and the file lands directly in the
    // plugin folder.
    EXPECT_EQ(e.name_plugin("p.ini", "x", "y", 0).str(), root + "/plugin/p.ini");
    // Either kind of slash in a tag could lead out of the plugin folder. The answer is an empty
    // path, which callers must check for before opening a file.
    for (const char* first : {"../../etc", "a/b", "a\\b"})
        EXPECT_EQ(e.name_plugin("p.ini", first, "1", 2).str(), "") << first;
    EXPECT_EQ(e.name_plugin("p.ini", "srv", "../..", 2).str(), "") << "the second tag is checked too";
}

TEST_F(ZorbEnv, StaticFolders) {
    EXPECT_EQ(zorb_env::get_prior_version_install_folder().str(), "/quorvane/ZorbexClassic");
    // No zorb_env object exists in this test, so these static functions have to work from qvpaths
    // alone.
    EXPECT_TRUE(zorb_env::create_folders());
    EXPECT_EQ(zorb_env::get_working_folder("sub").str(), root + "/sub");
    EXPECT_TRUE(fs::is_directory(root + "/sub"));
    EXPECT_EQ(zorb_env::get_log_folder(true, "").str(), root + "/log/plugin");
    EXPECT_EQ(zorb_env::get_config_folder(false, "c").str(), root + "/config/c");
    EXPECT_EQ(zorb_env::get_install_folder().str(), qvpaths::program_root().str());
}

TEST_F(ZorbEnv, ContractDatabaseBackup) {
    // The first call must come before e is built. The constructor then creates data/api, without
    // which the streams below could not create their files.
    EXPECT_FALSE(zorb_env::backup_config_contract_db()) << "no environment yet";
    zorb_env e({}, false, "");
    EXPECT_FALSE(zorb_env::backup_config_contract_db()) << "nothing to copy";
    // Each temporary stream closes at the end of its statement, so the content is on disk before
    // the backup reads it.
    std::ofstream(root + "/data/api/contract.db") << "v1";
    std::ofstream(root + "/data/api/contract.db.backup") << "older";
    EXPECT_TRUE(zorb_env::backup_config_contract_db());
    // An existing backup is replaced, so only the latest copy is kept.
    EXPECT_EQ(slurp(root + "/data/api/contract.db.backup"), "v1");
}

}  // namespace
