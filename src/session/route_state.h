#pragma once
// The live condition of a source, a target and the connector between them as small integer states, a tile kind
// and a tile text, so that every view (the routing matrix, the web routing page, the console) colours the same
// source or target the same way. Read-only; computed afresh on each call from the global state. Called on the
// core thread (the frontends inside core::run_sync).
//
// Source states: 0 inactive (unknown id or switched off), 1 active, 2 connected, 3 blocked, 4 blocked_connected
// (blocked: the performance entry filter is in force for the source and blocks its new entries).
// Target states: 0 inactive (unknown id or switched off), 1 active, 2 connected (a Client Mode group: a receiver
// is connected; any other target: the IB facade reports it synced).
#include <string>

struct zorbex_route;

namespace core::route_state {

enum tile : int { tile_none = 0, tile_off = 1, tile_on = 2, tile_live = 3 };

struct tile_result {
    tile kind = tile_none;
    // Translated, upper case; empty for none and live.
    std::string text;
};

int source_state(long long source_id);
bool source_is_connected(int state);
bool source_is_blocked(int state);
int target_state(int target_id);
bool target_is_connected(int state);
// route null: the pair has no connector.
tile_result tile_of(const zorbex_route* route, int source_state, int target_state);
// Fixed identifiers for page data, never translated: "none" / "inactive" for any value outside the table.
const char* tile_name(int kind);
const char* end_state_name(int state);

}  // namespace core::route_state
