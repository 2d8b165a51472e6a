#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "src/config/_config_json.h"
#include "src/config/qvpaths.h"
#include "src/dbinterface/zorbex_config_database.h"
#include "src/globals/config_handler_view.h"
#include "src/globals/zorb_globals.h"
#include "tests/src/config/env_guard.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(ConfigHandlerView, SettingsAndTargetsComeFromTheRealHandler) {
    vlx_test::temp_dir tmp;
    vlx_test::env_guard env;  // the data root goes back to its default afterwards
    const fs::path root = tmp / "root";
    ASSERT_TRUE(qvpaths::set_data_root(root.string()));
    ASSERT_TRUE(qvpaths::ensure_data_root());
    fs::create_directories(root / "config");
    fs::create_directories(root / "data");
    std::ofstream(root / "config/config.json")
        << R"({"mt":{"replace_timer_delay_ms":50},"misc":{"boarding_timeout":-2}})";

    auto handler = std::make_shared<config_handler>(true, nullptr, gtstring<char>());
    ASSERT_TRUE(handler->local());
    auto db = std::make_shared<zorbex_config_database>(nullptr);
    ASSERT_TRUE(db->initialize_db((root / "data/config.zorbdb").string()));
    // The view reaches the database through the local config, so it is attached before targets are
    // saved or loaded.
    handler->local()->set_database(db);
    zorb_globals g(config_handler_view(handler), nullptr);
    ASSERT_TRUE(g.load_settings());
    // Values out of range are raised to their lower limit: 50 becomes 100 and -2 becomes 0. The
    // ttl is not in the file and keeps its default of 45.
    EXPECT_EQ(g.replace_timer_delay_ms, 100u);
    EXPECT_EQ(g.boarding_timeout, 0);
    EXPECT_EQ(g.stacked_entry_ttl.load(), 45);

    auto t = std::make_shared<zorbex_target>();
    t->target_id = 1;
    t->master_account = gtstring<char>("U1");
    ASSERT_TRUE(g.save_target(t));
    EXPECT_TRUE(fs::exists(root / "data/config.zorbdb"));
    EXPECT_EQ(g.load_targets(), 1);

    ASSERT_TRUE(g.save_settings());
    // The corrected value was written back. The fallback 7 tells a stored 0 from a missing key.
    EXPECT_EQ(handler->local()->get_int(gtstring<char>("/misc/boarding_timeout"), 7), 0);
}

}  // namespace
