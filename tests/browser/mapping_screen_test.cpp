// The Symbol Mapping screen in chromium against the real service on the shared-set road (tests/browser/
// mapping_screen.js).
#include <gtest/gtest.h>

#include "tests/support/road/shared_set_road.h"
#include "tests/support/web_service.h"

namespace mapping_screen_test {

using mapping_screen = vlx_test::shared_set_road;

TEST_F(mapping_screen, TablesRowsSearchFilesQuestionsBasketsAndDefaults) {
    std::string why;
    ASSERT_TRUE(vlx_test::web_service::browser_ready(why)) << why;
    vlx_test::web_service service(*f);
    ASSERT_TRUE(service.ok()) << service.error();
    const vlx_test::node_result r = service.run_node("mapping_screen.js");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("BROWSER OK"), std::string::npos) << r.out;
}

}  // namespace mapping_screen_test
