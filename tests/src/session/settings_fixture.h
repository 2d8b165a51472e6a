#pragma once
// An application object with a data folder of its own, its main log and a config.json the test may write first; a
// view host records the live lines. No core thread runs, so every operation runs inline.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "liball/std/log_map_qv.h"
#include "liball/std/log_qv.h"
#include "src/config/_config_json.h"
#include "src/config/qvpaths.h"
#include "src/config/running_config.h"
#include "src/session/app.h"
#include "tests/src/core/view_host.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace vlx_test {

struct settings_fixture : ::testing::Test {
    temp_dir tmp;
    std::filesystem::path root = tmp / "root";
    view_host view;
    std::unique_ptr<vlx_app> app;

    void SetUp() override {
        qvpaths::detail::reset_caches();
        ASSERT_TRUE(qvpaths::set_data_root(root.string()));
        ASSERT_TRUE(qvpaths::ensure_data_root());
        core::set_host(&view);
    }
    // Opens the application object over the config.json written so far (none: an empty one) and installs its
    // configuration as the running one, as the session open does.
    void open(const std::string& config_json = "") {
        if (!config_json.empty()) spit(config_file(), config_json);
        app = std::make_unique<vlx_app>();
        app->log_map = std::make_shared<qv_log_map>((tmp / "log").string().c_str(), 6, false, false, false, 0x34);
        app->main_log = app->log_map->create_logger(qv_log_map::id_main, "main.log", "", -1, -1);
        app->config = std::make_shared<config_handler>(true, app->main_log, gtstring<char>());
        running_config::install(app->config);
    }
    void TearDown() override {
        running_config::install(nullptr);
        app.reset();
        core::set_host(nullptr);
        qvpaths::set_data_root(gtstring<char>());
        qvpaths::detail::reset_caches();
    }
    std::filesystem::path config_file() const { return root / "config/config.json"; }
    zorb_local_config_json& cfg() { return *app->config->local(); }
};

}  // namespace vlx_test
