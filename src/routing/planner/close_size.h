#pragma once
// How much a close closes: the filled net the copier holds at the target for what the close names. The planner
// sizes its closes with this rule, and the executor applies it again when the close is sent, so that fills that
// arrived in between are counted.
#include <cstdint>

#include "src/routing/planner/command.h"
#include "src/routing/events/mt_event.h"
#include "src/routing/planner/state_view.h"

namespace routing {

// Marks the command as a close whose size is looked up: lookup_positions becomes [position_id_prev, position
// key], lookup_tickets [ticket, position_id]; lookup_source and lookup_conid stay as they are.
void set_close_lookup(command& c, const mt_event& e);

// The signed net held for the close (positive when long), in order: the sum of net_filled over the distinct
// non-zero lookup positions when any of them is not 0; else net_filled_by_source when lookup_source and
// lookup_conid are set and it is not 0; else the first distinct non-zero lookup ticket whose net_filled_by_ticket
// is not 0; else 0.
int64_t resolve_close_size(const command& c, const state_view& view);

}  // namespace routing
