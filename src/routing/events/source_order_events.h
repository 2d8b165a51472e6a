#pragma once
// An IBKR source's order as a routing event: resting orders (limit, stop, stop-limit) become pending-order events,
// a cancellation a cancel event, a market order without a parent one opening. The view is the part of a watched
// login's order that the builders read, with its parent already resolved to a perm id.
#include <cstdint>
#include <string>

#include "src/routing/events/mt_event.h"
#include "src/routing/events/order_algo.h"

namespace routing {

struct source_order_view {
    int64_t perm_id = 0;
    std::string symbol;
    int64_t conid = 0;
    std::string action;      // "BUY" (exactly) buys; anything else sells
    std::string order_type;  // "MKT", "LMT", "STP", "STP LMT", others
    double quantity = 0;
    double lmt_price = 0;
    double aux_price = 0;
    std::string status;
    // What the order filled: a cancel leaves that much of it at the source (below 0: not known).
    double filled = 0;
    int64_t parent = 0;  // the parent's perm id, 0 for none
    std::string tif;
    int32_t outside_rth = -1;
    order_algo algo;
};

// The part of a watched login's execution that its event needs.
struct source_fill_view {
    int64_t perm_id = 0;
    std::string symbol;
    int64_t conid = 0;
    std::string side;  // "BOT" (exactly) buys; anything else sells
    double shares = 0;
    double price = 0;
    // What the order has executed so far, these shares included; 0 when not told.
    double order_filled = 0;
};

// Whether the order can rest at a target as it stands: a limit with its limit above 0, a stop with its trigger
// above 0, a stop-limit with both, each with a quantity above 0. Market and other types never rest.
bool source_order_restable(const source_order_view& v);

// A pending-order event (kind 2) or, with `cancel`, a cancel event (kind 3) for the order.
mt_event event_from_source_order_view(const source_order_view& v, uint64_t source_id, bool cancel);
// An opening (kind 1) at market for the whole order, announced as a market copy (ib_mkt_phase 1).
mt_event event_from_source_market_view(const source_order_view& v, uint64_t source_id);

// An opening (kind 1) in hedging mode keyed by the perm id, at the fill's price (price kind "fill" when above 0),
// that names itself an execution by what the order has executed so far (when told, and not below these shares);
// ib_mkt_phase 0, which the caller raises to 2 when the source order already has a copy.
mt_event event_from_source_fill_view(const source_fill_view& v, uint64_t source_id);

}  // namespace routing
