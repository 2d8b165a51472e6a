/*
 * Both functions look up the running globals and then their local document on each call; with
 * either missing, a read gives the default and a write is dropped silently.
 */
#include "src/routing/views/view_flags.h"

#include "src/globals/zorb_globals.h"
#include "src/routing/links/run_globals.h"

namespace core::trading {

bool cfg_bool(const char* path, bool def) {
    const zorb_globals* g = routing::run_globals();
    const auto doc = g ? g->local() : nullptr;
    return doc ? doc->get_bool(path, def) : def;
}

void cfg_set_bool(const char* path, bool value) {
    const zorb_globals* g = routing::run_globals();
    if (const auto doc = g ? g->local() : nullptr) doc->set_bool(path, value);
}

}  // namespace core::trading
