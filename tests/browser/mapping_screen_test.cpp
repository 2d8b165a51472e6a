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
    vlx_test::expect_browser_ok(service.run_node("mapping_screen.js"));
}

}  // namespace mapping_screen_test
