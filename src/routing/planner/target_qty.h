#pragma once
// Source lots become target units only here. A quantity the rule cannot give as a 32-bit count (lots or factors
// that are not finite, a product beyond 2^31 - 1) is "unsized": the planner leaves out every command that would
// carry it and lists it, so that the routing run can say so; a wrapped or clamped size never reaches a target.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/routing/planner/command.h"
#include "src/routing/events/order_algo.h"

namespace routing {

// A quantity in target units, or none when it could not be sized.
using target_qty = std::optional<int32_t>;

// The scaled quantity of x source lots on a route with q = qty_per_lot and f = size_factor:
// q 0 gives 0; q below 0 gives the fixed quantity -q truncated (0 or less means nothing to send where a step says
// so); otherwise |x| * q * f + 0.5 truncated, and a result below 2 becomes 1 (so any lots, even 0, give at least one
// unit: callers test the lots for 0 first).
target_qty scaled_qty(double x, double qty_per_lot, double size_factor);

// The source's algorithm scaled to an order of qty units: a display size of 1 or more is scaled like a quantity,
// kept no larger than the order and at least 1 (a display size below 1 becomes 0); every "displaySize" parameter
// that reads as a finite number above 0 is scaled the same way and written back as a decimal integer.
order_algo scaled_algo(const order_algo& algo, int qty, double qty_per_lot, double size_factor);

// A command the planner left out because its quantity was unsized.
struct unsized_order {
    order_key key;
    command_kind kind = command_kind::place;
    // What the command would have been ("entry", "sl change", ...).
    std::string why;
};
using unsized_list = std::vector<unsized_order>;

}  // namespace routing
