#pragma once
// What the test hooks drive in this build: the session open installs the operation of every subsystem that exists,
// so that a hook whose subsystem is missing still answers "error=not available".
#include <cstdint>
#include <string>
#include <vector>

#include "src/session/test_hooks.h"

namespace core {

void install_test_hook_services();

// Copies every mapping set named `from` exactly under the name `to`; the id of the last copy, 0 when none matched
// or a copy failed.
int64_t copy_mapping_sets_named(const std::string& from, const std::string& to);

// The live copies of the source whose ident token is the text, from the order registry; false when no source has
// the token.
bool live_orders_of_source(const std::string& token, std::vector<live_copy>& out);

// The "signal_source" hook: a Signal API source with its connectors, answered as "key=..\nroutes=..\nport=.." or
// one "error=" line.
std::string set_up_signal_source(const signal_source_request& request);

}  // namespace core
