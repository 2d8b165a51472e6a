/*
 * Answers whether a target's openings are stopped by asking the installed function, and says no
 * while none is installed.
 */
#include "src/routing/links/openings_stop.h"

#include <utility>

#include "liball/std/slot.h"

namespace routing {

namespace {
slot<std::function<bool(int)>> g_stopped;
}  // namespace

bool target_openings_stopped(int target_id) {
    const auto stopped = g_stopped.get();
    return stopped && stopped(target_id);
}

void set_openings_stop(std::function<bool(int)> stopped) { g_stopped.install(std::move(stopped)); }

}  // namespace routing
