#include <gtest/gtest.h>

#include <csignal>

#include "service/service_options.h"
#include "tests/support/child_process.h"

namespace {

vlx_test::child_result run_service(std::vector<std::string> args) {
    args.insert(args.begin(), VLX_SERVICE_BIN);
    return vlx_test::run_child(args);
}

TEST(ServiceCommandLine, HelpPrintsBannerAndOptionsAndExitsZero) {
    auto r = run_service({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Vantolux Service v1000 Build 697"), std::string::npos);
    for (const char* opt : {"--datadir", "--web-bind", "--web-port", "--no-browser", "--accept-disclaimer",
                            "--windows-service", "--help"})
        EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
}

TEST(ServiceCommandLine, UnknownOrIncompleteOptionExits64) {
    for (auto args : std::vector<std::vector<std::string>>{{"--bogus"}, {"--datadir"}, {"x"}}) {
        auto r = run_service(args);
        EXPECT_EQ(r.exit_code, 64) << args[0];
    }
}

TEST(ServiceCommandLine, StopsCleanlyOnSigterm) {
    vlx_test::running_child c({VLX_SERVICE_BIN, "--no-browser"});
    ASSERT_TRUE(c.wait_for_output("copier running.", std::chrono::seconds(30)));
    c.send_signal(SIGTERM);
    vlx_test::child_result r;
    ASSERT_TRUE(c.wait_exit(std::chrono::seconds(5), r));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Vantolux Service stopped"), std::string::npos);
}

TEST(ServiceOptions, ParsesValuesAndFlags) {
    service::options o;
    auto r = service::parse_options({"--datadir", "/tmp/d", "--web-port", "9000", "--windows-service"}, o);
    EXPECT_EQ(r.status, service::parse_status::ok);
    EXPECT_EQ(o.datadir, "/tmp/d");
    EXPECT_EQ(o.web_port, "9000");
    EXPECT_TRUE(o.windows_service);
    EXPECT_TRUE(o.no_browser);
}

}  // namespace
