#pragma once
// The operations on connectors of the routing matrix: switching one, storing one from the connector form and
// switching all. Operations (on_core.h). A connector whose new state cannot be stored keeps its former record,
// except that one switched off stays off for this session (the global state's save_route).
#include <cstdint>

struct zorbex_route;

namespace core::actions {

// False when the pair has no connector or the new state could not be stored; true, without a store, when it is
// already in that state.
bool set_route_enabled(int64_t source_key, int target_id, bool enabled);
bool save_route(const zorbex_route& route);
// Answers the number of connectors switched and stored.
int set_all_routes_enabled(bool enabled);

}  // namespace core::actions
