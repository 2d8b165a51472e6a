/*
 * Sizes a close in two steps: resolve_close_size turns the ids stored by set_close_lookup into a
 * signed net, and beyond_working_closes takes off what partial closes still have to fill. Both
 * read the same lookup positions and ask the view afresh, so a later call can give another answer.
 */
#include "src/routing/planner/close_size.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>

namespace routing {

namespace {

// Whether ids[i] is neither 0 nor listed before it: each id is asked once.
bool first_nonzero(const std::array<uint64_t, 2>& ids, size_t i) {
    const auto at = ids.begin() + static_cast<std::ptrdiff_t>(i);
    return ids[i] != 0 && std::find(ids.begin(), at, ids[i]) == at;
}

}  // namespace

void set_close_lookup(command& c, const mt_event& e) {
    c.close_lookup = true;
    c.lookup_positions = {e.position_id_prev, position_key(e)};
    c.lookup_tickets = {e.ticket, e.position_id};
}

int64_t resolve_close_size(const command& c, const state_view& view) {
    const int target = c.key.target;
    int64_t sum = 0;
    bool any = false;
    for (size_t i = 0; i < c.lookup_positions.size(); ++i) {
        if (!first_nonzero(c.lookup_positions, i)) continue;
        const int n = view.net_filled(target, c.lookup_positions[i]);
        sum += n;
        any = any || n != 0;
    }
    // The flag decides, not the sum: two positions holding 3 and -3 return 0 here instead of
    // falling through to the source or ticket nets.
    if (any) return sum;
    if (c.lookup_source != 0 && c.lookup_conid != 0) {
        const int n = view.net_filled_by_source(target, c.lookup_source, c.lookup_conid);
        if (n != 0) return n;
    }
    for (size_t i = 0; i < c.lookup_tickets.size(); ++i)
        if (first_nonzero(c.lookup_tickets, i))
            if (const int n = view.net_filled_by_ticket(target, c.lookup_tickets[i]); n != 0) return n;
    return 0;
}

int64_t beyond_working_closes(const command& c, const state_view& view, int64_t net) {
    if (net == 0) return 0;
    const bool sells = net > 0;
    int64_t working = 0;
    for (size_t i = 0; i < c.lookup_positions.size(); ++i)
        if (first_nonzero(c.lookup_positions, i))
            working += std::max(0, view.working_of_position(c.key.target, c.lookup_positions[i], sells, 0));
    // A net of -5 with 2 still working on the buy side leaves 3, returned as -3; with 6 working
    // the result is 0.
    const int64_t left = std::llabs(net) - working;
    if (left <= 0) return 0;
    return sells ? left : -left;
}

}  // namespace routing
