// The browser application in chromium against the real service on a temporary data folder: the first start, the
// escaping of the copier's texts, the roles, the language and the users. Each scenario is a script of this folder
// (its screenshots under test_output/browser/<script> in the build folder).
#include <gtest/gtest.h>

#include "tests/support/web_service.h"

namespace app_frame_test {

class BrowserApp : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(vlx_test::web_service::browser_ready(why)) << why;
    }
};
// One suite each: ctest runs the suites side by side.
using BrowserFirstStart = BrowserApp;
using BrowserEscaping = BrowserApp;
using BrowserRoles = BrowserApp;
using BrowserLanguage = BrowserApp;
using BrowserUsers = BrowserApp;

TEST_F(BrowserApp, SignInShowsTheFrameTheOverviewAndTheLiveLog) {
    vlx_test::web_service service;
    ASSERT_TRUE(service.ok()) << service.error();
    vlx_test::expect_browser_ok(service.run_node("app_smoke.js"));
}

TEST_F(BrowserFirstStart, FirstStartSetupSignInExclusionAndTheLiveFeedWithoutAGap) {
    vlx_test::web_service service({.create_operator = false});
    ASSERT_TRUE(service.ok()) << service.error();
    vlx_test::expect_browser_ok(service.run_node("app_first_start.js"));
    EXPECT_TRUE(service.process().wait_for_output("copier running.", std::chrono::seconds(30))) << service.output();
    EXPECT_NE(service.log().find("vlx_service started"), std::string::npos) << service.log();
}

TEST_F(BrowserEscaping, TheCopiersTextsStayText) {
    vlx_test::web_service service;
    ASSERT_TRUE(service.ok()) << service.error();
    vlx_test::expect_browser_ok(service.run_node("app_escaping.js"));
}

TEST_F(BrowserRoles, AViewerHasNoWriteControlsAndIsSignedOutWhenMadeAnOperator) {
    vlx_test::web_service service;
    ASSERT_TRUE(service.ok()) << service.error();
    const vlx_test::web_session op = service.login(service.options().user, service.options().password);
    const auto made = service.as(op, "POST", "/api/users",
                                 "{\"user\":\"vera\",\"role\":\"viewer\",\"new_password\":\"vera-pass-123\",\"password\":\"" +
                                     service.options().password + "\"}");
    ASSERT_EQ(made.status, 200) << made.body;
    vlx_test::expect_browser_ok(service.run_node("app_roles.js", {"vera", "vera-pass-123"}));
}

TEST_F(BrowserLanguage, GermanTurnsTheFrameAndTheCopiersAnswersGerman) {
    vlx_test::web_service service;
    ASSERT_TRUE(service.ok()) << service.error();
    vlx_test::expect_browser_ok(service.run_node("app_language.js"));
}

TEST_F(BrowserUsers, MyPasswordUsersIdleTimeAndSignOut) {
    vlx_test::web_service service;
    ASSERT_TRUE(service.ok()) << service.error();
    vlx_test::expect_browser_ok(service.run_node("app_users.js"));
}

}  // namespace app_frame_test
