// The browser application in chromium against the real service: sign-in, the frame, a screen and the live feed.
#include <gtest/gtest.h>

#include "tests/support/web_service.h"

namespace app_smoke_test {

TEST(BrowserApp, SignInShowsTheFrameTheOverviewAndTheLiveLog) {
    std::string why;
    ASSERT_TRUE(vlx_test::web_service::browser_ready(why)) << why;
    vlx_test::web_service service;
    ASSERT_TRUE(service.ok()) << service.error();
    const vlx_test::node_result r = service.run_node("app_smoke.js");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("BROWSER OK"), std::string::npos) << r.out;
}

}  // namespace app_smoke_test
