#pragma once
// A session's core opened for real in a temporary folder, with its logs written at once so that a test reads back
// what it just logged.
#include <filesystem>
#include <fstream>
#include <memory>

#include "src/session/app.h"
#include "tests/support/temp_dir.h"

namespace vlx_test {

// Opens the core on `dir` (a config.json with synchronous logging is written first); null when it does not open.
inline std::unique_ptr<vlx_app> open_core_logging_at_once(const temp_dir& dir) {
    std::filesystem::create_directories(dir / "config");
    std::ofstream(dir / "config/config.json") << R"({"Logging": {"async": false}})";
    auto app = std::make_unique<vlx_app>();
    if (!app->open_core({dir.str()}).ok) return nullptr;
    return app;
}

}  // namespace vlx_test
