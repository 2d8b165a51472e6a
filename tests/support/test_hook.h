#pragma once
// A running service's file-driven test hook (the service started with VLX_TEST_HOOKS=1), asked by a test: the request
// is put in place whole under the data folder's data/test_hooks, and the answer read once its done file is there.
#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/eventually.h"
#include "tests/support/file_bytes.h"

namespace vlx_test {

// The answer of hook `name` to the request; empty when none came within the time. An answer left by an earlier
// request is removed first, so that what is read is this request's.
inline std::string hook_answer(const std::filesystem::path& data_folder, const std::string& name,
                               const std::string& request,
                               std::chrono::milliseconds within = std::chrono::seconds(20)) {
    const std::filesystem::path folder = data_folder / "data/test_hooks";
    const std::filesystem::path done = folder / (name + ".done");
    std::filesystem::create_directories(folder);
    std::filesystem::remove(done);
    spit_whole(folder / (name + ".request"), request);
    if (!eventually([&] { return std::filesystem::exists(done); }, within, std::chrono::milliseconds(50))) return {};
    return slurp(done);
}

}  // namespace vlx_test
