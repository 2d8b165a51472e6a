/*
 * Builds small log folders in a temporary directory, with chosen sizes and ages, then runs the
 * archive and prune calls on them and checks which files remain. Pruning also reports through the
 * process-wide host, so that test installs a view_host, reads the report line after each call and
 * clears the lines before the next. Its three prune calls work on the same folder, each starting
 * from what the one before left.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "src/core/core_events.h"
#include "src/core/log_archive.h"
#include "tests/src/core/view_host.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using vlx_test::view_host;

// The temporary stream closes the file at the end of its statement, so the age set afterwards is
// not overwritten by a late write.
void sized(const fs::path& p, size_t bytes, int age_s) {
    std::ofstream(p) << std::string(bytes, 'x');
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(age_s));
}

TEST(LogArchive, PreviousSessionIsPackedWithoutItself) {
    vlx_test::temp_dir tmp;
    sized(tmp / "main.log", 100, 0);
    sized(tmp / "previous_session.zip", 10, 0);
    auto zip = core::archive_previous_session(tmp.str());
    EXPECT_EQ(zip, (tmp / "previous_session.zip").string());
    auto listing = vlx_test::run_child({"unzip", "-Z1", zip});
    EXPECT_NE(listing.out.find("main.log"), std::string::npos);
    EXPECT_EQ(listing.out.find("previous_session.zip"), std::string::npos);
    EXPECT_EQ(core::archive_previous_session((tmp / "missing").string()), "");
}

TEST(LogArchive, PruneDeletesOldestRotatedFilesAndReports) {
    view_host view;
    core::set_host(&view);
    vlx_test::temp_dir tmp;
    const size_t mb = 1048576;
    sized(tmp / "main.log", 2 * mb, 0);
    sized(tmp / "main.1.log", mb, 300);
    sized(tmp / "orders.1.log", mb, 100);
    sized(tmp / "old.zip", mb, 200);
    // The folder holds 2 + 1 + 1 + 1 = 5 MB. The oldest rotated files go first: main.1.log (300 s)
    // and old.zip (200 s) bring it to 3 MB, so orders.1.log stays.
    EXPECT_EQ(core::prune_log_folder(tmp.str(), 3, nullptr), 2);
    EXPECT_TRUE(fs::exists(tmp / "main.log"));
    EXPECT_TRUE(fs::exists(tmp / "orders.1.log"));
    EXPECT_FALSE(fs::exists(tmp / "main.1.log"));
    EXPECT_FALSE(fs::exists(tmp / "old.zip"));
    ASSERT_EQ(view.lines.size(), 1u);
    EXPECT_EQ(view.lines[0].text, "[LOGSIZE] 5 MB in 4 file(s), budget 3 MB - 2 rotated file(s) removed, 2 MB freed");

    view.lines.clear();
    // Of the remaining 3 MB only orders.1.log may go; the live main.log keeps 2 MB, over the
    // budget of 1.
    EXPECT_EQ(core::prune_log_folder(tmp.str(), 1, nullptr), 1);
    ASSERT_EQ(view.lines.size(), 1u);
    EXPECT_NE(view.lines[0].text.find(" - STILL over budget"), std::string::npos);
    view.lines.clear();
    // Budget 0 deletes nothing, yet the size is still reported.
    EXPECT_EQ(core::prune_log_folder(tmp.str(), 0, nullptr), 0);
    EXPECT_EQ(view.lines.at(0).text,
              "[LOGSIZE] 2 MB in 1 file(s), budget 0 MB - 0 rotated file(s) removed, 0 MB freed");
    // The view is a local, so the host pointer is cleared before it goes out of scope.
    core::set_host(nullptr);
}

}  // namespace
