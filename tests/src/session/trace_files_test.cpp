// The support extract of a ticket written for real from an open session's trail, and read back with unzip.
#include "src/session/trace_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "src/core/core_events.h"
#include "src/core/evlog.h"
#include "src/session/app.h"
#include "tests/src/core/view_host.h"
#include "tests/src/session/opened_core.h"
#include "tests/support/child_process.h"
#include "tests/support/close_core.h"
#include "tests/support/eventually.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace trace_files_test {

constexpr long long kTicket = 4711;
constexpr const char* kAccount = "DU7654321";

struct Extract : ::testing::Test {
    vlx_test::view_host view;
    vlx_test::temp_dir dir;
    std::unique_ptr<vlx_app> app;

    void SetUp() override {
        core::set_host(&view);
        app = vlx_test::open_core_logging_at_once(dir);
        ASSERT_TRUE(app);
        const std::string trail = evlog::trail_file("", 0);
        ASSERT_FALSE(trail.empty());
        evlog::emit(evlog::WIRE_IN, evlog::ctx{"MT5_Broker_1", 3, kTicket, 99}, "on_core_order_status",
                    std::string("filled on acct=") + kAccount + " " + kAccount);
        ASSERT_TRUE(vlx_test::eventually([&] { return vlx_test::slurp(trail).find(kAccount) != std::string::npos; }));
    }
    void TearDown() override {
        vlx_test::close_core(*app);
        app.reset();
        core::set_host(nullptr);
    }

    static std::string entry(const std::string& zip, const std::string& name) {
        const auto r = vlx_test::run_child({"unzip", "-p", zip, "extract_" + std::to_string(kTicket) + "/" + name});
        EXPECT_EQ(r.exit_code, 0) << zip << " " << name;
        return r.out;
    }
};

// Web workers answer two requests of one ticket at the same time, one with the accounts removed and one without:
// each zip is one extract, so a zip that says it was redacted holds no account.
TEST_F(Extract, TwoExtractsOfOneTicketAtOnceNeverMixARedactedAndAPlainOne) {
    int redacted_seen = 0;
    for (int round = 0; round < 50; ++round) {
        gtstring<char> on, off;
        bool on_ok = false, off_ok = false;
        std::thread a([&] { on_ok = trail_view::write_extract(kTicket, true, on); });
        std::thread b([&] { off_ok = trail_view::write_extract(kTicket, false, off); });
        a.join();
        b.join();
        ASSERT_TRUE(on_ok && off_ok) << round;
        ASSERT_EQ(on.str(), off.str());
        const std::string environment = entry(on.str(), "environment.txt");
        if (environment.find("ON  - account numbers removed") == std::string::npos) continue;
        ++redacted_seen;
        EXPECT_EQ(entry(on.str(), "lines.txt").find(kAccount), std::string::npos) << "round " << round;
        EXPECT_EQ(entry(on.str(), "trace.html").find(kAccount), std::string::npos) << "round " << round;
    }
    // The check is only worth something once a redacted zip was the last one written.
    EXPECT_GT(redacted_seen, 0);

    gtstring<char> zip;
    ASSERT_TRUE(trail_view::write_extract(kTicket, false, zip));
    EXPECT_NE(entry(zip.str(), "lines.txt").find(kAccount), std::string::npos) << "the trail's line is in the extract";
}

}  // namespace trace_files_test
