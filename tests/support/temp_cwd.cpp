/*
 * Enters the base's new folder, and leaves it in the destructor, which runs before the base
 * deletes that folder.
 */
#include "tests/support/temp_cwd.h"

#include <system_error>

namespace vlx_test {

temp_cwd::temp_cwd() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(path()); }

temp_cwd::~temp_cwd() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
}

}  // namespace vlx_test
