#pragma once
// Small builders for planner tests: events, routes and positions with the fields a case sets.
#include <cstdint>

#include "src/routing/events/mt_event.h"
#include "src/routing/planner/route.h"

namespace routing::testing {

// An event of a hedging source whose ticket is its position key.
inline mt_event event_of(event_kind kind, uint64_t position, bool buy, double lots, double position_lots = 0) {
    mt_event e;
    e.kind = kind;
    e.ticket = position;
    e.position_id = position;
    e.is_buy = buy;
    e.position_is_buy = buy;
    e.lots = lots;
    e.position_lots = position_lots;
    return e;
}

// A route that sizes 100 units per lot; no_book plans per position.
inline route route_to(int target, bool no_book = false, double qty_per_lot = 100) {
    route r;
    r.target_id = target;
    r.qty_per_lot = qty_per_lot;
    r.size_factor = 1.0;
    r.no_book = no_book;
    r.conid = 555;
    return r;
}

inline mt_position position(uint64_t ticket, bool buy, double lots, double sl = 0, double tp = 0) {
    return {ticket, buy, lots, sl, tp};
}

}  // namespace routing::testing
