#pragma once
// The service's command line on a data folder, for the tests that start the real program: no browser, and the web
// frontend on a free port of 127.0.0.1 (never the default one, which a user's copier may hold); then `more`, by
// default the liability exclusion accepted.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/free_port.h"

namespace vlx_test {

inline std::vector<std::string> service_command(const std::string& program, const std::filesystem::path& data,
                                                const std::vector<std::string>& more = {"--accept-disclaimer"}) {
    std::vector<std::string> a{program,        "--datadir",  data.string(),
                               "--no-browser", "--web-port", std::to_string(free_loopback_port())};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

}  // namespace vlx_test
