#pragma once
// Flatten on flat: when the source holds nothing more on a symbol, every target where it is switched on loses this
// source's working protective orders on the route's contract at once (cancelled directly, armed or not), and gets
// one market order planned that closes what this source's copies still hold there (sized again when it is sent).
#include <cstdint>
#include <vector>

#include "src/routing/planner/command.h"
#include "src/routing/events/mt_event.h"
#include "src/routing/planner/route.h"
#include "src/routing/planner/state_view.h"

class zorb_globals;

namespace routing {

class routed_source;

// The target's own setting when it exists and is 0 or above (non-zero on); otherwise "/Routing/flatten_on_flat" of
// the source's configuration, false without one.
bool flatten_on_source_flat(const zorb_globals& globals, const routed_source& source, int target_id);

// For every route with a target and a contract (and, when per_target, the setting on): logs what it finds, cancels
// this source's working "stoploss"/"takeprofit" orders on the contract at the target, and appends a close of the
// net this source holds there, in the route's symbol, to out. A null reason stands for "flatten".
void plan_flatten_routes(const zorb_globals& globals, const routed_source& source, uint64_t key,
                         const std::vector<route>& routes, const state_view& view, bool per_target, const char* reason,
                         std::vector<command>& out);

// plan_flatten_routes with the event's position key, the setting applied and the routing run's reason.
void plan_flatten_on_flat(const zorb_globals& globals, const routed_source& source, const mt_event& e,
                          const std::vector<route>& routes, const state_view& view, std::vector<command>& out);

}  // namespace routing
