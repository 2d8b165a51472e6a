/*
 * Sizes a close from what the target has filled: set_close_lookup puts the event's ids on the
 * command, and resolve_close_size turns them into a net quantity, trying positions, then source
 * and contract, then tickets.
 */
#include "src/routing/close_size.h"

#include <algorithm>
#include <vector>

namespace routing {

namespace {

std::vector<uint64_t> distinct_nonzero(const std::vector<uint64_t>& ids) {
    std::vector<uint64_t> out;
    for (uint64_t id : ids)
        if (id != 0 && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    return out;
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
    // Fills under different positions add up, but a repeated id counts once: ids {7, 7} with 3
    // filled give 3, not 6.
    for (uint64_t id : distinct_nonzero(c.lookup_positions)) {
        const int n = view.net_filled(target, id);
        sum += n;
        // Fills of 2 and -2 still set any, so their sum of 0 is the answer and no fallback runs.
        any = any || n != 0;
    }
    if (any) return sum;
    if (c.lookup_source != 0 && c.lookup_conid != 0) {
        const int n = view.net_filled_by_source(target, c.lookup_source, c.lookup_conid);
        if (n != 0) return n;
    }
    for (uint64_t ticket : distinct_nonzero(c.lookup_tickets))
        if (const int n = view.net_filled_by_ticket(target, ticket); n != 0) return n;
    return 0;
}

}  // namespace routing
