// The settings, control and components screens in chromium (tests/browser/settings_screens.js) against a real
// service whose records hold two orders that were not copied and one the broker refused, so that the control page
// has bars of both kinds.
#include <gtest/gtest.h>

#include <filesystem>

#include "src/routing/records/ignored.h"
#include "src/routing/records/rejected.h"
#include "tests/support/web_service.h"

namespace settings_screens_test {

namespace {

namespace fs = std::filesystem;

// The records the service finds in its data folder, written with the stores' own code.
void write_records(const fs::path& folder) {
    fs::create_directories(folder / "data");
    ASSERT_TRUE(routing::ignored_open((folder / "data/ignored.db").string()));
    routing::ignore_note(4242, "Signals A", 1001, "EURUSD", routing::symbol_unmapped, 1, "no mapping row");
    routing::ignore_note(4242, "Signals A", 1002, "GBPUSD", routing::symbol_unmapped, 1, "no mapping row");
    routing::ignore_note(4242, "Signals A", 1003, "AAPL", routing::connector_disabled, 1, "");
    routing::ignored_close();
    ASSERT_TRUE(routing::rejected_open((folder / "data/rejected.db").string()));
    routing::rejected_row refused;
    refused.target_id = 1;
    refused.uid = (int64_t{7} << 32) + 5;
    refused.source_id = 4242;
    refused.source = "Signals A";
    refused.ticket = 1004;
    refused.role = "entry";
    refused.symbol = "AAPL";
    refused.code = 201;
    refused.message = "Order rejected - reason: the account has no trading permission";
    routing::reject_note(refused);
    routing::rejected_close();
}

}  // namespace

TEST(BrowserSettings, EveryKindChangedSecretsNeverInThePageTheControlBarsAndAViewer) {
    std::string why;
    ASSERT_TRUE(vlx_test::web_service::browser_ready(why)) << why;
    vlx_test::web_service_options o;
    o.prepare = write_records;
    vlx_test::web_service service(o);
    ASSERT_TRUE(service.ok()) << service.error();
    const vlx_test::web_session op = service.login(o.user, o.password);
    ASSERT_FALSE(op.cookie.empty());
    const auto viewer = service.as(op, "POST", "/api/users",
                                   "{\"user\":\"vera\",\"role\":\"viewer\",\"new_password\":\"vera-pass-123\","
                                   "\"password\":\"" + o.password + "\"}");
    ASSERT_EQ(viewer.status, 200) << viewer.body;

    vlx_test::expect_browser_ok(service.run_node("settings_screens.js", {"vera", "vera-pass-123"}));
    for (const char* secret : {"smtp-Secret-4711", "sk-test-key-0123456789abcdef"})
        EXPECT_EQ(service.log("web_audit.log").find(secret), std::string::npos);
}

}  // namespace settings_screens_test
