#pragma once
// How much a close closes: the filled net the copier holds at the target for what the close names, less what the
// position's partial closes still working will close. The planner sizes its closes with this rule, and the executor
// applies it again when the close is sent, so that fills that arrived in between are counted.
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

// What of `net` (resolve_close_size's answer for the close) the close itself is to close: the net less what the
// lookup positions' partial closes still working at the target (working_of_position on the side that takes the net
// back) have left to fill, never beyond 0. Their rest is not in the net until it fills; counted twice, the close and
// they would both fill and open the other side. Short of what the copy holds when one of them is cancelled instead,
// the rest is left to the reconciliation. Orders on the net's own side (adds still working) are not counted: the
// close stays within what has filled.
int64_t beyond_working_closes(const command& c, const state_view& view, int64_t net);

}  // namespace routing
