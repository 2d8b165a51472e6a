#pragma once
// The route planner: for one source event and the routes it reaches, which orders to place, modify or cancel at
// each target, with the stop-loss and take-profit legs kept in step with the source. A pure function of its inputs
// (the event, the routes, the order state at the targets and the source's open positions on the symbol): it sends
// nothing and writes nothing. Commands come route by route in the order given, and within a route in the order the
// steps make them. A failure inside (an exception of a state query) leaves the call.
#include <vector>

#include "src/routing/planner/command.h"
#include "src/routing/events/mt_event.h"
#include "src/routing/planner/route.h"
#include "src/routing/planner/state_view.h"
#include "src/routing/planner/target_qty.h"

namespace routing {

// Plans every route; routes that ignore stop loss and take profit are planned last, with the event's and the
// positions' levels cleared. Commands left out for an unsized quantity are listed in unsized (when given).
std::vector<command> plan(const mt_event& e, const std::vector<route>& routes, const state_view& view,
                          const std::vector<mt_position>& positions, unsized_list* unsized = nullptr);
// The same into `out` (emptied first), whose storage the caller may keep from one event to the next.
void plan_into(const mt_event& e, const std::vector<route>& routes, const state_view& view,
               const std::vector<mt_position>& positions, unsized_list* unsized, std::vector<command>& out);

// Plans one group of routes as they are.
std::vector<command> plan_routes(const mt_event& e, const std::vector<route>& routes, const state_view& view,
                                 const std::vector<mt_position>& positions, unsized_list* unsized = nullptr);

// The net position of the positions with lots above 0 (buys positive, sells negative); none below 1e-9 lots. It is
// carried by the position of its side with the largest lots, on equal lots the smaller ticket.
net_bracket form_net_bracket(const std::vector<mt_position>& positions);

}  // namespace routing
