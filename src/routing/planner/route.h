#pragma once
// The planner's view of one connector to one target (built per event by the routing run), the source's open
// positions on the event's symbol, and the net position formed from them. Plain values.
#include <cstdint>
#include <string>
#include <vector>

namespace routing {

struct route {
    // A route with a target id below 1 is skipped.
    int32_t target_id = 0;
    double size_factor = 1.0;
    // Minimum price increment of the route's contract; 0 = none (always 0 for MetaTrader targets).
    double min_tick = 0;
    // Target units per source lot; 0 = nothing can be sized; negative = a fixed quantity of that many units.
    double qty_per_lot = 0;
    // The contract id under which the order registry books this target's orders (negative for MetaTrader
    // targets, made from the target symbol).
    int64_t conid = 0;
    // Target symbol (MetaTrader targets), else empty.
    std::string symbol;
    int64_t order_default_id = 0;
    // Plan per source position without the position book.
    bool no_book = false;
    bool ignore_sltp = false;
    // The connector copies positions, not pending orders.
    bool positions_only = false;
    // Source position keys whose pending entry was deferred at this target.
    std::vector<uint64_t> deferred;
    // Fraction of its price by which a removed protective leg is moved away instead of cancelled; 0 = never.
    double park_pct = 0;
    // Source position keys excluded at this target.
    std::vector<uint64_t> excluded;
};

// One open position of the source on the event's symbol, from the source position book.
struct mt_position {
    // The position key.
    uint64_t ticket = 0;
    bool is_buy = false;
    // 0 or less counts for nothing.
    double lots = 0;
    double sl = 0;
    double tp = 0;
};

// The source's net position on the symbol, with the protection of the position that carries it.
struct net_bracket {
    bool valid = false;
    bool is_buy = false;
    // Absolute net lots.
    double lots = 0;
    double sl = 0;
    double tp = 0;
    // The key of the position that carries the protection.
    uint64_t ticket = 0;
};

}  // namespace routing
