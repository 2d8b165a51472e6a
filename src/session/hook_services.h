#pragma once
// What the test hooks drive in this build: the session open installs the operation of every subsystem that exists,
// so that a hook whose subsystem is missing still answers "error=not available".
#include <cstdint>
#include <string>

namespace core {

void install_test_hook_services();

// Copies every mapping set named `from` exactly under the name `to`; the id of the last copy, 0 when none matched
// or a copy failed.
int64_t copy_mapping_sets_named(const std::string& from, const std::string& to);

}  // namespace core
