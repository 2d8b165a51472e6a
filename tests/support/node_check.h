#pragma once
// A check script of tests/browser run with node on a page that a test wrote as a file (Debian's chromium driven by
// playwright-core), for the pages the copier writes. Header only: it names the test binary's source and build
// folders (VLX_TEST_SOURCE_DIR, VLX_BINARY_DIR).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace vlx_test {

inline std::filesystem::path node_check_folder() {
    return std::filesystem::path(VLX_TEST_SOURCE_DIR) / "tests/browser";
}

// Whether the scripts can run: playwright-core installed beside them, and chromium.
inline ::testing::AssertionResult node_check_ready() {
    if (!std::filesystem::exists(node_check_folder() / "node_modules/playwright-core"))
        return ::testing::AssertionFailure()
               << "playwright-core is not installed; run scripts/setup.sh (npm ci in " << node_check_folder() << ")";
    if (!std::filesystem::exists("/usr/bin/chromium"))
        return ::testing::AssertionFailure() << "chromium is not installed; run scripts/setup.sh";
    return ::testing::AssertionSuccess();
}

// The folder for a check's screenshots, test_output/<name> in the build folder, created.
inline std::filesystem::path node_check_shots(const std::string& name) {
    const std::filesystem::path shots = std::filesystem::path(VLX_BINARY_DIR) / "test_output" / name;
    std::filesystem::create_directories(shots);
    return shots;
}

// Runs tests/browser/<script> with node and the arguments; expects it to end within two minutes, with exit code 0
// and `ok` in its output.
inline void expect_node_check(const std::string& script, const std::vector<std::string>& args, const std::string& ok) {
    std::vector<std::string> argv{"node", (node_check_folder() / script).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    running_child node(argv);
    child_result result;
    ASSERT_TRUE(node.wait_exit(std::chrono::seconds(120), result)) << node.output();
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_NE(result.out.find(ok), std::string::npos) << result.out << result.err;
}

}  // namespace vlx_test
