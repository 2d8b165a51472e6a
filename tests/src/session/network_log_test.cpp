// The session hands the endpoints a log sink when it opens and takes it back first thing in its teardown.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "liball/std/log_qv.h"
#include "service/net/endpoint.h"
#include "src/core/core_events.h"
#include "src/session/app.h"
#include "tests/src/core/view_host.h"
#include "tests/support/close_core.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

using vlx_test::slurp;

TEST(SessionNetworkLog, EndpointLinesReachTheMainLogWhileTheSessionIsOpen) {
    vlx_test::view_host view;
    core::set_host(&view);
    vlx_test::temp_dir d;
    std::filesystem::create_directories(d / "config");
    // Both settings shape what the checks can see. The listening line is expected at level 3, the
    // same number as this loglevel, and synchronous logging leaves no queue between a log call and
    // its result.
    std::ofstream(d / "config/config.json") << R"({"general": {"loglevel": 3}, "Logging": {"async": false}})";

    // Declared outside the block so that both endpoints outlive the session whose sink they were
    // given.
    net::endpoint ep;
    net::endpoint busy;
    std::string error;
    {
        vlx_app app;
        ASSERT_TRUE(app.open_core({d.str()}).ok);
        net::endpoint_config first;
        first.name = "sink test";
        ASSERT_TRUE(ep.start(first, {}, error)) << error;
        // The second endpoint asks for the port the first one really holds, read back after its
        // start, so its own start must fail and log the reason.
        net::endpoint_config same;
        same.name = "busy test";
        same.port = ep.config().port;
        EXPECT_FALSE(busy.start(same, {}, error));

        const std::string listening = "[NET] sink test listening on ws://127.0.0.1:" + std::to_string(same.port);
        const core::log_line* info = view.find(listening);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->level, 3);
        const core::log_line* failed = view.find("[NET] busy test: port " + std::to_string(same.port));
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->level, 1);

        // The order is the point: the core closes while the endpoint still listens, so the stop
        // that follows finds no sink and its closing line reaches neither the view nor the file.
        vlx_test::close_core(app);
        ep.stop();
        EXPECT_EQ(view.find("sink test closed"), nullptr);
        app.main_log->close_log();
    }
    const std::string text = slurp(d / "log/main.log");
    EXPECT_NE(text.find("sink test listening on"), std::string::npos);
    EXPECT_NE(text.find("busy test: port"), std::string::npos);
    EXPECT_EQ(text.find("sink test closed"), std::string::npos);
    // The view is a local of this test, so the host pointer is cleared before it goes out of
    // scope.
    core::set_host(nullptr);
}

}  // namespace
